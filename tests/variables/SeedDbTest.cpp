// Gathering and loading against the shared seed of the private cluster, in
// the SQL Server layout and the Oracle layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Text.h"
#include "opsdb/TimeUtils.h"
#include "support/EngineTestContext.h"
#include "variables/CommonTypeVar.h"
#include "variables/CommonVarGatherer.h"
#include "variables/VariablesTestEnv.h"

namespace tessera {
namespace {

using vartest::Layout;
namespace ts = tessera::testsupport;

// Each test runs once per layout. SetUp skips the test when no cluster is described. Otherwise it
// points the process settings at the cluster in the parameter's layout and opens the root schema
// as VIZEDER, which every gatherer call below reads from.
class SeedDb : public ::testing::TestWithParam<Layout> {
 protected:
  void SetUp() override {
    auto c = ts::cluster();
    // GTEST_SKIP ends SetUp here, so the test body does not run and the members stay empty.
    if (!c) GTEST_SKIP() << "no test cluster (TESSERA_TEST_STATE/cluster.env)";
    m_cluster = *c;
    // The AppEnv has to exist before any gatherer is built, because gatherers reach its
    // configuration, log and silent message box through the test context.
    m_env = std::make_unique<vartest::AppEnv>(9);
    m_env->useLayout(m_cluster, GetParam());
    // The root connection is opened straight from the cluster values rather than through the
    // target settings, so tests that break those settings still have a working root.
    m_root = vartest::openTarget(m_cluster, GetParam(), "VIZEDER");
  }
  vartest::AppEnv& env() { return *m_env; }

  // The cluster is kept so that tests can build their own AppEnv or open facility connections, as
  // LimitFacility and AdditionalInfoColumns do.
  ts::Cluster m_cluster;
  std::unique_ptr<vartest::AppEnv> m_env;
  std::unique_ptr<db::Connection> m_root;
};

// The name generator suffixes each test with SqlServer or Oracle, so a failure shows which layout
// it came from.
INSTANTIATE_TEST_SUITE_P(Layouts, SeedDb, ::testing::Values(Layout::SqlServer, Layout::Oracle),
                         [](const auto& info) { return vartest::layoutName(info.param); });

TEST_P(SeedDb, ReadsTheCollectorRow) {
  // The pinned clock fixes "now", and the collector's time zone offset is worked out from it. At
  // July 1 collector 1 is in daylight time, giving -240.
  ScopedFixedClock clock(dt::fromParts(2024, 7, 1, 12, 0, 0));
  CommonVarGatherer g{testsupport::testContext()};
  ASSERT_TRUE(g.ReadAboutCollector(1, *m_root));
  EXPECT_EQ(g.CollectorID(), 1);
  EXPECT_EQ(g.CollectorName(), "LIMS Import - Lab");
  EXPECT_EQ(g.CollectorDescription(), "Main laboratory LIMS");
  EXPECT_TRUE(g.CollectorEnabled());
  // Collector 1 has no write-as-user and reads back as empty text. Collector 3 below has one.
  EXPECT_EQ(g.CollectorWriteAsUser(), "");
  EXPECT_EQ(g.CollectorChangedAuditUSer(), "ADMIN");
  EXPECT_EQ(g.CollectorChangedTimeStamp(), dt::fromParts(2024, 1, 10, 8, 0, 0));
  EXPECT_EQ(g.CollectorTimeZoneID(), 1);
  EXPECT_EQ(g.CollectorDateAdjust(), 0);
  // The interface offset is the process-level value from timeutils, not the collector's own bias.
  EXPECT_EQ(g.InterfaceTimezoneOffset(), timeutils::interfaceTimezoneOffset());

  ASSERT_TRUE(g.ReadAboutCollector(3, *m_root));
  EXPECT_EQ(g.CollectorWriteAsUser(), "CONTRACT_LAB");
  ASSERT_TRUE(g.ReadAboutCollector(2, *m_root));
  EXPECT_FALSE(g.CollectorEnabled());

  // No such collector: false, and what was read before stays.
  EXPECT_FALSE(g.ReadAboutCollector(999, *m_root));
  // The failed read of 999 leaves every field from the earlier read of collector 2 as it was.
  EXPECT_EQ(g.CollectorID(), 2);
  EXPECT_EQ(g.CollectorName(), "LIMS Import - Old Lab");
}

TEST_P(SeedDb, CollectorOffsetFollowsTheBiasRows) {
  struct Case {
    int collector;  // 1 Eastern, 2 Central Europe, 3 UTC
    dt::Parts now;
    // The offset is in minutes from UTC. For example, Eastern daylight time is -4 h, which gives
    // -240.
    double offset;
  };
  // The pairs of cases either side of 2:00 on March 10 and November 3 pin both edges of the
  // daylight window one second apart.
  const Case cases[] = {
      {1, {2024, 7, 1, 12, 0, 0}, -240},
      {1, {2024, 1, 15, 12, 0, 0}, -300},
      // Daylight time from its start (inclusive) to the standard start (exclusive).
      {1, {2024, 3, 10, 1, 59, 59}, -300},
      {1, {2024, 3, 10, 2, 0, 0}, -240},
      {1, {2024, 11, 3, 1, 59, 59}, -240},
      {1, {2024, 11, 3, 2, 0, 0}, -300},
      {2, {2024, 7, 1, 12, 0, 0}, 120},
      {2, {2024, 12, 1, 12, 0, 0}, 60},
      {3, {2024, 7, 1, 12, 0, 0}, 0},
      // No bias row for the year.
      {1, {2050, 7, 1, 12, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    // Each case gets its own clock and gatherer, so nothing read for one instant carries into the
    // next.
    ScopedFixedClock clock(dt::fromParts(c.now));
    CommonVarGatherer g{testsupport::testContext()};
    ASSERT_TRUE(g.ReadAboutCollector(c.collector, *m_root));
    EXPECT_EQ(g.CollectorTimeZoneOffset(), c.offset)
        << "collector " << c.collector << " at "
        << dt::format(dt::fromParts(c.now), "yyyy-MM-dd HH:nn:ss");
  }
}

TEST_P(SeedDb, GathersTheEnabledVariablesOfTheCollector) {
  CommonVarGatherer g{testsupport::testContext()};
  ASSERT_TRUE(g.ReadNorvikTessera(1, *m_root));
  EXPECT_EQ(g.CollectorID(), 1);
  // The total of 36 is 27 variables of WTP1 plus 9 of WWTP1, matching the per-facility count
  // below.
  EXPECT_EQ(g.TotalVariable(), 36);
  // DIST1 has no enabled variable of collector 1: named, not counted.
  EXPECT_EQ(g.TotalFacility(), 2);
  const auto& names = *g.FacilID2FacilNameHash();
  // All three facilities are named, including DIST1, even though only two contribute variables.
  EXPECT_EQ(names.count(), 3);
  EXPECT_EQ(names.item("DIST1").toText(), "Distribution System");
  EXPECT_EQ(names.item("WWTP1").toText(), "East Wastewater Treatment Plant");
  EXPECT_EQ(g.FacilID2ainfoHash()->count(), 0);

  std::vector<int> wtp1 = g.variablesOf("WTP1");
  // There are 27 ids between 1001 and 1035, because disabled links and other collectors' variables
  // leave gaps.
  ASSERT_EQ(wtp1.size(), 27u);
  EXPECT_EQ(wtp1.front(), 1001);
  EXPECT_EQ(wtp1.back(), 1035);
  EXPECT_EQ(std::count(wtp1.begin(), wtp1.end(), 1032), 0);  // link disabled
  EXPECT_EQ(std::count(wtp1.begin(), wtp1.end(), 1033), 0);  // another collector

  std::map<std::string, int> perFacility;
  // The inner loop never rewinds, so these counts only come out as 27 and 9 if each facility step
  // puts the variable cursor at that facility's first variable.
  for (g.MoveFirst(); !g.EOF_Facility(); g.MoveNext_Facility())
    for (; !g.EOF_Variable(); g.MoveNext_Variable()) ++perFacility[g.Current_Facility()];
  EXPECT_EQ(perFacility, (std::map<std::string, int>{{"WTP1", 27}, {"WWTP1", 9}}));

  EXPECT_TRUE(env().logged(
      "Facility SQL - Select upper(filename),name from Facility order by upper(filename)"));
  EXPECT_TRUE(env().logged("Found '3' Facilities"));
  EXPECT_TRUE(env().logged("Processing Facility 'DIST1'"));
  // The statement filters on collector 1 and on an enabled flag of -1, ordered by varid.
  EXPECT_TRUE(env().logged(
      "SQL to collect variables from Facility 'WTP1' - Select Varid from Vardesc where "
      "G2_Interface_ID = 1 and G2_Enabled = -1 order by varid"));

  // A second gatherer on collector 3 picks up only the variable owned by that collector.
  CommonVarGatherer contract{testsupport::testContext()};
  ASSERT_TRUE(contract.ReadNorvikTessera(3, *m_root));
  EXPECT_EQ(contract.TotalVariable(), 1);
  EXPECT_EQ(contract.variablesOf("WTP1"), std::vector<int>{1033});
}

TEST_P(SeedDb, LimitFacility) {
  struct Case {
    const char* setting;
    int facilities, variables, named;
    const char* logLine;
  };
  const Case cases[] = {
      {"wwtp1", 1, 9, 1, "Limiting gathering variables to facility: WWTP1"},
      {"NOPE", 0, 0, 0, "Limiting gathering variables to facility: NOPE"},
      // The value is bound, never part of the statement.
      {"x' or '1'='1", 0, 0, 0, "Limiting gathering variables to facility: X' OR '1'='1"},
  };
  for (const Case& c : cases) {
    // Each case builds its own AppEnv so that one case's limit setting and log lines do not reach
    // the next.
    vartest::AppEnv local(9);
    local.useLayout(m_cluster, GetParam());
    // The setting is given in any case but is matched and logged in upper case, so "wwtp1" finds
    // WWTP1.
    local.set(keys::NoiuLimitFacility, c.setting);
    CommonVarGatherer g{testsupport::testContext()};
    EXPECT_TRUE(g.ReadNorvikTessera(1, *m_root)) << c.setting;
    EXPECT_EQ(g.TotalFacility(), c.facilities) << c.setting;
    EXPECT_EQ(g.TotalVariable(), c.variables) << c.setting;
    // When limited, only the limited facility is named, so the named count equals the facility
    // count.
    EXPECT_EQ(g.FacilID2FacilNameHash()->count(), c.named) << c.setting;
    EXPECT_TRUE(local.logged(c.logLine)) << c.setting;
    EXPECT_TRUE(local.logged("Found '" + std::to_string(c.named) + "' Facilities")) << c.setting;
    // With a limit set, the whole-table facility query is not run at all.
    EXPECT_FALSE(local.loggedStartingWith("Facility SQL - ")) << c.setting;
  }
}

TEST_P(SeedDb, UnusableConnectionSettings) {
  // "0" is neither of the values useLayout writes (1 for Oracle, 2 for SQL Server), so no facility
  // connection can be made.
  env().set(keys::TargetDbType, "0");
  CommonVarGatherer g{testsupport::testContext()};
  // Reading still succeeds and facility names still come from the root, but no variables are
  // gathered.
  EXPECT_TRUE(g.ReadNorvikTessera(1, *m_root));
  EXPECT_EQ(g.TotalVariable(), 0);
  EXPECT_EQ(g.FacilID2FacilNameHash()->count(), 3);

  CommonTypeVar set{testsupport::testContext()};
  std::vector<std::string> ids, facilities, xrefs;
  g.ADHOCAddVariable("WTP1", 1001);
  EXPECT_FALSE(set.ReadNorvikTessera(g, ids, facilities, xrefs));
  int boxes = 0;
  for (const auto& m : env().messages())
    boxes += m.find("Unable to init Norvik Tessera Connection Manager") != std::string::npos;
  // The count of 4 is three facilities that each fail to connect plus one failed load.
  EXPECT_EQ(boxes, 4);  // one per facility listed, one for loading
}

TEST_P(SeedDb, AdditionalInfoColumns) {
  const bool oracle = GetParam() == Layout::Oracle;
  const std::string varchar = oracle ? "VARCHAR2" : "VARCHAR";
  // Each value is "length<TAB>type". Date columns have no length, so their value starts with the
  // tab.
  const std::map<std::string, std::string> expected = {
      {"SAMPLEID", "40\t" + varchar},
      {"ANALYST", "50\t" + varchar},
      {"METHOD", "100\t" + varchar},
      {"LABNOTE", "255\t" + varchar},
      {"ANALYZED", oracle ? "\tDATE" : "\tDATETIME"},
  };
  auto facility = vartest::openTarget(m_cluster, GetParam(), "WTP1");
  CommonVarGatherer g{testsupport::testContext()};
  HashTable<> columns;
  // The stale entry must be gone afterwards, which shows that the call replaces the table's
  // contents rather than adding to them.
  columns.add("STALE", Variant("x"));
  ASSERT_TRUE(g.GetAinfoColumns(*facility, columns));
  std::map<std::string, std::string> got;
  columns.forEach([&](const std::string& k, const Variant& v) { got[k] = v.toText(); });
  EXPECT_EQ(got, expected);

  // The root schema has no DATATBL_I: no rows, false, table emptied.
  EXPECT_FALSE(g.GetAinfoColumns(*m_root, columns));
  // A failed read leaves the table empty, not holding the previous facility's columns.
  EXPECT_EQ(columns.count(), 0);
}

TEST_P(SeedDb, LoadsTheGatheredVariables) {
  CommonVarGatherer g{testsupport::testContext()};
  ASSERT_TRUE(g.ReadNorvikTessera(1, *m_root));
  CommonTypeVar set{testsupport::testContext()};
  std::vector<std::string> ids, facilities, xrefs;
  ASSERT_TRUE(set.ReadNorvikTessera(g, ids, facilities, xrefs));
  // The loader builds one record for each of the 36 gathered variables.
  EXPECT_EQ(set.count(), 36);
  EXPECT_FALSE(set.IgnoreCase());

  // Site symbols are kept in their table order, which the per-variable symbol rules below index
  // into.
  ASSERT_EQ(set.siteSymbols().size(), 6u);  // the Null symbol is passed over
  EXPECT_EQ(set.siteSymbols()[3].symbol, "TNTC");
  EXPECT_EQ(set.siteSymbols()[5].symbol, "~");
  EXPECT_EQ(set.siteSymbols()[5].allowNumeric, -1);

  auto ph = set.GetVarRecord("WTP1", 1001);
  ASSERT_TRUE(ph);
  EXPECT_EQ(ph->gID(), 1001);
  EXPECT_EQ(ph->gFacilID(), "WTP1");
  EXPECT_EQ(ph->gNumber(), 101);
  EXPECT_EQ(ph->gName(), "Raw Water pH");
  EXPECT_EQ(ph->gVarType(), "P");
  EXPECT_EQ(ph->gUnits(), "pH");
  EXPECT_EQ(ph->gDecPlaces(), 2);
  EXPECT_EQ(ph->gDesc(), "Daily raw water pH");
  EXPECT_EQ(ph->gDataApproval(), 1);
  EXPECT_EQ(ph->gLimsLocation(), "RAW-WATER");
  EXPECT_EQ(ph->gLimsTest(), "PH");
  EXPECT_FALSE(ph->gAllowSymbol());
  EXPECT_EQ(ph->SymbolCount(), 0);
  EXPECT_FALSE(ph->gLimitToLIST());

  auto fluoride = set.GetVarRecord("WTP1", 1034);  // Null decimals and approval
  // A null decimal count loads as 5 and a null approval as 0.
  EXPECT_EQ(fluoride->gDecPlaces(), 5);
  EXPECT_EQ(fluoride->gDataApproval(), 0);
  auto alkalinity = set.GetVarRecord("WTP1", 1035);
  // 9999 decimals is loaded as stored, not clamped.
  EXPECT_EQ(alkalinity->gDecPlaces(), 9999);
  EXPECT_EQ(alkalinity->gDataApproval(), 3);
  auto calc = set.GetVarRecord("WTP1", 1021);  // no LIMS keys, no units
  EXPECT_EQ(calc->gLimsLocation(), "");
  EXPECT_EQ(calc->gLimsTest(), "");

  auto routine = set.GetVarRecord("WTP1", 1031);
  EXPECT_EQ(routine->gLimsUd1(), "ROUTINE");
  EXPECT_EQ(routine->gLimsUd2(), "WTP-");
  EXPECT_EQ(routine->gLimsUd3(), "");

  // Symbol rules by site symbol position; NS has no rule (1).
  auto turbidity = set.GetVarRecord("WTP1", 1002);
  // The turbidity variable allows symbols and carries one rule for each site symbol, in the same
  // positions.
  ASSERT_TRUE(turbidity->gAllowSymbol());
  struct Expected {
    const char* symbol;
    bool allowNumeric;
    int rule;
    double factor;
  };
  // The entries follow the site symbol order checked above. The factor is 0 wherever the rule uses
  // none.
  const Expected rules[] = {{"<", true, 2, 0},        {">", true, 0, 0},   {"ND", false, 4, 0},
                            {"TNTC", false, 4, 9999}, {"NS", false, 1, 0}, {"~", true, 3, 1}};
  ASSERT_EQ(turbidity->SymbolCount(), 6);
  for (int i = 0; i < 6; ++i) {
    auto s = turbidity->GetSymbolByIndex(i);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->symbol, rules[i].symbol);
    EXPECT_EQ(s->allowNumeric, rules[i].allowNumeric) << s->symbol;
    EXPECT_EQ(s->rule, rules[i].rule) << s->symbol;
    EXPECT_EQ(s->factor, rules[i].factor) << s->symbol;
  }

  // Text lists: only text types limited to a list have one.
  struct ListCase {
    const char* facility;
    int varid;
    bool limited;
    std::vector<std::pair<const char*, int>> probes;
  };
  // Probes match the list without regard to case. A result of 0 means not on the list, or no list
  // at all for unlimited variables.
  const ListCase lists[] = {
      {"WTP1", 1011, true, {{"absent", 1}, {"PRESENT", 2}, {"maybe", 0}}},
      {"WTP1", 1013, true, {{"ABSENT", 1}, {"Present", 2}, {"", 0}}},
      {"WTP1", 1014, true, {{"COLOURED", 3}}},
      {"WTP1", 1012, false, {{"ABSENT", 0}}},
      {"WWTP1", 2007, false, {{"ABSENT", 0}}},
  };
  for (const ListCase& c : lists) {
    auto r = set.GetVarRecord(c.facility, c.varid);
    ASSERT_TRUE(r) << c.varid;
    EXPECT_EQ(r->gLimitToLIST(), c.limited) << c.varid;
    for (const auto& [probe, position] : c.probes)
      EXPECT_EQ(r->GetTextListHashIndex(probe), position) << c.varid << " " << probe;
  }

  // Logbook cross-references: the logbook id starts at the setting name's
  // 8th character; client-only rows (\CLB:) are passed over.
  ASSERT_EQ(ids.size(), facilities.size());
  ASSERT_EQ(ids.size(), xrefs.size());
  // The triples are compared as a set, so the order the loader writes them in does not matter.
  std::set<std::string> triples;
  for (size_t i = 0; i < ids.size(); ++i)
    triples.insert(ids[i] + "|" + facilities[i] + "|" + xrefs[i]);
  EXPECT_EQ(triples, (std::set<std::string>{"1|WTP1|RAW-WATER", "1|WWTP1|INFLUENT"}));

  // The lookups the import makes.
  auto entries = [](const std::string& result) {
    std::set<std::string> out;
    if (!result.empty())
      for (auto& e : text::split(result, '\t')) out.insert(e);
    return out;
  };
  // The results are "facility~varid" entries joined by tabs. Two WTP1 variables share this
  // location and test.
  EXPECT_EQ(entries(set.GetVarFromLocTestLud1("WTP1", "RAW-WATER", "TEMP", "", ",")),
            (std::set<std::string>{"WTP1~1006", "WTP1~1031"}));
  EXPECT_EQ(set.GetVarFromLocTest("WTP1", "RAW-WATER", "TEMP"), "WTP1~1006");
  EXPECT_EQ(set.GetVarFromLocTest("WTP1", "RAW-WATER", "ph"), "");
  // With IgnoreCase off, the facility must match exactly, so lower-case "wtp1" finds nothing.
  EXPECT_EQ(set.GetVarFromLocTest("wtp1", "RAW-WATER", "PH"), "");
  EXPECT_EQ(entries(set.GetVarFromLocTest("WWTP1", "EFFLUENT", "ECOLI")),
            (std::set<std::string>{"WWTP1~2006", "WWTP1~2007"}));
}

TEST_P(SeedDb, IgnoreCaseSwitch) {
  struct Case {
    const char* value;
    bool on;
  };
  // Only the exact text "TRUE" turns matching on. Lower-case "true" and "YES" leave it off.
  const Case cases[] = {{"TRUE", true}, {"FALSE", false}, {"true", false}, {"YES", false}};
  for (const Case& c : cases) {
    env().set(keys::IgnoreCaseDuringMatchEnabled, c.value);
    CommonTypeVar set{testsupport::testContext()};
    EXPECT_EQ(set.IgnoreCase(), c.on) << c.value;
  }
  CommonVarGatherer g{testsupport::testContext()};
  ASSERT_TRUE(g.ReadNorvikTessera(1, *m_root));
  // The switch is set after gathering but before the CommonTypeVar is built, since the constructor
  // reads it, as the loop above shows.
  env().set(keys::IgnoreCaseDuringMatchEnabled, "TRUE");
  CommonTypeVar set{testsupport::testContext()};
  std::vector<std::string> ids, facilities, xrefs;
  ASSERT_TRUE(set.ReadNorvikTessera(g, ids, facilities, xrefs));
  // With IgnoreCase on, the padded, lower-case location and the lower-case test still resolve to
  // the pH variable.
  EXPECT_EQ(set.GetVarFromLocTest("WTP1", " raw-water ", "ph"), "WTP1~1001");
}

}  // namespace
}  // namespace tessera
