// The gatherer's variable lists and cursor, filled without a database.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/EngineTestContext.h"
#include "variables/CommonVarGatherer.h"

namespace tessera {
namespace {

using Walk = std::vector<std::pair<std::string, int>>;

// Collects every (facility, variable id) pair by walking the cursor. The inner loop has no
// initializer, so MoveFirst and MoveNext_Facility must leave the variable cursor on the first id
// of the facility they reach; otherwise later facilities would come out empty.
Walk walk(CommonVarGatherer& g) {
  Walk out;
  for (g.MoveFirst(); !g.EOF_Facility(); g.MoveNext_Facility())
    for (; !g.EOF_Variable(); g.MoveNext_Variable())
      out.emplace_back(g.Current_Facility(), g.Current_Variable());
  return out;
}

// The steps run as follows: 112 and then 12 make two distinct ids. Adding 12 again still returns
// true but the total stays at 2. "wtp1" is the same facility as "WTP1", so 112 is again not
// counted. Id 1 brings the total to 3, and WWTP1 starts a second facility at 4.
TEST(GathererTest, AddingComparesWholeIds) {
  CommonVarGatherer g{testsupport::testContext()};
  struct Step {
    const char* facility;
    int varid;
    int totalAfter;
  };
  // 12 is not taken for part of 112; the last id again, and an id added
  // under the facility in another case, are not counted.
  const Step steps[] = {{"WTP1", 112, 1}, {"WTP1", 12, 2}, {"WTP1", 12, 2},
                        {"wtp1", 112, 2}, {"WTP1", 1, 3},  {"WWTP1", 12, 4}};
  for (const Step& s : steps) {
    EXPECT_TRUE(g.ADHOCAddVariable(s.facility, s.varid));
    EXPECT_EQ(g.TotalVariable(), s.totalAfter) << s.facility << " " << s.varid;
  }
  EXPECT_EQ(g.TotalFacility(), 2);
  // Ids keep the order in which they were first added. The query "wwtp1" finds "WWTP1", so
  // variablesOf does not depend on the case of the facility.
  EXPECT_EQ(g.variablesOf("WTP1"), (std::vector<int>{112, 12, 1}));
  EXPECT_EQ(g.variablesOf("wwtp1"), (std::vector<int>{12}));
}

TEST(GathererTest, EmptyFacilityIdIsRefused) {
  CommonVarGatherer g{testsupport::testContext()};
  // An empty facility id returns false and adds nothing.
  EXPECT_FALSE(g.ADHOCAddVariable("", 5));
  EXPECT_EQ(g.TotalVariable(), 0);
}

TEST(GathererTest, CursorWalksEveryFacilityAndVariable) {
  CommonVarGatherer g{testsupport::testContext()};
  g.ADHOCAddVariable("wtp1", 1003);
  g.ADHOCAddVariable("WTP1", 1001);
  g.ADHOCAddVariable("WWTP1", 2001);
  g.ADHOCAddVariable("DIST1", 3002);
  Walk w = walk(g);
  // There are four pairs across three facilities, because "wtp1" and "WTP1" merge into one.
  ASSERT_EQ(w.size(), 4u);
  // Facilities follow the variable map's key order; ids the order added.
  std::vector<std::string> order = g.facilityIds();
  ASSERT_EQ(order.size(), 3u);
  Walk expected;
  // The expected walk is rebuilt from facilityIds and variablesOf, so the test does not fix the
  // map's key order itself.
  for (const auto& f : order)
    for (int id : g.variablesOf(f)) expected.emplace_back(f, id);
  EXPECT_EQ(w, expected);
  // The cursor can be restarted.
  EXPECT_EQ(walk(g), expected);
  EXPECT_TRUE(g.EOF_Facility());
}

// On an empty gatherer, MoveFirst leaves both cursors at the end, and the current facility reads
// as an empty string.
TEST(GathererTest, EmptyOrClearedGathererIsAtEnd) {
  CommonVarGatherer g{testsupport::testContext()};
  g.MoveFirst();
  EXPECT_TRUE(g.EOF_Facility());
  EXPECT_TRUE(g.EOF_Variable());
  EXPECT_EQ(g.Current_Facility(), "");

  g.ADHOCAddVariable("WTP1", 1);
  g.Clear();
  EXPECT_EQ(g.TotalVariable(), 0);
  EXPECT_EQ(g.TotalFacility(), 0);
  g.MoveFirst();
  EXPECT_TRUE(g.EOF_Facility());
  EXPECT_TRUE(g.EOF_Variable());
  // After Clear the same id counts again.
  EXPECT_TRUE(g.ADHOCAddVariable("WTP1", 1));
  EXPECT_EQ(g.TotalVariable(), 1);
}

// Moving before MoveFirst leaves the cursor at the end; only MoveFirst puts it on the first
// facility and id.
TEST(GathererTest, MovingBeforeMoveFirstDoesNothing) {
  CommonVarGatherer g{testsupport::testContext()};
  g.ADHOCAddVariable("WTP1", 1);
  g.MoveNext_Facility();
  g.MoveNext_Variable();
  EXPECT_TRUE(g.EOF_Facility());
  EXPECT_TRUE(g.EOF_Variable());
  g.MoveFirst();
  EXPECT_FALSE(g.EOF_Facility());
  EXPECT_EQ(g.Current_Variable(), 1);
}

TEST(GathererTest, CopyCollectorInfoLeavesVariablesAlone) {
  CommonVarGatherer a(testsupport::testContext()), b(testsupport::testContext());
  a.ADHOCAddVariable("WTP1", 1);
  b.ADHOCAddVariable("WTP1", 2);
  // Only collector data is copied: b keeps its own id 2 and does not gain a's id 1.
  b.CopyCollectorInfo(a);
  EXPECT_EQ(b.TotalVariable(), 1);
  EXPECT_EQ(b.variablesOf("WTP1"), std::vector<int>{2});
}

}  // namespace
}  // namespace tessera
