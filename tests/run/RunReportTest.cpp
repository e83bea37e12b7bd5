// What a run reports when it ends, without a database: the service's
// journal lines (which logged lines count as failures, and with which
// priority) and the metrics file's text.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "app/AppContext.h"
#include "run/InterfaceRun.h"
#include "run/RunMetrics.h"
#include "run/ServiceJournal.h"
#include "support/TestSupport.h"
#include "variables/CommonTypeLimsMatchRec.h"

namespace tessera {
namespace {

// Sets only the facility and the outcome, which are the two fields these tests read back; every
// other field of ObservedValue keeps its default.
ObservedValue valueOf(const std::string& facility, ValueOutcome o) {
  ObservedValue v;
  v.facility = facility;
  v.outcome = o;
  return v;
}

// A run of two facilities: PLANT1 completed (3 written, 1 unchanged, 1
// refused by lock date, 2 unmatched of 7 records), PLANT2 did not complete
// (1 refused by the target), from 1000 to 1004 s.
RunTally sampleRun() {
  RunTally t;
  // The start instant here and the finish instant at the end are what give the 4 s duration (1004
  // - 1000) that both the outcome line and the metrics file report.
  t.reset(1000);
  t.facilityStarted("PLANT1", 0, 0, 0);
  t.recordsLoaded("PLANT1", 7);
  for (auto o : {ValueOutcome::Written, ValueOutcome::Written, ValueOutcome::Written,
                 ValueOutcome::Unchanged, ValueOutcome::RefusedLockDate})
    t.valueHandled(valueOf("PLANT1", o));
  // One default-constructed record is passed twice, and the outcome line later reports "2
  // unmatched", so every call is counted, even for the same record.
  const CommonTypeLimsMatchRec rec;
  t.recordUnmatched("PLANT1", rec);
  t.recordUnmatched("PLANT1", rec);
  t.facilityFinished("PLANT1", true, 0);
  t.facilityStarted("PLANT2", 0, 0, 0);
  t.valueHandled(valueOf("PLANT2", ValueOutcome::RefusedTarget));
  // Finishing with false is what counts PLANT2 as "did not complete", and that one incomplete
  // facility is what turns the run's result into Partial further down.
  t.facilityFinished("PLANT2", false, 0);
  t.finish(1004);
  return t;
}

// The expected numbers are syslog priorities (3 error, 4 warning) or 0 for a line that stays out
// of the journal. A failure text logged at level 0 gives 3, the same kind of text at level 1 gives
// 4, and anything above level 1 gives 0.
TEST(ServiceJournal, WhichLoggedLinesAreFailures) {
  struct Case {
    const char* text;
    int level;
    int expected;
  } cases[] = {
      {"Failed facility WTP1 : Unable to connect to source.", 0, 3},
      {"Import terminated with error(s).", 0, 3},
      {"Unable to Open Connection to database. Error : 08001 refused", 1, 4},
      {"Connection error occured while communicating with source. Will attempt to", 1, 4},
      {"File upload failed.", 0, 3},
      {"WARNING : Unable to persist Last Run Date 12/12/2026", 0, 4},
      {"Warning : The collector that you selected links to a different version", 0, 4},
      {"Cannot import without valid collector information.", 0, 3},
      {"Lock date of facility X could not be read: gone", 1, 4},
      // not failures
      {" # of Failed Facilities            : \t0", 0, 0},
      {" # of Source Connection Failures   : \t2", 0, 0},
      {"Import was successful.", 0, 0},
      {"File upload succeeded.", 0, 0},
      {"Going to Sleep mode. Will next wake up at : 12/12/2026 10:01:00", 0, 0},
      {"Wrote Data 'Terror lake' 12.5", 0, 0},  // "error" inside a word
      {"Session Statistics :", 0, 0},
      // a failure logged above level 1 is detail, not for the journal
      {"ERROR in LoadResultRecords: gone", 9, 0},
      {"WriteLogBookEntry: 23505 - duplicate", 2, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(journalPriority(c.text, c.level), c.expected) << c.text;
}

TEST(ServiceJournal, FailuresAndBoxesReachTheStreamWithTheirPriorityAsOneLine) {
  // The journal writes to the stream it is given, so an ostringstream captures exactly the lines a
  // service manager would see on stderr.
  std::ostringstream err;
  ServiceJournal journal(err);
  // A fresh AppContext first, so no listener left over from another test hears these lines.
  app() = AppContext{};
  ServiceJournal::install(&journal);
  // The journal is both installed and set as the log listener so that both logged lines and
  // message boxes reach it. Both are undone before the check, so nothing written later lands in
  // err.
  app().logListener = &journal;
  writeLog("Failed facility WTP1 : Unable to connect to source.", 0);
  activityLog("Unable to Open Connection to database. Error : refused\r\nsecond line", 1);
  // A success line has priority 0, which is why it is missing from the expected output.
  activityLog("Import was successful.", 0);
  // A box with a caption comes out as "caption: text", and its CR/LF becomes one space. Example:
  // this box becomes "Failed to connect to Norvik Tessera: Error : connection refused".
  msgBox("Error :\r\nconnection refused", kMbOk | kMbIconExclamation,
         "Failed to connect to Norvik Tessera");
  msgBox("Cannot import without valid collector information.", kMbOk | kMbIconExclamation);
  // The same text again right after (a line and its box): written once.
  msgBox("Cannot import without valid collector information.", kMbOk | kMbIconExclamation);
  // "Warning" leads to priority 4, and the information box on the next line leads to 6, which is
  // why those two boxes appear last in the expected text with <4> and <6>.
  msgBox("Warning :\r\nversion differs", kMbOk | kMbIconExclamation);
  msgBox("Saved successfully", kMbOk | kMbIconInformation);
  ServiceJournal::install(nullptr);
  app() = AppContext{};
  EXPECT_EQ(err.str(),
            "<3>tessera-lims: Failed facility WTP1 : Unable to connect to source.\n"
            // an activity line arrives escaped, as the log writes it
            "<4>tessera-lims: Unable to Open Connection to database. Error : refused\\r\\nsecond "
            "line\n"
            "<3>tessera-lims: Failed to connect to Norvik Tessera: Error : connection refused\n"
            "<3>tessera-lims: Cannot import without valid collector information.\n"
            "<4>tessera-lims: Warning : version differs\n"
            "<6>tessera-lims: Saved successfully\n");
}

TEST(ServiceJournal, OutcomeLineCountsAndResult) {
  const RunTally t = sampleRun();
  // This tally has one completed and one incomplete facility, so a run whose outcome is Failed is
  // still reported as Partial here.
  EXPECT_EQ(ResultOf(RunOutcome::Failed, t, false), RunResult::Partial);
  // The 6 values are the sum of the six outcome counts: 3 + 1 + 1 + 0 + 1 + 0. The 4 s is 1004 -
  // 1000.
  EXPECT_EQ(runOutcomeLine(RunResult::Partial, t),
            "run partial: 2 facilities (1 completed, 1 did not complete, 0 skipped); 7 records "
            "loaded, 2 unmatched; 6 values: 3 written, 1 unchanged, 1 refused by lock date, 0 "
            "refused by approval level, 1 refused by the target, 0 unreadable; 4 s");

  // This tally is reset but never finished and sees no facility, so every count is 0 and the
  // duration shows 0 s.
  RunTally none;
  none.reset(50);
  std::ostringstream err;
  ServiceJournal journal(err);
  // runEnded writes the outcome line at the result's priority (3 for failed) and adds the log path
  // in parentheses.
  journal.runEnded(ResultOf(RunOutcome::NotPrepared, none, false), none, "/var/log/x.log");
  EXPECT_EQ(err.str(),
            "<3>tessera-lims: run failed: 0 facilities (0 completed, 0 did not complete, 0 "
            "skipped); 0 records loaded, 0 unmatched; 0 values: 0 written, 0 unchanged, 0 refused "
            "by lock date, 0 refused by approval level, 0 refused by the target, 0 unreadable; 0 "
            "s (details in /var/log/x.log)\n");

  // Each case pairs a run outcome and the stop flag with the result ResultOf gives for the sample
  // tally, and with the priority of that result.
  struct Case {
    RunOutcome outcome;
    bool stopped;
    RunResult result;
    int priority;
  } cases[] = {
      {RunOutcome::Succeeded, false, RunResult::Partial, 4},  // PLANT2 incomplete
      {RunOutcome::Failed, true, RunResult::Stopped, 4},
      {RunOutcome::UploadFailed, false, RunResult::UploadFailed, 3},
      {RunOutcome::NothingToDo, false, RunResult::NothingToDo, 6},
      {RunOutcome::Cancelled, false, RunResult::Failed, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResultOf(c.outcome, t, c.stopped), c.result) << static_cast<int>(c.outcome);
    EXPECT_EQ(runOutcomePriority(c.result), c.priority);
  }
  // A value refused by approval level alone leaves the result Succeeded, at priority 6. Only the
  // incomplete facility made the sample run Partial.
  RunTally clean;
  clean.reset(0);
  clean.facilityStarted("A", 0, 0, 0);
  clean.valueHandled(valueOf("A", ValueOutcome::RefusedApproval));  // routine, not a problem
  clean.facilityFinished("A", true, 0);
  EXPECT_EQ(ResultOf(RunOutcome::Succeeded, clean, false), RunResult::Succeeded);
  EXPECT_EQ(runOutcomePriority(RunResult::Succeeded), 6);
}

// The "\n" added in front lets the first line match, and the one after the line means only whole
// lines match. For example, "x 1" does not match inside "x 10". A last line without a trailing
// newline never matches.
bool hasLine(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST(RunMetrics, TheFileHoldsEachFamilyWithHelpAndType) {
  const RunTally t = sampleRun();
  RunMetricsInput in;
  in.result = RunResult::Partial;
  in.tally = &t;
  in.staleThresholdMinutes = 20;
  // PLANT1 last succeeded at 990 and is reported not stale. PLANT2 never succeeded and is stale.
  // The 20-minute threshold appears in the file as 1200 seconds.
  in.status = {{"PLANT1", Instant{990}, false}, {"PLANT2", std::nullopt, true}};
  const std::string m = renderRunMetrics(in);
  for (const char* line : {
           "# TYPE tessera_lims_last_run_start_timestamp_seconds gauge",
           "tessera_lims_last_run_start_timestamp_seconds 1000",
           "tessera_lims_last_run_duration_seconds 4",
           "tessera_lims_last_run_outcome{outcome=\"partial\"} 1",
           "tessera_lims_last_run_outcome{outcome=\"succeeded\"} 0",
           "# TYPE tessera_lims_runs_total counter",
           "tessera_lims_runs_total{outcome=\"partial\"} 1",
           "tessera_lims_runs_total{outcome=\"failed\"} 0",
           "tessera_lims_stale_threshold_seconds 1200",
           "tessera_lims_facility_last_attempt_timestamp_seconds{facility=\"PLANT1\"} 1000",
           "tessera_lims_facility_last_success_timestamp_seconds{facility=\"PLANT1\"} 990",
           "tessera_lims_facility_stale{facility=\"PLANT1\"} 0",
           "tessera_lims_facility_stale{facility=\"PLANT2\"} 1",
           "tessera_lims_facility_last_run_completed{facility=\"PLANT1\"} 1",
           "tessera_lims_facility_last_run_completed{facility=\"PLANT2\"} 0",
           "tessera_lims_facility_last_run_values{facility=\"PLANT1\",outcome=\"written\"} 3",
           "tessera_lims_facility_last_run_values{facility=\"PLANT1\",outcome=\"unchanged\"} 1",
           "tessera_lims_facility_last_run_values{facility=\"PLANT1\",outcome=\"refused_lock_"
           "date\"} 1",
           "tessera_lims_facility_last_run_values{facility=\"PLANT2\",outcome=\"refused_target\"} "
           "1",
           "tessera_lims_facility_last_run_unmatched_records{facility=\"PLANT1\"} 2",
           "# TYPE tessera_lims_facility_values_total counter",
           "tessera_lims_facility_values_total{facility=\"PLANT1\",outcome=\"written\"} 3",
           "tessera_lims_facility_unmatched_records_total{facility=\"PLANT1\"} 2",
       })
    EXPECT_TRUE(hasLine(m, line)) << line << "\n" << m;
  // Never a success: no time at all rather than a made-up one.
  EXPECT_EQ(m.find("last_success_timestamp_seconds{facility=\"PLANT2\"}"), std::string::npos);
  // Every family has its HELP and TYPE lines before its samples.
  std::istringstream lines(m);
  // After each "# HELP" line, family takes the metric name, which is the word after the
  // 7-character prefix. For example, "# HELP tessera_lims_runs_total ..." gives
  // "tessera_lims_runs_total". Every sample line that follows must start with that name.
  std::string line, family;
  while (std::getline(lines, line)) {
    if (line.rfind("# HELP ", 0) == 0) {
      family = line.substr(7, line.find(' ', 7) - 7);
      continue;
    }
    if (line.rfind("# TYPE ", 0) == 0) continue;
    EXPECT_EQ(line.rfind(family, 0), 0u) << line;
    EXPECT_EQ(line.rfind("tessera_lims_", 0), 0u) << line;
  }
}

TEST(RunMetrics, CountersAddUpAcrossRunsAndUnvisitedFacilitiesKeepTheirLastRun) {
  const RunTally first = sampleRun();
  RunMetricsInput in;
  in.result = RunResult::Partial;
  in.tally = &first;
  // Rendered with no previous file, every counter starts at this run's own counts:
  // runs_total{partial} is 1.
  const std::string one = renderRunMetrics(in);

  // The next run fails before any facility: the counts stay, the runs count.
  RunTally second;
  // A run that is reset and finished but starts no facility, as when a run fails before reaching
  // any.
  second.reset(2000);
  second.finish(2001);
  in.result = RunResult::Failed;
  in.tally = &second;
  // The earlier file's text is the only state carried between runs. Counters and the last-run
  // gauges of facilities this run did not visit are read back from it.
  in.previous = one;
  const std::string two = renderRunMetrics(in);
  for (const char* line : {
           "tessera_lims_runs_total{outcome=\"partial\"} 1",
           "tessera_lims_runs_total{outcome=\"failed\"} 1",
           "tessera_lims_last_run_outcome{outcome=\"failed\"} 1",
           "tessera_lims_last_run_start_timestamp_seconds 2000",
           "tessera_lims_facility_last_attempt_timestamp_seconds{facility=\"PLANT1\"} 1000",
           "tessera_lims_facility_last_run_values{facility=\"PLANT1\",outcome=\"written\"} 3",
           "tessera_lims_facility_values_total{facility=\"PLANT1\",outcome=\"written\"} 3",
       })
    EXPECT_TRUE(hasLine(two, line)) << line << "\n" << two;

  // And a third like the first: the counters go on from there.
  in.result = RunResult::Partial;
  // The first tally again, on top of the second file: written 3 + 3 = 6, unmatched 2 + 2 = 4, and
  // partial runs 1 + 1 = 2.
  in.tally = &first;
  in.previous = two;
  const std::string three = renderRunMetrics(in);
  EXPECT_TRUE(hasLine(three, "tessera_lims_runs_total{outcome=\"partial\"} 2")) << three;
  EXPECT_TRUE(hasLine(
      three, "tessera_lims_facility_values_total{facility=\"PLANT1\",outcome=\"written\"} 6"));
  EXPECT_TRUE(
      hasLine(three, "tessera_lims_facility_unmatched_records_total{facility=\"PLANT1\"} 4"));
}

TEST(RunMetrics, LabelValuesAreEscaped) {
  RunTally t;
  t.reset(1);
  // The name holds a quote and a backslash. In the file they must appear as \" and \\, as the
  // Prometheus text format requires for label values.
  t.facilityStarted("A\"B\\C", 0, 0, 0);
  t.facilityFinished("A\"B\\C", true, 0);
  RunMetricsInput in;
  in.tally = &t;
  const std::string m = renderRunMetrics(in);
  EXPECT_TRUE(hasLine(m, "tessera_lims_facility_last_run_completed{facility=\"A\\\"B\\\\C\"} 1"))
      << m;
  // Read back as the previous file, the facility is the same one.
  RunTally none;
  // The empty run does not visit the facility, so its line can only come from reading the previous
  // file. The label must be unescaped on reading and escaped again on writing, so it comes out the
  // same and not escaped twice.
  none.reset(2);
  in.tally = &none;
  in.previous = m;
  const std::string again = renderRunMetrics(in);
  EXPECT_TRUE(
      hasLine(again, "tessera_lims_facility_last_run_completed{facility=\"A\\\"B\\\\C\"} 1"))
      << again;
}

TEST(RunMetrics, FileIsReplacedWholeAndNoTemporaryFileStays) {
  testsupport::TempDir dir;
  const std::string path = (dir.path() / "tessera.prom").string();
  std::string error;
  // Writing twice to the same path must leave only the second content and a single file in the
  // directory, so no temporary file remains after a replace.
  ASSERT_TRUE(writeFileAtomically(path, "a 1\n", error)) << error;
  ASSERT_TRUE(writeFileAtomically(path, "b 2\n", error)) << error;
  EXPECT_EQ(testsupport::readFile(path), "b 2\n");
  int files = 0;
  // The (void)e only keeps the unused loop variable from drawing a warning.
  for (auto& e : std::filesystem::directory_iterator(dir.path())) ++files, (void)e;
  EXPECT_EQ(files, 1);

  // A path whose directory does not exist makes the write fail, and the error text names the path.
  EXPECT_FALSE(writeFileAtomically((dir.path() / "missing" / "x.prom").string(), "c", error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

}  // namespace
}  // namespace tessera
