// The run ledger against a real import: the LIMS small set (SQLite file
// through the SQLite ODBC driver) into the test target, recorded by the
// ledger and then asked through tessera-lims-cli: runs, runs show, why,
// unmatched and status, as text and as JSON. A ledger that cannot be
// written never fails the import nor changes what it writes.
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>

#include "app/ProgramEntryPoint.h"
#include "common/Clock.h"
#include "common/Text.h"
#include "importer/CommonUnitConvert.h"
#include "importer/ImportRunFixture.h"
#include "ledger/ImportDiff.h"
#include "ledger/LedgerReports.h"
#include "ledger/RunLedger.h"
#include "support/EngineTestContext.h"
#include "variables/CommonTypeLimsMatchRec.h"
#include "variables/CommonTypeVarRec.h"

namespace tessera::importtest {
namespace {

using CliResult = testsupport::CommandResult;

// The lines only one of two dumps holds, marked - and +.
std::string changedLines(const std::string& before, const std::string& after) {
  auto lines = [](const std::string& s) {
    std::multiset<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) out.insert(l);
    return out;
  };
  const auto a = lines(before), b = lines(after);
  std::vector<std::string> gone, added;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(gone));
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(added));
  std::string d;
  for (const auto& l : gone) d += "- " + l + "\n";
  for (const auto& l : added) d += "+ " + l + "\n";
  return d;
}

// A facility's lock date set for the scope, then put back as it was.
class LockDateOf {
 public:
  LockDateOf(db::Connection& facility, const std::string& lockDate) : m_cn(facility) {
    m_was = m_cn.query("select curvalue from settings where setting = 'LockDate'").field(0);
    set(Variant(lockDate));
  }
  ~LockDateOf() { set(m_was); }

 private:
  void set(const Variant& v) {
    m_cn.execute("update settings set curvalue = ? where setting = 'LockDate'", {v});
  }
  db::Connection& m_cn;
  Variant m_was;
};

class LedgerRun : public ImportRun {
 protected:
  void SetUp() override {
    ImportRun::SetUp();
    if (IsSkipped()) return;
    // The small set as an SQLite LIMS, with one result whose symbol is
    // followed by text and one from a location that no variable names.
    const std::string file = (m_lims.path() / "lims.db").string();
    ASSERT_TRUE(testsupport::makeSmallSqliteLims(file));
    {
      db::Connection lims(testsupport::sqliteConnectionString(file));
      ASSERT_TRUE(lims.open()) << lims.lastErrorText();
      for (const char* location : {"EFFLUENT", "NO-SUCH-POINT"})
        lims.execute(
            "insert into sample (sampleid, sampledate, sampletime, locationid, sampletype, "
            "samplestudy, matrix, dateupdated, datecompleted) values (?, '2026-01-10 00:00:00', "
            "null, ?, 'GRAB', 'PERMIT', 'WASTEWATER', '2026-01-10 12:00:00', "
            "'2026-01-10 11:00:00')",
            {Variant(std::string("WW-L-") + location), Variant(location)});
      lims.execute(
          "insert into sampleanalysis (sampleid, analysisid, result, signfield) values "
          "('WW-L-EFFLUENT', 'BOD', 'ND 5x', null), ('WW-L-NO-SUCH-POINT', 'BOD', '7', null)");
    }
    useLims({"SQLite3", file, "", "", ""});
    app().applicationFolder = m_home.path().string();
    app().echoActivityAlways = false;
  }

  // One import observed by `ledger`, as the run preparation records it.
  bool recordedImport(ledger::RunLedger& ledger, bool serviceMode = false) {
    CommonVarGatherer gatherer{testsupport::testContext()};
    CommonLastRun lastRun{testsupport::testContext()};
    auto root = open("VIZEDER");
    EXPECT_TRUE(gatherer.ReadAboutCollector(1, *root));
    EXPECT_TRUE(gatherer.ReadNorvikTessera(1, *root));
    root->close();
    EXPECT_TRUE(lastRun.ReadNorvikTesseraFacilLockDates("WTP1~WWTP1"));
    lastRun.setDefaultStart(kStart);
    lastRun.setDefaultEnd(kEnd);
    app().serviceMode = serviceMode;
    ledger.open();
    ledger.beginRun(serviceMode ? "service" : "interactive", false, 1);
    CommonImport import{testsupport::testContext()};
    import.setObserver(ledger.usable() ? &ledger : nullptr);
    const bool ok = import.StartImport(gatherer, lastRun, false);
    ledger.endRun(ok ? "succeeded" : "failed");
    ledger.waitWritten();
    app().serviceMode = false;
    return ok;
  }

  // Standard output, with standard error after it (apart, so that a JSON
  // document on standard output can be parsed alone).
  CliResult cli(const std::string& args) {
    return testsupport::runCommand(
        "TESSERA_LIMS_HOME=" + testsupport::shellQuoted(m_home.path().string()) + " " +
            testsupport::shellQuoted(TESSERA_LIMS_CLI_EXE) + " " + args,
        m_lims.path());
  }
  nlohmann::json cliJson(const std::string& args, int expectStatus = 0) {
    CliResult r = cli(args);
    EXPECT_EQ(r.status, expectStatus) << args << "\n" << r.out << r.err;
    try {
      return nlohmann::json::parse(r.out);
    } catch (const std::exception& e) {
      ADD_FAILURE() << args << ": not JSON: " << r.out << r.err;
      return {};
    }
  }

  // Every row of every table of the root and the facility databases as the
  // server prints it (all columns, audit columns too), and every sequence.
  std::string targetDump() {
    std::string s;
    for (auto* cn : {m_root.get(), m_facility["WTP1"].get(), m_facility["WWTP1"].get()}) {
      auto tables = cn->query(
          "select table_schema, table_name from information_schema.tables where table_type = "
          "'BASE TABLE' and table_schema not in ('pg_catalog', 'information_schema') "
          "order by 1, 2");
      for (const auto& t : tables.rows()) {
        const std::string name = "\"" + t[0].toText() + "\".\"" + t[1].toText() + "\"";
        s += name + "\n";
        const auto contents = cn->query("select x::text from " + name + " x order by 1");
        for (const auto& r : contents.rows()) s += r[0].toText() + "\n";
      }
      const auto sequences =
          cn->query("select schemaname, sequencename, last_value from pg_sequences order by 1, 2");
      for (const auto& r : sequences.rows())
        s += "sequence " + r[0].toText() + "." + r[1].toText() + " " + r[2].toText() + "\n";
    }
    return s;
  }

  testsupport::TempDir m_home, m_lims;
  std::unique_ptr<db::Connection> m_holder;
};

TEST_F(LedgerRun, RealImportAnswersRunsShowWhyAndUnmatched) {
  ledger::RunLedger first(testsupport::testContext(),
                          ledger::defaultLedgerFile(testsupport::testContext()));
  ASSERT_TRUE(recordedImport(first));
  ASSERT_TRUE(first.usable());
  const std::string targetAfterFirst = snapshot();
  ledger::RunLedger second(testsupport::testContext(),
                           ledger::defaultLedgerFile(testsupport::testContext()));
  ASSERT_TRUE(recordedImport(second));
  EXPECT_EQ(snapshot(), targetAfterFirst);

  // The first run wrote into an empty week; the second found the values in
  // place and counts them unchanged (it still writes them), except where
  // several results share a slot: the first of them meets the last one's
  // value and changes it.
  const auto& c1 = first.runCounts();
  const auto& c2 = second.runCounts();
  EXPECT_GT(c1.written, 0);
  EXPECT_EQ(c1.unchanged, 0);
  EXPECT_GT(c2.unchanged, c2.written);
  EXPECT_EQ(c2.unchanged + c2.written, c1.written);
  EXPECT_EQ(c2.unmatched, c1.unmatched);
  EXPECT_EQ(c1.unreadable, 1);  // the small set's stand-alone symbol followed by text

  // runs: newest first, with the counts.
  auto runs = cliJson("runs --json");
  ASSERT_EQ(runs["runs"].size(), 2u);
  EXPECT_EQ(runs["runs"][0]["run"], second.runId());
  EXPECT_EQ(runs["runs"][0]["outcome"], "succeeded");
  EXPECT_EQ(runs["runs"][0]["facilities"], 2);
  EXPECT_EQ(runs["runs"][0]["unchanged"], c2.unchanged);
  EXPECT_EQ(runs["runs"][1]["written"], c1.written);
  CliResult text = cli("runs");
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("refused_lock_date"), std::string::npos) << text.out;

  // runs show: each facility with its range.
  auto show = cliJson("runs show " + std::to_string(first.runId()) + " --json");
  ASSERT_EQ(show["facilities"].size(), 2u);
  EXPECT_EQ(show["facilities"][0]["facility"], "WTP1");
  EXPECT_EQ(show["facilities"][0]["range_start"], "2026-01-05 00:00:00");
  EXPECT_EQ(show["facilities"][0]["range_end"], "2026-01-12 00:00:00");
  EXPECT_EQ(show["facilities"][0]["outcome"], "completed");
  EXPECT_TRUE(show["facilities"][0]["last_run_after"].is_null());  // interactive: none stored
  EXPECT_EQ(cli("runs show 999999").status, 1);

  // why, for a number with a symbol, a text-list entry and a rounded number.
  auto ledgerDb = ledger::openLedger(ledger::defaultLedgerFile(testsupport::testContext()), false);
  for (const char* kind : {"symbol '<' rule 2%", "text list entry%", "number; rounded%"}) {
    SCOPED_TRACE(kind);
    auto rs = ledgerDb->query(
        "SELECT facility, varid, slot, raw_result, value_text, rule FROM run_values "
        "WHERE run_id = ? AND rule LIKE ? ORDER BY id LIMIT 1",
        {Variant(static_cast<long long>(second.runId())), Variant(kind)});
    ASSERT_FALSE(rs.eof());
    const std::string args = "why " + rs.field("facility").toText() + " " +
                             rs.field("varid").toText() + " '" + rs.field("slot").toText() + "'";
    auto why = cliJson(args + " --json");
    EXPECT_EQ(why["run"], second.runId());
    EXPECT_EQ(why["raw_result"], rs.field("raw_result").toText());
    EXPECT_EQ(why["rule"], rs.field("rule").toText());
    EXPECT_EQ(why["outcome"], "unchanged");
    EXPECT_EQ(why["prior_found"], 1);  // the first run's value was in the slot
    EXPECT_EQ(why["prior_text"], rs.field("value_text").toText());
    EXPECT_FALSE(why["location"].is_null());
    EXPECT_FALSE(why["lims_test"].is_null());
    CliResult whyText = cli(args);
    EXPECT_EQ(whyText.status, 0);
    EXPECT_NE(whyText.out.find("raw result  " + rs.field("raw_result").toText()), std::string::npos)
        << whyText.out;
  }
  EXPECT_EQ(cli("why WTP1 424242 '2026-01-06 08:00:00'").status, 1);

  // unmatched: grouped by location, test and keys, both runs counted.
  auto unmatched = cliJson("unmatched --json");
  long total = 0;
  for (const auto& g : unmatched["unmatched"]) {
    total += g["results"].get<long>();
    EXPECT_EQ(g["runs"], 2);
    EXPECT_FALSE(g["location"].is_null());
    EXPECT_FALSE(g["newest"].is_null());
  }
  EXPECT_EQ(total, c1.unmatched + c2.unmatched);
  EXPECT_GT(total, 0);
  // Every facility reads every LIMS result of its range: a result is
  // unmatched only when its location and test matched no variable in any
  // facility of the run, and the counts say the same.
  bool noSuchPoint = false;
  for (const auto& g : unmatched["unmatched"]) {
    noSuchPoint = noSuchPoint || g["location"] == "NO-SUCH-POINT";
    EXPECT_TRUE(ledgerDb
                    ->query("SELECT 1 FROM run_values WHERE location = ? AND test = ?",
                            {Variant(g["location"].get<std::string>()),
                             Variant(g["test"].get<std::string>())})
                    .eof())
        << g;
  }
  EXPECT_TRUE(noSuchPoint);
  EXPECT_EQ(show["facilities"][0]["unmatched"].get<long>() +
                show["facilities"][1]["unmatched"].get<long>(),
            c1.unmatched);
  EXPECT_EQ(runs["runs"][1]["unmatched"], c1.unmatched);
  auto none = cliJson("unmatched --since 2026-02-01 --json");
  EXPECT_TRUE(none["unmatched"].empty());
}

// Every ledger command answers --json with one document that parses, the
// test import's diff included (activity lines then stay in the log).
TEST_F(LedgerRun, EveryLedgerCommandAnswersOneJsonDocument) {
  ledger::RunLedger ledger(testsupport::testContext(),
                           ledger::defaultLedgerFile(testsupport::testContext()));
  ASSERT_TRUE(recordedImport(ledger));
  auto db = ledger::openLedger(ledger::defaultLedgerFile(testsupport::testContext()), false);
  auto value = db->query("SELECT facility, varid, slot FROM run_values ORDER BY id LIMIT 1");
  ASSERT_FALSE(value.eof());
  const std::string config = (m_home.path() / "cli.xml").string();
  m_config.setPath(config);
  ASSERT_TRUE(m_config.SaveConfig());

  const struct {
    std::string args;
    int status;
    const char* member;  // one the document must have
  } commands[] = {
      {"runs --json", 0, "runs"},
      {"runs show " + std::to_string(ledger.runId()) + " --json", 0, "facilities"},
      {"why " + value.field("facility").toText() + " " + value.field("varid").toText() + " '" +
           value.field("slot").toText() + "' --json",
       0, "rule"},
      {"unmatched --json", 0, "unmatched"},
      {"unmatched --since 2026-01-06 --json", 0, "unmatched"},
      {"status --json", ledger::kExitStale, "facilities"},
      {"--config '" + config +
           "' import --test --diff --json --from '2026-01-05 00:00:00' --to '2026-01-12 00:00:00'",
       3, "summary"},  // the test week holds an unreadable result: the run ends with problems
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.args);
    const auto doc = cliJson(c.args, c.status);
    EXPECT_TRUE(doc.is_object() && doc.contains(c.member)) << doc;
  }
}

// why for a value converted from the units it came in: the rule names the
// conversion with its factor and the rounding. The LIMS source reports no
// units, so the value is handed to the ledger as the import hands it over.
// A comment from a Latin-1 LIMS (a byte that is no UTF-8) does not stop
// the JSON answer.
TEST_F(LedgerRun, WhyNamesTheUnitConversionWithItsFactor) {
  set(keys::UnitConvertEnabled, "TRUE");
  CommonUnitConvert converter(testsupport::testContext(), &m_config);
  ASSERT_TRUE(converter.Init());
  CommonTypeVarRec variable;
  variable.setId(Variant(4242));
  variable.setFacilID(Variant("WWTP1"));
  variable.setVartype(Variant("D"));
  variable.setUnits(Variant("mg/l"));
  variable.setDecPlaces(Variant(3));
  CommonTypeLimsMatchRec record;
  record.LimsLocation = "EFFLUENT";
  record.LimsTest = "MN";
  record.LimsUD2 = Variant("WW-0107");
  record.LimsCollectedDate = at(2026, 1, 7, 8, 15);
  ObservedValue v;
  v.variable = &variable;
  v.record = &record;
  v.converter = &converter;
  v.facility = "WWTP1";
  v.slot = at(2026, 1, 7);
  v.rawResult = "45";
  v.units = "ug/l";
  v.value = 0.045;
  v.valueText = "0.045";
  v.comment = "probe \xb5 rinsed";

  ledger::RunLedger ledger(testsupport::testContext(),
                           ledger::defaultLedgerFile(testsupport::testContext()));
  ASSERT_TRUE(ledger.open());
  ledger.beginRun("interactive", false, 1);
  ledger.facilityStarted("WWTP1", kStart, kEnd, 0);
  ledger.valueHandled(v);
  ledger.facilityFinished("WWTP1", true, 0);
  ledger.endRun("succeeded");
  ASSERT_TRUE(ledger.waitWritten());

  auto why = cliJson("why WWTP1 4242 '2026-01-07 08:15:00' --json");
  EXPECT_EQ(why["rule"],
            "number; unit conversion ug/l -> mg/l (factor 0.001); rounded to 3 decimals");
  EXPECT_EQ(why["raw_result"], "45");
  EXPECT_EQ(why["units"], "ug/l");
  EXPECT_EQ(why["value"], 0.045);
  EXPECT_EQ(why["sample_id"], "WW-0107");
  EXPECT_EQ(why["prior_found"], 0);
  const CliResult text = cli("why WWTP1 4242 '2026-01-07 08:15:00'");
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("rule        number; unit conversion ug/l -> mg/l (factor 0.001)"),
            std::string::npos)
      << text.out;
}

// A service run stores each facility's last run: the facility is fresh
// until the threshold passes; a ledger whose facility never completed a
// stored run is stale.
TEST_F(LedgerRun, StatusIsFreshAfterAServiceRunAndStaleLater) {
  ledger::RunLedger ledger(testsupport::testContext(),
                           ledger::defaultLedgerFile(testsupport::testContext()));
  ASSERT_TRUE(recordedImport(ledger, true));
  const ledger::ReportOptions o{ledger::defaultLedgerFile(testsupport::testContext()), false};
  std::ostringstream out, err;
  EXPECT_EQ(ledger::reportStatus(o, kEnd + 10 * dt::kMinute, 60, out, err), 0) << out.str();
  EXPECT_NE(out.str().find("OK      : WTP1 last successful run 2026-01-12 00:00:00"),
            std::string::npos)
      << out.str();
  std::ostringstream stale;
  EXPECT_EQ(ledger::reportStatus(o, kEnd + 61 * dt::kMinute, 60, stale, err), ledger::kExitStale);
  EXPECT_NE(stale.str().find("WARNING : WWTP1"), std::string::npos) << stale.str();

  // The command line uses the clock and the schedule: the week is long past.
  auto status = cliJson("status --json", ledger::kExitStale);
  EXPECT_EQ(status["stale"], true);
  EXPECT_EQ(status["threshold_minutes"], 2880);  // twice the daily period
  ASSERT_EQ(status["facilities"].size(), 2u);
  EXPECT_EQ(status["facilities"][0]["last_success"], "2026-01-12 00:00:00");
}

// Facilities imported at once hand the ledger their calls interleaved:
// each facility is still recorded whole, with its own outcome, counts and
// values, as when they are imported one after the other.
TEST_F(LedgerRun, FacilitiesImportedAtOnceAreRecordedEachWhole) {
  auto facilities = [&](std::int64_t run) {
    auto db = ledger::openLedger(ledger::defaultLedgerFile(testsupport::testContext()), false);
    const Variant id(static_cast<long long>(run));
    std::string s;
    const auto rows = db->query(
        "SELECT facility, outcome, range_start, range_end, written, unchanged, "
        "refused_lock_date, refused_approval, refused_target, unmatched, unreadable FROM "
        "run_facilities WHERE run_id = ? ORDER BY facility",
        {id});
    for (const auto& row : rows.rows()) {
      for (const auto& cell : row) s += cell.toText() + " ";
      s += "| values:";
      const auto values = db->query(
          "SELECT outcome, COUNT(*) FROM run_values WHERE run_id = ? AND facility = ? GROUP BY "
          "outcome ORDER BY outcome",
          {id, row[0]});
      for (const auto& v : values.rows()) s += " " + v[0].toText() + "=" + v[1].toText();
      s += "\n";
    }
    return s;
  };
  ledger::RunLedger oneByOne(testsupport::testContext(),
                             ledger::defaultLedgerFile(testsupport::testContext()));
  ASSERT_TRUE(recordedImport(oneByOne));
  const std::string expected = facilities(oneByOne.runId());
  clearWeek();
  set(keys::PerformanceParallelFacilities, "2");
  ledger::RunLedger atOnce(testsupport::testContext(),
                           ledger::defaultLedgerFile(testsupport::testContext()));
  ASSERT_TRUE(recordedImport(atOnce));
  EXPECT_EQ(facilities(atOnce.runId()), expected);
  EXPECT_NE(expected.find("WTP1 completed"), std::string::npos) << expected;
  EXPECT_NE(expected.find("WWTP1 completed"), std::string::npos) << expected;
  EXPECT_EQ(atOnce.runCounts().written, oneByOne.runCounts().written);
  EXPECT_EQ(atOnce.runCounts().unmatched, oneByOne.runCounts().unmatched);
}

// The ledger cannot be opened (its path is taken by a folder): the import
// runs and writes exactly what it writes without a ledger, and the failure
// is logged once.
TEST_F(LedgerRun, UnusableLedgerNeverFailsTheImport) {
  std::filesystem::create_directories(ledger::defaultLedgerFile(testsupport::testContext()) /
                                      "taken");
  ledger::RunLedger ledger(testsupport::testContext(),
                           ledger::defaultLedgerFile(testsupport::testContext()));
  EXPECT_TRUE(recordedImport(ledger));
  EXPECT_FALSE(ledger.usable());
  EXPECT_EQ(runLogCount("Run ledger "), 1);
  const std::string withBrokenLedger = snapshot();
  clearWeek();
  ASSERT_TRUE(runImport());
  EXPECT_EQ(snapshot(), withBrokenLedger);
}

// Made unwritable in the middle of the run (the first facility done): the
// run goes on and succeeds, the ledger keeps what was committed.
TEST_F(LedgerRun, LedgerLostMidRunKeepsTheImportGoing) {
  ledger::RunLedger ledger(testsupport::testContext(),
                           ledger::defaultLedgerFile(testsupport::testContext()));
  const std::string folder = m_home.path().string();
  m_sink.onLine = [&](const std::string& line) {
    if (m_holder || line.rfind("Processing facility", 0) != 0 ||
        line.find("(WWTP1)") == std::string::npos)
      return;
    // Another process takes the file's write lock for the rest of the run,
    // once the ledger has written the first facility.
    ledger.waitWritten();
    m_holder = std::make_unique<db::Connection>(
        testsupport::sqliteConnectionString(ledger::defaultLedgerFile(testsupport::testContext())));
    ASSERT_TRUE(m_holder->open());
    m_holder->begin();
    m_holder->execute("INSERT INTO ledger_schema (version) VALUES (0)");
  };
  const bool ok = recordedImport(ledger);
  m_sink.onLine = nullptr;
  EXPECT_TRUE(ok);
  EXPECT_FALSE(ledger.usable());
  EXPECT_EQ(runLogCount("Run ledger "), 1);
  ASSERT_TRUE(m_holder);
  m_holder->rollback();
  m_holder->close();
  auto db = ledger::openLedger(ledger::defaultLedgerFile(testsupport::testContext()), false);
  auto facilities = db->query("SELECT facility, outcome FROM run_facilities ORDER BY id");
  ASSERT_GE(facilities.recordCount(), 1);
  EXPECT_EQ(facilities.field("facility").toText(), "WTP1");
  EXPECT_EQ(facilities.field("outcome").toText(), "completed");
}

// A test import with the diff shows what a real one would change, reading
// the slots through the writer's look-ups. After a real import, three
// changes in WWTP1 (a value changed, one removed, one raised to a higher
// approval level) and WTP1's lock date moved to the range's start (its
// results collected the day before, but updated within the range, now fall
// before it), every category appears, in text and in JSON from the same
// run. The target is unchanged to the byte, even by a service-mode run
// that would queue calculations: every row of every table of the root and
// facility databases, and every sequence.
TEST_F(LedgerRun, TestImportDiffShowsEveryCategoryAndWritesNothing) {
  ASSERT_TRUE(runImport());
  auto& wwtp1 = *m_facility["WWTP1"];
  auto rows = wwtp1.query(
      "select varid, datestamp, curvalue, textvalue, status from datatbl where datestamp >= ? "
      "and datestamp < ? order by varid, datestamp limit 3",
      {Variant::dateTime(kStart), Variant::dateTime(kEnd)});
  ASSERT_EQ(rows.recordCount(), 3);
  auto cell = [&](int row, int column) {
    return rows.rows()[static_cast<size_t>(row)][static_cast<size_t>(column)];
  };
  auto key = [&](int i) { return std::vector<Variant>{cell(i, 0), cell(i, 1)}; };
  wwtp1.execute("update datatbl set curvalue = curvalue + 1 where varid = ? and datestamp = ?",
                key(0));
  wwtp1.execute("delete from datatbl where varid = ? and datestamp = ?", key(1));
  wwtp1.execute("update datatbl set status = 9 where varid = ? and datestamp = ?", key(2));
  LockDateOf wtp1Lock(*m_facility["WTP1"], "2026-01-05 00:00:00");
  set(keys::SubmitCalcRequest, "YES");
  const std::string before = targetDump();

  std::ostringstream text, json;
  ledger::ImportDiff diff(text), jsonDiff(json, true);
  ledger::ObserverTee both(&diff, &jsonDiff);
  CommonVarGatherer gatherer{testsupport::testContext()};
  CommonLastRun lastRun{testsupport::testContext()};
  auto root = open("VIZEDER");
  ASSERT_TRUE(gatherer.ReadAboutCollector(1, *root));
  ASSERT_TRUE(gatherer.ReadNorvikTessera(1, *root));
  ASSERT_TRUE(lastRun.ReadNorvikTesseraFacilLockDates("WTP1~WWTP1"));
  lastRun.setDefaultStart(kStart);
  lastRun.setDefaultEnd(kEnd);
  app().serviceMode = true;  // even a service run's last runs and calc requests stay unwritten
  CommonImport import{testsupport::testContext()};
  import.setObserver(both.observer());
  EXPECT_TRUE(import.StartImport(gatherer, lastRun, true));
  diff.printSummary();
  jsonDiff.printSummary();
  app().serviceMode = false;
  root->close();

  EXPECT_EQ(changedLines(before, targetDump()), "");
  const std::string out = text.str();
  auto slot = [&](int i) {
    return "WWTP1 " + key(i)[0].toText() + " " + ledger::ledgerTime(key(i)[1].toDate()) + "  ";
  };
  auto contents = [&](int i, double add) {
    return text::numberToText(cell(i, 2).toNumber() + add) + " \"" + cell(i, 3).toText() +
           "\" status " + cell(i, 4).toText();
  };
  EXPECT_NE(out.find("update     " + slot(0) + contents(0, 1) + " -> " + contents(0, 0) + "\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("insert     " + slot(1) + contents(1, 0) + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("refused    " + slot(2)), std::string::npos) << out;
  EXPECT_NE(out.find("(approval level: stored "), std::string::npos) << out;
  EXPECT_NE(out.find("refused    WTP1 "), std::string::npos) << out;
  EXPECT_NE(out.find(" (lock date)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("unchanged  WWTP1 "), std::string::npos) << out;
  EXPECT_NE(out.find("unmatched  WWTP1 location NO-SUCH-POINT"), std::string::npos) << out;
  // WTP1's samples, read by WWTP1 too, matched in WTP1.
  EXPECT_EQ(out.find("unmatched  WWTP1 location FINISHED"), std::string::npos) << out;
  EXPECT_EQ(out.find("not completed"), std::string::npos) << out;
  EXPECT_GE(diff.updates, 1);
  EXPECT_GE(diff.inserts, 1);
  EXPECT_EQ(diff.refusedApproval, 1);
  EXPECT_GT(diff.refusedLockDate, 0);
  EXPECT_GT(diff.unchanged, diff.updates + diff.inserts);
  EXPECT_GT(diff.unmatched, 0);
  EXPECT_EQ(diff.unreadable, 1);
  EXPECT_NE(out.find("Summary: " + std::to_string(diff.inserts) + " insert, " +
                     std::to_string(diff.updates) + " update, "),
            std::string::npos)
      << out;

  // The same run as one JSON document: one entry per value, the same counts.
  nlohmann::json doc;
  ASSERT_NO_THROW(doc = nlohmann::json::parse(json.str())) << json.str();
  const auto& summary = doc["summary"];
  EXPECT_EQ(summary["insert"], diff.inserts);
  EXPECT_EQ(summary["update"], diff.updates);
  EXPECT_EQ(summary["unchanged"], diff.unchanged);
  EXPECT_EQ(summary["refused_lock_date"], diff.refusedLockDate);
  EXPECT_EQ(summary["refused_approval"], diff.refusedApproval);
  EXPECT_EQ(summary["unmatched"], diff.unmatched);
  EXPECT_EQ(summary["unreadable"], diff.unreadable);
  EXPECT_EQ(doc["values"].size(), static_cast<size_t>(diff.inserts + diff.updates + diff.unchanged +
                                                      diff.refusedLockDate + diff.refusedApproval +
                                                      diff.refusedTarget + diff.unreadable));
  EXPECT_EQ(doc["unmatched"].size(), static_cast<size_t>(diff.unmatched));
  // Unmatched: matched no variable in any facility (each reads every result).
  std::set<std::pair<std::string, std::string>> valued;
  for (const auto& v : doc["values"]) {
    const auto& rec = v["record"];
    valued.insert({rec["location"].get<std::string>(), rec["test"].get<std::string>()});
  }
  for (const auto& u : doc["unmatched"])
    EXPECT_FALSE(valued.count({u["location"].get<std::string>(), u["test"].get<std::string>()}))
        << u;
  ASSERT_EQ(doc["facilities"].size(), 2u);
  EXPECT_EQ(doc["facilities"][0]["facility"], "WTP1");
  EXPECT_EQ(doc["facilities"][0]["start"], "2026-01-05 00:00:00");
  EXPECT_EQ(doc["facilities"][1]["completed"], true);
  auto entry = [&](int i) {
    for (const auto& v : doc["values"])
      if (v["facility"] == "WWTP1" && v["variable"] == cell(i, 0).toNumber() &&
          v["slot"] == ledger::ledgerTime(cell(i, 1).toDate()))
        return v;
    return nlohmann::json();
  };
  const auto update = entry(0);
  EXPECT_EQ(update["category"], "update") << update;
  EXPECT_EQ(update["old"]["value"], cell(0, 2).toNumber() + 1) << update;
  EXPECT_EQ(update["new"]["value"], cell(0, 2).toNumber()) << update;
  EXPECT_EQ(update["new"]["text"], cell(0, 3).toText()) << update;
  const auto insert = entry(1);
  EXPECT_EQ(insert["category"], "insert") << insert;
  EXPECT_TRUE(insert["old"].is_null()) << insert;
  const auto refused = entry(2);
  EXPECT_EQ(refused["category"], "refused_approval") << refused;
  EXPECT_EQ(refused["old"]["status"], 9) << refused;
}

// --- the ledger file alone --------------------------------------------------

long long count(db::Connection& c, const std::string& sql) {
  return static_cast<long long>(c.query(sql).field(0).toNumber(0));
}

// Opening prunes the runs that started before the retention (with their
// facilities, values and unmatched groups) and keeps the others; a
// retention of 0 keeps everything.
TEST(RunLedgerFile, OpeningPrunesRunsOlderThanTheRetention) {
  testsupport::TempDir dir;
  const auto file = dir.path() / "ledger.sqlite";
  {
    auto c = ledger::openLedger(file, true);
    for (const int daysAgo : {100, 91, 89, 1}) {
      const long long run = static_cast<long long>(
          c->insertRow("runs",
                       {{"started", Variant(ledger::ledgerTime(Clock::now() - daysAgo))},
                        {"mode", Variant("service")},
                        {"test", Variant(0)},
                        {"outcome", Variant("succeeded")}},
                       "id")
              .toNumber(0));
      const std::vector<Variant> id = {Variant(run)};
      c->execute("INSERT INTO run_facilities (run_id, facility, outcome) VALUES (?, 'WTP1', 'x')",
                 id);
      c->execute(
          "INSERT INTO run_values (run_id, facility, varid, slot, outcome, prior_found) "
          "VALUES (?, 'WTP1', 1, '2026-01-05 00:00:00', 'written', 0)",
          id);
      c->execute("INSERT INTO run_unmatched (run_id, facility, results) VALUES (?, 'WTP1', 3)", id);
    }
  }
  auto rowsLeft = [&] {
    auto c = ledger::openLedger(file, false);
    std::string s;
    for (const char* t : {"runs", "run_facilities", "run_values", "run_unmatched"})
      s += std::to_string(count(*c, std::string("SELECT COUNT(*) FROM ") + t)) + " ";
    return s;
  };
  {
    ledger::RunLedger keepAll(testsupport::testContext(), file);
    ASSERT_TRUE(keepAll.open(0));
    ASSERT_TRUE(keepAll.waitWritten());
  }
  EXPECT_EQ(rowsLeft(), "4 4 4 4 ");
  {
    ledger::RunLedger ninetyDays(testsupport::testContext(), file);
    ASSERT_TRUE(ninetyDays.open(90));
    ASSERT_TRUE(ninetyDays.waitWritten());
  }
  EXPECT_EQ(rowsLeft(), "2 2 2 2 ");
  auto c = ledger::openLedger(file, false);
  EXPECT_EQ(count(*c, "SELECT COUNT(*) FROM run_values WHERE run_id IN (SELECT id FROM runs)"), 2);
}

// A ledger of the first schema is brought to the current one on opening,
// its runs kept; a ledger of a newer program is left as it is and not used.
TEST(RunLedgerFile, MigratesAnOlderSchemaAndLeavesANewerOneAlone) {
  testsupport::TempDir dir;
  const auto file = dir.path() / "ledger.sqlite";
  {
    auto v1 = ledger::openLedger(file, true, 1);
    EXPECT_EQ(count(*v1, "SELECT MAX(version) FROM ledger_schema"), 1);
    EXPECT_ANY_THROW(v1->query("SELECT program_version FROM runs"));
    v1->insertRow("runs", {{"started", Variant("2026-01-05 00:00:00")},
                           {"mode", Variant("service")},
                           {"test", Variant(0)},
                           {"outcome", Variant("succeeded")},
                           {"written", Variant(7)}});
  }
  ledger::RunLedger ledger(testsupport::testContext(), file);
  ASSERT_TRUE(ledger.open(0));
  ledger.beginRun("interactive", false, 1);
  ledger.endRun("succeeded");
  ASSERT_TRUE(ledger.waitWritten());
  {
    auto c = ledger::openLedger(file, false);
    EXPECT_EQ(count(*c, "SELECT MAX(version) FROM ledger_schema"), ledger::kSchemaVersion);
    EXPECT_EQ(count(*c, "SELECT COUNT(*) FROM ledger_schema"), 1);
    auto runs = c->query("SELECT written, program_version FROM runs ORDER BY id");
    ASSERT_EQ(runs.recordCount(), 2);
    EXPECT_EQ(runs.rows()[0][0].toNumber(), 7);
    EXPECT_TRUE(runs.rows()[0][1].isNull());
    EXPECT_EQ(runs.rows()[1][1].toText(), ApplicationFacts::version());
    c->execute("UPDATE ledger_schema SET version = ?", {Variant(ledger::kSchemaVersion + 1)});
  }
  EXPECT_ANY_THROW(ledger::openLedger(file, false));
  ledger::RunLedger newer(testsupport::testContext(), file);
  newer.open(0);
  newer.beginRun("interactive", false, 1);
  newer.endRun("succeeded");
  EXPECT_FALSE(newer.waitWritten());
  auto c = std::make_unique<db::Connection>(testsupport::sqliteConnectionString(file));
  ASSERT_TRUE(c->open());
  EXPECT_EQ(count(*c, "SELECT COUNT(*) FROM runs"), 2);
  EXPECT_EQ(count(*c, "SELECT MAX(version) FROM ledger_schema"), ledger::kSchemaVersion + 1);
}

// Unmatched results: a location and test that matched in one facility is
// no unmatched group of any (also of a facility written before it matched);
// facilities with the same groups (they read the same results) share one
// set of rows, one with other groups has its own, and the report and the
// counts show each facility's as its own.
TEST(RunLedgerFile, UnmatchedGroupsAreSharedByFacilitiesThatReadTheSameResults) {
  testsupport::TempDir dir;
  const auto file = dir.path() / "ledger.sqlite";
  auto record = [](const char* location, const char* test, double collected, const char* sample,
                   const char* result) {
    CommonTypeLimsMatchRec r;
    r.LimsLocation = location;
    r.LimsTest = test;
    r.LimsCollectedDate = collected;
    r.LimsUD2 = Variant(sample);
    r.LimsResult = Variant(result);
    return r;
  };
  const CommonTypeLimsMatchRec results[] = {
      record("LAB-QC", "PH", at(2026, 1, 6, 8), "S-1", "7.1"),
      record("LAB-QC", "PH", at(2026, 1, 7, 8), "S-2", "7.3"),
      record("BLANK", "TOC", at(2026, 1, 6, 9), "S-3", "0.2"),
      record("FINISHED", "CL2", at(2026, 1, 6, 6), "S-4", "1.1"),
  };
  CommonTypeVarRec variable;
  variable.setId(Variant(1004));
  ledger::RunLedger l(testsupport::testContext(), file);
  ASSERT_TRUE(l.open(0));
  l.beginRun("service", false, 1);
  // WTP1 and WWTP1 read the same four results; FINISHED CL2 matched in
  // WTP1, BLANK TOC in WWTP1. DIST1 read only the first.
  for (const char* facility : {"WTP1", "WWTP1"}) {
    l.facilityStarted(facility, kStart, kEnd, 0);
    for (const auto& r : results) {
      const std::string matching = std::string(facility) == "WTP1" ? "FINISHED" : "BLANK";
      if (r.LimsLocation == matching) {
        ObservedValue v;
        v.variable = &variable;
        v.record = &r;
        v.facility = facility;
        v.slot = r.LimsCollectedDate;
        v.rawResult = "1.1";
        v.value = 1.1;
        l.valueHandled(v);
      } else {
        l.recordUnmatched(facility, r);
      }
    }
    l.facilityFinished(facility, true, kEnd);
  }
  l.facilityStarted("DIST1", kStart, kEnd, 0);
  l.recordUnmatched("DIST1", results[0]);
  l.facilityFinished("DIST1", true, kEnd);
  l.endRun("succeeded");
  ASSERT_TRUE(l.waitWritten());
  EXPECT_EQ(l.runCounts().unmatched, 5);

  const auto table = ledger::queryUnmatched(file, std::nullopt);
  std::string report;
  for (const auto& row : table.rows) {
    for (const auto& cell : row) report += cell.toText() + " ";
    report += "\n";
  }
  EXPECT_EQ(report,
            "WTP1 LAB-QC PH 2 2026-01-07 08:00:00  S-2 7.3 1 \n"
            "WWTP1 LAB-QC PH 2 2026-01-07 08:00:00  S-2 7.3 1 \n"
            "DIST1 LAB-QC PH 1 2026-01-06 08:00:00  S-1 7.1 1 \n");
  auto c = ledger::openLedger(file, false);
  EXPECT_EQ(count(*c, "SELECT COUNT(*) FROM run_unmatched"), 2);  // WTP1's one, DIST1's one
  EXPECT_EQ(count(*c,
                  "SELECT COUNT(*) FROM run_unmatched_shared WHERE facility = 'WWTP1' AND "
                  "same_as = 'WTP1'"),
            1);
  std::string counts;
  const auto facilities =
      c->query("SELECT facility, unmatched, written FROM run_facilities ORDER BY id");
  for (const auto& row : facilities.rows())
    counts += row[0].toText() + " " + row[1].toText() + " " + row[2].toText() + "\n";
  EXPECT_EQ(counts, "WTP1 2 1\nWWTP1 2 1\nDIST1 1 0\n");
  EXPECT_EQ(count(*c, "SELECT unmatched FROM runs"), 5);
  EXPECT_EQ(count(*c, "SELECT facilities FROM runs"), 3);
}

// A long facility imported alone has its values written as they come, in
// its transaction; a facility that starts and ends meanwhile (imported at
// once) is written in that transaction too. Nothing of either shows before
// the long one ends, then everything does, each with its own counts.
TEST(RunLedgerFile, ALongFacilityCommitsWithWhatEndedInItsTransaction) {
  testsupport::TempDir dir;
  const auto file = dir.path() / "ledger.sqlite";
  CommonTypeVarRec variable;
  variable.setId(Variant(1004));
  CommonTypeLimsMatchRec record;
  record.LimsLocation = "FINISHED";
  record.LimsTest = "CL2";
  auto value = [&](const char* facility, int i) {
    ObservedValue v;
    v.variable = &variable;
    v.record = &record;
    v.facility = facility;
    v.slot = kStart + i / 1440.0;
    v.rawResult = "1.1";
    v.value = 1.1;
    return v;
  };
  ledger::RunLedger l(testsupport::testContext(), file);
  ASSERT_TRUE(l.open(0));
  l.beginRun("service", false, 1);
  l.facilityStarted("WTP1", kStart, kEnd, 0);
  const int many = 25000;  // beyond what a facility keeps in memory
  for (int i = 0; i < many; ++i) l.valueHandled(value("WTP1", i));
  l.facilityStarted("WWTP1", kStart, kEnd, 0);
  for (int i = 0; i < 3; ++i) l.valueHandled(value("WWTP1", i));
  l.valueHandled(value("WTP1", many));
  l.facilityFinished("WWTP1", true, kEnd);
  ASSERT_TRUE(l.waitWritten());
  {
    auto c = ledger::openLedger(file, false);
    EXPECT_EQ(count(*c, "SELECT COUNT(*) FROM run_facilities"), 0);
    EXPECT_EQ(count(*c, "SELECT COUNT(*) FROM run_values"), 0);
  }
  l.facilityFinished("WTP1", true, kEnd);
  l.endRun("succeeded");
  ASSERT_TRUE(l.waitWritten());
  auto c = ledger::openLedger(file, false);
  std::string facilities;
  const auto rows = c->query(
      "SELECT f.facility, f.written, (SELECT COUNT(*) FROM run_values v WHERE v.facility = "
      "f.facility) FROM run_facilities f ORDER BY f.id");
  for (const auto& row : rows.rows())
    facilities += row[0].toText() + " " + row[1].toText() + " " + row[2].toText() + "\n";
  EXPECT_EQ(facilities, "WWTP1 3 3\nWTP1 25001 25001\n");
  EXPECT_EQ(count(*c, "SELECT written FROM runs"), many + 4);
  EXPECT_EQ(count(*c, "SELECT facilities FROM runs"), 2);
}

// --- outside texts, the file itself, older ledgers, rows left out ------------

// A text leaves a report safe when it holds no control byte but the line
// ends (no ESC, BEL, CR, NUL, DEL) and no line of it begins with a forged
// log line.
void expectNoRawControls(const std::string& out, const std::string& what) {
  for (const char c : out) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\n') || u == 0x7f) {
      ADD_FAILURE() << what << ": raw control byte " << static_cast<int>(u) << " in\n" << out;
      return;
    }
  }
  EXPECT_EQ(out.find("\n20:17:00 : Wrote"), std::string::npos) << what << "\n" << out;
}

// Hostile LIMS texts (a terminal title, a screen clear, CR/LF with a forged
// log line, a NUL) taken through a real import from the SQLite LIMS: every
// text report shows them escaped, one record one line; JSON keeps them as
// they came.
TEST_F(LedgerRun, HostileLimsTextsAreEscapedInEveryTextReport) {
  const std::string hostile =
      "\x1b]0;title\x07 \x1b[2J\r\n20:17:00 : Wrote Data forged" + std::string(1, '\0') + "tail";
  const std::string hostileSql =
      "char(27) || ']0;title' || char(7) || ' ' || char(27) || '[2J' || char(13) || char(10) || "
      "'20:17:00 : Wrote Data forged' || char(0) || 'tail'";
  {
    db::Connection lims(testsupport::sqliteConnectionString(m_lims.path() / "lims.db"));
    ASSERT_TRUE(lims.open()) << lims.lastErrorText();
    // A limited text list that does not hold it (comment only), a text that
    // is not limited (a value), and a location no variable names.
    lims.execute(
        "insert into sample (sampleid, sampledate, sampletime, locationid, sampletype, "
        "samplestudy, matrix, dateupdated, datecompleted) values "
        "('WTP-260108-991', '2026-01-08 16:00:00', null, 'FINISHED', 'ROUTINE', 'PROCESS', 'X', "
        "'2026-01-08 17:00:00', '2026-01-08 17:00:00'), "
        "('WTP-260108-992', '2026-01-08 16:05:00', null, 'RAW-WATER', 'ROUTINE', 'PROCESS', 'X', "
        "'2026-01-08 17:00:00', '2026-01-08 17:00:00'), "
        "('WTP-260108-993', '2026-01-08 16:10:00', null, 'EVIL' || char(27) || '[2J', 'ROUTINE', "
        "'PROCESS', 'X', '2026-01-08 17:00:00', '2026-01-08 17:00:00')");
    lims.execute(
        "insert into sampleanalysis (sampleid, analysisid, result, signfield) values "
        "('WTP-260108-991', 'APPEAR', " +
        hostileSql + ", null), ('WTP-260108-992', 'COLOUR', " + hostileSql +
        ", null), ('WTP-260108-993', 'T' || char(13) || char(10) || 'X', " + hostileSql +
        ", null)");
  }
  ledger::RunLedger ledger(testsupport::testContext(),
                           ledger::defaultLedgerFile(testsupport::testContext()));
  ASSERT_TRUE(recordedImport(ledger));
  const std::string config = (m_home.path() / "cli.xml").string();
  m_config.setPath(config);
  ASSERT_TRUE(m_config.SaveConfig());

  const std::string escaped = "\\x1b]0;title\\x07 \\x1b[2J\\r\\n20:17:00 : Wrote Data forged";
  const std::string run = std::to_string(ledger.runId());
  for (const std::string& args : std::vector<std::string>{
           "why WTP1 1014 '2026-01-08 16:00:00'", "why WTP1 1016 '2026-01-08 16:05:00'",
           "unmatched", "runs", "runs show " + run,
           "--config '" + config +
               "' import --test --diff --from '2026-01-05 00:00:00' --to '2026-01-12 00:00:00'"}) {
    SCOPED_TRACE(args);
    const CliResult r = cli(args);
    expectNoRawControls(r.out, args);
    expectNoRawControls(r.err, args + " (standard error)");
    if (args.rfind("why", 0) == 0 || args == "unmatched" ||
        args.find("--diff") != std::string::npos) {
      EXPECT_NE(r.out.find(escaped), std::string::npos) << r.out;
    }
    if (args == "unmatched" || args.find("--diff") != std::string::npos) {
      EXPECT_NE(r.out.find("EVIL\\x1b[2J"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("T\\r\\nX"), std::string::npos) << r.out;
    }
  }
  // JSON keeps the texts as they are (its own escapes).
  auto why = cliJson("why WTP1 1016 '2026-01-08 16:05:00' --json");
  EXPECT_EQ(why["raw_result"].get<std::string>().substr(0, 40), hostile.substr(0, 40)) << why;
}

// Results that become only a comment (a text that a limited list does not
// hold) are recorded like values, and why explains them.
TEST_F(LedgerRun, CommentOnlyResultsAreRecordedAndWhyShowsThem) {
  {
    db::Connection lims(testsupport::sqliteConnectionString(m_lims.path() / "lims.db"));
    ASSERT_TRUE(lims.open()) << lims.lastErrorText();
    lims.execute(
        "insert into sample (sampleid, sampledate, sampletime, locationid, sampletype, "
        "samplestudy, matrix, dateupdated, datecompleted) values "
        "('WTP-260108-994', '2026-01-08 16:00:00', null, 'FINISHED', 'ROUTINE', 'PROCESS', 'X', "
        "'2026-01-08 17:00:00', '2026-01-08 17:00:00')");
    lims.execute(
        "insert into sampleanalysis (sampleid, analysisid, result, signfield) values "
        "('WTP-260108-994', 'APPEAR', 'MURKY', null)");
  }
  ledger::RunLedger ledger(testsupport::testContext(),
                           ledger::defaultLedgerFile(testsupport::testContext()));
  ASSERT_TRUE(recordedImport(ledger));
  auto why = cliJson("why WTP1 1014 '2026-01-08 16:00:00' --json");
  EXPECT_EQ(why["outcome"], "comment") << why;
  EXPECT_EQ(why["comment"], "MURKY") << why;
  EXPECT_EQ(why["raw_result"], "MURKY") << why;
  EXPECT_EQ(why["sample_id"], "WTP-260108-994") << why;
  EXPECT_EQ(why["slot"], "2026-01-08 16:00:00") << why;
  const CliResult text = cli("why WTP1 1014 '2026-01-08 16:00:00'");
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("WTP1 1014 at 2026-01-08 16:00:00: comment"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("  comment     MURKY"), std::string::npos) << text.out;
  // The comment is no value: the counts stay those of the values.
  auto db = ledger::openLedger(ledger::defaultLedgerFile(testsupport::testContext()), false);
  EXPECT_EQ(count(*db,
                  "SELECT SUM(written + unchanged + refused_lock_date + refused_approval + "
                  "refused_target + unreadable) FROM run_facilities"),
            count(*db, "SELECT COUNT(*) FROM run_values WHERE outcome <> 'comment'"));
}

// A symbolic link planted at the ledger's name is never followed: the
// ledger is unavailable (logged once), the file it points to is untouched
// and the import goes on.
TEST_F(LedgerRun, ALinkAtTheLedgersNameIsRefusedAndTheImportGoesOn) {
  testsupport::TempDir elsewhere;
  const auto victim = elsewhere.path() / "victim";
  testsupport::writeFile(victim, "");  // an empty file is an empty SQLite database
  std::filesystem::create_symlink(victim, ledger::defaultLedgerFile(testsupport::testContext()));
  ledger::RunLedger ledger(testsupport::testContext(),
                           ledger::defaultLedgerFile(testsupport::testContext()));
  EXPECT_TRUE(recordedImport(ledger));
  EXPECT_FALSE(ledger.usable());
  EXPECT_EQ(runLogCount("Run ledger "), 1);
  EXPECT_EQ(std::filesystem::file_size(victim), 0u);
  EXPECT_TRUE(std::filesystem::is_symlink(ledger::defaultLedgerFile(testsupport::testContext())));
  // The reports refuse it too.
  EXPECT_EQ(cli("runs").status, 1);
}

// One value refused with no slot (refused at date zero) and one row the
// file will not take (a trigger refuses it here) are recorded, or left out
// and logged, without losing the rest of the facility's record or the run's.
TEST_F(LedgerRun, ARefusedValueWithoutSlotAndARowTheLedgerCannotTakeLoseNothingElse) {
  const auto file = ledger::defaultLedgerFile(testsupport::testContext());
  {
    auto c = ledger::openLedger(file, true);
    c->execute(
        "CREATE TRIGGER refuse_4243 BEFORE INSERT ON run_values WHEN NEW.varid = 4243 "
        "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
  }
  CommonTypeVarRec a, b, c;
  a.setId(Variant(4242));
  b.setId(Variant(4244));
  c.setId(Variant(4243));
  CommonTypeLimsMatchRec record;
  record.LimsLocation = "FINISHED";
  record.LimsTest = "CL2";
  record.LimsCollectedDate = at(2026, 1, 7, 8);
  auto value = [&](const CommonTypeVarRec& var, const char* facility, double slot,
                   ValueOutcome outcome) {
    ObservedValue v;
    v.variable = &var;
    v.record = &record;
    v.facility = facility;
    v.slot = slot;
    v.rawResult = "1.1";
    v.value = 1.1;
    v.outcome = outcome;
    return v;
  };
  ledger::RunLedger l(testsupport::testContext(), file);
  ASSERT_TRUE(l.open(0));
  l.beginRun("service", false, 1);
  l.facilityStarted("WTP1", kStart, kEnd, 0);
  l.valueHandled(value(a, "WTP1", at(2026, 1, 7, 8), ValueOutcome::Written));
  l.valueHandled(value(b, "WTP1", 0, ValueOutcome::RefusedTarget));
  l.valueHandled(value(c, "WTP1", at(2026, 1, 7, 8), ValueOutcome::Written));
  l.valueHandled(value(a, "WTP1", at(2026, 1, 8, 8), ValueOutcome::Written));
  l.facilityFinished("WTP1", true, kEnd);
  l.facilityStarted("WWTP1", kStart, kEnd, 0);
  l.valueHandled(value(a, "WWTP1", at(2026, 1, 7, 8), ValueOutcome::Written));
  l.facilityFinished("WWTP1", true, kEnd);
  l.endRun("succeeded");
  EXPECT_TRUE(l.waitWritten());
  EXPECT_TRUE(l.usable());

  auto db = ledger::openLedger(file, false);
  std::string values;
  const auto rows = db->query("SELECT facility, varid, slot, outcome FROM run_values ORDER BY id");
  for (const auto& row : rows.rows())
    values += row[0].toText() + " " + row[1].toText() + " " +
              (row[2].isNull() ? std::string("null") : row[2].toText()) + " " + row[3].toText() +
              "\n";
  EXPECT_EQ(values,
            "WTP1 4242 2026-01-07 08:00:00 written\n"
            "WTP1 4244 null refused_target\n"
            "WTP1 4242 2026-01-08 08:00:00 written\n"
            "WWTP1 4242 2026-01-07 08:00:00 written\n");
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM run_facilities WHERE outcome = 'completed'"), 2);
  EXPECT_EQ(count(*db, "SELECT refused_target FROM run_facilities WHERE facility = 'WTP1'"), 1);
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM runs WHERE outcome = 'succeeded'"), 1);
  EXPECT_EQ(runLogCount("not recorded further"), 0);
  EXPECT_EQ(runLogCount("Run ledger "), 1);
  EXPECT_EQ(runLogCount("refused by the test"), 1);
}

// The ledger and its write-ahead files are created readable by the owner
// and the group only (as the logs), even under a permissive umask.
TEST(RunLedgerFile, LedgerFilesAreCreatedForOwnerAndGroupOnly) {
  testsupport::TempDir dir;
  const auto file = dir.path() / "tessera-lims-ledger.sqlite";
  const mode_t was = ::umask(022);
  ledger::RunLedger l(testsupport::testContext(), file);
  ASSERT_TRUE(l.open(0));
  l.beginRun("service", false, 1);
  ASSERT_TRUE(l.waitWritten());  // the writer's connection stays open: -wal and -shm exist
  ::umask(was);
  using std::filesystem::perms;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    SCOPED_TRACE(suffix);
    const auto p = std::filesystem::path(file.string() + suffix);
    ASSERT_TRUE(std::filesystem::exists(p));
    EXPECT_EQ(std::filesystem::status(p).permissions() & perms::all,
              perms::owner_read | perms::owner_write | perms::group_read);
  }
  l.endRun("succeeded");
}

// The folder's name is taken as it is: a ";" in it neither cuts the path
// nor adds a connection keyword (LoadExt would load a library).
TEST(RunLedgerFile, AFolderNameWithConnectionKeywordsIsTakenAsItIs) {
  testsupport::TempDir dir;
  const auto home = dir.path() / "h;LoadExt=/nonexistent/evil.so;x={y}";
  std::filesystem::create_directories(home);
  const auto file = home / "tessera-lims-ledger.sqlite";
  {
    ledger::RunLedger l(testsupport::testContext(), file);
    ASSERT_TRUE(l.open(0));
    l.beginRun("service", false, 1);
    l.endRun("succeeded");
    EXPECT_TRUE(l.waitWritten());
  }
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "h"));
  std::ostringstream out, err;
  EXPECT_EQ(ledger::reportRuns({file, true}, out, err), 0) << err.str();
  EXPECT_NE(out.str().find("\"succeeded\""), std::string::npos) << out.str();
}

// The reports read a ledger of an older schema as it is: the file is the
// same to the byte after each of them, as text and as JSON, and they show
// what it holds.
TEST(RunLedgerFile, ReportsReadAnOlderLedgerWithoutChangingIt) {
  for (const int version : {1, 2, 3}) {
    SCOPED_TRACE(version);
    testsupport::TempDir dir;
    const auto file = dir.path() / "ledger.sqlite";
    {
      auto c = ledger::openLedger(file, true, version);
      c->execute(
          "INSERT INTO runs (started, ended, mode, test, outcome, facilities, written) VALUES "
          "('2026-01-12 00:00:00', '2026-01-12 00:01:00', 'service', 0, 'succeeded', 1, 1)");
      c->execute(
          "INSERT INTO run_facilities (run_id, facility, outcome, last_run_after, written) "
          "VALUES (1, 'WTP1', 'completed', '2026-01-12 00:00:00', 1)");
      c->execute(
          "INSERT INTO run_values (run_id, facility, varid, slot, raw_result, outcome, "
          "prior_found) VALUES (1, 'WTP1', 1004, '2026-01-06 06:00:00', '0.64', 'written', 0)");
      c->execute(
          "INSERT INTO run_unmatched (run_id, facility, location, test, results, collected) "
          "VALUES (1, 'WTP1', 'LAB-QC', 'PH', 2, '2026-01-06 09:07:00')");
    }
    const std::string bytes = testsupport::readFile(file);
    ASSERT_FALSE(bytes.empty());
    for (const bool json : {false, true}) {
      const ledger::ReportOptions o{file, json};
      std::ostringstream out, err;
      EXPECT_EQ(ledger::reportRuns(o, out, err), 0) << err.str();
      EXPECT_NE(out.str().find("succeeded"), std::string::npos) << out.str();
      EXPECT_EQ(ledger::reportRun(o, 1, out, err), 0) << err.str();
      EXPECT_EQ(ledger::reportWhy(o, "WTP1", 1004, at(2026, 1, 6, 6), out, err), 0) << err.str();
      EXPECT_NE(out.str().find("0.64"), std::string::npos) << out.str();
      EXPECT_EQ(ledger::reportUnmatched(o, std::nullopt, out, err), 0) << err.str();
      EXPECT_NE(out.str().find("LAB-QC"), std::string::npos) << out.str();
      EXPECT_EQ(ledger::reportStatus(o, at(2026, 1, 12, 0, 5), 60, out, err), 0) << err.str();
      EXPECT_EQ(testsupport::readFile(file), bytes) << "json " << json;
    }
    EXPECT_EQ(ledger::queryRuns(file).rows.size(), 1u);
    EXPECT_TRUE(ledger::queryRun(file, 1));
    EXPECT_EQ(ledger::queryUnmatched(file, std::nullopt).rows.size(), 1u);
    EXPECT_EQ(ledger::queryStatus(file, at(2026, 1, 12, 0, 5), 60).size(), 1u);
    EXPECT_EQ(testsupport::readFile(file), bytes);
  }
}

}  // namespace
}  // namespace tessera::importtest
