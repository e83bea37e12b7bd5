// Whole import runs against the test cluster: the LIMS small set (the
// cluster's PostgreSQL LIMS as a SQL Server-type source, or an SQLite copy)
// into the facilities WTP1 and WWTP1 for 2026-01-05 .. 2026-01-12.
//
// Each test first deletes what an import writes into those facilities for
// that week, and puts collector 1's g2_server_run rows back as they were
// afterwards, so the tests can run again on the same cluster.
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
#include "importer/CommonImport.h"
#include "importer/CommonLastRun.h"
#include "support/TestSupport.h"
#include "variables/CommonVarGatherer.h"

namespace tessera {
namespace {

using testsupport::Cluster;

double at(int y, int mo, int d, int h = 0, int mi = 0) {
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
std::set<int> ownLocalPorts() {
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
    app().targetDbType = 2;

    m_root = open("VIZEDER");
    for (const char* f : kFacilities) m_facility[f] = open(f);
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
  std::map<std::string, std::string> lastRuns() {
    std::map<std::string, std::string> out;
    auto rs = m_root->query("select filename, lastrun from g2_server_run where interface_id = 1");
    for (const auto& r : rs.rows()) out[r[0].toText()] = r[1].toText();
    return out;
  }

  // One import as preparation hands it over: collector 1's facilities and
  // variables, the facilities' lock dates and the week as the range.
  bool runImport(bool testMode = false, double start = kStart, double end = kEnd) {
    CommonVarGatherer gatherer;
    CommonLastRun lastRun;
    auto root = open("VIZEDER");
    EXPECT_TRUE(gatherer.ReadAboutCollector(1, *root));
    EXPECT_TRUE(gatherer.ReadNorvikTessera(1, *root));
    root->close();
    EXPECT_TRUE(lastRun.ReadNorvikTesseraFacilLockDates("WTP1~WWTP1"));
    lastRun.setDefaultStart(start);
    lastRun.setDefaultEnd(end);
    m_logMark = log().size();
    m_basePorts = ownLocalPorts();
    m_import = std::make_unique<CommonImport>();
    return m_import->StartImport(gatherer, lastRun, testMode);
  }

  std::vector<std::string> log() const {
    std::vector<std::string> out;
    if (m_logger.currentFileName().empty()) return out;
    std::ifstream in(m_logger.currentFileName(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      out.push_back(line.size() >= 11 ? line.substr(11) : line);
    }
    return out;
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

struct Expected {
  const char* facility;
  const char* table;
  int varid;
  double stamp;
  double value;
  const char* text;
  int status;
};

// Results of the small set whose slot no other result of the week shares.
const Expected kValues[] = {
    // Symbols: ">" rule 0, "<" rule 2 (0 decimals), "ND" rule 4 factor 0, "~" rule 3 factor 1.
    {"WWTP1", "datatbl", 2006, at(2026, 1, 5), 2420, ">2420", 2},
    {"WWTP1", "datatbl", 2006, at(2026, 1, 6), 0.5, "<1", 2},
    {"WWTP1", "datatbl", 2006, at(2026, 1, 7), 0.5, "<1", 2},
    {"WWTP1", "datatbl", 2002, at(2026, 1, 9), 0, "ND", 1},
    {"WWTP1", "datatbl", 2004, at(2026, 1, 9), 12, "~12", 1},
    {"WWTP1", "datatbl", 2001, at(2026, 1, 9), 600, ">600", 1},
    // A text variable not limited to a list: 1 with the result as text.
    {"WWTP1", "datatbl", 2007, at(2026, 1, 5), 1, ">2420", 1},
    // A limited list: the position of the upper-cased text.
    {"WTP1", "dataddh", 1013, at(2026, 1, 8, 10), 1, "Absent", 1},
    // "<0.05" at 2 decimals, rule 2.
    {"WTP1", "datadd3", 1004, at(2026, 1, 6, 22), 0.025, "<0.05", 1},
};

struct ExpectedComment {
  const char* facility;
  const char* table;
  int varid;
  double stamp;
  const char* comment;
};

const ExpectedComment kComments[] = {
    {"WWTP1", "datatbl_c", 2003, at(2026, 1, 9), "see note"},  // no symbols
    {"WWTP1", "datadd3_c", 2009, at(2026, 1, 9, 8), "NS"},     // no symbols
    {"WTP1", "dataddh_c", 1013, at(2026, 1, 6, 10), "<1"},     // not in the list
};

TEST_F(ImportRun, PostgresLimsLandsOnceAndRerunsWithoutDuplicates) {
  ASSERT_TRUE(runImport());
  const std::int32_t logical = m_import->logicalWrites();
  EXPECT_GT(logical, 100);
  EXPECT_EQ(m_import->physicalWrites(), logical);
  EXPECT_EQ(m_import->skippedWrites(), 0);
  EXPECT_EQ(
      m_import->readRecords(),
      2 * 288);  // the UPDATE selection of the week, twice, less the two rows without a sample date
  EXPECT_EQ(runLogCount("Processing facility '"), 2);
  EXPECT_EQ(
      runLogCount(
          "Date Range for import into WTP1 is set to 01/05/2026 00:00:00 to 01/12/2026 00:00:00"),
      1);
  EXPECT_EQ(runLogCount("Loaded 288 record(s) from source."), 2);
  EXPECT_EQ(runLogCount("Wrote Data ") + runLogCount("Wrote Comment "), logical);

  for (const auto& e : kValues) {
    SCOPED_TRACE(std::string(e.facility) + " " + std::to_string(e.varid) + " " +
                 dt::hostDefaultText(e.stamp));
    auto rs =
        m_facility[e.facility]->query(std::string("select curvalue, textvalue, status from ") +
                                          e.table + " where varid = ? and datestamp = ?",
                                      {Variant(e.varid), Variant::dateTime(e.stamp)});
    ASSERT_EQ(rs.recordCount(), 1);
    EXPECT_DOUBLE_EQ(rs.field("curvalue").toNumber(), e.value);
    EXPECT_EQ(rs.field("textvalue").toText(), e.text);
    EXPECT_EQ(rs.field("status").toNumber(), e.status);
  }
  for (const auto& e : kComments) {
    SCOPED_TRACE(std::string(e.facility) + " " + std::to_string(e.varid));
    auto rs = m_facility[e.facility]->query(
        std::string("select comment from ") + e.table + " where varid = ? and datestamp = ?",
        {Variant(e.varid), Variant::dateTime(e.stamp)});
    ASSERT_EQ(rs.recordCount(), 1);
    EXPECT_EQ(rs.field("comment").toText(), e.comment);
  }
  // A text missing from a limited list writes no value.
  EXPECT_EQ(m_facility["WTP1"]
                ->query("select count(*) from dataddh where varid = 1013 and datestamp = ?",
                        {Variant::dateTime(at(2026, 1, 6, 10))})
                .field(0)
                .toNumber(),
            0);

  // The statistics block closes the run.
  const auto lines = runLog();
  auto it = std::find(lines.begin(), lines.end(), "Session Statistics :");
  ASSERT_NE(it, lines.end());
  ASSERT_GE(lines.end() - it, 10);
  const std::pair<const char*, std::string> stats[] = {
      {" # of Logical Write Transactions   : \t", std::to_string(logical)},
      {" # of Physical Write Transactions  : \t", std::to_string(logical)},
      {" # of Skipped Write Transactions   : \t", "0"},
      {" # of Source Connection Failures   : \t", "0"},
      {" # of Target Connection Failures   : \t", "0"},
      {" # Seconds Elapsed                 : \t", ""},
      {" # Read Total Records              : \t", "576"},
      {" # Read Records per Second         : \t", ""},
      {" # Write Transactions per Second   : \t", ""},
  };
  for (size_t i = 0; i < std::size(stats); ++i) {
    const std::string& line = *(it + 1 + static_cast<long>(i));
    EXPECT_EQ(line.rfind(stats[i].first, 0), 0u) << line;
    if (!stats[i].second.empty()) {
      EXPECT_EQ(line, stats[i].first + stats[i].second);
    }
  }

  // Interactive: no last run stored.
  std::map<std::string, std::string> before;
  for (const auto& r : m_savedRuns.rows()) before[r[1].toText()] = r[2].toText();
  EXPECT_EQ(lastRuns(), before);

  // The same week again: the same rows, none added.
  const std::string first = snapshot();
  ASSERT_TRUE(runImport());
  EXPECT_EQ(m_import->logicalWrites(), logical);
  EXPECT_EQ(snapshot(), first);
}

// The SQLite copy of the small set writes exactly what the PostgreSQL LIMS
// writes. A result whose stand-alone symbol is followed by something that is
// no number is passed over with a log line; the run goes on.
TEST_F(ImportRun, SqliteLimsMatchesAndUnreadableSymbolResultIsPassedOver) {
  ASSERT_TRUE(runImport());
  const std::string fromPostgres = snapshot();
  clearWeek();

  testsupport::TempDir dir;
  const std::string file = (dir.path() / "lims.db").string();
  const char* src = std::getenv("TESSERA_SOURCE_DIR");
  ASSERT_EQ(std::system(
                (std::string(src ? src : ".") + "/testdb/lims/make-sqlite " + file + " >/dev/null")
                    .c_str()),
            0);
  {
    db::Connection lims(testsupport::sqliteConnectionString(file));
    ASSERT_TRUE(lims.open()) << lims.lastErrorText();
    lims.execute(
        "insert into sample (sampleid, sampledate, sampletime, locationid, sampletype, "
        "samplestudy, matrix, "
        "dateupdated, datecompleted) values ('WW-260110-950', '2026-01-10 00:00:00', null, "
        "'EFFLUENT', "
        "'GRAB', 'PERMIT', 'WASTEWATER', '2026-01-10 12:00:00', '2026-01-10 11:00:00')");
    lims.execute(
        "insert into sampleanalysis (sampleid, analysisid, result, signfield) values "
        "('WW-260110-950', 'BOD', 'ND 5x', null)");
  }
  useLims({"SQLite3", file, "", "", ""});
  ASSERT_TRUE(runImport());
  EXPECT_EQ(m_import->unreadableResults(), 1);
  EXPECT_EQ(runLogCount("Result 'ND 5x' of source record #"), 1);
  EXPECT_EQ(snapshot(), fromPostgres);
  EXPECT_EQ(runLogCount("Session Statistics :"), 1);
}

TEST_F(ImportRun, TestModeWritesNothingAndPersistsNothing) {
  app().serviceMode = true;
  ASSERT_TRUE(runImport(/*testMode=*/true));
  EXPECT_GT(m_import->logicalWrites(), 100);
  EXPECT_EQ(m_import->physicalWrites(), 0);
  EXPECT_EQ(snapshot(), "");
  std::map<std::string, std::string> before;
  for (const auto& r : m_savedRuns.rows()) before[r[1].toText()] = r[2].toText();
  EXPECT_EQ(lastRuns(), before);
}

TEST_F(ImportRun, ServiceModePersistsEachFacilitysLastRun) {
  app().serviceMode = true;
  ASSERT_TRUE(runImport());
  auto runs = lastRuns();
  EXPECT_EQ(runs["WTP1"], dt::hostDefaultText(kEnd));
  EXPECT_EQ(runs["WWTP1"], dt::hostDefaultText(kEnd));
  EXPECT_EQ(runLogCount("Updated Last Run Date for facility "), 2);
}

// WTP1's lock date (2020-01-01) lies after a December 2019 range: WTP1 is
// skipped and not persisted, WWTP1 (lock date 1970) is still imported.
TEST_F(ImportRun, LockDateSkipsTheFacilityAndTheRunGoesOn) {
  app().serviceMode = true;
  ASSERT_TRUE(runImport(false, at(2019, 12, 1), at(2019, 12, 31)));
  EXPECT_EQ(runLogCount("Unable to import into '"), 1);
  EXPECT_EQ(runLogCount("' because selected date range violates Lock Date of " +
                        dt::hostDefaultText(at(2020, 1, 1))),
            1);
  EXPECT_EQ(runLogCount("Date Range for import into WTP1"), 0);
  EXPECT_EQ(
      runLogCount(
          "Date Range for import into WWTP1 is set to 12/01/2019 00:00:00 to 12/31/2019 00:00:00"),
      1);
  auto runs = lastRuns();
  EXPECT_EQ(runs["WWTP1"], dt::hostDefaultText(at(2019, 12, 31)));
  std::string storedWtp1;
  for (const auto& r : m_savedRuns.rows())
    if (r[1].toText() == "WTP1") storedWtp1 = r[2].toText();
  EXPECT_EQ(runs["WTP1"], storedWtp1);
}

TEST_F(ImportRun, NoTargetAttemptsEndsTheRunAtTheFirstWrite) {
  set(keys::TargetRecoveryAttempts, "0");
  app().serviceMode = true;
  EXPECT_FALSE(runImport());
  EXPECT_EQ(runLogCount("Unable to connect to Norvik Tessera."), 1);
  EXPECT_EQ(runLogCount("Wrote Data"), 0);
  EXPECT_EQ(runLogCount("Processing facility '"), 1);  // nothing after the first facility
  EXPECT_EQ(runLogCount("Session Statistics :"), 0);
  EXPECT_EQ(snapshot(), "");
  std::map<std::string, std::string> before;
  for (const auto& r : m_savedRuns.rows()) before[r[1].toText()] = r[2].toText();
  EXPECT_EQ(lastRuns(), before);
}

// The LIMS refuses the first facility's loads; that facility is skipped and
// not persisted, the next one is imported.
TEST_F(ImportRun, UnreachableSourceSkipsTheFacilityAndTheRunGoesOn) {
  app().serviceMode = true;
  std::string failedFacility;
  m_sink.onLine = [&](const std::string& line) {
    const std::string marker = "Date Range for import into ";
    if (failedFacility.empty() && line.rfind(marker, 0) == 0) {
      failedFacility = line.substr(marker.size(), line.find(' ', marker.size()) - marker.size());
      set(keys::DbConnPassword, "wrong");
    }
    if (line == "Unable to connect to source.") set(keys::DbConnPassword, postgresLims().password);
  };
  ASSERT_TRUE(runImport());
  ASSERT_FALSE(failedFacility.empty());
  EXPECT_EQ(m_import->sourceConnectionFailures(), 2);
  EXPECT_EQ(runLogCount("Connection error occured while communicating with source. Will attempt to "
                        "re-connect to source for 2 times"),
            1);
  EXPECT_EQ(runLogCount("Connection error occured while communicating with source. Will attempt to "
                        "re-connect to source for 1 times"),
            1);
  EXPECT_EQ(runLogCount("Waiting for 0 seconds before attempting to re-connect ... "), 2);
  EXPECT_EQ(runLogCount("Unable to connect to source."), 1);
  EXPECT_EQ(runLogCount("Loaded 288 record(s) from source."), 1);
  const std::string other = failedFacility == "WTP1" ? "WWTP1" : "WTP1";
  EXPECT_EQ(rows(failedFacility, "datatbl"), 0);
  EXPECT_GT(rows(other, "datatbl"), 0);
  auto runs = lastRuns();
  EXPECT_EQ(runs[other], dt::hostDefaultText(kEnd));
  EXPECT_NE(runs[failedFacility], dt::hostDefaultText(kEnd));
}

// The writer's session ends after the first value: the next write fails
// once, the writer reconnects, and the run writes what a run without the
// fault writes.
TEST_F(ImportRun, LostTargetSessionIsRecovered) {
  ASSERT_TRUE(runImport());
  const std::string clean = snapshot();
  clearWeek();
  bool ended = false;
  m_sink.onLine = [&](const std::string& line) {
    if (!ended && line.rfind("Wrote Data ", 0) == 0) {
      ended = true;
      endOwnFacilitySessions();
    }
  };
  ASSERT_TRUE(runImport());
  EXPECT_GE(m_import->targetConnectionFailures(), 1);
  EXPECT_EQ(runLogCount("Connection error occured while communicating with Norvik Tessera. Will "
                        "attempt to re-connect to source for 2 times"),
            m_import->targetConnectionFailures());
  EXPECT_EQ(snapshot(), clean);
}

// The target stays unreachable after the session ends: the run ends with
// false, the facility's last run stays; the next run writes every value.
TEST_F(ImportRun, UnreachableTargetEndsTheRunAndTheNextRunCatchesUp) {
  ASSERT_TRUE(runImport());
  const std::string clean = snapshot();
  clearWeek();

  app().serviceMode = true;
  std::string lostFacility;
  m_sink.onLine = [&](const std::string& line) {
    const std::string marker = "Date Range for import into ";
    if (line.rfind(marker, 0) == 0)
      lostFacility = line.substr(marker.size(), line.find(' ', marker.size()) - marker.size());
    if (line.rfind("Wrote Data ", 0) == 0 && m_config.item(keys::SchemaPassword) != "wrong") {
      set(keys::SchemaPassword, "wrong");
      endOwnFacilitySessions();
    }
  };
  EXPECT_FALSE(runImport());
  EXPECT_EQ(m_import->targetConnectionFailures(), 2);
  EXPECT_EQ(runLogCount("Unable to connect to Norvik Tessera."), 1);
  EXPECT_EQ(runLogCount("Session Statistics :"), 0);
  std::string stored;
  for (const auto& r : m_savedRuns.rows())
    if (r[1].toText() == lostFacility) stored = r[2].toText();
  EXPECT_EQ(lastRuns()[lostFacility], stored);

  m_sink.onLine = nullptr;
  set(keys::SchemaPassword, m_cluster.password);
  ASSERT_TRUE(runImport());
  EXPECT_EQ(snapshot(), clean);
}

// With overwrite protection a stored value is left as it is (even when it
// differs); a missing one is written.
TEST_F(ImportRun, OverwriteProtectionKeepsStoredValues) {
  ASSERT_TRUE(runImport());
  const std::string clean = snapshot();
  auto& wwtp = m_facility["WWTP1"];
  wwtp->execute("update datatbl set curvalue = -1 where varid = 2006 and datestamp = ?",
                {Variant::dateTime(at(2026, 1, 5))});
  wwtp->execute("delete from datatbl where varid = 2006 and datestamp = ?",
                {Variant::dateTime(at(2026, 1, 6))});

  set(keys::DontOverwriteTessera, "YES");
  ASSERT_TRUE(runImport());
  EXPECT_TRUE(m_import->overwriteProtection());
  EXPECT_EQ(runLogCount("Configuration set to 'Not' overwrite Tessera data"), 1);
  EXPECT_EQ(
      runLogCount(
          "Variable '2006' for '2026-01-05 00:00:00'was not written as it was previously written"),
      1);
  EXPECT_GT(m_import->protectedValues(), 50);
  // Only the missing value is written (comments of slots without a value
  // are written again).
  EXPECT_EQ(runLogCount("Wrote Data "), 1);
  EXPECT_EQ(m_import->physicalWrites(), 1 + runLogCount("Wrote Comment "));
  EXPECT_EQ(wwtp->query("select curvalue from datatbl where varid = 2006 and datestamp = ?",
                        {Variant::dateTime(at(2026, 1, 5))})
                .field(0)
                .toNumber(),
            -1);
  wwtp->execute("update datatbl set curvalue = 2420 where varid = 2006 and datestamp = ?",
                {Variant::dateTime(at(2026, 1, 5))});
  EXPECT_EQ(snapshot(), clean);
}

}  // namespace
}  // namespace tessera
