// The run ledger against a real import: the LIMS small set (SQLite file
// through the SQLite ODBC driver) into the test target, recorded by the
// ledger and then asked through tessera-lims-cli: runs, runs show, why,
// unmatched and status, as text and as JSON. A ledger that cannot be
// written never fails the import nor changes what it writes.
#include <sys/wait.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "importer/ImportRunFixture.h"
#include "ledger/ImportDiff.h"
#include "ledger/LedgerReports.h"
#include "ledger/RunLedger.h"

namespace tessera::importtest {
namespace {

struct CliResult {
  int status = -1;
  std::string out;
};

class LedgerRun : public ImportRun {
 protected:
  void SetUp() override {
    ImportRun::SetUp();
    if (IsSkipped()) return;
    // The small set as an SQLite LIMS, with one result whose symbol is
    // followed by text and one from a location that no variable names.
    const std::string file = (m_lims.path() / "lims.db").string();
    const char* src = std::getenv("TESSERA_SOURCE_DIR");
    ASSERT_EQ(std::system((std::string(src ? src : ".") + "/testdb/lims/make-sqlite " + file +
                           " >/dev/null")
                              .c_str()),
              0);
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
    CommonVarGatherer gatherer;
    CommonLastRun lastRun;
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
    CommonImport import;
    import.setObserver(ledger.usable() ? &ledger : nullptr);
    const bool ok = import.StartImport(gatherer, lastRun, false);
    ledger.endRun(ok ? "succeeded" : "failed");
    app().serviceMode = false;
    return ok;
  }

  CliResult cli(const std::string& args) {
    std::string cmd = "TESSERA_LIMS_HOME='" + m_home.path().string() + "' '" +
                      TESSERA_LIMS_CLI_EXE + "' " + args + " 2>&1";
    CliResult r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }
  nlohmann::json cliJson(const std::string& args, int expectStatus = 0) {
    CliResult r = cli(args);
    EXPECT_EQ(r.status, expectStatus) << args << "\n" << r.out;
    try {
      return nlohmann::json::parse(r.out);
    } catch (const std::exception& e) {
      ADD_FAILURE() << args << ": not JSON: " << r.out;
      return {};
    }
  }

  testsupport::TempDir m_home, m_lims;
  std::unique_ptr<db::Connection> m_holder;
};

TEST_F(LedgerRun, RealImportAnswersRunsShowWhyAndUnmatched) {
  ledger::RunLedger first(ledger::defaultLedgerFile());
  ASSERT_TRUE(recordedImport(first));
  ASSERT_TRUE(first.usable());
  const std::string targetAfterFirst = snapshot();
  ledger::RunLedger second(ledger::defaultLedgerFile());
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
  auto ledgerDb = ledger::openLedger(ledger::defaultLedgerFile(), false);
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
  auto none = cliJson("unmatched --since 2026-02-01 --json");
  EXPECT_TRUE(none["unmatched"].empty());
}

// A service run stores each facility's last run: the facility is fresh
// until the threshold passes; a ledger whose facility never completed a
// stored run is stale.
TEST_F(LedgerRun, StatusIsFreshAfterAServiceRunAndStaleLater) {
  ledger::RunLedger ledger(ledger::defaultLedgerFile());
  ASSERT_TRUE(recordedImport(ledger, true));
  const ledger::ReportOptions o{ledger::defaultLedgerFile(), false};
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

// The ledger cannot be opened (its path is taken by a folder): the import
// runs and writes exactly what it writes without a ledger, and the failure
// is logged once.
TEST_F(LedgerRun, UnusableLedgerNeverFailsTheImport) {
  std::filesystem::create_directories(ledger::defaultLedgerFile() / "taken");
  ledger::RunLedger ledger(ledger::defaultLedgerFile());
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
  ledger::RunLedger ledger(ledger::defaultLedgerFile());
  const std::string folder = m_home.path().string();
  m_sink.onLine = [&](const std::string& line) {
    if (m_holder || line.rfind("Processing facility", 0) != 0 ||
        line.find("(WWTP1)") == std::string::npos)
      return;
    // Another process takes the file's write lock for the rest of the run.
    m_holder = std::make_unique<db::Connection>(
        testsupport::sqliteConnectionString(ledger::defaultLedgerFile()));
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
  auto db = ledger::openLedger(ledger::defaultLedgerFile(), false);
  auto facilities = db->query("SELECT facility, outcome FROM run_facilities ORDER BY id");
  ASSERT_GE(facilities.recordCount(), 1);
  EXPECT_EQ(facilities.field("facility").toText(), "WTP1");
  EXPECT_EQ(facilities.field("outcome").toText(), "completed");
}

// A test import with the diff shows what a real one would change, reading
// the slots through the writer's look-ups: after a real import and three
// changes in the target (a value changed, one removed, one raised to a
// higher approval level) it shows one update, one insert and one refusal,
// the rest unchanged, and writes nothing at all.
TEST_F(LedgerRun, TestImportDiffShowsChangesAndWritesNothing) {
  ASSERT_TRUE(runImport());
  auto& wwtp1 = *m_facility["WWTP1"];
  auto rows = wwtp1.query(
      "select varid, datestamp, curvalue from datatbl where datestamp >= ? and datestamp < ? "
      "order by varid, datestamp limit 3",
      {Variant::dateTime(kStart), Variant::dateTime(kEnd)});
  ASSERT_EQ(rows.recordCount(), 3);
  auto key = [&](int i) {
    return std::vector<Variant>{rows.rows()[static_cast<size_t>(i)][0],
                                rows.rows()[static_cast<size_t>(i)][1]};
  };
  wwtp1.execute("update datatbl set curvalue = curvalue + 1 where varid = ? and datestamp = ?",
                key(0));
  wwtp1.execute("delete from datatbl where varid = ? and datestamp = ?", key(1));
  wwtp1.execute("update datatbl set status = 9 where varid = ? and datestamp = ?", key(2));
  const std::string before = snapshot();
  const auto runsBefore = m_root->query("select * from g2_server_run order by id").rows();

  std::ostringstream out;
  ledger::ImportDiff diff(out);
  CommonVarGatherer gatherer;
  CommonLastRun lastRun;
  auto root = open("VIZEDER");
  ASSERT_TRUE(gatherer.ReadAboutCollector(1, *root));
  ASSERT_TRUE(gatherer.ReadNorvikTessera(1, *root));
  ASSERT_TRUE(lastRun.ReadNorvikTesseraFacilLockDates("WTP1~WWTP1"));
  lastRun.setDefaultStart(kStart);
  lastRun.setDefaultEnd(kEnd);
  app().serviceMode = true;  // even a service run's last runs stay as they are
  CommonImport import;
  import.setObserver(&diff);
  EXPECT_TRUE(import.StartImport(gatherer, lastRun, true));
  diff.printSummary();
  app().serviceMode = false;

  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(m_root->query("select * from g2_server_run order by id").rows(), runsBefore);
  const std::string text = out.str();
  auto slot = [&](int i) {
    return "WWTP1 " + key(i)[0].toText() + " " + ledger::ledgerTime(key(i)[1].toDate());
  };
  EXPECT_NE(text.find("update     " + slot(0)), std::string::npos) << text;
  EXPECT_NE(text.find("insert     " + slot(1)), std::string::npos) << text;
  EXPECT_NE(text.find("refused    " + slot(2)), std::string::npos) << text;
  EXPECT_NE(text.find("(approval level: stored "), std::string::npos);
  EXPECT_GE(diff.updates, 1);
  EXPECT_GE(diff.inserts, 1);
  EXPECT_EQ(diff.refusedApproval, 1);
  EXPECT_GT(diff.unchanged, diff.updates + diff.inserts);
  EXPECT_GT(diff.unmatched, 0);
  EXPECT_EQ(diff.unreadable, 1);
  EXPECT_NE(text.find("unmatched  WWTP1 location NO-SUCH-POINT"), std::string::npos) << text;
  EXPECT_NE(text.find("Summary: "), std::string::npos);
}

}  // namespace
}  // namespace tessera::importtest
