// The real program in service mode against the test cluster: a scheduled
// run happens and persists its last runs; "Stop" (SIGUSR1) ends the
// schedule; SIGTERM ends the process, also in the middle of a run.
//
// Collector 1's last runs are set to 1 Dec 2026 first, so that the runs
// read no LIMS rows and write nothing into the facilities; they are put
// back as they were afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "ServiceTestSupport.h"
#include "app/KELConfiguration.h"
#include "app/SettingKeys.h"
#include "app/SettingsCatalogue.h"
#include "common/DateTime.h"
#include "db/Connection.h"

namespace tessera {
namespace {

namespace fs = std::filesystem;
using servicetest::hasLineStartingWith;

const double kRecent = dt::fromParts(2026, 12, 1);
const char* const kFacilities[] = {"WTP1", "WWTP1"};
// Generous bounds, only so that a broken program cannot hang the test.
constexpr double kRunTimeout = 180;
constexpr double kExitTimeout = 60;

class ServiceProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::usePrivateOdbcinst();
    auto c = testsupport::cluster();
    if (!c) GTEST_SKIP() << "no test cluster (TESSERA_TEST_STATE)";
    m_cluster = *c;
    m_root = std::make_unique<db::Connection>(
        testsupport::postgresConnectionString(m_cluster, "VIZEDER"));
    ASSERT_TRUE(m_root->open()) << m_root->lastErrorText();
    m_savedRuns = m_root->query(
        "select interface_id, filename, lastrun, workstation, netuser, ip, localpath, audituser, "
        "audittimestamp from g2_server_run where interface_id = 1");
    m_root->execute("delete from g2_server_run where interface_id = 1");
    for (const char* f : kFacilities)
      m_root->insertRow("g2_server_run", {{"interface_id", Variant(1)},
                                          {"filename", Variant(std::string(f))},
                                          {"lastrun", Variant::dateTime(kRecent)}});
  }

  void TearDown() override {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    if (HasFailure()) {
      for (const auto& l : log()) std::cerr << "  log| " << l.substr(0, 200) << "\n";
      std::cerr << "  console| " << servicetest::readFile(m_home.path() / "console.txt") << "\n";
    }
    if (!m_root) return;
    m_root->execute("delete from g2_server_run where interface_id = 1");
    for (const auto& row : m_savedRuns.rows()) {
      db::ColumnValues values;
      for (size_t i = 0; i < row.size(); ++i)
        values.emplace_back(m_savedRuns.fieldNames()[i], row[i]);
      m_root->insertRow("g2_server_run", values);
    }
  }

  // The configuration of a site running every minute against the cluster,
  // with `changes` on top.
  void writeConfig(const std::vector<std::pair<std::string_view, std::string>>& changes = {}) {
    KELConfiguration cfg;
    cfg.setPath((m_home.path() / "tessera-lims.xml").string());
    defineAllSettings(cfg);
    const std::vector<std::pair<std::string_view, std::string>> base = {
        {keys::TargetDbType, "2"},
        {keys::TargetProvider, "PostgreSQL Unicode"},
        {keys::TargetDataSource, m_cluster.host + "," + m_cluster.port},
        {keys::TargetCustomizations, ""},
        {keys::SchemaPassword, m_cluster.password},
        {keys::G2ServerInterfaceId, "1"},
        {keys::DbConnDbmsType, "2"},
        {keys::DbConnOleDbProvider, "PostgreSQL Unicode"},
        {keys::DbConnSource, m_cluster.host + "," + m_cluster.port},
        {keys::DbConnName, m_cluster.value("TESTDB_LIMS_DATABASE", "LIMS")},
        {keys::DbConnUsername, m_cluster.value("TESTDB_LIMS_LOGIN", "LIMSREAD")},
        {keys::DbConnPassword, m_cluster.value("TESTDB_LIMS_PASSWORD", "labreads")},
        {keys::TableOwner, ""},
        {keys::DbConnCustomization, ""},
        {keys::SelectionDateField, "UPDATE"},
        {keys::SubmitCalcRequest, "NO"},
        {keys::DefaultLastRun, dt::formatSettingDate(kRecent)},
        {keys::ScheduleMinutely, "YES"},
        {keys::ScheduleMinutelyMinute, "1"},
        {keys::LogVerbosity, "1"},
    };
    for (auto& [k, v] : base) cfg.setItem(k, v);
    for (auto& [k, v] : changes) cfg.setItem(k, v);
    ASSERT_TRUE(cfg.SaveConfig());
  }

  void startService() {
    const std::string home = m_home.path().string();
    const std::string console = (m_home.path() / "console.txt").string();
    m_pid = fork();
    ASSERT_GE(m_pid, 0);
    if (m_pid == 0) {
      setenv("TESSERA_LIMS_HOME", home.c_str(), 1);
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      int fd = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int devNull = open("/dev/null", O_RDONLY);
      dup2(devNull, 0);
      dup2(fd, 1);
      dup2(fd, 2);
      execl(TESSERA_LIMS_EXE, TESSERA_LIMS_EXE, "NTSERVICE", static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  std::vector<std::string> log() const { return servicetest::logMessages(m_home.path() / "log"); }

  // Polls the log until a line starts with `prefix`; false when the
  // process ended or the bound passed first.
  bool waitForLine(const std::string& prefix, double seconds = kRunTimeout) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      if (hasLineStartingWith(log(), prefix)) return true;
      if (waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
        m_pid = -1;
        return hasLineStartingWith(log(), prefix);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // The exit status after the signal, or nullopt when the process does not end.
  std::optional<int> signalAndWait(int sig) {
    if (m_pid <= 0) return std::nullopt;
    kill(m_pid, sig);
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(kExitTimeout);
    while (std::chrono::steady_clock::now() < until) {
      if (waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
        m_pid = -1;
        if (WIFEXITED(m_status)) return WEXITSTATUS(m_status);
        return 128 + WTERMSIG(m_status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }

  std::map<std::string, double> lastRuns() {
    std::map<std::string, double> out;
    auto rs = m_root->query("select filename, lastrun from g2_server_run where interface_id = 1");
    for (const auto& row : rs.rows()) out[row[0].toText()] = row[1].toDate();
    return out;
  }

  testsupport::Cluster m_cluster;
  testsupport::TempDir m_home;
  std::unique_ptr<db::Connection> m_root;
  db::Recordset m_savedRuns;
  pid_t m_pid = -1;
  int m_status = 0;
};

TEST_F(ServiceProcess, RunsOnScheduleStopsSchedulingOnRequestAndEndsOnSigterm) {
  const std::string metrics = (m_home.path() / "tessera_lims.prom").string();
  writeConfig({{keys::MetricsFile, metrics}});
  startService();
  ASSERT_TRUE(waitForLine("Going to Sleep mode. Will next wake up at : "));
  const auto lines = log();
  EXPECT_TRUE(hasLineStartingWith(lines, "Session Statistics :"));
  EXPECT_TRUE(hasLineStartingWith(lines, "[Log Verbosity is set to 1,"));

  // The journal gets the run's outcome as information, and nothing as a
  // warning or an error.
  const std::string console = servicetest::readFile(m_home.path() / "console.txt");
  EXPECT_NE(console.find("<6>tessera-lims: run succeeded: 2 facilities (2 completed, 0 did not "
                         "complete, 0 skipped); "),
            std::string::npos)
      << console;
  EXPECT_EQ(console.find("<3>"), std::string::npos) << console;
  EXPECT_EQ(console.find("<4>"), std::string::npos) << console;
  // The metrics file of that run, as the monitoring system reads it.
  const std::string m = servicetest::readFile(metrics);
  for (const char* line : {"tessera_lims_last_run_outcome{outcome=\"succeeded\"} 1",
                           "tessera_lims_runs_total{outcome=\"succeeded\"} 1",
                           "tessera_lims_facility_stale{facility=\"WTP1\"} 0",
                           "tessera_lims_facility_last_run_completed{facility=\"WWTP1\"} 1"})
    EXPECT_NE(("\n" + m).find(std::string("\n") + line + "\n"), std::string::npos) << line << "\n"
                                                                                   << m;
  EXPECT_NE(m.find("tessera_lims_facility_last_success_timestamp_seconds{facility=\"WTP1\"} "),
            std::string::npos)
      << m;

  const auto runs = lastRuns();
  for (const char* f : kFacilities) {
    ASSERT_TRUE(runs.count(f)) << f;
    EXPECT_GT(runs.at(f), kRecent) << f << " last run was not persisted";
  }

  // "Stop": no further runs, the process stays.
  ASSERT_GT(m_pid, 0);
  kill(m_pid, SIGUSR1);
  ASSERT_TRUE(waitForLine("Scheduler stopped on request: no further runs", 30));
  EXPECT_GT(m_pid, 0) << "the process ended on Stop";

  // "end": SIGTERM ends it cleanly.
  EXPECT_EQ(signalAndWait(SIGTERM), 0);
  EXPECT_EQ(log().back(), "Service stop requested. The service ends now.");
}

TEST_F(ServiceProcess, SigtermDuringAReconnectionWaitEndsTheRunWithoutPersistingItsFacilities) {
  writeConfig({{keys::DbConnSource, "127.0.0.1," + std::to_string(testsupport::closedPort())},
               {keys::SourceRecoveryAttempts, "3"},
               {keys::SourceRecoverySeconds, "600"}});
  startService();
  ASSERT_TRUE(waitForLine("Waiting for 600 seconds before attempting to re-connect"));

  EXPECT_EQ(signalAndWait(SIGTERM), 0);
  const auto lines = log();
  EXPECT_FALSE(hasLineStartingWith(lines, "Going to Sleep mode."));
  EXPECT_EQ(lines.back(), "Service stop requested. The service ends now.");

  // The cut-off run stored no last run: the next run repeats both facilities.
  const auto runs = lastRuns();
  for (const char* f : kFacilities) {
    ASSERT_TRUE(runs.count(f)) << f;
    EXPECT_EQ(dt::formatSettingDate(runs.at(f)), dt::formatSettingDate(kRecent)) << f;
  }
}

// A run that fails reaches the journal's priority filter: its reason as an
// error and its outcome line as an error.
TEST_F(ServiceProcess, FailedRunIsWrittenToStandardErrorWithErrorPriority) {
  writeConfig({{keys::TargetDataSource, "127.0.0.1," + std::to_string(testsupport::closedPort())},
               {keys::TargetRecoveryAttempts, "1"},
               {keys::TargetRecoverySeconds, "0"}});
  startService();
  ASSERT_TRUE(waitForLine("Going to Sleep mode. Will next wake up at : "));
  const std::string console = servicetest::readFile(m_home.path() / "console.txt");
  EXPECT_NE(console.find("<3>tessera-lims: Failed to connect to Norvik Tessera: Error : "),
            std::string::npos)
      << console;
  EXPECT_NE(console.find("<3>tessera-lims: run failed: 0 facilities "), std::string::npos)
      << console;
  // Each journal line is one line with its priority first.
  std::istringstream in(console);
  for (std::string line; std::getline(in, line);) {
    if (line.find("tessera-lims: ") != std::string::npos) {
      EXPECT_TRUE(line.rfind("<3>", 0) == 0 || line.rfind("<4>", 0) == 0 ||
                  line.rfind("<6>", 0) == 0)
          << line;
    }
  }
  EXPECT_EQ(signalAndWait(SIGTERM), 0);
}

}  // namespace
}  // namespace tessera
