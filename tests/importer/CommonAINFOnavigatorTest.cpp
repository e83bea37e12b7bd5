// The additional-info navigator: the empty map after LoadMap, the source
// record, and the transposition of source fields to a facility's columns.
#include <gtest/gtest.h>

#include <fstream>

#include "app/AppContext.h"
#include "app/KELLoggerTXT.h"
#include "importer/CommonAINFOnavigator.h"
#include "importer/CommonImport.h"
#include "support/EngineTestContext.h"
#include "support/TestSupport.h"

using namespace tessera;

namespace {

// Resets the global app context and points a text logger at a file in a private temp directory, at
// verbosity 9 and buffer length 1, so that has() can look for the navigator's messages in that
// file during the test. The destructor's body resets the context before the logger member is
// destroyed, so app().logger never points at a destroyed logger.
class LogHarness {
 public:
  LogHarness() {
    app() = AppContext{};
    logger.setLogPath((dir.path() / "log").string());
    logger.setBufferLength(1);
    logger.setVerbosity(9);
    logger.setEnabled(true);
    app().logger = &logger;
  }
  ~LogHarness() { app() = AppContext{}; }
  // Reads the whole log file on every call, so each has() sees everything written up to that
  // moment.
  std::string text() const {
    std::ifstream in(logger.currentFileName(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool has(const std::string& s) const { return text().find(s) != std::string::npos; }
  testsupport::TempDir dir;
  KELLoggerTXT logger;
};

// Builds a shared table of text Variants from literal pairs; later pairs with a key already
// present go through add() as it stands.
std::shared_ptr<HashTable<>> table(
    std::initializer_list<std::pair<const char*, const char*>> entries) {
  auto t = std::make_shared<HashTable<>>(16);
  for (const auto& [k, v] : entries) t->add(k, Variant(v));
  return t;
}

}  // namespace

// After LoadMap the map stays empty: not loaded, zero rows, and the cursor is at EOF straight
// after MoveFirst_Map, with no current row.
TEST(CommonAINFOnavigator, LoadMapLeavesNoRowsAndNothingToWrite) {
  LogHarness h;
  CommonAINFOnavigator nav{testsupport::testContext()};
  nav.SetFacilityTargetMap("WTP1", table({{"ANALYST", "ANALYST"}}));
  nav.LoadMap();
  EXPECT_FALSE(nav.MapLoaded());
  EXPECT_EQ(nav.Count_Map(), 0);
  nav.MoveFirst_Map();
  EXPECT_TRUE(nav.EOF_Map());
  EXPECT_EQ(nav.Current_Map(), nullptr);

  // The source record keeps only fields that are source fields of the map, so adding ANALYST to
  // the empty map leaves a record with zero entries rather than no record.
  nav.SourceRecord_New();
  nav.SourceRecord_addTo("ANALYST", "JS");  // not a source field of the (empty) map
  ASSERT_NE(nav.SourceRecord_download(), nullptr);
  EXPECT_EQ(nav.SourceRecord_download()->count(), 0);

  CommonAINFOnavigator::FacilityAinfoTable columns;
  columns.add("WTP1", table({{"ANALYST", "50\tVARCHAR"}}));
  auto source = table({{"ANALYST", "JS"}});
  // A column table is given for WTP1, but with no loaded map the result is still null; the entry
  // message is logged before that outcome.
  EXPECT_EQ(nav.TransposeSource2Result(source.get(), "WTP1", &columns), nullptr);
  EXPECT_TRUE(h.has("Entering TransposeSource2Result"));
}

// The target map is registered as "wtp1" and looked up as "WTP1", and the transposition still
// succeeds. ANALYST maps to ANALYST and LAB_METHOD to METHOD, giving 2 entries. BATCH has no
// target and is dropped. NOTE is mapped but missing from the source, so LABNOTE does not appear.
TEST(CommonAINFOnavigator, TransposeSourceToFacilityColumns) {
  LogHarness h;
  CommonAINFOnavigator nav{testsupport::testContext()};
  nav.SetFacilityTargetMap(
      "wtp1", table({{"ANALYST", "ANALYST"}, {"LAB_METHOD", "METHOD"}, {"NOTE", "LABNOTE"}}));
  CommonAINFOnavigator::FacilityAinfoTable columns;
  columns.add(
      "WTP1",
      table({{"ANALYST", "50\tVARCHAR"}, {"METHOD", "100\tVARCHAR"}, {"LABNOTE", "255\tVARCHAR"}}));
  columns.add("WWTP1", std::make_shared<HashTable<>>(4));  // no columns

  auto source = table({{"ANALYST", "J. Smith"}, {"LAB_METHOD", "SM 4500"}, {"BATCH", "B-17"}});
  auto result = nav.TransposeSource2Result(source.get(), "WTP1", &columns);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->count(), 2);
  EXPECT_EQ(result->item("ANALYST"), Variant("J. Smith"));
  EXPECT_EQ(result->item("METHOD"), Variant("SM 4500"));
  EXPECT_FALSE(result->exists("BATCH"));
  // The expected log texts are matched exactly as written, including the missing space before
  // "entries".
  EXPECT_TRUE(h.has("Hashtable 'curFacilAINFO' has 3 entries for Facility 'WTP1'"));
  EXPECT_TRUE(h.has("Hashtable 'TargetMapHash' has 3entries for Facility 'WTP1'"));
  EXPECT_TRUE(h.has("Hashtable 'SourceHash' has 3entries"));
  EXPECT_TRUE(h.has("Source ID = 'BATCH' : SourceValue = 'B-17'"));
  EXPECT_TRUE(h.has("Adding Value 'J. Smith' with ID = 'ANALYST' to TransposedMapHash"));

  // Each case gives null: a facility with an empty column table, a facility with no columns at
  // all, a null column table, and an empty facility name.
  struct {
    const char* facility;
    const CommonAINFOnavigator::FacilityAinfoTable* columns;
  } nothing[] = {{"WWTP1", &columns}, {"DIST1", &columns}, {"WTP1", nullptr}, {"", &columns}};
  for (const auto& c : nothing)
    EXPECT_EQ(nav.TransposeSource2Result(source.get(), c.facility, c.columns), nullptr)
        << c.facility;

  // An empty source record gives an empty table, not nothing.
  HashTable<> empty(4);
  auto none = nav.TransposeSource2Result(&empty, "WTP1", &columns);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->count(), 0);

  // A facility with columns but no target map gives nothing.
  columns.add("DIST1", table({{"ANALYST", "50\tVARCHAR"}}));
  // DIST1 now has columns but still no target map, which is enough to give null.
  EXPECT_EQ(nav.TransposeSource2Result(source.get(), "DIST1", &columns), nullptr);
}

// Each run owns its map: two runs never share one.
TEST(CommonAINFOnavigator, EachRunOwnsItsMap) {
  // Each import holds its own additional-info navigator, so the two addresses differ.
  CommonImport a(testsupport::testContext()), b(testsupport::testContext());
  EXPECT_NE(&a.additionalInfo(), &b.additionalInfo());
}
