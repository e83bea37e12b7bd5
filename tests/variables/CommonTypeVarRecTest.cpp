// A variable record's column conversions, symbol rules and text list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "variables/CommonTypeVarRec.h"

namespace tessera {
namespace {

// Positions start at 1 and are given only to distinct non-blank entries, so textListCount is the
// number of positions handed out. Tracing "a TAB B TAB a": a takes 1 and B takes 2. The second a
// finds A already held and takes nothing. The count is 2, and a probe of a or A answers 1.
TEST(CommonTypeVarRecTest, TextListPositions) {
  struct Case {
    const char* list;
    std::vector<std::pair<const char*, int>> probes;  // text -> expected position
    long entries;
  };
  const Case cases[] = {
      // Repeats keep their first position; unknown text is 0.
      {"a\tB\ta", {{"a", 1}, {"A", 1}, {"b", 2}, {"c", 0}}, 2},
      // Entries and probes are trimmed and upper-cased; blanks are passed over
      // without taking a position.
      {" a \t\t  \tB\ta\t b ", {{" A ", 1}, {"b", 2}, {"", 0}, {"   ", 0}}, 2},
      {"Absent\tPresent\tABSENT\t\t", {{"ABSENT", 1}, {"present", 2}, {"Absent ", 1}}, 2},
      {"", {{"", 0}, {"x", 0}}, 0},
      // Only TAB separates entries.
      {"CLEAR,CLOUDY\tCOLOURED", {{"CLEAR", 0}, {"CLEAR,CLOUDY", 1}, {"coloured", 2}}, 2},
  };
  // A fresh record for each case keeps one case's list out of the next case's probes.
  for (const Case& c : cases) {
    CommonTypeVarRec rec;
    rec.LoadTextListHash(c.list);
    EXPECT_EQ(rec.textListCount(), c.entries) << c.list;
    for (const auto& [probe, expected] : c.probes)
      EXPECT_EQ(rec.GetTextListHashIndex(probe), expected)
          << "list '" << c.list << "' probe '" << probe << "'";
  }
}

// The second load empties the old list instead of adding to it, so A drops to 0 and B moves from
// position 2 to 1.
TEST(CommonTypeVarRecTest, LoadingAListAgainReplacesIt) {
  CommonTypeVarRec rec;
  rec.LoadTextListHash("A\tB");
  rec.LoadTextListHash("B");
  EXPECT_EQ(rec.GetTextListHashIndex("A"), 0);
  EXPECT_EQ(rec.GetTextListHashIndex("B"), 1);
}

// Null, empty, non-numeric and comma-written values fall back to 5, and so does 99999, while 9999
// and -1 are kept. Halves round to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Padded text
// such as " 4 " still reads as 4.
TEST(CommonTypeVarRecTest, DecimalsFromTheColumn) {
  const std::pair<Variant, int> cases[] = {
      {Variant::null(), 5}, {Variant(), 5},        {Variant(2), 2},     {Variant("3"), 3},
      {Variant(" 4 "), 4},  {Variant("abc"), 5},   {Variant(""), 5},    {Variant(2.5), 2},
      {Variant(3.5), 4},    {Variant(9999), 9999}, {Variant(99999), 5}, {Variant(-1), -1},
      {Variant("1,2"), 5},
  };
  for (const auto& [value, expected] : cases) {
    CommonTypeVarRec rec;
    rec.setDecPlaces(value);
    EXPECT_EQ(rec.gDecPlaces(), expected) << value.toText();
  }
}

// Each null column reads back as empty text or 0 instead of failing.
TEST(CommonTypeVarRecTest, NullColumnsBecomeEmptyTextAndZero) {
  CommonTypeVarRec rec;
  rec.setName(Variant::null());
  rec.setUnits(Variant::null());
  rec.setLimsLocation(Variant::null());
  rec.setLimsTest(Variant::null());
  rec.setLimsUD1(Variant::null());
  rec.setDataApproval(Variant::null());
  rec.setNumber(Variant::null());
  EXPECT_EQ(rec.gName(), "");
  EXPECT_EQ(rec.gUnits(), "");
  EXPECT_EQ(rec.gLimsLocation(), "");
  EXPECT_EQ(rec.gLimsTest(), "");
  EXPECT_EQ(rec.gLimsUd1(), "");
  EXPECT_EQ(rec.gDataApproval(), 0);
  EXPECT_EQ(rec.gNumber(), 0);
  // Text columns keep their blanks: only the lookups decide about trimming.
  rec.setLimsLocation(Variant(" RAW "));
  EXPECT_EQ(rec.gLimsLocation(), " RAW ");
}

// Symbols are indexed from 0 in the order they were added. Index 2, one past the end, and index -1
// both give a result that tests false.
TEST(CommonTypeVarRecTest, SymbolsInTheOrderAdded) {
  CommonTypeVarRec rec;
  EXPECT_EQ(rec.SymbolCount(), 0);
  EXPECT_FALSE(rec.GetSymbolByIndex(0));
  rec.AddSymbol("<", true, 2, 0);
  rec.AddSymbol("TNTC", false, 4, 9999);
  ASSERT_EQ(rec.SymbolCount(), 2);
  auto s = rec.GetSymbolByIndex(1);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->symbol, "TNTC");
  EXPECT_FALSE(s->allowNumeric);
  EXPECT_EQ(s->rule, 4);
  EXPECT_EQ(s->factor, 9999);
  EXPECT_EQ(rec.GetSymbolByIndex(0)->symbol, "<");
  EXPECT_FALSE(rec.GetSymbolByIndex(2));
  EXPECT_FALSE(rec.GetSymbolByIndex(-1));
}

}  // namespace
}  // namespace tessera
