// CustomSource against the real LIMS test databases through the real ODBC
// drivers: the SQLite file (SQL Server type, "SQLite3"), the cluster's
// PostgreSQL LIMS (SQL Server type) and its Oracle layout (orafce, with the
// table owner prefix and as the owner itself).
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "common/DateTime.h"
#include "db/Connection.h"
#include "source/CustomSource.h"
#include "source/SourceTestEnv.h"
#include "support/EngineTestContext.h"

using namespace tessera;
using namespace tessera::sourcetest;

namespace {

// The documented range of the small set (functions: the date helpers may
// not be ready while statics are initialised).
double smallStart() {
  return dt::fromParts(2026, 1, 5);
}
double smallEnd() {
  return dt::fromParts(2026, 1, 12);
}

struct Loaded {
  std::string location, test;
  double collected = 0;
  Variant ud1, ud2, result;
};
using Records = std::map<std::string, Loaded>;  // "sampleid|analysisid"

// Reads every record of a finished load, checking the fields this source
// never fills on the way.
Records walk(CustomSource& src) {
  Records out;
  for (; !src.EOF_LimsRec(); src.MoveNext_LimsRec()) {
    const CommonTypeLimsMatchRec* r = src.Get_LimsRec();
    EXPECT_NE(r, nullptr);
    if (!r) break;
    EXPECT_TRUE(r->LimsUnits.isNull());
    EXPECT_TRUE(r->LimsUD3.isEmpty());
    EXPECT_TRUE(r->LimsResultStatus.isEmpty());
    EXPECT_TRUE(r->LimsAuditUser.isEmpty());
    EXPECT_TRUE(r->LimsResultRAW.isEmpty());
    EXPECT_EQ(r->LimsAINFO, nullptr);
    EXPECT_EQ(r->LIMSResultComment, "");
    out[r->LimsUD2.toText() + "|" + r->LimsTest] = {
        r->LimsLocation, r->LimsTest, r->LimsCollectedDate, r->LimsUD1, r->LimsUD2, r->LimsResult};
  }
  EXPECT_EQ(src.Get_LimsRec(), nullptr);
  return out;
}

class LimsSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::usePrivateOdbcinst();
    m_cluster = testsupport::cluster();
    if (!m_cluster) GTEST_SKIP() << "no test cluster";
    ASSERT_FALSE(testsupport::smallSqliteLims().empty()) << "make-sqlite failed";
  }
  std::vector<LimsSource> sources() const {
    return {sqliteSource(testsupport::smallSqliteLims()), postgresSource(*m_cluster),
            oracleSource(*m_cluster), oracleOwnerLogin(*m_cluster)};
  }
  // One load with the given options: true when it succeeded, false when
  // ReadLIMSdata reported an error.
  static bool load(AppHarness& h, CustomSource& src, const std::string& selection,
                   const std::string& dateOnly, const std::string& sampleType,
                   double start = smallStart(), double end = smallEnd()) {
    h.set(keys::SelectionDateField, selection);
    h.set(keys::SampleDateOnly, dateOnly);
    h.set(keys::SampleType, sampleType);
    src.PrepareForNextFacility("WTP1");
    src.setStartDate(start);
    src.setEnddate(end);
    return !src.ReadLIMSdata();
  }
  std::optional<testsupport::Cluster> m_cluster;
};

double at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return dt::fromParts(y, mo, d, h, mi, s);
}

}  // namespace

// Every selection and time option on every source gives the documented
// rows, and every source gives the same records as the SQLite file.
TEST_F(LimsSourceTest, EverySelectionAndTimeOptionOnEverySource) {
  AppHarness h(3);
  struct {
    const char* selection;
    int records;  // rows of the query minus those without a sample date
  } selections[] = {{"UPDATE", 288}, {"complete", 253}, {"", 289}, {"BOTH", 289}};
  const char* timeOptions[] = {"TRUE", "FALSE", "other"};

  for (const auto& sel : selections) {
    for (const char* dateOnly : timeOptions) {
      Records reference;
      for (const LimsSource& source : sources()) {
        SCOPED_TRACE(source.name + " / [" + sel.selection + "] / " + dateOnly);
        source.applyTo(h);
        CustomSource src{testsupport::testContext()};
        ASSERT_TRUE(load(h, src, sel.selection, dateOnly, "TRUE"));
        EXPECT_EQ(src.RecordCount(), sel.records);
        Records got = walk(src);
        EXPECT_EQ(static_cast<int>(got.size()), sel.records) << "records repeat a sample and test";
        EXPECT_FALSE(got.count("WTP-260106-903|PH"))
            << "a row without a sample date is passed over";

        // The time of day: sampledate's own, or sampletime's when asked.
        const bool useTime = std::string(dateOnly) == "FALSE";
        if (std::string(sel.selection) == "UPDATE") {
          ASSERT_TRUE(got.count("WW-260109-907|TSS"));
        }
        if (got.count("WW-260109-907|TSS")) {
          EXPECT_DOUBLE_EQ(got["WW-260109-907|TSS"].collected,
                           useTime ? at(2026, 1, 9, 8) : at(2026, 1, 9));
          EXPECT_EQ(got["WW-260109-907|TSS"].result, Variant("~12"));
          EXPECT_EQ(got["WW-260109-907|BOD"].result, Variant("ND"));
        }
        if (source.name == "SQLite") {
          reference = got;
        } else {
          for (const auto& [key, r] : reference) {
            ASSERT_TRUE(got.count(key)) << key;
            const Loaded& g = got[key];
            EXPECT_EQ(g.location, r.location) << key;
            EXPECT_NEAR(g.collected, r.collected, dt::kSecond / 2) << key;
            EXPECT_EQ(g.ud1, r.ud1) << key;
            EXPECT_EQ(g.ud2, r.ud2) << key;
            EXPECT_EQ(g.result, r.result) << key;
          }
        }
      }
    }
  }
}

// SAMPLEDATEONLY "FALSE" replaces the time by sampletime when there is
// one; any other value selects sampletime but ignores it.
TEST_F(LimsSourceTest, SampleTimeReplacesTheTimeOnlyWithFalse) {
  AppHarness h(3);
  for (const LimsSource& source : sources()) {
    SCOPED_TRACE(source.name);
    source.applyTo(h);
    CustomSource src{testsupport::testContext()};
    ASSERT_TRUE(load(h, src, "UPDATE", "TRUE", "TRUE"));
    Records dateOnly = walk(src);
    ASSERT_TRUE(load(h, src, "UPDATE", "FALSE", "TRUE"));
    Records withTime = walk(src);
    ASSERT_TRUE(load(h, src, "UPDATE", "maybe", "TRUE"));
    Records ignored = walk(src);
    int qcShifted = 0;
    for (const auto& [key, r] : dateOnly) {
      EXPECT_DOUBLE_EQ(ignored[key].collected, r.collected) << key;
      const double diff = withTime[key].collected - r.collected;
      if (key.rfind("QC-", 0) == 0 && key.find("-9") == std::string::npos) {
        EXPECT_NEAR(diff, 5 * dt::kMinute, dt::kSecond / 2) << key;
        ++qcShifted;
      } else if (key.rfind("WW-", 0) == 0 && key.find("-9") == std::string::npos) {
        EXPECT_GT(diff, 6 * dt::kHour) << key;  // midnight sampledate, 07:00 or 09:30 sampletime
      } else if (key.rfind("WTP-", 0) == 0 || key.rfind("GRB-", 0) == 0 ||
                 key.rfind("DS-", 0) == 0) {
        EXPECT_DOUBLE_EQ(diff, 0) << key << " has no sampletime";
      }
    }
    EXPECT_GT(qcShifted, 5);
  }
}

// The first user key follows the sample column setting; the sign field is
// put in front of the result only when it is not empty.
TEST_F(LimsSourceTest, SampleColumnAndSignField) {
  AppHarness h(3);
  struct {
    const char* setting;
    Variant grab907, routine905;
  } cases[] = {{"TRUE", Variant("GRAB"), Variant::null()},  // its sample type is null
               {"FALSE", Variant("PERMIT"), Variant("PROCESS")},
               {"MATRIX", Variant("WASTEWATER"), Variant("RAW WATER")},
               {"True", Variant("WASTEWATER"), Variant("RAW WATER")}};
  for (const LimsSource& source : sources()) {
    source.applyTo(h);
    for (const auto& c : cases) {
      SCOPED_TRACE(source.name + " / " + c.setting);
      CustomSource src{testsupport::testContext()};
      ASSERT_TRUE(load(h, src, "UPDATE", "TRUE", c.setting));
      Records got = walk(src);
      EXPECT_EQ(got["WW-260109-907|BOD"].ud1, c.grab907);
      EXPECT_EQ(got["WTP-260108-905|PH"].ud1, c.routine905);
      EXPECT_EQ(got["WW-260109-907|TSS"].result, Variant("~12"));
      EXPECT_EQ(got["WW-260109-907|BOD"].result, Variant("ND"));
      EXPECT_EQ(got["WTP-260108-905|TURB"].result, Variant("<0.10"));
      EXPECT_EQ(got["wtp-260107-904|ALK"].result, Variant("84.125"));
      EXPECT_EQ(got["wtp-260107-904|COND"].result, Variant(""));
      EXPECT_EQ(got["W|TEMP"].ud2, Variant("W"));
      EXPECT_EQ(got["W|TEMP"].location, "RAW-WATER");
    }
  }
}

// Start inclusive, end exclusive, on the column the selection names.
TEST_F(LimsSourceTest, RangeBoundaries) {
  AppHarness h(3);
  struct {
    const char* selection;
    bool has901, has902;
  } cases[] = {{"UPDATE", true, false}, {"COMPLETE", true, true}, {"BOTH", true, true}};
  for (const LimsSource& source : sources()) {
    source.applyTo(h);
    for (const auto& c : cases) {
      SCOPED_TRACE(source.name + " / " + c.selection);
      CustomSource src{testsupport::testContext()};
      ASSERT_TRUE(load(h, src, c.selection, "TRUE", "TRUE"));
      Records got = walk(src);
      EXPECT_EQ(got.count("QC-260105-901|PH") == 1, c.has901);
      EXPECT_EQ(got.count("QC-260111-902|PH") == 1, c.has902);
    }
  }
}

// A range without results is a successful load of nothing; the connection
// stays open across loads and facilities.
TEST_F(LimsSourceTest, EmptyRangeAndConnectionReuse) {
  AppHarness h(3);
  for (const LimsSource& source : sources()) {
    SCOPED_TRACE(source.name);
    source.applyTo(h);
    CustomSource src{testsupport::testContext()};
    ASSERT_TRUE(load(h, src, "UPDATE", "TRUE", "TRUE"));
    EXPECT_EQ(src.RecordCount(), 288);
    ASSERT_TRUE(load(h, src, "BOTH", "TRUE", "TRUE", at(2030, 1, 1), at(2030, 2, 1)));
    EXPECT_EQ(src.RecordCount(), 0);
    EXPECT_TRUE(src.EOF_LimsRec());
    EXPECT_EQ(src.Get_LimsRec(), nullptr);
    EXPECT_TRUE(src.hasConnection());
    src.DestroyConnection();
    EXPECT_FALSE(src.hasConnection());
    src.DestroyConnection();  // twice is harmless
    ASSERT_TRUE(load(h, src, "COMPLETE", "TRUE", "TRUE"));
    EXPECT_EQ(src.RecordCount(), 253);
  }
}

// The log lines of a load, at full verbosity: the masked connection, the
// query, the count and the per-record lines.
TEST_F(LimsSourceTest, LogLines) {
  AppHarness h(9);
  postgresSource(*m_cluster).applyTo(h);
  CustomSource src{testsupport::testContext()};
  ASSERT_TRUE(load(h, src, "UPDATE", "FALSE", "TRUE"));
  const std::string password = m_cluster->value("TESTDB_LIMS_PASSWORD", "labreads");
  EXPECT_FALSE(h.logContainsAnywhere(password)) << "the password reached the log";
  EXPECT_TRUE(h.logHas(
      "Connection: Provider=PostgreSQL Unicode;Persist Security Info=False;Data Source=" +
      m_cluster->host + "," + m_cluster->port +
      ";Initial Catalog=LIMS;User ID=LIMSREAD;Password=###;OLE DB Services =-2;Application "
      "Name=70436;"));
  EXPECT_TRUE(h.logHas("CustomSource.LoadResultRecords() SQL Query  : " + src.lastQuery()));
  EXPECT_TRUE(h.logHas("Record count: 290"));
  EXPECT_TRUE(h.logHas("Initialize date and time to sampledate"));
  EXPECT_TRUE(h.logHas("Changing Time from : 12:00:00 AM"));
  EXPECT_TRUE(h.logHas("To the Time Field  : 7:00:00 AM"));
  EXPECT_TRUE(h.logHas("Date and Time: 1/7/2026 10:00:00 AM"));
  EXPECT_TRUE(
      h.logHas("DateStamp: 1/7/2026 10:00:00 AMLIMS LOC: RAW-WATER, LIMS TEST: TEMP, LIMS UD1: "
               "ROUTINE, LIMS UD2: W"));
  bool recordLine = false;
  for (const std::string& l : h.log())
    if (l.rfind("Record ", 0) == 0 &&
        l.find(": Collected Date 1/7/2026 10:00:00 AM, Location ID RAW-WATER, Analysis ID TEMP, "
               "SAMPLETYPE ROUTINE, Sample ID W, Result 4.1") != std::string::npos)
      recordLine = true;
  EXPECT_TRUE(recordLine);
  EXPECT_TRUE(h.logHas(", Analysis ID TSS, SAMPLETYPE GRAB, Sample ID WW-260109-907, Result ~12"));
}

// --- faults -------------------------------------------------------------------

TEST_F(LimsSourceTest, ServerNotReachable) {
  AppHarness h(3);
  LimsSource s = postgresSource(*m_cluster);
  s.dataSource = m_cluster->host + "," + std::to_string(testsupport::closedPort());
  s.applyTo(h);
  h.set(keys::DbConnTimeout, "3");
  CustomSource src{testsupport::testContext()};
  EXPECT_FALSE(load(h, src, "UPDATE", "TRUE", "TRUE"));
  EXPECT_FALSE(src.hasConnection());
  EXPECT_EQ(src.RecordCount(), 0);
  ASSERT_FALSE(h.activity.lines.empty());
  EXPECT_EQ(h.activity.lines.back().rfind("Unable to Open Connection to database. Error : ", 0), 0u)
      << h.activity.lines.back();
}

TEST_F(LimsSourceTest, WrongPasswordIsReportedAndNotLogged) {
  AppHarness h(9);
  LimsSource s = postgresSource(*m_cluster);
  s.password = "Wr0ng-S3cret";
  s.applyTo(h);
  CustomSource src{testsupport::testContext()};
  EXPECT_FALSE(load(h, src, "UPDATE", "TRUE", "TRUE"));
  EXPECT_FALSE(h.logContainsAnywhere("Wr0ng-S3cret"));
  EXPECT_TRUE(h.logHas("Unable to Open Connection to database. Error : "));
}

// A login whose password holds ";", braces, a blank and a keyword: each
// value reaches the driver whole, as ODBC's braced form carries it, and
// none of it appends a keyword of its own.
TEST_F(LimsSourceTest, PasswordWithSeparatorsAndKeywordsLogsInWhole) {
  const std::string role = "lims_hostile_" + std::to_string(getpid());
  const std::string password = "pa;ss}w{o rd;Database=postgres";
  db::Connection admin(testsupport::postgresConnectionString(
      *m_cluster, "postgres", m_cluster->value("TESTDB_SUPERUSER", "postgres"),
      m_cluster->value("TESTDB_SUPERUSER_PASSWORD")));
  ASSERT_TRUE(admin.open()) << admin.lastErrorText();
  admin.execute("drop role if exists " + role);
  admin.execute("create role " + role +
                " login password 'pa;ss}w{o rd;Database=postgres' in role \"" +
                m_cluster->value("TESTDB_LIMS_LOGIN", "LIMSREAD") + "\"");
  struct Drop {
    db::Connection& c;
    std::string role;
    ~Drop() {
      try {
        c.execute("drop role if exists " + role);
      } catch (...) {
      }
    }
  } drop{admin, role};

  AppHarness h(3);
  LimsSource s = postgresSource(*m_cluster);
  s.user = role;
  s.password = password;
  s.applyTo(h);
  CustomSource src{testsupport::testContext()};
  ASSERT_TRUE(load(h, src, "UPDATE", "FALSE", "TRUE"))
      << (h.activity.lines.empty() ? "" : h.activity.lines.back());
  EXPECT_GT(src.RecordCount(), 0);
  EXPECT_FALSE(h.logContainsAnywhere("pa;ss")) << "the password reached the log";
  // The logged string keeps its documented form.
  EXPECT_TRUE(
      h.logHas("Connection: Provider=PostgreSQL Unicode;Persist Security Info=False;Data Source=" +
               m_cluster->host + "," + m_cluster->port + ";Initial Catalog=LIMS;User ID=" + role +
               ";Password=###;OLE DB Services =-2;Application Name=70436;"));
}

TEST_F(LimsSourceTest, UnsupportedDbmsTypeFailsToOpen) {
  AppHarness h(3);
  postgresSource(*m_cluster).applyTo(h);
  h.set(keys::DbConnDbmsType, "0");
  CustomSource src{testsupport::testContext()};
  EXPECT_FALSE(load(h, src, "UPDATE", "TRUE", "TRUE"));
  EXPECT_EQ(src.dbmsType(), 0);
  EXPECT_TRUE(h.logHas("Connection: "));
  ASSERT_FALSE(h.activity.lines.empty());
  EXPECT_EQ(h.activity.lines.back().rfind("Unable to Open Connection to database. Error : ", 0),
            0u);
}

// A query that fails (an owner without these tables) reports an error; the
// connection is given up so that the next attempt starts afresh.
TEST_F(LimsSourceTest, FailingQueryReportsAndReconnects) {
  AppHarness h(9);
  LimsSource s = oracleSource(*m_cluster);
  s.owner = "NOSUCHOWNER";
  s.applyTo(h);
  CustomSource src{testsupport::testContext()};
  EXPECT_FALSE(load(h, src, "UPDATE", "TRUE", "TRUE"));
  EXPECT_TRUE(h.logHas("ERROR in LoadResultRecords: "));
  EXPECT_FALSE(src.hasConnection());
  // The driver's error is kept for the run to name.
  EXPECT_FALSE(src.LastReadError().ok());
  EXPECT_FALSE(src.LastReadError().records().empty());
  h.set(keys::TableOwner, "LIMS");
  ASSERT_TRUE(load(h, src, "UPDATE", "TRUE", "TRUE"));
  EXPECT_EQ(src.RecordCount(), 288);
  EXPECT_TRUE(src.LastReadError().ok());
}

// An owner that is not an identifier never reaches the database, and the
// operator is told why at any verbosity.
TEST_F(LimsSourceTest, InvalidTableOwnerIsRefused) {
  AppHarness h(0);
  LimsSource s = oracleSource(*m_cluster);
  s.owner = "LIMS.sample s; drop table x --";
  s.applyTo(h);
  CustomSource src{testsupport::testContext()};
  EXPECT_FALSE(load(h, src, "UPDATE", "TRUE", "TRUE"));
  EXPECT_EQ(src.lastQuery(), "");
  EXPECT_TRUE(h.logHas("(M70436\\TABLEOWNER) is not a valid identifier"));
  // On SQL Server-type sources the owner is not used at all.
  postgresSource(*m_cluster).applyTo(h);
  h.set(keys::TableOwner, "LIMS.sample s; drop table x --");
  CustomSource sqlServer{testsupport::testContext()};
  EXPECT_TRUE(load(h, sqlServer, "UPDATE", "TRUE", "TRUE"));
  EXPECT_EQ(sqlServer.RecordCount(), 288);
}

// Access files are read by the MDBTools driver here, which cannot run the
// result query: the load is refused with the reason, never half done.
TEST_F(LimsSourceTest, AccessThroughMdbToolsIsRefusedWithTheReason) {
  AppHarness h(0);
  h.set(keys::DbConnDbmsType, "3");
  h.set(keys::DbConnOleDbProvider, "Microsoft.Jet.OLEDB.4.0");
  h.set(keys::DbConnSource, "/nonexistent/lims.mdb");
  CustomSource src{testsupport::testContext()};
  EXPECT_FALSE(load(h, src, "UPDATE", "TRUE", "TRUE"));
  EXPECT_EQ(src.lastQuery(), "");
  EXPECT_FALSE(src.hasConnection());
  EXPECT_TRUE(
      h.logHas("Unable to read the LIMS source. Error : 3251 - The Microsoft Access source "
               "cannot be read through the MDBTools ODBC driver"));
  EXPECT_TRUE(h.logHas("without joins, UNION, ORDER BY or #date# literals"));
}

// --- faults on scratch databases with odd contents ------------------------------

namespace {

struct OddRow {
  const char* sampleId;
  const char* sampleDate;  // text, possibly not a date
  const char* test;
  std::string result;
  const char* sign;
};

std::vector<OddRow> oddRows() {
  return {
      {"ODD-1", "2026-02-02 08:15:00", "PH", "7.1", nullptr},
      {"ODD-2", "not a date", "PH", "7.2", nullptr},
      {"ODD-3", "2026-02-02 09:00:00", "NOTE", std::string(10000, 'x') + "END", nullptr},
      {"ODD-4", "2026-02-02 10:00:00", "UNITS", "5 \xC2\xB5g/L \xE2\x89\xA4 limit", nullptr},
      {"ODD-5", "2026-02-02 11:00:00", "NOTE",
       "Tr\xC3\xBC"
       "be Probe \xE6\x97\xA5\xE6\x9C\xAC",
       "\xE2\x89\xA4"},
  };
}

void expectOddRecords(CustomSource& src) {
  Records got = walk(src);
  EXPECT_EQ(got.size(), 4u);
  EXPECT_FALSE(got.count("ODD-2|PH")) << "a sampledate that is not a date is passed over";
  EXPECT_DOUBLE_EQ(got["ODD-1|PH"].collected, dt::fromParts(2026, 2, 2, 8, 15));
  EXPECT_EQ(got["ODD-3|NOTE"].result.toText().size(), 10003u);
  EXPECT_EQ(got["ODD-3|NOTE"].result, Variant(std::string(10000, 'x') + "END"));
  EXPECT_EQ(got["ODD-4|UNITS"].result, Variant("5 \xC2\xB5g/L \xE2\x89\xA4 limit"));
  EXPECT_EQ(got["ODD-5|NOTE"].result, Variant("\xE2\x89\xA4Tr\xC3\xBC"
                                              "be Probe \xE6\x97\xA5\xE6\x9C\xAC"));
}

void insertOddRows(db::Connection& cn) {
  for (const OddRow& r : oddRows()) {
    cn.execute(
        "insert into sample (sampleid, sampledate, locationid, sampletype, samplestudy, matrix, "
        "dateupdated, datecompleted) values (?, ?, 'ODD-SITE', 'ROUTINE', 'S', 'M', ?, ?)",
        {r.sampleId, r.sampleDate, "2026-02-02 12:00:00", "2026-02-02 12:00:00"});
    cn.execute(
        "insert into sampleanalysis (sampleid, analysisid, result, signfield) values (?, ?, ?, ?)",
        {r.sampleId, r.test, r.result, r.sign ? Variant(r.sign) : Variant::null()});
  }
}

}  // namespace

TEST_F(LimsSourceTest, OddContentsOnSqlite) {
  AppHarness h(3);
  testsupport::TempDir dir;
  const auto file = dir.path() / "odd.db";
  std::filesystem::copy_file(testsupport::smallSqliteLims(), file);
  {
    db::Connection cn(testsupport::sqliteConnectionString(file));
    ASSERT_TRUE(cn.open()) << cn.lastErrorText();
    insertOddRows(cn);
  }
  sqliteSource(file.string()).applyTo(h);
  for (const char* selection : {"UPDATE", "BOTH"}) {
    SCOPED_TRACE(selection);
    CustomSource src{testsupport::testContext()};
    ASSERT_TRUE(load(h, src, selection, "TRUE", "TRUE", at(2026, 2, 1), at(2026, 3, 1)));
    expectOddRecords(src);
  }
}

// Sample dates far from today: before 30 Dec 1899 date and time are put
// together by their parts (a date count below zero carries its time as a
// positive fraction), and a sample date that cannot be used is reported
// with its sample and text, at any verbosity, instead of disappearing or
// becoming the zero date.
TEST_F(LimsSourceTest, SampleDatesOutsideTheUsualRangeOnSqlite) {
  AppHarness h(1);
  testsupport::TempDir dir;
  const auto file = dir.path() / "dates.db";
  std::filesystem::copy_file(testsupport::smallSqliteLims(), file);
  struct Case {
    const char* sampleId;
    const char* sampleDate;
    const char* sampleTime;  // null: none
    double collected;        // 0: the record is skipped
  };
  const Case cases[] = {
      {"OLD-1", "1800-01-01 00:00:00", "1899-12-30 08:00:00", at(1800, 1, 1, 8)},
      {"OLD-2", "1800-01-01 08:00:00", nullptr, at(1800, 1, 1, 8)},
      {"OLD-3", "1899-12-29 23:30:00", nullptr, at(1899, 12, 29, 23, 30)},
      {"NEW-1", "2026-02-03 07:45:00", nullptr, at(2026, 2, 3, 7, 45)},
      {"BAD-1", "not a date", nullptr, 0},
      {"FAR-1", "10000-01-05 08:00:00", nullptr, 0},
  };
  {
    db::Connection cn(testsupport::sqliteConnectionString(file));
    ASSERT_TRUE(cn.open()) << cn.lastErrorText();
    for (const Case& c : cases) {
      cn.execute(
          "insert into sample (sampleid, sampledate, sampletime, locationid, sampletype, "
          "samplestudy, matrix, dateupdated, datecompleted) values (?, ?, ?, 'FAR-SITE', 'R', 'S', "
          "'M', '2026-02-04 12:00:00', '2026-02-04 12:00:00')",
          {c.sampleId, c.sampleDate, c.sampleTime ? Variant(c.sampleTime) : Variant::null()});
      cn.execute(
          "insert into sampleanalysis (sampleid, analysisid, result, signfield) values (?, 'PH', "
          "'7', null)",
          {c.sampleId});
    }
  }
  sqliteSource(file.string()).applyTo(h);
  CustomSource src{testsupport::testContext()};
  ASSERT_TRUE(load(h, src, "UPDATE", "FALSE", "TRUE", at(2026, 2, 4), at(2026, 2, 5)));
  Records got = walk(src);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sampleId);
    const std::string key = std::string(c.sampleId) + "|PH";
    if (c.collected != 0) {
      ASSERT_TRUE(got.count(key));
      EXPECT_EQ(dt::hostDefaultText(got[key].collected), dt::hostDefaultText(c.collected));
    } else {
      EXPECT_FALSE(got.count(key));
      // The driver reads text that is no date as Null: the line then shows
      // no text, only the sample.
      EXPECT_TRUE(
          h.logHas("Sample '" + std::string(c.sampleId) + "' was skipped: its sampledate "));
    }
  }
}

// A scratch database (made by the superuser, dropped afterwards) whose
// sampledate is a text column, as some LIMS keep it, with odd results; and
// a lost server session between loads.
class ScratchPostgresLims : public LimsSourceTest {
 protected:
  void SetUp() override {
    LimsSourceTest::SetUp();
    if (IsSkipped()) return;
    m_name = "LIMSFAULT_" + std::to_string(::getpid());
    m_admin = std::make_unique<db::Connection>(superuser("postgres"));
    ASSERT_TRUE(m_admin->open()) << m_admin->lastErrorText();
    m_admin->execute("drop database if exists \"" + m_name + "\"");
    m_admin->execute("create database \"" + m_name + "\"");
    db::Connection cn(superuser(m_name));
    ASSERT_TRUE(cn.open()) << cn.lastErrorText();
    cn.execute(
        "create table sample (sampleid varchar(40) primary key, sampledate varchar(40), "
        "sampletime timestamp, locationid varchar(40), sampletype varchar(40), samplestudy "
        "varchar(40), matrix varchar(40), dateupdated timestamp, datecompleted timestamp)");
    cn.execute(
        "create table sampleanalysis (sampleid varchar(40), analysisid varchar(40), result text, "
        "signfield varchar(8), primary key (sampleid, analysisid))");
    insertOddRows(cn);
  }
  void TearDown() override {
    if (m_admin && m_admin->isOpen()) {
      try {
        m_admin->execute("drop database if exists \"" + m_name + "\" with (force)");
      } catch (...) {
      }
    }
  }
  std::string superuser(const std::string& database) const {
    return "Provider=PostgreSQL Unicode;Data Source=" + m_cluster->host + "," + m_cluster->port +
           ";Initial Catalog=" + database +
           ";User ID=" + m_cluster->value("TESTDB_SUPERUSER", "postgres") +
           ";Password=" + m_cluster->value("TESTDB_SUPERUSER_PASSWORD") + ";";
  }
  LimsSource scratchSource() const {
    return {"Scratch",
            2,
            "PostgreSQL Unicode",
            m_cluster->host + "," + m_cluster->port,
            m_name,
            m_cluster->value("TESTDB_SUPERUSER", "postgres"),
            m_cluster->value("TESTDB_SUPERUSER_PASSWORD"),
            "",
            ""};
  }
  // Ends every session of the scratch database but the administrator's.
  long long killSessions() {
    db::Recordset rs = m_admin->query(
        "select count(pg_terminate_backend(pid)) from pg_stat_activity where datname = ? and pid "
        "<> "
        "pg_backend_pid()",
        {m_name});
    return static_cast<long long>(rs.field(0).toNumber());
  }
  std::string m_name;
  std::unique_ptr<db::Connection> m_admin;
};

TEST_F(ScratchPostgresLims, OddContents) {
  AppHarness h(3);
  scratchSource().applyTo(h);
  CustomSource src{testsupport::testContext()};
  ASSERT_TRUE(load(h, src, "UPDATE", "TRUE", "TRUE", at(2026, 2, 1), at(2026, 3, 1)));
  expectOddRecords(src);
}

// The server ends the session between two loads: the next load reports the
// error, and the one after it opens a new connection and succeeds, whether
// or not the run destroyed the connection in between.
TEST_F(ScratchPostgresLims, LostSessionIsReportedAndReplaced) {
  AppHarness h(9);
  scratchSource().applyTo(h);
  for (bool runDestroys : {true, false}) {
    SCOPED_TRACE(runDestroys ? "run destroys the connection" : "source replaces it itself");
    CustomSource src{testsupport::testContext()};
    ASSERT_TRUE(load(h, src, "UPDATE", "TRUE", "TRUE", at(2026, 2, 1), at(2026, 3, 1)));
    EXPECT_EQ(src.RecordCount(), 4);
    ASSERT_GE(killSessions(), 1);
    EXPECT_FALSE(load(h, src, "UPDATE", "TRUE", "TRUE", at(2026, 2, 1), at(2026, 3, 1)));
    EXPECT_TRUE(h.logHas("ERROR in LoadResultRecords: "));
    if (runDestroys) src.DestroyConnection();
    ASSERT_TRUE(load(h, src, "UPDATE", "TRUE", "TRUE", at(2026, 2, 1), at(2026, 3, 1)));
    EXPECT_EQ(src.RecordCount(), 4);
  }
}

namespace {

// Every field of every record of a finished load, in the order the load
// gives them (the collected date to the last bit).
std::vector<std::string> recordTexts(CustomSource& src) {
  std::vector<std::string> out;
  for (; !src.EOF_LimsRec(); src.MoveNext_LimsRec()) {
    const CommonTypeLimsMatchRec* r = src.Get_LimsRec();
    std::ostringstream s;
    char collected[40];
    std::snprintf(collected, sizeof collected, "%a", r->LimsCollectedDate);
    s << r->LimsLocation << "|" << r->LimsTest << "|" << collected << "|";
    for (const Variant* v :
         {&r->LimsUD1, &r->LimsUD2, &r->LimsUD3, &r->LimsUnits, &r->LimsResult}) {
      PrintTo(*v, &s);
      s << "|";
    }
    if (r->LimsAINFO)
      for (const std::string& k : r->LimsAINFO->keys())
        s << k << "=" << r->LimsAINFO->item(k).toText() << ";";
    out.push_back(s.str());
  }
  return out;
}

}  // namespace

// The log level changes what is logged, never what is loaded: a load at
// verbosity 9 (every record traced) gives the same records as one at 0, on
// every source, with the sample time or without, with dates far from today
// and ones that cannot be used (skipped and reported), and with additional
// info fields of which one is not a column. At 9 the record count comes
// before the first record's lines.
TEST_F(LimsSourceTest, VerbosityChangesOnlyTheLog) {
  testsupport::TempDir dir;
  const auto farDates = dir.path() / "far.db";
  std::filesystem::copy_file(testsupport::smallSqliteLims(), farDates);
  {
    db::Connection cn(testsupport::sqliteConnectionString(farDates));
    ASSERT_TRUE(cn.open()) << cn.lastErrorText();
    insertOddRows(cn);
    cn.execute(
        "insert into sample (sampleid, sampledate, sampletime, locationid, sampletype, "
        "samplestudy, matrix, dateupdated, datecompleted) values "
        "('OLD-1', '1800-01-01 00:00:00', '1899-12-30 08:00:00', 'FAR', 'R', 'S', 'M', "
        "'2026-01-06 12:00:00', '2026-01-06 12:00:00'), "
        "('FAR-1', '10000-01-05 08:00:00', null, 'FAR', 'R', 'S', 'M', "
        "'2026-01-06 12:00:00', '2026-01-06 12:00:00')");
    cn.execute(
        "insert into sampleanalysis (sampleid, analysisid, result, signfield) values "
        "('OLD-1', 'PH', '7', null), ('FAR-1', 'PH', '7', '<')");
  }
  std::vector<LimsSource> all = sources();
  all.push_back(sqliteSource(farDates.string()));
  all.back().name = "SQLite with far and odd dates";
  for (const LimsSource& source : all) {
    for (const char* dateOnly : {"TRUE", "FALSE"}) {
      for (const bool ainfo : {false, true}) {
        SCOPED_TRACE(source.name + " / " + dateOnly + (ainfo ? " / additional info" : ""));
        std::vector<std::string> records[2];
        std::vector<std::string> logs[2];
        for (const int verbosity : {0, 9}) {
          AppHarness h(verbosity);
          source.applyTo(h);
          CustomSource src{testsupport::testContext()};
          if (ainfo) src.setAdditionalInfoFields({"matrix", "nosuchfield", "sampletype"});
          ASSERT_TRUE(load(h, src, "UPDATE", dateOnly, "TRUE", smallStart(), at(2026, 3, 1)));
          records[verbosity / 9] = recordTexts(src);
          logs[verbosity / 9] = h.log();
        }
        EXPECT_FALSE(records[0].empty());
        EXPECT_EQ(records[0], records[1]);
        // At 9: the count of the rows read, then the records' lines.
        const std::vector<std::string>& trace = logs[1];
        auto count = std::find_if(trace.begin(), trace.end(), [](const std::string& l) {
          return l.rfind("Record count: ", 0) == 0;
        });
        ASSERT_NE(count, trace.end());
        auto first = std::find_if(trace.begin(), trace.end(), [](const std::string& l) {
          return l.rfind("Record 1: ", 0) == 0;
        });
        ASSERT_NE(first, trace.end());
        EXPECT_LT(count - trace.begin(), first - trace.begin());
        EXPECT_EQ(
            std::count_if(trace.begin(), trace.end(),
                          [](const std::string& l) { return l.rfind("DateStamp: ", 0) == 0; }),
            static_cast<long>(records[1].size()));
      }
    }
  }
}
