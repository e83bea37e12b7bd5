// Import runs while a database server really goes away: the test cluster is
// stopped (testdb/cluster pause) in the middle of a run and started again
// (testdb/cluster resume) on the same port. Every open session ends and new
// connections are refused, as when the server host goes down.
//
// The cluster they stop is this process's own (OWN_CLUSTER in faults.cmake),
// so no other test's sessions end. TearDown always starts it again, also
// after a failed assertion, and the shared fixture puts back what the runs
// wrote, so the tests can run again on the same cluster.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>

#include "importer/ImportRunFixture.h"

namespace tessera {
namespace {

using namespace importtest;

// Runs a program with its arguments (no shell) and returns its exit
// status; -1 when it could not be run. The child gets none of this
// process's descriptors beyond stdin/stdout/stderr, so that a server it
// starts does not keep the test's sockets and files open.
int runProgram(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    close_range(3, ~0U, 0);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string sourceDir() {
  const char* src = std::getenv("TESSERA_SOURCE_DIR");
  return src ? src : ".";
}

double secondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

class ImportFault : public ImportRun {
 protected:
  void SetUp() override {
    ImportRun::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const char* state = std::getenv("TESSERA_TEST_STATE");
    ASSERT_NE(state, nullptr);
    m_state = state;
  }

  void TearDown() override {
    m_sink.onLine = nullptr;
    if (m_stopped) {
      // Whatever happened, later tests need the server back.
      EXPECT_TRUE(resumeCluster()) << "the test cluster did not start again";
      try {
        reconnect();
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        m_root.reset();  // nothing to put back through a dead connection
      }
    }
    ImportRun::TearDown();
  }

  // Stops the cluster; every open session ends. The test's own connections
  // are opened again by resumeCluster's caller (reconnect()).
  bool pauseCluster() {
    m_stopped = true;
    m_pausedAt = std::chrono::steady_clock::now();
    return cluster("pause");
  }
  bool resumeCluster() { return cluster("resume"); }
  bool cluster(const char* command) {
    return runProgram({sourceDir() + "/testdb/cluster", command, m_state}) == 0;
  }

  // An SQLite copy of the LIMS small set: the LIMS stays reachable while
  // the cluster is down.
  void useSqliteLims() {
    const std::string file = (m_dir.path() / "lims.db").string();
    ASSERT_EQ(runProgram({sourceDir() + "/testdb/lims/make-sqlite", file}), 0);
    useLims({"SQLite3", file, "", "", ""});
  }

  // Collector 1's stored last runs: every facility's is `date`, as after a
  // scheduled run that ended then.
  void storeLastRuns(double date) {
    m_root->execute("delete from g2_server_run where interface_id = 1");
    for (const char* f : kFacilities)
      m_root->insertRow("g2_server_run", {{"interface_id", Variant(1)},
                                          {"filename", Variant(f)},
                                          {"lastrun", Variant::dateTime(date)},
                                          {"audituser", Variant("VIA_M70436")}});
  }

  // The facility named in a "Date Range for import into F is set to ..."
  // line; empty for any other line.
  static std::string rangeFacility(const std::string& line) {
    const std::string marker = "Date Range for import into ";
    if (line.rfind(marker, 0) != 0) return {};
    return line.substr(marker.size(), line.find(' ', marker.size()) - marker.size());
  }
  // Value and comment writes of the last run into `facility`.
  long writesInto(const std::string& facility, const char* what = "Wrote ") const {
    long n = 0;
    for (const auto& l : runLog())
      if (l.rfind(what, 0) == 0 && l.find("  " + facility + ":") != std::string::npos) ++n;
    return n;
  }
  // The snapshot lines of one facility.
  static std::string facilityPart(const std::string& snapshot, const std::string& facility) {
    std::istringstream in(snapshot);
    std::string line, out;
    while (std::getline(in, line))
      if (line.rfind(facility + ":", 0) == 0) out += line + "\n";
    return out;
  }

  std::string m_state;
  bool m_stopped = false;
  std::chrono::steady_clock::time_point m_pausedAt;
};

// The target goes down after a few values of the second facility. The run
// makes its three attempts with a second's wait after each, gives up and
// ends with false; the first facility's last run advances, the second's
// stays where its unwritten data begins. After the restart the next
// scheduled run writes exactly what a run without the fault writes.
TEST_F(ImportFault, TargetStoppedMidRunEndsTheRunAndTheNextScheduledRunCatchesUp) {
  useSqliteLims();
  set(keys::TargetRecoveryAttempts, "3");
  set(keys::TargetRecoverySeconds, "1");

  ASSERT_TRUE(runImport());
  const std::string clean = snapshot();
  std::map<std::string, long> cleanWrites;
  for (const char* f : kFacilities) {
    cleanWrites[f] = writesInto(f);
    ASSERT_GT(cleanWrites[f], 5) << f;
  }
  clearWeek();

  storeLastRuns(kStart);
  app().serviceMode = true;
  std::vector<std::string> order;
  int secondFacilityValues = 0;
  bool paused = false;
  m_sink.onLine = [&](const std::string& line) {
    if (auto f = rangeFacility(line); !f.empty()) order.push_back(f);
    if (order.size() == 2 && line.rfind("Wrote Data ", 0) == 0 && ++secondFacilityValues == 5)
      paused = pauseCluster();
  };
  EXPECT_FALSE(runImport(false, kStart, kEnd, /*storedLastRuns=*/true));
  const double afterPause = secondsSince(m_pausedAt);
  m_sink.onLine = nullptr;
  ASSERT_TRUE(paused);
  ASSERT_EQ(order.size(), 2u);

  EXPECT_EQ(m_import->targetConnectionFailures(), 3);
  EXPECT_EQ(runLogCount("Connection error occured while communicating with Norvik Tessera"), 3);
  for (int left : {3, 2, 1})
    EXPECT_EQ(runLogCount("Connection error occured while communicating with Norvik Tessera. Will "
                          "attempt to re-connect to source for " +
                          std::to_string(left) + " times"),
              1)
        << left;
  EXPECT_EQ(runLogCount("Waiting for 1 seconds before attempting to re-connect ... "), 3);
  EXPECT_GE(afterPause, 3.0);  // the three waits were slept
  EXPECT_EQ(runLogCount("Unable to connect to Norvik Tessera."), 1);
  EXPECT_EQ(runLog().back(), "Unable to connect to Norvik Tessera.");  // nothing after it
  EXPECT_EQ(runLogCount("Session Statistics :"), 0);
  EXPECT_EQ(writesInto(order[0]), cleanWrites[order[0]]);
  EXPECT_EQ(writesInto(order[1], "Wrote Data "), 5);

  ASSERT_TRUE(resumeCluster());
  reconnect();
  auto runs = lastRuns();
  EXPECT_EQ(runs[order[0]], dt::hostDefaultText(kEnd));
  EXPECT_EQ(runs[order[1]], dt::hostDefaultText(kStart));
  EXPECT_EQ(facilityPart(snapshot(), order[0]), facilityPart(clean, order[0]));

  // The next scheduled run: the finished facility has nothing left to do,
  // the cut-off one is imported from its stored last run.
  ASSERT_TRUE(runImport(false, kStart, kEnd, /*storedLastRuns=*/true));
  EXPECT_EQ(m_import->targetConnectionFailures(), 0);
  EXPECT_EQ(writesInto(order[0]), 0);
  EXPECT_EQ(writesInto(order[1]), cleanWrites[order[1]]);
  EXPECT_EQ(snapshot(), clean);
  runs = lastRuns();
  EXPECT_EQ(runs[order[0]], dt::hostDefaultText(kEnd));
  EXPECT_EQ(runs[order[1]], dt::hostDefaultText(kEnd));
}

// The LIMS (the cluster's PostgreSQL LIMS database) goes down while the
// first facility loads and comes back before the second: the first
// facility is skipped after its two attempts and keeps its last run, the
// second is imported as without the fault. The target is not touched while
// the server is down (the facility's writer connects only to write).
TEST_F(ImportFault, LimsStoppedDuringOneFacilitysLoadSkipsItAndTheNextGoesOn) {
  set(keys::SourceRecoveryAttempts, "2");
  set(keys::SourceRecoverySeconds, "1");
  ASSERT_TRUE(runImport());
  const std::string clean = snapshot();
  clearWeek();

  storeLastRuns(kStart);
  app().serviceMode = true;
  std::vector<std::string> order;
  bool paused = false, resumed = false;
  m_sink.onLine = [&](const std::string& line) {
    if (auto f = rangeFacility(line); !f.empty()) {
      order.push_back(f);
      if (order.size() == 1) paused = pauseCluster();
    }
    if (line == "Unable to connect to source.") resumed = resumeCluster();
  };
  // The skipped facility is a failed one: the run answers false.
  EXPECT_FALSE(runImport(false, kStart, kEnd, /*storedLastRuns=*/true));
  const double afterPause = secondsSince(m_pausedAt);
  m_sink.onLine = nullptr;
  ASSERT_TRUE(paused);
  ASSERT_TRUE(resumed);
  ASSERT_EQ(order.size(), 2u);

  EXPECT_EQ(m_import->sourceConnectionFailures(), 2);
  EXPECT_EQ(m_import->targetConnectionFailures(), 0);
  for (int left : {2, 1})
    EXPECT_EQ(runLogCount("Connection error occured while communicating with source. Will attempt "
                          "to re-connect to source for " +
                          std::to_string(left) + " times"),
              1)
        << left;
  EXPECT_EQ(runLogCount("Waiting for 1 seconds before attempting to re-connect ... "), 2);
  EXPECT_GE(afterPause, 2.0);
  EXPECT_EQ(runLogCount("Unable to connect to source."), 1);
  EXPECT_EQ(runLogCount("Loaded 288 record(s) from source."), 1);
  EXPECT_EQ(runLogCount("Session Statistics :"), 1);
  EXPECT_EQ(writesInto(order[0]), 0);

  reconnect();
  const std::string after = snapshot();
  EXPECT_EQ(facilityPart(after, order[0]), "");
  EXPECT_EQ(facilityPart(after, order[1]), facilityPart(clean, order[1]));
  EXPECT_NE(facilityPart(clean, order[1]), "");
  auto runs = lastRuns();
  EXPECT_EQ(runs[order[0]], dt::hostDefaultText(kStart));
  EXPECT_EQ(runs[order[1]], dt::hostDefaultText(kEnd));
}

// The same faults with both facilities imported at once: whatever each
// facility was doing when the server went away, the run loses no value and
// writes none twice, and no stored last run is ahead of the data written
// for its facility; the next scheduled run (at once too) leaves the target
// as a run without the fault does.
enum class Fault { TargetMidWrites, LimsMidLoad };

class ImportFaultAtOnce : public ImportFault, public ::testing::WithParamInterface<Fault> {};

TEST_P(ImportFaultAtOnce, NoValueLostOrDoubledAndNoLastRunAheadOfItsData) {
  const Fault fault = GetParam();
  if (fault == Fault::TargetMidWrites) {
    useSqliteLims();
    set(keys::TargetRecoveryAttempts, "3");
    set(keys::TargetRecoverySeconds, "1");
  } else {
    set(keys::SourceRecoveryAttempts, "2");
    set(keys::SourceRecoverySeconds, "1");
  }
  set(keys::PerformanceParallelFacilities, "2");
  ASSERT_TRUE(runImport());
  const std::string clean = snapshot();
  std::map<std::string, long> cleanWrites;
  for (const char* f : kFacilities) cleanWrites[f] = writesInto(f);
  clearWeek();

  storeLastRuns(kStart);
  app().serviceMode = true;
  int values = 0;
  bool paused = false;
  m_sink.onLine = [&](const std::string& line) {
    if (fault == Fault::TargetMidWrites) {
      if (line.rfind("Wrote Data ", 0) == 0 && ++values == 5) paused = pauseCluster();
    } else {
      if (!paused && !rangeFacility(line).empty()) paused = pauseCluster();
      if (line == "Unable to connect to source." && m_stopped) {
        resumeCluster();
        m_stopped = false;
      }
    }
  };
  EXPECT_FALSE(runImport(false, kStart, kEnd, /*storedLastRuns=*/true));
  m_sink.onLine = nullptr;
  ASSERT_TRUE(paused);
  std::map<std::string, long> faultWrites;
  for (const char* f : kFacilities) faultWrites[f] = writesInto(f);
  if (m_stopped) {
    ASSERT_TRUE(resumeCluster());
    m_stopped = false;
  }
  reconnect();

  // A facility whose last run moved on holds all of its data; the others
  // start again where their data begins.
  auto runs = lastRuns();
  const std::string after = snapshot();
  std::set<std::string> finished;
  for (const char* f : kFacilities) {
    SCOPED_TRACE(f);
    if (runs[f] == dt::hostDefaultText(kEnd)) {
      finished.insert(f);
      EXPECT_EQ(facilityPart(after, f), facilityPart(clean, f));
      EXPECT_EQ(faultWrites[f], cleanWrites[f]);
    } else {
      EXPECT_EQ(runs[f], dt::hostDefaultText(kStart));
    }
  }
  EXPECT_LT(finished.size(), 2u);  // the fault did cut the run off

  // The catch-up run writes the unfinished facilities whole and the
  // finished ones not at all.
  ASSERT_TRUE(runImport(false, kStart, kEnd, /*storedLastRuns=*/true));
  EXPECT_EQ(snapshot(), clean);
  runs = lastRuns();
  for (const char* f : kFacilities) {
    SCOPED_TRACE(f);
    EXPECT_EQ(runs[f], dt::hostDefaultText(kEnd));
    EXPECT_EQ(writesInto(f), finished.count(f) ? 0 : cleanWrites[f]);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, ImportFaultAtOnce,
                         ::testing::Values(Fault::TargetMidWrites, Fault::LimsMidLoad),
                         [](const ::testing::TestParamInfo<Fault>& i) {
                           return i.param == Fault::TargetMidWrites ? std::string("TargetMidWrites")
                                                                    : std::string("LimsMidLoad");
                         });

}  // namespace
}  // namespace tessera
