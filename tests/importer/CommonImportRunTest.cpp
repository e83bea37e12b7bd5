// Whole import runs against the test cluster: the LIMS small set (the
// cluster's PostgreSQL LIMS as a SQL Server-type source, or an SQLite copy)
// into the facilities WTP1 and WWTP1 for 2026-01-05 .. 2026-01-12.
//
// Each test first deletes what an import writes into those facilities for
// that week, and puts collector 1's g2_server_run rows back as they were
// afterwards, so the tests can run again on the same cluster.
#include <map>

#include "importer/ImportRunFixture.h"

namespace tessera {
namespace {

using namespace importtest;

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
  ASSERT_TRUE(testsupport::makeSmallSqliteLims(file));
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
  // Its per-value lines say what a real run would have written.
  EXPECT_EQ(runLogCount("Would write "), m_import->logicalWrites());
  EXPECT_EQ(runLogCount("Wrote Data "), 0);
  EXPECT_EQ(runLogCount("Wrote Comment "), 0);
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

// Facilities imported at once, each on a thread and target connection of
// its own, land exactly what one after the other lands: the same values and
// comments, the same last runs and counts, and each facility's lines in the
// same order.
TEST_F(ImportRun, FacilitiesAtOnceLandWhatOneAfterTheOtherLands) {
  app().serviceMode = true;
  struct Result {
    std::string snapshot;
    std::map<std::string, std::string> lastRuns;
    std::vector<std::int32_t> counts;
    std::map<std::string, std::vector<std::string>> lines;  // per facility, in order
  };
  auto run = [&](const char* atOnce) {
    clearWeek();
    m_root->execute("delete from g2_server_run where interface_id = 1");
    set(keys::PerformanceParallelFacilities, atOnce);
    Result r;
    EXPECT_TRUE(runImport()) << atOnce;
    r.snapshot = snapshot();
    r.lastRuns = lastRuns();
    r.counts = {m_import->logicalWrites(),
                m_import->physicalWrites(),
                m_import->skippedWrites(),
                m_import->readRecords(),
                m_import->unreadableResults(),
                m_import->refusedValues(),
                static_cast<std::int32_t>(m_import->failedFacilities().size())};
    for (const std::string& line : runLog())
      for (const char* f : kFacilities)
        if (line.find(std::string(" ") + f + ":") != std::string::npos ||
            line.find(std::string("(") + f + ")") != std::string::npos ||
            line.find(std::string("import into ") + f + " ") != std::string::npos)
          r.lines[f].push_back(line);
    return r;
  };
  const Result sequential = run("1");
  const Result atOnce = run("2");
  EXPECT_GT(sequential.counts[0], 100);
  EXPECT_EQ(atOnce.snapshot, sequential.snapshot);
  EXPECT_EQ(atOnce.lastRuns, sequential.lastRuns);
  EXPECT_EQ(atOnce.lastRuns.at("WTP1"), dt::hostDefaultText(kEnd));
  EXPECT_EQ(atOnce.lastRuns.at("WWTP1"), dt::hostDefaultText(kEnd));
  EXPECT_EQ(atOnce.counts, sequential.counts);
  EXPECT_EQ(atOnce.lines, sequential.lines);
  EXPECT_GT(atOnce.lines.at("WTP1").size(), 10u);
  EXPECT_GT(atOnce.lines.at("WWTP1").size(), 10u);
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
TEST_F(ImportRun, UnreachableSourceFailsTheFacilityAndTheRunGoesOn) {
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
  // The other facility is imported, but a run with a failed facility has
  // not succeeded: it answers false after its statistics and names the
  // facility and the reason.
  ASSERT_FALSE(runImport());
  ASSERT_FALSE(failedFacility.empty());
  ASSERT_EQ(m_import->failedFacilities().size(), 1u);
  EXPECT_EQ(m_import->failedFacilities()[0].facility, failedFacility);
  EXPECT_EQ(runLogCount("Session Statistics :"), 1);
  EXPECT_EQ(runLogCount(" # of Failed Facilities            : \t1"), 1);
  EXPECT_EQ(runLogCount("Failed facility " + failedFacility +
                        " : the LIMS source could not be read (101 - "),
            1);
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

// The LIMS query fails (the session cannot see the LIMS tables): the
// operator's reconnection line names the driver's error, not only a
// "connection error".
TEST_F(ImportRun, FailingLimsQueryNamesItsCauseInTheReconnectionLine) {
  set(keys::DbConnCustomization, "ConnSettings=set search_path to pg_catalog");
  EXPECT_FALSE(runImport());
  EXPECT_EQ(m_import->sourceConnectionFailures(), 4);
  const std::string retry =
      "Connection error occured while communicating with source. Will attempt to re-connect to "
      "source for 2 times (";
  long named = 0;
  for (const auto& l : runLog())
    if (l.rfind(retry, 0) == 0 && l.find("sample") != std::string::npos) ++named;
  EXPECT_EQ(named, 2);
  EXPECT_EQ(runLogCount("Unable to connect to source."), 2);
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
