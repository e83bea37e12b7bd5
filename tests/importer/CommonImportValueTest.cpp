// Whole import runs over results that the target cannot take as they are,
// and over facilities that cannot be imported: each such result or
// facility is reported and counted, and the rest of the run goes on.
//
// The LIMS is an SQLite file holding only the rows a test adds, all of
// them in the first week of March 2026 (a week no other import test
// writes); SetUp and TearDown clear that week in WTP1 and WWTP1.
#include <cfloat>
#include <cstdlib>

#include "importer/ImportObserver.h"
#include "importer/ImportRunFixture.h"
#include "support/EngineTestContext.h"
#include "variables/CommonTypeVarRec.h"

namespace tessera {
namespace {

using namespace importtest;

const double kMarch = at(2026, 3, 1);
const double kMarchEnd = at(2026, 3, 8);

// What an onlooker of the run (the run ledger) is told, as text.
class Seen : public ImportObserver {
 public:
  std::vector<std::string> values;      // "<variable> <raw result> <outcome>"
  std::vector<std::string> facilities;  // "<facility> completed|not completed <last run after>"
  void facilityStarted(const std::string&, double, double, double) override {}
  void facilitySkipped(const std::string&, double, double, double) override {}
  void valueHandled(const ObservedValue& v) override {
    values.push_back(std::to_string(v.variable->gID()) + " " + v.rawResult.substr(0, 10) + " " +
                     outcomeName(v.outcome));
  }
  void recordUnmatched(const std::string&, const CommonTypeLimsMatchRec&) override {}
  void facilityFinished(const std::string& facility, bool completed, double lastRunAfter) override {
    facilities.push_back(facility + (completed ? " completed " : " not completed ") +
                         (lastRunAfter == 0 ? "-" : dt::hostDefaultText(lastRunAfter)));
  }
};

class ImportValues : public ImportRun {
 protected:
  void SetUp() override {
    ImportRun::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    m_lims = (m_dir.path() / "values.db").string();
    const char* src = std::getenv("TESSERA_SOURCE_DIR");
    ASSERT_EQ(std::system((std::string(src ? src : ".") + "/testdb/lims/make-sqlite " + m_lims +
                           " >/dev/null")
                              .c_str()),
              0);
    {
      db::Connection lims(testsupport::sqliteConnectionString(m_lims));
      ASSERT_TRUE(lims.open()) << lims.lastErrorText();
      lims.execute("delete from sampleanalysis");
      lims.execute("delete from sample");
    }
    useLims({"SQLite3", m_lims, "", "", ""});
    clearMarch();
  }
  void TearDown() override {
    if (m_root) clearMarch();
    ImportRun::TearDown();
  }

  void clearMarch() {
    const std::vector<Variant> range = {Variant::dateTime(kMarch), Variant::dateTime(kMarchEnd)};
    for (auto& [name, cn] : m_facility)
      for (const char* t : kTables)
        for (const char* suffix : {"", "_c", "_i"})
          cn->execute(
              std::string("delete from ") + t + suffix + " where datestamp >= ? and datestamp < ?",
              range);
  }

  // One LIMS result: sample `id` taken at `taken` at `location`, analysis
  // `test` with `result`.
  void addResult(const std::string& id, double taken, const std::string& location,
                 const std::string& test, const std::string& result) {
    db::Connection lims(testsupport::sqliteConnectionString(m_lims));
    ASSERT_TRUE(lims.open()) << lims.lastErrorText();
    const std::string when = dt::format(taken, "yyyy-mm-dd hh:nn:ss");
    const std::string updated = dt::format(dt::addMinutes(taken, 60), "yyyy-mm-dd hh:nn:ss");
    lims.execute(
        "insert into sample (sampleid, sampledate, sampletime, locationid, sampletype, "
        "samplestudy, matrix, dateupdated, datecompleted) values (?, ?, null, ?, 'GRAB', 'PERMIT', "
        "'WATER', ?, ?)",
        {Variant(id), Variant(when), Variant(location), Variant(updated), Variant(updated)});
    lims.execute(
        "insert into sampleanalysis (sampleid, analysisid, result, signfield) values (?, ?, ?, "
        "null)",
        {Variant(id), Variant(test), Variant(result)});
  }

  // The stored value, text and comment of a variable's slot; "-" when
  // there is none.
  std::string valueAt(const std::string& facility, const std::string& table, int varid,
                      double stamp) {
    auto rs = m_facility[facility]->query(
        "select curvalue, textvalue from " + table + " where varid = ? and datestamp = ?",
        {Variant(varid), Variant::dateTime(stamp)});
    return rs.eof() ? "-" : rs.field(0).toText() + "|" + rs.field(1).toText();
  }
  std::string commentAt(const std::string& facility, const std::string& table, int varid,
                        double stamp) {
    auto rs = m_facility[facility]->query(
        "select comment from " + table + "_c where varid = ? and datestamp = ?",
        {Variant(varid), Variant::dateTime(stamp)});
    return rs.eof() ? "-" : rs.field(0).toText();
  }

  // The March week as preparation hands it over; `prepare` may change the
  // bookkeeping before the run (lock dates, defaults, stored last runs).
  bool runMarch(const std::function<void(CommonLastRun&)>& prepare = {},
                const std::function<void(CommonVarGatherer&)>& gathered = {}) {
    CommonVarGatherer gatherer{testsupport::testContext()};
    auto root = open("VIZEDER");
    EXPECT_TRUE(gatherer.ReadAboutCollector(1, *root));
    EXPECT_TRUE(gatherer.ReadNorvikTessera(1, *root));
    root->close();
    if (gathered) gathered(gatherer);
    m_lastRun = std::make_unique<CommonLastRun>(testsupport::testContext());
    m_lastRun->setDefaultStart(kMarch);
    m_lastRun->setDefaultEnd(kMarchEnd);
    if (prepare)
      prepare(*m_lastRun);
    else
      EXPECT_TRUE(m_lastRun->ReadNorvikTesseraFacilLockDates("WTP1~WWTP1"));
    m_logMark = log().size();
    m_import = std::make_unique<CommonImport>(testsupport::testContext());
    m_seen = Seen{};
    m_import->setObserver(&m_seen);
    return m_import->StartImport(gatherer, *m_lastRun, false);
  }

  std::string m_lims;
  std::unique_ptr<CommonLastRun> m_lastRun;
  Seen m_seen;
};

// A text longer than the procedures' 255-character text parameter is that
// value's problem: it is refused, logged and counted, the connection is
// not taken for lost, and the later values and facilities are imported.
TEST_F(ImportValues, ValueTheTargetRefusesIsSkippedAndTheRunGoesOn) {
  const std::string longText = "Odour: " + std::string(300, 'm') + " end";
  addResult("WTP-0302-1", at(2026, 3, 2, 8), "FINISHED", "ODOUR", longText);
  addResult("WTP-0302-2", at(2026, 3, 2, 9), "FINISHED", "PH", "7.25");
  addResult("WW-0302-1", at(2026, 3, 2, 10), "INFLUENT", "BOD", "180");

  ASSERT_TRUE(runMarch());
  EXPECT_EQ(m_import->refusedValues(), 1);
  EXPECT_EQ(m_import->targetConnectionFailures(), 0);
  EXPECT_EQ(runLogCount("Unable to connect to Norvik Tessera."), 0);
  EXPECT_EQ(runLogCount("Value of variable '1012' (sample 'WTP-0302-1', test 'ODOUR') was refused "
                        "by Norvik Tessera: 'Odour: mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm...' - "),
            1);
  EXPECT_EQ(valueAt("WTP1", "datadd4", 1012, at(2026, 3, 2, 8)), "-");
  // What comes after it is imported: the same facility and the next one.
  EXPECT_EQ(valueAt("WTP1", "dataddh", 1003, at(2026, 3, 2, 9)), "7.25|7.25");
  EXPECT_EQ(valueAt("WWTP1", "datatbl", 2001, at(2026, 3, 2)), "180|180");
  EXPECT_EQ(runLogCount(" # of Values Refused by Target     : \t1"), 1);
  // The onlooker sees the refusal as the target's and both facilities done.
  EXPECT_EQ(m_seen.values, (std::vector<std::string>{"1012 Odour: mmm refused_target",
                                                     "1003 7.25 written", "2001 180 written"}));
  EXPECT_EQ(m_seen.facilities, (std::vector<std::string>{"WTP1 completed -", "WWTP1 completed -"}));
}

// A value of the Second increment has no table in the target: it is not
// written, and the run's statistics count it with the refused values, as
// the onlooker (the ledger, the command line's summary) does.
TEST_F(ImportValues, ValueOfAnIncrementWithoutATableCountsAsRefused) {
  addResult("RAW-0302-1", at(2026, 3, 2, 8), "RAW-WATER", "COND", "450");
  addResult("WTP-0302-2", at(2026, 3, 2, 9), "FINISHED", "PH", "7.25");

  ASSERT_TRUE(runMarch());
  EXPECT_EQ(m_import->refusedValues(), 1);
  EXPECT_EQ(runLogCount(" # of Values Refused by Target     : \t1"), 1);
  EXPECT_EQ(m_seen.values,
            (std::vector<std::string>{"1008 450 refused_target", "1003 7.25 written"}));
}

// A result that reads as a number but is no finite number in range writes
// neither value nor comment: it is reported with its variable, sample,
// test and text and counted as unreadable. A number near the largest
// double is stored as it is, never rounded to Infinity.
TEST_F(ImportValues, NumbersOutOfRangeAreUnreadable) {
  struct Case {
    const char* sample;
    int day;
    std::string result;
    bool unreadable;
  };
  const Case cases[] = {
      {"WTP-U-1", 2, "1e400", true},
      {"WTP-U-2", 3, "-1e400", true},
      {"WTP-U-3", 4, std::string(400, '9'), true},
      {"WTP-U-4", 5, "1.7976931348623157e308", false},
      {"WTP-U-5", 6, "7.456", false},
  };
  for (const Case& c : cases)
    addResult(c.sample, at(2026, 3, c.day, 8), "RAW-WATER", "PH", c.result);

  ASSERT_TRUE(runMarch());
  EXPECT_EQ(m_import->unreadableResults(), 3);
  EXPECT_EQ(runLogCount(" # of Unreadable Results           : \t3"), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample);
    const double day = at(2026, 3, c.day);
    EXPECT_EQ(commentAt("WTP1", "datatbl", 1001, day), "-");
    if (c.unreadable) {
      EXPECT_EQ(valueAt("WTP1", "datatbl", 1001, day), "-");
      EXPECT_EQ(runLogCount("Result '" + c.result + "' for variable '1001' (sample '" + c.sample +
                            "', test 'PH') was not written"),
                1);
    }
  }
  auto rs =
      m_facility["WTP1"]->query("select curvalue from datatbl where varid = 1001 and datestamp = ?",
                                {Variant::dateTime(at(2026, 3, 5))});
  ASSERT_FALSE(rs.eof());
  EXPECT_EQ(rs.field(0).toNumber(), DBL_MAX);
  EXPECT_EQ(valueAt("WTP1", "datatbl", 1001, at(2026, 3, 6)), "7.46|7.46");
  EXPECT_EQ(m_seen.values,
            (std::vector<std::string>{"1001 1e400 unreadable", "1001 -1e400 unreadable",
                                      "1001 9999999999 unreadable", "1001 1.79769313 written",
                                      "1001 7.456 written"}));
}

// A comment longer than the 2000-character column is cut, with a level-1
// line naming the variable, sample and test.
TEST_F(ImportValues, OverlongCommentIsCutWithALine) {
  const std::string note = "Sample foamed: " + std::string(2500, 'f');
  addResult("WW-C-1", at(2026, 3, 3, 9), "INFLUENT", "TSS", note);
  ASSERT_TRUE(runMarch());
  EXPECT_EQ(commentAt("WWTP1", "datatbl", 2003, at(2026, 3, 3)), note.substr(0, 2000));
  EXPECT_EQ(runLogCount("Comment of variable '2003' (sample 'WW-C-1', test 'TSS') is 2515 "
                        "characters long and was cut to its first 2000"),
            1);
}

// A facility whose lock date cannot be read fails alone: it is logged and
// not imported, the other facility is, and the run answers false.
TEST_F(ImportValues, UnreadableLockDateFailsOnlyThatFacility) {
  app().serviceMode = true;
  addResult("WTP-L-1", at(2026, 3, 2, 9), "FINISHED", "PH", "7.1");
  addResult("WW-L-1", at(2026, 3, 2, 10), "INFLUENT", "BOD", "150");
  const bool ok = runMarch([&](CommonLastRun& lastRun) {
    // WTP1's facility database refuses the login while its lock date is read.
    set(keys::SchemaPassword, "wrong");
    EXPECT_FALSE(lastRun.ReadNorvikTesseraFacilLockDates("WTP1"));
    set(keys::SchemaPassword, m_cluster.password);
    EXPECT_TRUE(lastRun.ReadNorvikTesseraFacilLockDates("WWTP1"));
  });
  EXPECT_FALSE(ok);
  ASSERT_EQ(m_import->failedFacilities().size(), 1u);
  EXPECT_EQ(m_import->failedFacilities()[0].facility, "WTP1");
  EXPECT_EQ(runLogCount("Facility WTP1 was not imported: its lock date could not be read ("), 1);
  EXPECT_EQ(runLogCount("Unable to connect to Norvik Tessera."), 0);
  EXPECT_EQ(valueAt("WTP1", "dataddh", 1003, at(2026, 3, 2, 9)), "-");
  EXPECT_EQ(valueAt("WWTP1", "datatbl", 2001, at(2026, 3, 2)), "150|150");
  auto runs = lastRuns();
  EXPECT_EQ(runs["WWTP1"], dt::hostDefaultText(kMarchEnd));
  EXPECT_NE(runs["WTP1"], dt::hostDefaultText(kMarchEnd));
  // The onlooker sees the failed facility as not completed, without a last run.
  EXPECT_EQ(m_seen.facilities,
            (std::vector<std::string>{"WTP1 not completed -",
                                      "WWTP1 completed " + dt::hostDefaultText(kMarchEnd)}));
}

// Without a usable default start, a facility with no stored last run fails
// with the key and the text; one with a stored last run is imported from it.
TEST_F(ImportValues, UnusableDefaultStartFailsOnlyFacilitiesWithoutALastRun) {
  app().serviceMode = true;
  addResult("WTP-D-1", at(2026, 3, 2, 9), "FINISHED", "PH", "7.3");
  addResult("WW-D-1", at(2026, 3, 2, 10), "INFLUENT", "BOD", "160");
  const bool ok = runMarch([&](CommonLastRun& lastRun) {
    EXPECT_TRUE(lastRun.ReadNorvikTesseraFacilLockDates("WTP1~WWTP1"));
    lastRun.setStoredLastRun("WWTP1", kMarch);
    lastRun.setDefaultStartUnusable(
        "OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN 'soon' is not a date");
  });
  EXPECT_FALSE(ok);
  ASSERT_EQ(m_import->failedFacilities().size(), 1u);
  EXPECT_EQ(
      runLogCount("Facility WTP1 was not imported: OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN "
                  "'soon' is not a date"),
      1);
  EXPECT_EQ(valueAt("WTP1", "dataddh", 1003, at(2026, 3, 2, 9)), "-");
  EXPECT_EQ(valueAt("WWTP1", "datatbl", 2001, at(2026, 3, 2)), "160|160");
}

// A facility whose variables could not be gathered counts as failed: the
// run imports the others and answers false, naming it and the reason.
TEST_F(ImportValues, FacilityThatCouldNotBeGatheredFailsTheRun) {
  addResult("WW-G-1", at(2026, 3, 2, 10), "INFLUENT", "BOD", "170");
  const bool ok = runMarch({}, [](CommonVarGatherer& g) {
    g.noteUnreadableFacility("LAB9", "101 - database \"LAB9\" does not exist");
  });
  EXPECT_FALSE(ok);
  ASSERT_EQ(m_import->failedFacilities().size(), 1u);
  EXPECT_EQ(runLogCount("Failed facility LAB9 : its variables could not be read (101 - database "
                        "\"LAB9\" does not exist)"),
            1);
  EXPECT_EQ(valueAt("WWTP1", "datatbl", 2001, at(2026, 3, 2)), "170|170");
}

}  // namespace
}  // namespace tessera
