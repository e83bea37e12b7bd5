// The CSV variable file: how lines and fields are read (line ends, a
// byte-order mark, blank lines, quoting, short lines), the messages for a
// missing file and one without variables, and matching a result to the
// first line with its keys.
#include "csvcloud/CommonVarGathererCSV.h"
#include "support/EngineTestContext.h"

#include <gtest/gtest.h>

#include "csvcloud/CsvTestSupport.h"
#include "source/SourceTestEnv.h"

using namespace tessera;

namespace {

using Fields = std::vector<std::string>;

// Each case splits one line and compares the fields. The cases pin these rules: a quote mid-field
// is dropped and does not start quoting, so "RA\"W,P\"H" still splits at its comma. A doubled
// quote inside a quoted field gives one quote. The blank before an opening quote is gone, while
// blanks around a plain field stay. An empty line gives one empty field, and a trailing comma
// gives a trailing empty field. An unclosed quote runs to the end of the line, commas included.
TEST(CsvVariableLine, QuotedAndPlainFieldsSplitAsCsvReadersDo) {
  struct {
    const char* line;
    Fields fields;
  } cases[] = {
      {"RAW,PH,,2,P,pH", {"RAW", "PH", "", "2", "P", "pH"}},
      {"\"RAW\",\"PH\",\"\",\"2\",\"P\",\"pH\"", {"RAW", "PH", "", "2", "P", "pH"}},
      {"\"RAW, NORTH\",\"PH\",\"A,B\",\"2\",\"P\",\"pH\"",
       {"RAW, NORTH", "PH", "A,B", "2", "P", "pH"}},
      // Quotes only where needed, as spreadsheets write them.
      {"\"RAW, NORTH\",PH,,2,P,pH", {"RAW, NORTH", "PH", "", "2", "P", "pH"}},
      {"RA\"W,P\"H", {"RAW", "PH"}},  // stray quotes are dropped
      {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
      {" \"A\" , B ", {"A ", " B "}},
      {"", {""}},
      {"a,", {"a", ""}},
      {"\"open,end", {"open,end"}},
  };
  // The streamed line names the failing case, since every case runs in one loop.
  for (const auto& c : cases) EXPECT_EQ(SplitCsvVariableLine(c.line), c.fields) << c.line;
}

// Each test gets a fresh harness and temporary folder. Files written with the default name replace
// one another, so looped cases can all use vars.csv.
class CsvVariableFileTest : public ::testing::Test {
 protected:
  void SetUp() override { h = std::make_unique<sourcetest::AppHarness>(9); }

  std::string write(const std::string& content, const std::string& name = "vars.csv") {
    const std::string file = (dir.path() / name).string();
    csvtest::writeBytes(file, content);
    return file;
  }
  // Each held line as "position:fields joined by |".
  static std::vector<std::string> held(const CommonVarGathererCSV& g) {
    std::vector<std::string> out;
    // position counts the non-blank lines after the header, rejected ones included. In the
    // blank-lines case the two kept lines are 1 and 2. In the short-lines case they are 2 and 6.
    for (const auto* l : g.lines()) {
      std::string s = std::to_string(l->position) + ":";
      for (size_t i = 0; i < l->fields.size(); ++i) s += (i ? "|" : "") + l->fields[i];
      out.push_back(s);
    }
    return out;
  }
  // Looks in the activity lines first and then falls back to the log, so a message counts wherever
  // the gatherer sent it.
  bool activityHas(const std::string& fragment) const {
    for (const auto& l : h->activity.lines)
      if (l.find(fragment) != std::string::npos) return true;
    return h->logHas(fragment);
  }

  testsupport::TempDir dir;
  std::unique_ptr<sourcetest::AppHarness> h;
};

// Only B and F survive the short-lines case. A has 5 fields, C has decimals 'two', D has type code
// Z, and E has decimals 99. F's seventh field is kept as it is. The header line is never held,
// whatever it says.
TEST_F(CsvVariableFileTest, LineEndsMarksBlankAndShortLines) {
  const std::string header = "Location,Test,UD1,Decimals,Type,Units";
  struct {
    const char* name;
    std::string content;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR LF",
       header + "\r\nA,PH,,2,P,pH\r\nB,CL2,R,9999,H,mg/L\r\n",
       {"1:A|PH||2|P|pH", "2:B|CL2|R|9999|H|mg/L"}},
      {"LF only",
       header + "\nA,PH,,2,P,pH\nB,CL2,R,9999,H,mg/L",
       {"1:A|PH||2|P|pH", "2:B|CL2|R|9999|H|mg/L"}},
      {"byte-order mark", "\xEF\xBB\xBF" + header + "\r\nA,PH,,2,P,pH\r\n", {"1:A|PH||2|P|pH"}},
      {"blank lines",
       header + "\r\n\r\n  \r\nA,PH,,2,P,pH\r\n\r\nB,PH,,,T,\r\n\r\n",
       {"1:A|PH||2|P|pH", "2:B|PH|||T|"}},
      {"quoted with commas",
       header + "\r\n\"North, "
                "Raw\",\"PH\",\"\",\"2\",\"P\",\"pH\"\r\n\"B\",\"T,1\",\"x\",\"0\",\"4\",\"u\"\r\n",
       {"1:North, Raw|PH||2|P|pH", "2:B|T,1|x|0|4|u"}},
      {"short and unusable lines",
       header + "\r\nA,PH,,2,P\r\nB,PH,,2,P,pH\r\nC,PH,,two,P,pH\r\nD,PH,,2,Z,pH\r\nE,PH,,99,P,"
                "\r\nF,PH,,2,P,pH,extra\r\n",
       {"2:B|PH||2|P|pH", "6:F|PH||2|P|pH|extra"}},
  };
  // The harness, and with it the activity lines, spans all cases. The messages checked after the
  // loop come from the last case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommonVarGathererCSV g{testsupport::testContext()};
    ASSERT_TRUE(g.ReadFile(write(c.content)));
    EXPECT_EQ(held(g), c.lines);
    // The variable count equals the number of held lines, and every file yields exactly one
    // facility.
    EXPECT_EQ(g.TotalVariable(), static_cast<std::int32_t>(c.lines.size()));
    EXPECT_EQ(g.TotalFacility(), 1);
  }
  EXPECT_TRUE(
      activityHas("variable line 1 has 5 field(s) where 6 are needed: it is not imported."));
  EXPECT_TRUE(activityHas("variable line 3 has decimals 'two'"));
  EXPECT_TRUE(activityHas("variable line 4 has type code 'Z', which names no time increment"));
  EXPECT_TRUE(activityHas("variable line 5 has decimals '99'"));
}

// Every case must make ReadFile fail with no variables. Only a missing file gets its own message.
// A header without its line end reads like a header with no lines.
TEST_F(CsvVariableFileTest, MissingFileAndFilesWithoutVariables) {
  const std::string header = "Location,Test,UD1,Decimals,Type,Units\r\n";
  struct {
    const char* name;
    std::optional<std::string> content;
    std::string message;
  } cases[] = {
      {"missing", std::nullopt, "' Does not exist!"},
      {"empty", "", "' does not contain any variables!"},
      {"header only", header, "' does not contain any variables!"},
      {"header and blank lines", header + "\r\n \r\n", "' does not contain any variables!"},
      {"no usable line", header + "A,PH\r\n", "' does not contain any variables!"},
      {"header without its end", "Location,Test,UD1,Decimals,Type,Units",
       "' does not contain any variables!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing per case keeps the activity lines to this case's messages.
    h->activity.lines.clear();
    // The missing case points at none.csv, which no case writes.
    const std::string file = c.content ? write(*c.content) : (dir.path() / "none.csv").string();
    CommonVarGathererCSV g{testsupport::testContext()};
    EXPECT_FALSE(g.ReadFile(file));
    EXPECT_EQ(g.TotalVariable(), 0);
    EXPECT_TRUE(activityHas("Importfile '" + file + c.message));
  }
  // The settings name the file as folder + name, joined as they are.
  app().csv.inPath = dir.path().string() + "/";
  app().csv.inFileName = "missing.csv";
  CommonVarGathererCSV g{testsupport::testContext()};
  // The read driven by the settings reports the missing file under inPath and inFileName
  // concatenated, with no separator added.
  EXPECT_FALSE(g.ReadNorvikTessera());
  EXPECT_TRUE(activityHas("Importfile '" + dir.path().string() + "/missing.csv' Does not exist!"));
}

TEST_F(CsvVariableFileTest, FirstLineWithTheResultsKeysWinsWhateverTheCaseAndBlanks) {
  CommonVarGathererCSV g{testsupport::testContext()};
  ASSERT_TRUE(
      g.ReadFile(write("h\r\n"
                       "RAW-WATER,PH,ROUTINE,2,P,pH\r\n"
                       " raw-water , ph , routine ,3,H,pH\r\n"
                       "RAW-WATER,PH,,1,P,pH\r\n"
                       "Café,pH,,1,P,pH\r\n")));
  struct {
    const char *location, *test, *ud1;
    std::int32_t position;
  } cases[] = {{"RAW-WATER", "PH", "ROUTINE", 1},
               {"Raw-Water  ", " ph", "Routine", 1},
               {"RAW-WATER", "PH", "", 3},
               {"RAW-WATER", "PH", "OTHER", 0},
               {"RAW-WATER", "TEMP", "ROUTINE", 0},
               {"CAFÉ", "PH", "", 0},  // ASCII case only
               {"CAFé", "ph", "", 4}};
  for (const auto& c : cases)
    EXPECT_EQ(g.FindLine(c.location, c.test, c.ud1), c.position)
        << c.location << "/" << c.test << "/" << c.ud1;

  // line() returns the held line with a variable built from its fields. Type, decimals, units and
  // LIMS location come from the line, and the facility is CSVLIMS.
  const auto* line = g.line(1);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->variable->gVarType(), "P");
  EXPECT_EQ(line->variable->gDecPlaces(), 2);
  EXPECT_EQ(line->variable->gUnits(), "pH");
  EXPECT_EQ(line->variable->gLimsLocation(), "RAW-WATER");
  EXPECT_EQ(line->variable->gFacilID(), "CSVLIMS");
  // VariableText joins the raw fields with semicolons, blanks untrimmed.
  EXPECT_EQ(g.VariableText(2), " raw-water ; ph ; routine ;3;H;pH");

  // The picker's selection matches among the picked lines only.
  auto picked = g.Select({2, 4, 99});
  EXPECT_EQ(picked->TotalVariable(), 2);
  EXPECT_EQ(picked->FindLine("RAW-WATER", "PH", "ROUTINE"), 2);
  EXPECT_EQ(picked->FindLine("RAW-WATER", "PH", ""), 0);
  std::vector<std::int32_t> cursor;
  for (picked->MoveFirst(); !picked->EOF_Facility(); picked->MoveNext_Facility()) {
    EXPECT_EQ(picked->Current_Facility(), "CSVLIMS");
    for (; !picked->EOF_Variable(); picked->MoveNext_Variable())
      cursor.push_back(picked->Current_Variable());
  }
  EXPECT_EQ(cursor, (std::vector<std::int32_t>{2, 4}));
}

TEST_F(CsvVariableFileTest, AHundredThousandLines) {
  std::string content = "Location,Test,UD1,Decimals,Type,Units\r\n";
  // A line is at most 36 bytes, for example SITE-999/T99. 100,000 of them make about 3.6 MB,
  // within the reservation.
  content.reserve(4'000'000);
  for (int i = 1; i <= 100'000; ++i)
    content += "\"SITE-" + std::to_string(i % 1000) + "\",\"T" + std::to_string(i / 1000) +
               "\",\"\",\"2\",\"H\",\"mg/L\"\r\n";
  // A repeat of line 1's keys at the end never wins.
  content += "SITE-1,T0,,0,P,mg/L\r\n";
  CommonVarGathererCSV g{testsupport::testContext()};
  ASSERT_TRUE(g.ReadFile(write(content)));
  EXPECT_EQ(g.TotalVariable(), 100'001);
  EXPECT_EQ(g.FindLine("site-1", "t0", ""), 1);
  EXPECT_EQ(g.FindLine("SITE-999", "T99", ""), 99'999);
  EXPECT_EQ(g.FindLine("SITE-0", "T100", ""), 100'000);
  EXPECT_EQ(g.FindLine("SITE-1000", "T1", ""), 0);
}

}  // namespace
