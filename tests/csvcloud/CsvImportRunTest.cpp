// Whole runs with CSV input and CSV output against an SQLite LIMS: the
// smallest installation, with no database server at all. The target
// settings point at a port where nothing listens, so any attempt to reach
// a target would show as a failure.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/AppContext.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "csvcloud/CsvTestSupport.h"
#include "run/InterfaceRun.h"
#include "source/SourceTestEnv.h"
#include "support/EngineTestContext.h"

using namespace tessera;
using csvtest::dataRow;
using csvtest::kHeader;
using csvtest::Rows;

namespace {

// Builds a time value from calendar parts through dt::fromParts, with hour and minute left at
// midnight unless given; at(2026, 1, 5) and at(2026, 1, 12) are the week the range tests import,
// so S4 on 2026-01-20 falls outside it.
double at(int y, int mo, int d, int h = 0, int mi = 0) {
  return dt::fromParts(y, mo, d, h, mi);
}

// The LIMS: every result and the line of the variable file it should meet.
const std::vector<csvtest::LimsSample> kSamples = {
    {"S1",
     "RAW-WATER",
     "ROUTINE",
     "2026-01-05 09:05:00",
     "2026-01-05 12:00:00",
     {{"PH", "7.50"}, {"TURB", "0.456"}, {"COLIFORM", "Absent"}, {"NOTE", "said \"hi\", twice"}}},
    // Other case and blanks than the file's lines.
    {"S2",
     "raw-water ",
     "routine",
     "2026-01-06 14:47:00",
     "2026-01-06 15:00:00",
     {{"PH", "8.126"}, {"TURB", "<0.5"}, {"COND", ""}}},
    // Two lines of the file carry these keys; the first decides.
    {"S3",
     "FINISHED",
     "",
     "2026-01-07 23:59:00",
     "2026-01-08 01:00:00",
     {{"CL2", "1.6"}, {"FLUORIDE", "0.7"}}},
    // Outside the imported range.
    {"S4", "RAW-WATER", "ROUTINE", "2026-01-20 09:00:00", "2026-01-20 10:00:00", {{"PH", "6.9"}}},
};

// Seven variable lines after the header, which is why the run reports "Found 7 variable(s)". Some
// lines are quoted and some bare, and one is padded with blanks in other case. FINISHED/CL2
// appears twice, with decimals 0 and 3. NOTE has blank decimals, and COND meets S2's empty value.
// FLUORIDE has no line at all, so S3's 0.7 never shows up in the output.
const std::string kVariableFile =
    "Location,Test,UD1,Decimals,Type,Units\r\n"
    "\"RAW-WATER\",\"PH\",\"ROUTINE\",\"2\",\"P\",\"pH\"\r\n"
    "RAW-WATER,TURB,ROUTINE,9999,H,NTU\r\n"
    " Raw-Water , Coliform , Routine ,9999,T,\r\n"
    "\"FINISHED\",\"CL2\",\"\",\"0\",\"4\",\"mg/L\"\r\n"
    "FINISHED,CL2,,3,4,mg/L\r\n"
    "RAW-WATER,NOTE,ROUTINE,,X,\r\n"
    "RAW-WATER,COND,ROUTINE,2,P,uS/cm\r\n";

// One row per matched, non-empty result in the range. COND (empty) and FLUORIDE (no line) are
// absent. Location and test are spelled as the file's line spells them, so the padded line gives
// "Raw-Water" and "Coliform". The values follow each line's decimals: 8.126 at 2 gives 8.13, and
// CL2 1.6 at 0 gives 2. Times follow the type: P rows fall on midnight, 9:05 and 14:47 become 9:00
// and 14:00, and the type-4 CL2 taken at 23:59 lands on 20:00.
const Rows kExpected = {
    dataRow("2026/1/5 0:00", "RAW-WATER", "PH", "7.5"),
    dataRow("2026/1/5 9:00", "RAW-WATER", "TURB", "0.456"),
    dataRow("2026/1/5 0:00", "Raw-Water", "Coliform", "Absent"),
    dataRow("2026/1/5 9:00", "RAW-WATER", "NOTE", "said \"hi\", twice"),
    dataRow("2026/1/6 0:00", "RAW-WATER", "PH", "8.13"),
    dataRow("2026/1/6 14:00", "RAW-WATER", "TURB", "<0.5"),
    dataRow("2026/1/7 20:00", "FINISHED", "CL2", "2"),
};

// The tests compare rows in sorted order, so the order the run writes lines in is never asserted.
Rows sorted(Rows rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Each test gets a fresh SQLite LIMS built from kSamples, a variable file in its own temporary
// folder, and an empty output folder. The tests then run InterfaceRun directly rather than the
// command line tool.
class CsvNoServerRun : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::usePrivateOdbcinst();
    h = std::make_unique<sourcetest::AppHarness>(9);
    lims = (dir.path() / "lims.db").string();
    ASSERT_TRUE(csvtest::makeSqliteLims(lims, kSamples));
    sourcetest::sqliteSource(lims).applyTo(*h);
    // One recovery attempt with no wait, so a source failure ends the run at once instead of
    // retrying.
    h->set(keys::SourceRecoveryAttempts, "1");
    h->set(keys::SourceRecoverySeconds, "0");
    // A target nobody answers for.
    h->set(keys::TargetProvider, "PostgreSQL Unicode");
    h->set(keys::TargetDataSource, "127.0.0.1," + std::to_string(testsupport::closedPort()));
    // Silent operation; the first test then checks that no request ever reached h->presenter.
    h->box.setSilentOperation(true);

    out = dir.path().string() + "/out/";
    std::filesystem::create_directories(out);
    csvtest::writeBytes(dir.path() / "vars.csv", kVariableFile);
    CsvSettings& csv = app().csv;
    csv.output = true;
    csv.input = true;
    csv.inPath = dir.path().string() + "/";
    csv.inFileName = "vars.csv";
    csv.outPath = out;
    // The {yyyy}{mm}{dd} placeholders resolve from the current clock, not from the imported range,
    // which is why todaysFile() uses Clock::now().
    csv.outFileName = "lims_{yyyy}{mm}{dd}.csv";
    csv.overwrite = true;
    // The program's home: where scheduled runs keep their last runs.
    app().applicationFolder = dir.path().string();
  }

  // Searches the activity lines first and falls back to the harness log, so a message counts
  // wherever the run sent it.
  bool activityHas(const std::string& fragment) const {
    for (const auto& l : h->activity.lines)
      if (l.find(fragment) != std::string::npos) return true;
    return h->logHas(fragment);
  }
  // Full paths, sorted, so the result can be compared directly with run.csvFilesWritten() and any
  // stray file in the folder shows up.
  std::vector<std::string> filesInOut() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(out))
      names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string todaysFile() const {
    return out + "lims_" + dt::format(Clock::now(), "yyyymmdd") + ".csv";
  }

  testsupport::TempDir dir;
  std::unique_ptr<sourcetest::AppHarness> h;
  std::string lims, out;
};

TEST_F(CsvNoServerRun, EveryMatchedResultBecomesOneLine) {
  // Both passes write the same file; overwrite is on, so the second pass replaces the first pass's
  // file rather than adding to it.
  for (bool testMode : {false, true}) {  // a test run writes the file as well
    SCOPED_TRACE(testMode ? "test mode" : "import");
    InterfaceRun run{testsupport::testContext()};
    EXPECT_EQ(run.ImportAllFromCsvForRange(testMode, at(2026, 1, 5), at(2026, 1, 12)),
              RunOutcome::Succeeded);
    EXPECT_TRUE(activityHas("Reading variables to process from csv file."));
    EXPECT_TRUE(activityHas("Found 7 variable(s) in 1 facility(s)"));
    EXPECT_TRUE(activityHas("Found Variable Detail : CSVLIMS~RAW-WATER;PH;ROUTINE;2;P;pH"));
    EXPECT_TRUE(activityHas("Import started. Output to CSV."));
    EXPECT_TRUE(activityHas("Processing facility 'CSVLIMS' (CSVLIMS)"));
    // Nine records: four from S1, three from S2 and two from S3. S4 lies outside the range and is
    // not loaded.
    EXPECT_TRUE(activityHas("Loaded 9 record(s) from source."));
    EXPECT_TRUE(activityHas("Import was successful."));
    // Seven write transactions, one per row of kExpected.
    EXPECT_TRUE(activityHas(" # of Logical Write Transactions   : \t7"));
    EXPECT_TRUE(activityHas("CommonImportCSVFromCSV getCustomResult Result = '8.126'"));
    EXPECT_TRUE(activityHas("CommonImportCSVFromCSV After getCustomResult myConvertedResult = ''"));
    EXPECT_FALSE(activityHas("Unable to persist"));

    // Exactly one file is written, named for today, and nothing else is in the folder.
    ASSERT_EQ(run.csvFilesWritten(), std::vector<std::string>{todaysFile()});
    EXPECT_EQ(filesInOut(), run.csvFilesWritten());
    EXPECT_TRUE(csvtest::linesEndWithCrLf(todaysFile()));
    auto rows = csvtest::readCsv(todaysFile());
    ASSERT_TRUE(rows);
    ASSERT_FALSE(rows->empty());
    EXPECT_EQ(rows->front(), kHeader);
    EXPECT_EQ(sorted(Rows(rows->begin() + 1, rows->end())), sorted(kExpected));
  }
  EXPECT_TRUE(h->presenter.requests.empty());
}

// A scheduled run keeps its last run in the program's home and starts the
// next run there; the last run advances only after the files were written
// and uploaded, so a failed upload sends the same range again next time.
TEST_F(CsvNoServerRun, AScheduledRunNeedsNoTargetAndAdvancesOnlyAfterItsUpload) {
  app().serviceMode = true;
  h->set(keys::DefaultLastRun, "01-05-2026 00:00:00");
  app().csv.upload = true;
  // The last-run state lives in applicationFolder, which SetUp pointed at the test's own folder.
  const auto stateFile =
      std::filesystem::path(app().applicationFolder) / "tessera-lims.csv_last_runs";
  // The steps share the harness and the state file, so their order matters. The failed upload
  // leaves no state file, so step two imports from 01-05-2026 again. Step three starts at the time
  // step two stored and hands no file to the uploader.
  struct Step {
    const char* name;
    bool uploadWorks;
    RunOutcome outcome;
    size_t uploads;
  } steps[] = {{"upload fails", false, RunOutcome::UploadFailed, 1},
               {"upload works", true, RunOutcome::Succeeded, 1},
               {"next run starts at the stored last run", true, RunOutcome::Succeeded, 0}};
  std::string stored;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    h->activity.lines.clear();
    std::vector<std::vector<std::string>> uploads;
    InterfaceRun run{testsupport::testContext()};
    run.setCsvUploader([&](const std::vector<std::string>& files) {
      uploads.push_back(files);
      return step.uploadWorks;
    });
    // Taken before the run, so the stored last run can be checked to be no older than a minute
    // before this step began.
    const double before = Clock::now();
    EXPECT_EQ(run.ImportAllAsConfigured(false), step.outcome);
    EXPECT_FALSE(activityHas("Failed to connect"));
    ASSERT_EQ(uploads.size(), step.uploads);
    if (step.uploads) {
      EXPECT_EQ(uploads[0], std::vector<std::string>{todaysFile()});
    }
    if (!step.uploadWorks) {
      EXPECT_TRUE(activityHas("File upload failed."));
      EXPECT_TRUE(activityHas("Import terminated with error(s)."));
      EXPECT_TRUE(activityHas("Failed facility CSVLIMS : its CSV files could not be uploaded"));
      EXPECT_FALSE(std::filesystem::exists(stateFile));
      continue;
    }
    EXPECT_TRUE(activityHas("Import was successful."));
    if (step.uploads) {
      EXPECT_TRUE(activityHas("File upload succeeded."));
      // The range runs to now: the later sample is in too.
      auto rows = csvtest::readCsv(todaysFile());
      ASSERT_TRUE(rows);
      // The header, kExpected's seven rows, and S4's PH from 2026-01-20, which a range ending now
      // takes in.
      EXPECT_EQ(rows->size(), kExpected.size() + 2);
      EXPECT_TRUE(
          activityHas("Date Range for import into CSVLIMS is set to 01/05/2026 00:00:00 to "));
    } else {
      EXPECT_TRUE(activityHas("Date Range for import into CSVLIMS is set to " + stored + " to "));
    }
    const std::string state = testsupport::readFile(stateFile);
    // The state line starts with the facility and a tab. "CSVLIMS\t" is 8 characters, so the
    // 19-character timestamp begins at offset 8.
    ASSERT_EQ(state.rfind("CSVLIMS\t", 0), 0u) << state;
    const auto date = dt::parse(state.substr(8, 19), "yyyy-mm-dd hh:nn:ss");
    ASSERT_TRUE(date) << state;
    EXPECT_GE(*date, dt::addMinutes(before, -1));
    // Reformatted to the month-first form the next step's "Date Range" message uses.
    stored = dt::format(*date, "mm/dd/yyyy HH:nn:ss");
  }
}

TEST_F(CsvNoServerRun, RunsThatCannotWriteEndWithErrorsAndUploadNothing) {
  app().csv.upload = true;
  // A separate folder holding a plain file, so one case can name a path that runs through that
  // file as if it were a folder.
  testsupport::TempDir other;
  csvtest::writeBytes(other.path() / "a-file", "x");
  struct {
    const char* name;
    std::string folder;
    std::string maxRows;
    std::string message;
  } cases[] = {
      {"missing folder", other.path().string() + "/missing/", "",
       "Error in WriteToNorvikTessera (Writing to Text File): 76 - "},
      {"file as folder", other.path().string() + "/a-file/", "",
       "Error in WriteToNorvikTessera (Writing to Text File): 76 - "},
      {"folder not writable", "/sys/", "",
       "Error in WriteToNorvikTessera (Writing to Text File): 70 - "},
      {"row limit not a number", out, "ten",
       "Unable to write CSV files: CSV Maximum Rows must be numeric or blank!"},
  };
  // Each case must fail the run without calling the uploader and without reporting any written
  // file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h->activity.lines.clear();
    app().csv.outPath = c.folder;
    h->set(keys::CsvOutMaxRows, c.maxRows);
    bool uploaded = false;
    InterfaceRun run{testsupport::testContext()};
    run.setCsvUploader([&](const std::vector<std::string>&) { return uploaded = true; });
    EXPECT_EQ(run.ImportAllFromCsvForRange(false, at(2026, 1, 5), at(2026, 1, 12)),
              RunOutcome::Failed);
    EXPECT_TRUE(activityHas(c.message));
    EXPECT_TRUE(activityHas("Import terminated with error(s)."));
    EXPECT_FALSE(activityHas("Import was successful."));
    EXPECT_FALSE(uploaded);
    EXPECT_TRUE(run.csvFilesWritten().empty());
  }
  // The row-limit case used the real output folder, and it is still empty: the limit is refused
  // before any file is opened.
  EXPECT_TRUE(filesInOut().empty());  // nothing written before the limit was refused
}

TEST_F(CsvNoServerRun, AVariableFileItCannotUseEndsThePreparation) {
  app().serviceMode = true;
  // A header with no lines gives no variables, so preparation fails before the import begins.
  csvtest::writeBytes(dir.path() / "vars.csv", "Location,Test,UD1,Decimals,Type,Units\r\n");
  EXPECT_EQ(InterfaceRun(testsupport::testContext()).ImportAllFromCsv(false),
            RunOutcome::NotPrepared);
  EXPECT_TRUE(activityHas("vars.csv' does not contain any variables!"));
  EXPECT_TRUE(
      h->logHas("PROMPT= Failed to read Norvik Tessera for list of variables to import into."));
  EXPECT_FALSE(activityHas("Import started."));
  EXPECT_TRUE(filesInOut().empty());
}

TEST_F(CsvNoServerRun, SelectedLinesOnlyAndOnlyInteractively) {
  app().serviceMode = true;
  // Selecting lines is refused outright in service mode.
  EXPECT_EQ(InterfaceRun(testsupport::testContext()).ImportSelectedFromCsv(false),
            RunOutcome::NotPrepared);
  EXPECT_TRUE(activityHas("Operation is not supported in NTSERVICE mode."));

  app().serviceMode = false;
  // With the interface hidden and fixed dates but no picker installed, the selection ends as a
  // cancellation.
  h->set(keys::NoiuHideUi, "TRUE");
  h->set(keys::NoiuFixStartDate, "01-05-2026 00:00:00");
  h->set(keys::NoiuFixEndDate, "01-12-2026 00:00:00");
  InterfaceRun cancelled{testsupport::testContext()};
  EXPECT_EQ(cancelled.ImportSelectedFromCsv(false), RunOutcome::Cancelled);  // no picker
  EXPECT_TRUE(activityHas("Import cancelled by user."));

  InterfaceRun run{testsupport::testContext()};
  // Line 1 (PH) and line 5, the second CL2 line, which now decides.
  run.setCsvVariablePicker([](const CommonVarGathererCSV& all) { return all.Select({1, 5}); });
  EXPECT_EQ(run.ImportSelectedFromCsv(false), RunOutcome::Succeeded);
  EXPECT_TRUE(
      activityHas("User selected 2 variable(s) in 1 facility(s) that are linked to Collector 0"));
  EXPECT_TRUE(activityHas("User Selected Variable Detail : CSVLIMS~FINISHED;CL2;;3;4;mg/L"));
  auto rows = csvtest::readCsv(todaysFile());
  ASSERT_TRUE(rows);
  EXPECT_EQ(sorted(Rows(rows->begin() + 1, rows->end())),
            sorted({dataRow("2026/1/5 0:00", "RAW-WATER", "PH", "7.5"),
                    dataRow("2026/1/6 0:00", "RAW-WATER", "PH", "8.13"),
                    dataRow("2026/1/7 20:00", "FINISHED", "CL2", "1.6")}));
}

}  // namespace

namespace {

// Folders written without a trailing separator are folders still: the
// output file goes inside, and the variable file is found inside its own.
TEST_F(CsvNoServerRun, FoldersWithoutATrailingSeparator) {
  // Both folders lose their trailing separator: the output one by trimming its last character, the
  // input one by using the bare path.
  app().csv.outPath = out.substr(0, out.size() - 1);
  app().csv.inPath = dir.path().string();
  InterfaceRun run{testsupport::testContext()};
  EXPECT_EQ(run.ImportAllFromCsvForRange(false, at(2026, 1, 5), at(2026, 1, 12)),
            RunOutcome::Succeeded);
  EXPECT_EQ(filesInOut(), std::vector<std::string>{todaysFile()});
  EXPECT_EQ(run.csvFilesWritten(), std::vector<std::string>{todaysFile()});
  auto rows = csvtest::readCsv(todaysFile());
  ASSERT_TRUE(rows);
  // The header plus the seven expected rows, all in the single file.
  EXPECT_EQ(rows->size(), kExpected.size() + 1);
}

// A configuration file holding a row limit together with appending: the
// run says at its start that the limit is not applied, and appends to one
// file.
TEST_F(CsvNoServerRun, RowLimitIsNotAppliedWhileAppending) {
  // With appending on, a stored limit of 2 only produces a warning; all seven rows still go to one
  // file under a single header.
  app().csv.overwrite = false;
  h->set(keys::CsvOutMaxRows, "2");
  InterfaceRun run{testsupport::testContext()};
  EXPECT_EQ(run.ImportAllFromCsvForRange(false, at(2026, 1, 5), at(2026, 1, 12)),
            RunOutcome::Succeeded);
  EXPECT_TRUE(
      activityHas("WARNING : CSV\\CSV_OUT_MAXROWS (2) is not applied while appending to "
                  "CSV files (CSV\\CSV_OUT_OVERWRITE is not \"YES\")"));
  EXPECT_EQ(filesInOut(), std::vector<std::string>{todaysFile()});
  auto rows = csvtest::readCsv(todaysFile());
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), kExpected.size() + 1);
}

}  // namespace
