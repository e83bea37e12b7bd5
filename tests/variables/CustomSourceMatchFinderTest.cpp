// Which variables a LIMS record finds, and the value each gets after the
// sample-ID prefix check.
#include <gtest/gtest.h>

#include <fstream>

#include "app/AppContext.h"
#include "app/KELLoggerTXT.h"
#include "support/EngineTestContext.h"
#include "support/TestSupport.h"
#include "variables/CommonTypeVar.h"
#include "variables/CustomSourceMatchFinder.h"

using namespace tessera;

namespace {

// The lookup columns of one variable. A nullptr location or first key is stored as a null column,
// and an empty string as empty text, so both kinds of blank are covered.
struct Var {
  const char* facility;
  int id;
  const char* loc;
  const char* test;
  const char* ud1;
  const char* ud2;
};

// Every variable gets type P. Only the location and the first user key can be null; the other
// columns always get text.
std::shared_ptr<CommonTypeVarRec> makeVar(const Var& v) {
  auto r = std::make_shared<CommonTypeVarRec>();
  r->setId(Variant(v.id));
  r->setFacilID(Variant(v.facility));
  r->setLimsLocation(v.loc ? Variant(v.loc) : Variant::null());
  r->setLimsTest(Variant(v.test));
  r->setLimsUD1(v.ud1 ? Variant(v.ud1) : Variant::null());
  r->setLimsUD2(Variant(v.ud2));
  r->setVartype(Variant("P"));
  return r;
}

// Six variables with ids 1 to 6: the first five belong to WTP1 and the last to WWTP1, and each
// covers the lookup rule named beside it.
const Var kVars[] = {
    {"WTP1", 1, "RAW-WATER", "TEMP", "", ""},                // any first user key
    {"WTP1", 2, "FIELD", "MOIST", "SOIL", ""},               // soil samples only
    {"WTP1", 3, "RAW-WATER", "PH,TEMP", "ROUTINE", "WTP-"},  // a test list
    {"WTP1", 4, "", "PH", nullptr, ""},                      // no location
    {"WTP1", 5, "FINISHED", "PH", "  ", "ww"},               // blank key, prefix
    {"WWTP1", 6, "RAW-WATER", "TEMP", "", ""},               // another facility
};

class Harness {
 public:
  // The case-ignoring flag is fixed when the variable set is built, so cases that vary it need a
  // new Harness. The logger is put into the shared app context before any finder runs, and the
  // destructor resets the context so later tests never see this logger.
  explicit Harness(bool ignoreCase) : vars(testsupport::testContext(), ignoreCase) {
    app() = AppContext{};
    logger.setLogPath((dir.path() / "log").string());
    logger.setBufferLength(1);
    logger.setVerbosity(9);
    logger.setEnabled(true);
    app().logger = &logger;
    vars.ReserveRecords(16);
    for (const Var& v : kVars) vars.AddVarRecord(makeVar(v));
  }
  ~Harness() { app() = AppContext{}; }
  // The file is read in binary so its CR LF line ends survive. The checks for "Result string = "
  // followed by CR LF, and the cut at CR, depend on them.
  std::string logText() const {
    std::ifstream in(logger.currentFileName(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  testsupport::TempDir dir;
  KELLoggerTXT logger;
  CommonTypeVar vars;
};

// The sample ID goes into LimsUD2 and defaults to X-1. Variables 3 and 5 have a prefix in UD2 that
// X-1 does not meet, so they get no value from a default record.
CommonTypeLimsMatchRec record(const char* loc, const char* test, Variant ud1,
                              Variant sampleId = Variant("X-1"), Variant result = Variant("7.5")) {
  CommonTypeLimsMatchRec r;
  r.LimsLocation = loc;
  r.LimsTest = test;
  r.LimsUD1 = std::move(ud1);
  r.LimsUD2 = std::move(sampleId);
  r.LimsResult = std::move(result);
  return r;
}

}  // namespace

TEST(CustomSourceMatchFinder, BothLookupListsAndTheFirstUserKey) {
  struct {
    const char* facility;
    const char* loc;
    const char* test;
    Variant ud1;
    bool ignoreCase;
    std::vector<std::string> expected;
  } cases[] = {
      // Blank first key on the variable: any record key, through list B.
      {"WTP1", "RAW-WATER", "TEMP", Variant("GRAB"), false, {"WTP1~1"}},
      {"WTP1", "RAW-WATER", "TEMP", Variant("ROUTINE"), false, {"WTP1~3", "WTP1~1"}},
      // Record without a first key: list A ignores the key.
      {"WTP1", "RAW-WATER", "TEMP", Variant(""), false, {"WTP1~1", "WTP1~3"}},
      {"WTP1", "RAW-WATER", "TEMP", Variant::null(), false, {"WTP1~1", "WTP1~3"}},
      // SOIL: any letter case through B, an empty record key through A.
      {"WTP1", "FIELD", "MOIST", Variant("soil"), false, {"WTP1~2"}},
      {"WTP1", "FIELD", "MOIST", Variant(" Soil "), false, {"WTP1~2"}},
      {"WTP1", "FIELD", "MOIST", Variant(""), false, {"WTP1~2"}},
      {"WTP1", "FIELD", "MOIST", Variant("CLAY"), false, {}},
      // A test list is matched by A only.
      {"WTP1", "RAW-WATER", "PH", Variant("ROUTINE"), false, {"WTP1~3"}},
      {"WTP1", "RAW-WATER", "PH", Variant("GRAB"), false, {}},
      // Empty location meets only variables without one.
      {"WTP1", "", "PH", Variant(""), false, {"WTP1~4"}},
      // A variable whose key is blanks matches through B.
      {"WTP1", "FINISHED", "PH", Variant("ANY"), false, {"WTP1~5"}},
      // Case: exact unless the set ignores it; the facility always exact.
      {"WTP1", "raw-water", "temp", Variant(""), false, {}},
      {"WTP1", "raw-water", "temp", Variant(""), true, {"WTP1~1", "WTP1~3"}},
      {"wtp1", "RAW-WATER", "TEMP", Variant(""), false, {}},
      {"WWTP1", "RAW-WATER", "TEMP", Variant("X"), false, {"WWTP1~6"}},
  };
  // A new Harness is built for each case because ignoreCase is fixed at construction. Entries have
  // the form facility~id and are compared after sorting, so their order is not checked. Example:
  // for RAW-WATER, TEMP and key ROUTINE, variable 1 comes through because its blank key accepts
  // any key. Variable 3 comes through because its key is ROUTINE and its test list holds TEMP.
  for (const auto& c : cases) {
    Harness h(c.ignoreCase);
    CommonTypeLimsMatchRec rec = record(c.loc, c.test, c.ud1);
    CustomSourceMatchFinder f{testsupport::testContext()};
    SCOPED_TRACE(std::string(c.facility) + " " + c.loc + " " + c.test + " [" + c.ud1.toText() +
                 "]");
    const bool found = f.MatchExists(h.vars, rec, c.facility);
    EXPECT_EQ(found, !c.expected.empty());
    std::vector<std::string> got = f.entries();
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = c.expected;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    // RecordCound counts the kept entries, and Eof is true at the start exactly when nothing was
    // found.
    EXPECT_EQ(f.RecordCound(), static_cast<int>(c.expected.size()));
    EXPECT_EQ(f.Eof(), c.expected.empty());
  }
}

// Variable 1 is found by both lists: through A because the record key is empty, and through B
// because its own key is blank. The walk still visits it only once, giving ids 1 and 3.
TEST(CustomSourceMatchFinder, AVariableFoundTwiceIsWalkedOnce) {
  Harness h(false);
  CommonTypeLimsMatchRec rec = record("RAW-WATER", "TEMP", Variant(""));
  CustomSourceMatchFinder f{testsupport::testContext()};
  ASSERT_TRUE(f.MatchExists(h.vars, rec, "WTP1"));
  std::vector<int> walked;
  for (; !f.Eof(); f.MoveNext()) {
    auto v = f.CurrentTypeVarRec();
    ASSERT_NE(v, nullptr);
    walked.push_back(v->gID());
    // Variable 3 asks for sample IDs beginning "WTP-"; this one is X-1.
    EXPECT_EQ(f.getCustomResult(), v->gID() == 3 ? Variant::null() : Variant("7.5")) << v->gID();
  }
  std::sort(walked.begin(), walked.end());
  EXPECT_EQ(walked, (std::vector<int>{1, 3}));
  // Once the walk runs past the end, there is no current variable and the result reads null.
  EXPECT_EQ(f.CurrentTypeVarRec(), nullptr);
  EXPECT_TRUE(f.getCustomResult().isNull());
  const std::string log = h.logText();
  EXPECT_NE(log.find("=*= Begin finding match in Norvik Tessera"), std::string::npos);
  // The logged result string is A + TAB + kept B, before repeats go.
  EXPECT_NE(log.find("=*= End matching to Norvik Tessera, Result string = "), std::string::npos);
  // The line is cut from "Result string = " up to its CR, so the TAB count covers only this line.
  const size_t at = log.find("Result string = ");
  const std::string line = log.substr(at, log.find('\r', at) - at);
  EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 2) << line;  // 1 and 3 from A, 1 from B
}

// Variable 5 holds the prefix ww, which is logged as WW. The prefix is compared upper-cased while
// the sample ID is taken as given, so WW-0042 and a bare WW pass but ww-0042 is refused. An ID
// shorter than the two-character prefix is refused with its own message, and null counts as empty
// text. Variable 1 has no prefix, so any ID passes.
TEST(CustomSourceMatchFinder, SampleIdPrefix) {
  struct {
    int varid;
    Variant sampleId;
    Variant result;  // Null: not written
    const char* logged;
  } cases[] = {
      {5, Variant("WW-0042"), Variant("7.5"), nullptr},
      {5, Variant("ww-0042"), Variant::null(),
       "Skipping data point: SampleID Prefix in Norvik Tessera (WW) doesn't match source data "
       "prefix: ww-0042"},
      {5, Variant("W"), Variant::null(),
       "SampleID Prefix in Norvik Tessera (WW)is longer than source data value: W"},
      {5, Variant::null(), Variant::null(),
       "SampleID Prefix in Norvik Tessera (WW)is longer than source data value: "},
      {5, Variant("WW"), Variant("7.5"), nullptr},
      {5,
       Variant("\xC3\x9C"
               "W"),
       Variant::null(),
       "doesn't match source data prefix: \xC3\x9C"
       "W"},
      {1, Variant("anything"), Variant("7.5"), nullptr},  // no prefix
  };
  for (const auto& c : cases) {
    Harness h(false);
    // Only variables 5 and 1 are used. The record copies the variable's own location and test with
    // an empty key, so list A finds that variable.
    const Var& v = c.varid == 5 ? kVars[4] : kVars[0];
    CommonTypeLimsMatchRec rec = record(v.loc, v.test, Variant(""), c.sampleId);
    CustomSourceMatchFinder f{testsupport::testContext()};
    SCOPED_TRACE(c.sampleId.toText());
    ASSERT_TRUE(f.MatchExists(h.vars, rec, "WTP1"));
    ASSERT_NE(f.CurrentTypeVarRec(), nullptr);
    EXPECT_EQ(f.getCustomResult(), c.result);
    if (c.logged) {
      EXPECT_NE(h.logText().find(c.logged), std::string::npos);
    }
  }
}

// With no match, MatchExistsLogbook returns false and leaves its logbook string as it was, and the
// log still holds an empty result string.
TEST(CustomSourceMatchFinder, NoMatchNoLogbook) {
  Harness h(false);
  CommonTypeLimsMatchRec rec = record("NOWHERE", "PH", Variant(""));
  CustomSourceMatchFinder f{testsupport::testContext()};
  EXPECT_FALSE(f.MatchExists(h.vars, rec, "WTP1"));
  EXPECT_TRUE(f.Eof());
  EXPECT_EQ(f.CurrentTypeVarRec(), nullptr);
  EXPECT_TRUE(f.getCustomResult().isNull());
  std::string logbook = "unchanged";
  EXPECT_FALSE(f.MatchExistsLogbook(logbook, rec, "WTP1", {"1"}, {"WTP1"}, {"NOWHERE"}));
  EXPECT_EQ(logbook, "unchanged");
  EXPECT_NE(h.logText().find("Result string = \r\n"), std::string::npos);
}
