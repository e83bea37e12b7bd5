#pragma once
// The fixture of whole import runs against the test cluster, shared by the
// run tests and the fault tests: the LIMS small set (the cluster's
// PostgreSQL LIMS as a SQL Server-type source, or an SQLite copy) into the
// facilities WTP1 and WWTP1 for 2026-01-05 .. 2026-01-12.
//
// SetUp deletes what an import writes into those facilities for that week;
// TearDown puts collector 1's g2_server_run rows back as they were and
// deletes the week again, so the tests can run again on the same cluster.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/AppContext.h"
#include "app/KELConfiguration.h"
#include "app/KELLoggerTXT.h"
#include "app/KELmsgBoxHandler.h"
#include "app/SettingKeys.h"
#include "app/SettingsCatalogue.h"
#include "common/DateTime.h"
#include "db/Connection.h"
#include "importer/CommonAINFOnavigator.h"
#include "importer/CommonImport.h"
#include "importer/CommonLastRun.h"
#include "support/EngineTestContext.h"
#include "support/TestSupport.h"
#include "variables/CommonVarGatherer.h"

namespace tessera::importtest {

using testsupport::Cluster;

inline double at(int y, int mo, int d, int h = 0, int mi = 0) {
  return dt::fromParts(y, mo, d, h, mi);
}

const double kStart = at(2026, 1, 5);
const double kEnd = at(2026, 1, 12);
const char* const kFacilities[] = {"WTP1", "WWTP1"};
const char* const kTables[] = {"datatbl", "datadd4", "datadd3", "dataddf",
                               "datadd5", "datadd1", "dataddh", "dataddx"};

// Activity lines as they happen; `onLine` may act on them (break a
// connection, change a setting) in the middle of a run.
class HookSink : public ActivitySink {
 public:
  void appendActivity(const std::string& line) override {
    lines.push_back(line);
    if (onLine) onLine(line);
  }
  std::vector<std::string> lines;
  std::function<void(const std::string&)> onLine;
};

// Local TCP ports of this process's own sockets (from /proc), so that a
// test can end exactly its own database sessions and no other process's.
inline std::set<int> ownLocalPorts() {
  std::set<std::string> inodes;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) {
      char buf[128];
      std::string link = std::string("/proc/self/fd/") + e->d_name;
      ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
      if (n <= 0) continue;
      std::string target(buf, static_cast<size_t>(n));
      if (target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
    }
    closedir(d);
  }
  std::set<int> ports;
  for (const char* file : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string sl, local, remote, st, queues, timer, retr, uid, timeout, inode;
      f >> sl >> local >> remote >> st >> queues >> timer >> retr >> uid >> timeout >> inode;
      if (!inodes.count(inode)) continue;
      ports.insert(std::stoi(local.substr(local.find(':') + 1), nullptr, 16));
    }
  }
  return ports;
}

class ImportRun : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::usePrivateOdbcinst();
    auto c = testsupport::cluster();
    if (!c) GTEST_SKIP() << "no test cluster (TESSERA_TEST_STATE)";
    m_cluster = *c;

    m_logger.setLogPath((m_dir.path() / "log").string());
    m_logger.setBufferLength(1);
    m_logger.setVerbosity(9);
    m_logger.setEnabled(true);
    defineAllSettings(m_config);
    set(keys::TargetDbType, "2");
    set(keys::TargetProvider, "PostgreSQL Unicode");
    set(keys::TargetDataSource, m_cluster.host + "," + m_cluster.port);
    set(keys::TargetCustomizations, "");
    set(keys::SchemaPassword, m_cluster.password);
    set(keys::G2ServerInterfaceId, "1");
    useLims(postgresLims());
    set(keys::SelectionDateField, "UPDATE");
    set(keys::SampleDateOnly, "FALSE");  // the wastewater samples keep their time apart
    set(keys::SourceRecoveryAttempts, "2");
    set(keys::SourceRecoverySeconds, "0");
    set(keys::TargetRecoveryAttempts, "2");
    set(keys::TargetRecoverySeconds, "0");
    set(keys::SubmitCalcRequest, "NO");
    m_box.setSilentOperation(true);
    m_box.setLogHandler(&m_logger);

    app() = AppContext{};
    app().logger = &m_logger;
    app().config = &m_config;
    app().msgBox = &m_box;
    app().activity = &m_sink;
    app().echoActivityAlways = true;

    reconnect();
    clearWeek();
    m_savedRuns = m_root->query(
        "select interface_id, filename, lastrun, workstation, netuser, ip, localpath, audituser, "
        "audittimestamp from g2_server_run where interface_id = 1");
  }

  void TearDown() override {
    if (m_root) {
      m_root->execute("delete from g2_server_run where interface_id = 1");
      for (const auto& row : m_savedRuns.rows()) {
        db::ColumnValues values;
        for (int i = 0; i < m_savedRuns.fieldCount(); ++i)
          values.emplace_back(m_savedRuns.fieldNames()[static_cast<size_t>(i)],
                              row[static_cast<size_t>(i)]);
        m_root->insertRow("g2_server_run", values);
      }
      clearWeek();
    }
    // The run's log on failure (or always with TESSERA_TEST_DUMP_LOG set).
    if (HasFailure() || std::getenv("TESSERA_TEST_DUMP_LOG"))
      for (const auto& l : log()) std::cerr << "  log| " << l.substr(0, 240) << "\n";
    app() = AppContext{};
  }

  void set(std::string_view key, std::string_view value) { m_config.setItem(key, value); }

  // (Re)opens the test's own root and facility connections, e.g. after the
  // server was stopped and started again.
  void reconnect() {
    m_root = open("VIZEDER");
    for (const char* f : kFacilities) m_facility[f] = open(f);
  }

  std::unique_ptr<db::Connection> open(const std::string& database) {
    auto cn = std::make_unique<db::Connection>(
        testsupport::postgresConnectionString(m_cluster, database));
    if (!cn->open())
      throw std::runtime_error("cannot open " + database + ": " + cn->lastErrorText());
    return cn;
  }

  struct Lims {
    std::string provider, source, database, user, password;
  };
  Lims postgresLims() const {
    return {"PostgreSQL Unicode", m_cluster.host + "," + m_cluster.port,
            m_cluster.value("TESTDB_LIMS_DATABASE", "LIMS"),
            m_cluster.value("TESTDB_LIMS_LOGIN", "LIMSREAD"),
            m_cluster.value("TESTDB_LIMS_PASSWORD", "labreads")};
  }
  void useLims(const Lims& l) {
    set(keys::DbConnDbmsType, "2");
    set(keys::DbConnOleDbProvider, l.provider);
    set(keys::DbConnSource, l.source);
    set(keys::DbConnName, l.database);
    set(keys::DbConnUsername, l.user);
    set(keys::DbConnPassword, l.password);
    set(keys::TableOwner, "");
    set(keys::DbConnCustomization, "");
  }

  // Everything an import of the small set can write, for the days its
  // results were taken.
  void clearWeek() {
    const std::vector<Variant> range = {Variant::dateTime(at(2026, 1, 3)),
                                        Variant::dateTime(at(2026, 1, 14))};
    for (auto& [name, cn] : m_facility) {
      for (const char* t : kTables)
        for (const char* suffix : {"", "_c", "_i"})
          cn->execute(
              std::string("delete from ") + t + suffix + " where datestamp >= ? and datestamp < ?",
              range);
      cn->execute("delete from logbookentries where datestamp >= ? and datestamp < ?", range);
    }
  }

  // Every value and comment of the week, without the audit columns.
  std::string snapshot() {
    const std::vector<Variant> range = {Variant::dateTime(at(2026, 1, 3)),
                                        Variant::dateTime(at(2026, 1, 14))};
    std::string s;
    for (auto& [name, cn] : m_facility)
      for (const char* t : kTables) {
        auto v =
            cn->query(std::string("select varid, datestamp, curvalue, textvalue, status from ") +
                          t + " where datestamp >= ? and datestamp < ? order by varid, datestamp",
                      range);
        for (const auto& r : v.rows())
          s += name + ":" + t + ":" + r[0].toText() + "|" + r[1].toText() + "|" + r[2].toText() +
               "|" + r[3].toText() + "|" + r[4].toText() + "\n";
        auto c =
            cn->query(std::string("select varid, datestamp, comment from ") + t +
                          "_c where datestamp >= ? and datestamp < ? order by varid, datestamp",
                      range);
        for (const auto& r : c.rows())
          s += name + ":" + t + "_c:" + r[0].toText() + "|" + r[1].toText() + "|" + r[2].toText() +
               "\n";
      }
    return s;
  }
  long rows(const std::string& facility, const std::string& table) {
    return static_cast<long>(
        m_facility[facility]
            ->query("select count(*) from " + table + " where datestamp >= ? and datestamp < ?",
                    {Variant::dateTime(at(2026, 1, 3)), Variant::dateTime(at(2026, 1, 14))})
            .field(0)
            .toNumber());
  }
  // Collector 1's last runs as they were before the test.
  std::map<std::string, std::string> savedLastRuns() const {
    std::map<std::string, std::string> out;
    for (const auto& r : m_savedRuns.rows()) out[r[1].toText()] = r[2].toText();
    return out;
  }
  std::map<std::string, std::string> lastRuns() {
    std::map<std::string, std::string> out;
    auto rs = m_root->query("select filename, lastrun from g2_server_run where interface_id = 1");
    for (const auto& r : rs.rows()) out[r[0].toText()] = r[1].toText();
    return out;
  }

  // One import as preparation hands it over: collector 1's facilities and
  // variables, the facilities' lock dates and the week as the range.
  // `storedLastRuns`: as the scheduler's run, each facility starts at its
  // stored last run (service mode), `start` only for those without one.
  bool runImport(bool testMode = false, double start = kStart, double end = kEnd,
                 bool storedLastRuns = false) {
    CommonVarGatherer gatherer{testsupport::testContext()};
    CommonLastRun lastRun{testsupport::testContext()};
    auto root = open("VIZEDER");
    EXPECT_TRUE(gatherer.ReadAboutCollector(1, *root));
    EXPECT_TRUE(gatherer.ReadNorvikTessera(1, *root));
    if (storedLastRuns) {
      EXPECT_TRUE(lastRun.ReadNorvikTessera(1, *root));
    }
    root->close();
    EXPECT_TRUE(lastRun.ReadNorvikTesseraFacilLockDates("WTP1~WWTP1"));
    lastRun.setDefaultStart(start);
    lastRun.setDefaultEnd(end);
    m_logMark = log().size();
    m_basePorts = ownLocalPorts();
    m_import = std::make_unique<CommonImport>(testsupport::testContext());
    // As the run does: the import's own additional-info map, loaded first.
    m_import->additionalInfo().LoadMap();
    return m_import->StartImport(gatherer, lastRun, testMode);
  }

  std::vector<std::string> log() const {
    return testsupport::logFileMessages(m_logger.currentFileName());
  }
  // Lines of the last run.
  std::vector<std::string> runLog() const {
    auto all = log();
    return {all.begin() + static_cast<long>(std::min(m_logMark, all.size())), all.end()};
  }
  long runLogCount(const std::string& part) const {
    long n = 0;
    for (const auto& l : runLog())
      if (l.find(part) != std::string::npos) ++n;
    return n;
  }

  // Ends the facility sessions this process opened since the run began
  // (the run's, not the test's own).
  void endOwnFacilitySessions() {
    std::string ports;
    for (int p : ownLocalPorts())
      if (!m_basePorts.count(p)) ports += (ports.empty() ? "" : ",") + std::to_string(p);
    if (ports.empty()) return;
    m_facility["WTP1"]->query(
        "select pg_terminate_backend(pid) from pg_stat_activity where datname in ('WTP1', 'WWTP1') "
        "and pid <> pg_backend_pid() and client_port in (" +
        ports + ")");
  }

  Cluster m_cluster;
  testsupport::TempDir m_dir;
  KELLoggerTXT m_logger;
  KELConfiguration m_config;
  KELmsgBoxHandler m_box;
  HookSink m_sink;
  std::unique_ptr<db::Connection> m_root;
  std::map<std::string, std::unique_ptr<db::Connection>> m_facility;
  db::Recordset m_savedRuns;
  std::unique_ptr<CommonImport> m_import;
  size_t m_logMark = 0;
  std::set<int> m_basePorts;
};

}  // namespace tessera::importtest
