// The CSV output writer: file names, split names, the value field, and the
// files it writes (read back with Python's csv module): header, lines,
// overwrite and append, splitting, several facilities in one file set,
// quotes inside fields, and folders it cannot write to.
#include "csvcloud/CommonFacilityWriterCSV.h"
#include "support/EngineTestContext.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/Clock.h"
#include "common/DateTime.h"
#include "csvcloud/CsvTestSupport.h"
#include "source/SourceTestEnv.h"

using namespace tessera;
using csvtest::dataRow;
using csvtest::kHeader;
using csvtest::readCsv;
using csvtest::Rows;

namespace {

// Hour and minute default to midnight, matching how the date-only stamps are written as "0:00".
double at(int y, int mo, int d, int h = 0, int mi = 0) {
  return dt::fromParts(y, mo, d, h, mi);
}

// The cases expand against 2024-06-01 09:05. Each token is replaced at its first occurrence only.
// Once one form of a pair is used, the other stays literal: {m} gives 6 and {mm} is left. {yyyy}
// blocks {yy} the same way. Token case is ignored ({YY} gives 24), and unknown tokens such as {x}
// or {mmm} stay.
TEST(CsvFileName, TokensAreReplacedOnceEachWithoutRegardToCase) {
  const double june1 = at(2024, 6, 1, 9, 5);
  struct {
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"lims_{yyyy}{mm}{dd}.csv", "lims_20240601.csv"},
      {"lims_{M}-{D}.csv", "lims_6-1.csv"},
      {"x_{mm}_{mm}.csv", "x_06_{mm}.csv"},  // only the first occurrence
      {"{m}{mm}.csv", "6{mm}.csv"},          // one form of each pair
      {"{YY}{h}{nn}", "24905"},
      {"{hh}h{n}m_{yyyy}{yy}", "09h5m_2024{yy}"},
      {"plain.csv", "plain.csv"},
      {"{x}{mmm}.csv", "{x}{mmm}.csv"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExpandCsvFileName(c.pattern, june1), c.expected) << c.pattern;
}

// The number goes in parentheses before the last dot. A name with no dot gets it at the end, and
// ".csv" becomes "(1).csv".
TEST(CsvFileName, SplitFilesGetTheirNumberBeforeTheLastDot) {
  struct {
    const char* name;
    int n;
    const char* expected;
  } cases[] = {{"name.csv", 1, "name(1).csv"},
               {"lims.2024.csv", 12, "lims.2024(12).csv"},
               {"noextension", 2, "noextension(2)"},  // its own name, never the first file's
               {".csv", 1, "(1).csv"}};
  for (const auto& c : cases) EXPECT_EQ(CsvSplitFileName(c.name, c.n), c.expected) << c.name;
}

// For types P and 4 the number is written: text 7.50 becomes 7.5, and an empty text falls back to
// the value. For T, E, Q, X and 8 the text is kept unchanged, even numeric-looking text such as
// X's 7.50. An H result with a symbol keeps its text.
TEST(CsvValue, TextKindsKeepTheirTextOthersTheirNumber) {
  struct {
    const char* type;
    double value;
    const char* valueText;
    const char* expected;
  } cases[] = {
      {"P", 7.5, "7.50", "7.5"},   // a padded text is written as the number
      {"H", 0.5, "<0.5", "<0.5"},  // a symbolled result stays text
      {"P", 3, "", "3"},           // no text: the number
      {"4", -0.25, "-0.250", "-0.25"},
      {"T", 1, "CLEAR", "CLEAR"},
      {"E", 2, "Slight", "Slight"},
      {"Q", 1, "12", "12"},  // every text kind, not its list position
      {"X", 1, "7.50", "7.50"},
      {"8", 1, "ON", "ON"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CsvValueField(c.type, c.value, c.valueText), c.expected)
        << c.type << " " << c.valueText;
}

class CsvWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h = std::make_unique<sourcetest::AppHarness>(9);
    folder = dir.path().string() + "/";
  }

  // Splitting is on only when a row limit is given. A given 0 is then a real limit (see the
  // limit-0 case), not "no limit".
  CsvFileSet fileSet(const std::string& pattern, bool overwrite, std::optional<int> maxRows = {}) {
    CsvFileSet set;
    set.folder = folder;
    set.pattern = pattern;
    set.overwrite = overwrite;
    set.splitting = maxRows.has_value();
    set.maxRows = maxRows.value_or(0);
    return set;
  }

  // Writes value i (1-based) of a numbered series through `w`.
  static bool writeValue(CommonFacilityWriterCSV& w, int i) {
    return w.WriteToNorvikTessera("H", 1000 + i, at(2024, 6, 1, i, 5), i, std::to_string(i), 0,
                                  nullptr, "LOC", "TEST", "", 0);
  }
  // StartTime and StopTime are the same stamp, and the hour is not zero-padded.
  static Rows series(int from, int to) {
    Rows rows;
    for (int i = from; i <= to; ++i)
      rows.push_back(
          dataRow("2024/6/1 " + std::to_string(i) + ":05", "LOC", "TEST", std::to_string(i)));
    return rows;
  }
  static Rows withHeader(Rows rows) {
    rows.insert(rows.begin(), kHeader);
    return rows;
  }
  std::string path(const std::string& name) const { return folder + name; }

  testsupport::TempDir dir;
  std::string folder;
  std::unique_ptr<sourcetest::AppHarness> h;
  // The fixed clock and every written value fall on 2024-06-01, so {d} expands to 1 in the
  // expected names.
  ScopedFixedClock clock{at(2024, 6, 1, 8, 0)};
};

// The first line's stamp is the date stamp, written 0:00, not the 09:05 argument. The second
// line's quotes and commas must come back intact through Python's strict reader, which refuses
// undoubled quotes.
TEST_F(CsvWriterTest, HeaderAndOneQuotedLinePerValue) {
  CsvFileSet set = fileSet("lims_{yyyy}{mm}{dd}.csv", true);
  {
    CommonFacilityWriterCSV w(testsupport::testContext(), set);
    // The file, with its header, exists as soon as the writer is constructed, before any value is
    // written.
    ASSERT_TRUE(w.FileCreated());
    w.setFacilID("WTP1");
    w.setTestMode(true);  // no effect on the file
    w.setLockDate(at(2030, 1, 1));
    ASSERT_TRUE(w.WriteToNorvikTessera("P", 1001, at(2024, 6, 1), 7.5, "7.50", 3, nullptr,
                                       "RAW-WATER", "PH", "a comment", at(2024, 6, 1, 9, 5)));
    EXPECT_TRUE(w.PerfromedLogicalWrite());
    EXPECT_TRUE(w.PerfromedPhysicalWrite());
    EXPECT_FALSE(w.ApprovalLevelDisabledWrite());
    EXPECT_EQ(w.PerfromedWriteDateStamp(), at(2024, 6, 1));
    ASSERT_TRUE(w.WriteToNorvikTessera("H", 1031, at(2024, 6, 1, 9), 0, "say \"hi\", twice", 0,
                                       nullptr, "RAW \"A\"", "PH,TEMP", "", 0));
  }
  // The block ends the writer before its file is checked. set.files records the expanded name.
  const std::string file = path("lims_20240601.csv");
  EXPECT_EQ(set.files, std::vector<std::string>{file});
  EXPECT_TRUE(csvtest::linesEndWithCrLf(file));
  const std::string header =
      "\"StartTime\",\"StopTime\",\"SampleLocation\",\"Analyte\",\"Value\"\r\n";
  EXPECT_EQ(csvtest::readBytes(file).substr(0, header.size()), header);
  EXPECT_EQ(readCsv(file),
            withHeader({dataRow("2024/6/1 0:00", "RAW-WATER", "PH", "7.5"),
                        dataRow("2024/6/1 9:00", "RAW \"A\"", "PH,TEMP", "say \"hi\", twice")}));
  EXPECT_TRUE(h->logHas("Preparing to create CSV File (" + file + "."));
}

TEST_F(CsvWriterTest, OverwriteEmptiesTheFileAppendKeepsItWithoutASecondHeader) {
  for (bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite ? "overwrite" : "append");
    const std::string file = path("out.csv");
    // The file starts with the writer's own header, so append must not add a second one. Overwrite
    // must drop the OLD line.
    csvtest::writeBytes(file, std::string(kCsvHeaderLine) +
                                  "\"2024/5/31 0:00\",\"2024/5/31 0:00\",\"OLD\",\"T\",\"1\"\r\n");
    CsvFileSet set = fileSet("out.csv", overwrite);
    {
      CommonFacilityWriterCSV w(testsupport::testContext(), set);
      w.setFacilID("F");
      ASSERT_TRUE(writeValue(w, 2));
    }
    Rows expected = {dataRow("2024/5/31 0:00", "OLD", "T", "1")};
    if (overwrite) expected.clear();
    for (auto& r : series(2, 2)) expected.push_back(r);
    EXPECT_EQ(readCsv(file), withHeader(expected));
  }
}

// A link planted at the predictable output name is not followed: the file
// it points at stays untouched, in both overwrite modes.
TEST_F(CsvWriterTest, ALinkAtTheOutputNameIsNotFollowed) {
  // The name is removed first because a link cannot be created over the previous pass's link.
  // Construction and the write must both fail, leaving the target's bytes as they were.
  for (bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite ? "overwrite" : "append");
    const std::string victim = path("victim.txt");
    csvtest::writeBytes(victim, "precious\r\n");
    std::filesystem::remove(path("out.csv"));
    std::filesystem::create_symlink(victim, path("out.csv"));
    CsvFileSet set = fileSet("out.csv", overwrite);
    CommonFacilityWriterCSV w(testsupport::testContext(), set);
    EXPECT_FALSE(w.FileCreated());
    w.setFacilID("F");
    EXPECT_FALSE(writeValue(w, 1));
    EXPECT_EQ(csvtest::readBytes(victim), "precious\r\n");
  }
}

// The files hold plant data: whatever the umask lets through, a new file
// is readable by its owner and group only, the first file and a split file
// alike, overwritten or appended to.
TEST_F(CsvWriterTest, NewFilesAreReadableByOwnerAndGroupOnly) {
  // umask 022 would let any new file be read by others (0644). Expecting 0640 shows the writer
  // sets the mode itself. The destructor restores the process umask.
  struct UmaskScope {
    mode_t saved = ::umask(022);
    ~UmaskScope() { ::umask(saved); }
  } umaskScope;
  for (bool overwrite : {true, false}) {
    SCOPED_TRACE(overwrite ? "overwrite" : "append");
    // The folder is recreated each pass, so the append pass also creates its file new.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // The overwrite pass splits at 1 row, so two values give a split file too. The append pass
    // keeps one file.
    CsvFileSet set =
        fileSet("name.csv", overwrite, overwrite ? std::optional<int>(1) : std::nullopt);
    {
      CommonFacilityWriterCSV w(testsupport::testContext(), set);
      w.setFacilID("F");
      for (int i = 1; i <= 2; ++i) ASSERT_TRUE(writeValue(w, i));
    }
    ASSERT_FALSE(set.files.empty());
    for (const std::string& file : set.files) {
      struct stat st {};
      ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
      EXPECT_EQ(st.st_mode & 0777, 0640u) << file;
    }
  }
}

// A quote is prefixed when the field starts with =, +, -, @, tab or CR, unless the whole field is
// a plain number such as -5 or +1.5. "-5 mg/L" is not a plain number, so it is prefixed. A leading
// blank, a later =, or an empty field leave the text as it is.
TEST(CsvFormula, TextThatASpreadsheetWouldRunGetsALeadingQuote) {
  struct {
    const char* field;
    const char* expected;
  } cases[] = {
      {"=HYPERLINK(\"http://x\",\"y\")", "'=HYPERLINK(\"http://x\",\"y\")"},
      {"+A1", "'+A1"},
      {"-A1+B1", "'-A1+B1"},
      {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
      {"\t=1", "'\t=1"},
      {"\r=1", "'\r=1"},
      {"-5", "-5"},  // numbers stay numbers
      {"-0.25", "-0.25"},
      {"+1.5", "+1.5"},
      {"-5 mg/L", "'-5 mg/L"},
      {"<0.5", "<0.5"},
      {"a=b", "a=b"},  // only the first character counts
      {" =1", " =1"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CsvNeutraliseFormula(c.field), c.expected) << c.field;
}

// The setting is off unless asked for: the platform reads the values as
// they were written. On, every text field of a line is neutralised.
TEST_F(CsvWriterTest, FormulaCellsAreNeutralisedOnlyWhenTheSettingIsOn) {
  struct {
    const char* setting;
    bool on;
    Rows expected;
  } cases[] = {
      {"NO",
       false,
       {dataRow("2024/6/1 9:00", "-NORTH", "@PH", "=1+2"),
        dataRow("2024/6/1 9:00", "-NORTH", "@PH", "-5")}},
      {"YES",
       true,
       {dataRow("2024/6/1 9:00", "'-NORTH", "'@PH", "'=1+2"),
        dataRow("2024/6/1 9:00", "'-NORTH", "'@PH", "-5")}},
  };
  // The settings name the output. fromSettings below builds the file set from them together with
  // the escape setting.
  app().csv.outPath = folder;
  app().csv.outFileName = "f.csv";
  app().csv.overwrite = true;
  // With YES, location, analyte and the text value get the quote, while the numeric -5 and the
  // stamps stay as they are. With NO, everything is written raw.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    h->set(keys::CsvOutEscapeFormulas, c.setting);
    std::string error;
    auto set = CsvFileSet::fromSettings(testsupport::testContext(), error);
    ASSERT_TRUE(set) << error;
    EXPECT_EQ(set->neutraliseFormulas, c.on);
    {
      CommonFacilityWriterCSV w(testsupport::testContext(), *set);
      w.setFacilID("F");
      ASSERT_TRUE(w.WriteToNorvikTessera("H", 1, at(2024, 6, 1, 9), 0, "=1+2", 0, nullptr, "-NORTH",
                                         "@PH", "", 0));
      ASSERT_TRUE(w.WriteToNorvikTessera("H", 1, at(2024, 6, 1, 9), -5, "-5", 0, nullptr, "-NORTH",
                                         "@PH", "", 0));
    }
    EXPECT_EQ(readCsv(path("f.csv")), withHeader(c.expected));
  }
}

// With limit 2 and 5 values, the values fill 2, 2 and 1 lines across name.csv, name(1).csv and
// name(2).csv. With limit 5 and exactly 5 values there is no split file: a new file opens only
// when a value arrives beyond the limit.
TEST_F(CsvWriterTest, SplittingStartsANewFileBeyondTheLimit) {
  struct {
    int limit;
    int values;
    std::vector<std::pair<std::string, Rows>> files;
  } cases[] = {
      {2,
       5,
       {{"name.csv", series(1, 2)}, {"name(1).csv", series(3, 4)}, {"name(2).csv", series(5, 5)}}},
      // Limit 0: the plain file keeps only its header, every value opens a file.
      {0,
       3,
       {{"name.csv", {}},
        {"name(1).csv", series(1, 1)},
        {"name(2).csv", series(2, 2)},
        {"name(3).csv", series(3, 3)}}},
      {5, 5, {{"name.csv", series(1, 5)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    CsvFileSet set = fileSet("name.csv", true, c.limit);
    {
      CommonFacilityWriterCSV w(testsupport::testContext(), set);
      w.setFacilID("F");
      for (int i = 1; i <= c.values; ++i) ASSERT_TRUE(writeValue(w, i));
    }
    std::vector<std::string> names;
    for (const auto& [name, rows] : c.files) {
      names.push_back(path(name));
      EXPECT_EQ(readCsv(path(name)), withHeader(rows)) << name;
    }
    EXPECT_EQ(set.files, names);
    // Counting the folder's entries checks that no extra empty file is left beside the expected
    // ones.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              static_cast<long>(c.files.size()));
  }
}

TEST_F(CsvWriterTest, FacilitiesOfOneRunShareOneFileSet) {
  // Overwrite "YES" empties the file once per run, not once per facility,
  // and the split count goes on across facilities.
  CsvFileSet set = fileSet("run_{d}.csv", true, 3);
  const char* facilities[] = {"WTP1", "WWTP1", "DIST1"};
  int i = 0;
  for (const char* f : facilities) {
    CommonFacilityWriterCSV w(testsupport::testContext(), set);
    ASSERT_TRUE(w.FileCreated());
    w.setFacilID(f);
    for (int k = 0; k < 2; ++k) ASSERT_TRUE(writeValue(w, ++i));
  }
  EXPECT_EQ(set.files, (std::vector<std::string>{path("run_1.csv"), path("run_1(1).csv")}));
  EXPECT_EQ(readCsv(path("run_1.csv")), withHeader(series(1, 3)));
  EXPECT_EQ(readCsv(path("run_1(1).csv")), withHeader(series(4, 6)));
}

// The header is written when the writer is made, but a write with no facility set fails and adds
// nothing.
TEST_F(CsvWriterTest, NoFacilityNoLine) {
  CsvFileSet set = fileSet("f.csv", true);
  CommonFacilityWriterCSV w(testsupport::testContext(), set);
  EXPECT_FALSE(writeValue(w, 1));
  EXPECT_FALSE(w.PerfromedLogicalWrite());
  EXPECT_EQ(readCsv(path("f.csv")), Rows{kHeader});
}

// The three cases are a folder that does not exist, a plain file used as the folder, and /sys/.
// Each expects its number in both the creation log and the failed write's activity line, and
// set.files stays empty.
TEST_F(CsvWriterTest, AFolderItCannotWriteToFailsEveryLineWithItsReason) {
  testsupport::TempDir other;
  const std::string aFile = (other.path() / "plain-file").string();
  csvtest::writeBytes(aFile, "x");
  struct {
    std::string folder;
    std::string number;
  } cases[] = {{(other.path() / "missing" / "").string(), "76"},
               {aFile + "/", "76"},  // a file where the folder should be
               {"/sys/", "70"}};     // refused even to root
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    h->activity.lines.clear();
    CsvFileSet set = fileSet("out.csv", true);
    set.folder = c.folder;
    CommonFacilityWriterCSV w(testsupport::testContext(), set);
    EXPECT_FALSE(w.FileCreated());
    EXPECT_TRUE(h->logHas("Error creating CSV File - Error# '" + c.number + "' - "));
    w.setFacilID("F");
    EXPECT_FALSE(writeValue(w, 1));
    EXPECT_FALSE(w.PerfromedLogicalWrite());
    ASSERT_FALSE(h->activity.lines.empty());
    // rfind at position 0 returning 0 means the last activity line starts with the given text.
    EXPECT_EQ(h->activity.lines.back().rfind(
                  "Error in WriteToNorvikTessera (Writing to Text File): " + c.number + " - ", 0),
              0u)
        << h->activity.lines.back();
    EXPECT_TRUE(set.files.empty());
  }
}

// Blank or all-space values turn splitting off. Surrounding blanks are trimmed. -3 is accepted as
// limit 0, and 2.5 is cut to 2. Words and thousands separators are refused with the quoted error.
TEST_F(CsvWriterTest, RowLimitMustBeANumberOrBlank) {
  struct {
    const char* setting;
    bool accepted;
    bool splitting;
    int limit;
  } cases[] = {{"", true, false, 0},     {"  ", true, false, 0},    {"100", true, true, 100},
               {" 7 ", true, true, 7},   {"-3", true, true, 0},     {"2.5", true, true, 2},
               {"ten", false, false, 0}, {"1,000", false, false, 0}};
  app().csv.overwrite = true;  // a limit goes with overwriting only
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    h->set(keys::CsvOutMaxRows, c.setting);
    std::string error;
    auto set = CsvFileSet::fromSettings(testsupport::testContext(), error);
    ASSERT_EQ(set.has_value(), c.accepted);
    if (!set) {
      EXPECT_NE(error.find("CSV Maximum Rows must be numeric or blank!"), std::string::npos);
      continue;
    }
    EXPECT_EQ(set->splitting, c.splitting);
    EXPECT_EQ(set->maxRows, c.limit);
  }
}

}  // namespace
