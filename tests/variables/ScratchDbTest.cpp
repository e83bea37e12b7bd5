// Gathering and loading with content the shared seed does not hold: column
// values of the wrong kind, awkward type codes, a full symbol table,
// collectors with Null columns and unusual time-zone rows. Everything lives
// in a scratch database of its own (Oracle model: the schemas VIZEDER, WTP1
// and WWTP1 reached through the cluster's logins of those names).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/DateTime.h"
#include "support/EngineTestContext.h"
#include "variables/CommonTypeVar.h"
#include "variables/CommonVarGatherer.h"
#include "variables/VariablesTestEnv.h"

namespace tessera {
namespace {

using vartest::Layout;
namespace ts = tessera::testsupport;

// A facility vardesc whose value columns are text, so that any content fits.
std::string vardescTable(bool withList) {
  std::string rules, factors;
  for (int i = 1; i <= 10; ++i) {
    rules += ", symbolrule" + std::to_string(i) + " varchar(20)";
    factors += ", symbolfactor" + std::to_string(i) + " varchar(20)";
  }
  return "create table vardesc (varid integer primary key, varnum integer, name varchar(100), "
         "vartype varchar(10), units varchar(30), decplaces varchar(20), description varchar(255), "
         "source_cnn_approval integer, lims_loc varchar(100), lims_test varchar(255), "
         "lims_ud1 varchar(100), lims_ud2 varchar(100), lims_ud3 varchar(100), "
         "allowsymbol varchar(20), limit_to_list varchar(20)" +
         std::string(withList ? ", list varchar(2000)" : "") + rules + factors +
         ", g2_interface_id integer, g2_enabled integer)";
}

const char* kSettings[] = {
    "create table settings (setting varchar(50) primary key, curvalue text, description text)",
    "create view \"SETTINGS\" as select * from settings",
};

class ScratchDb : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto c = ts::cluster();
    if (!c) return;
    s_db = new vartest::ScratchDatabase(*c, "VARSCRATCH");
    vartest::ScratchDatabase& d = *s_db;
    for (const char* schema : {"VIZEDER", "WTP1", "WWTP1"}) d.createSchema(schema);
    d.run("VIZEDER",
          {"create table symbols (id integer, symbol varchar(20), allownumeric smallint)",
           "create table facility (filename varchar(50) primary key, directory varchar(100), name "
           "varchar(100))",
           "insert into facility values ('WTP1', null, 'Plant'), ('wwtp1 ', null, null), "
           "('NOSUCH', null, 'Unreachable')",
           "create table g2_server (interface_id integer, name varchar(100), description "
           "varchar(255), "
           "enabled smallint, override_audituser varchar(50), collector_dateadjust float8, "
           "collector_keltimezoneid integer, audituser varchar(50), audittimestamp timestamp)",
           "insert into g2_server values "
           "(10, '  Lab  ', null, 0, null, 1.5, 50, null, null), "
           "(11, 'South', 'd', -1, ' AS_USER ', 0, 51, ' X ', '2024-02-03 04:05:06'), "
           "(12, 'Nowhere', 'd', -1, null, 0, 52, 'X', null)",
           "create table keltimezone_bias (keltimezoneid integer, yearid integer, bias_standard "
           "integer, "
           "bias_daylight integer, start_standard timestamp, start_daylight timestamp)",
           // A zone with a daylight bias but no daylight start, and a southern
           // zone whose standard time starts before its daylight time.
           "insert into keltimezone_bias values "
           "(50, 2024, 300, 240, '2024-11-03 02:00', null), "
           "(51, 2024, -600, -660, '2024-04-07 03:00', '2024-10-06 02:00')"});
    std::vector<std::string> wtp1 = {vardescTable(true), kSettings[0], kSettings[1]};
    wtp1.push_back(
        "insert into vardesc (varid, varnum, name, vartype, decplaces, allowsymbol, limit_to_list, "
        "list, "
        "symbolrule1, symbolfactor1, symbolrule2, symbolfactor2, symbolrule3, symbolfactor3, "
        "lims_loc, lims_test, g2_interface_id, g2_enabled) values "
        "(1, 1, 'rules', 'P', '3', '-1', '0', null, '2', null, 'abc', 'x', '4', '9999', 'L', 'T', "
        "1, -1), "
        "(2, 2, null, 'P', 'abc', 'yes', null, null, null, null, null, null, null, null, null, "
        "null, 1, -1), "
        "(3, 3, null, 'P', null, ' -1 ', null, null, null, null, null, null, null, null, null, "
        "null, 1, -1), "
        "(4, 4, null, 'P', '2.5', '-1.0', null, null, null, null, null, null, null, null, null, "
        "null, 1, -1), "
        "(5, 5, null, 'P', '99999', '1', null, null, null, null, null, null, null, null, null, "
        "null, 1, -1), "
        "(6, 6, null, 'TX', '9999', '0', '-1', E'A\\tB', null, null, null, null, null, null, null, "
        "null, 1, -1), "
        "(7, 7, null, '', '9999', '0', '-1', E'A\\tB', null, null, null, null, null, null, null, "
        "null, 1, -1), "
        "(8, 8, null, 'T', '9999', '0', '-1', E' a \\t\\tB\\ta\\t b ', null, null, null, null, "
        "null, null, null, null, 1, -1), "
        "(9, 9, null, 'T', '9999', '0', 'abc', E'A\\tB', null, null, null, null, null, null, null, "
        "null, 1, -1), "
        "(10, 10, null, 'T', '9999', '0', '1', null, null, null, null, null, null, null, null, "
        "null, 1, -1), "
        "(11, 11, null, 'B', '9999', '0', '-1', 'X', null, null, null, null, null, null, null, "
        "null, 1, -1), "
        "(12, 12, null, 'HNB', '9999', '0', '-1', 'X', null, null, null, null, null, null, null, "
        "null, 1, -1), "
        "(13, 13, null, 'P', '2', '0', '0', null, null, null, null, null, null, null, null, null, "
        "1, 0)");
    wtp1.push_back(
        "insert into settings values ('LBXREF_2', 'FINAL', null), ('LBXREF', 'short', null), "
        "('LBXREF1', 'seven', null), ('LBXREF_10', E'X\\\\CLB:3', null), ('LBXREF_3', null, null), "
        "('Other', 'x', null)");
    d.run("WTP1", wtp1);
    // WWTP1's vardesc lacks the list column: reading a variable fails.
    d.run("WWTP1", {vardescTable(false), kSettings[0], kSettings[1],
                    "insert into vardesc (varid, vartype, g2_interface_id, g2_enabled) values "
                    "(5001, 'P', 1, -1)",
                    "insert into settings values ('LBXREF_7', 'INFL', null)"});
  }
  static void TearDownTestSuite() {
    delete s_db;
    s_db = nullptr;
  }

  void SetUp() override {
    auto c = ts::cluster();
    if (!c || !s_db) GTEST_SKIP() << "no test cluster (TESSERA_TEST_STATE/cluster.env)";
    m_cluster = *c;
    m_env = std::make_unique<vartest::AppEnv>(9);
    m_env->useLayout(m_cluster, Layout::Oracle, s_db->name());
    m_root = vartest::openTarget(m_cluster, Layout::Oracle, "VIZEDER", s_db->name());
    setSymbols({"('1', '<', -1)", "(2, '  ND ', 0)", "(3, null, -1)", "(4, 'X', null)"});
  }

  void setSymbols(const std::vector<std::string>& rows) {
    std::vector<std::string> statements = {"delete from symbols"};
    for (const auto& r : rows) statements.push_back("insert into symbols values " + r);
    s_db->run("VIZEDER", statements);
  }

  static vartest::ScratchDatabase* s_db;
  ts::Cluster m_cluster;
  std::unique_ptr<vartest::AppEnv> m_env;
  std::unique_ptr<db::Connection> m_root;
};
vartest::ScratchDatabase* ScratchDb::s_db = nullptr;

TEST_F(ScratchDb, CollectorRowsWithNullsAndBlanks) {
  ScopedFixedClock clock(dt::fromParts(2024, 7, 1, 12, 0, 0));
  CommonVarGatherer g{testsupport::testContext()};
  ASSERT_TRUE(g.ReadAboutCollector(10, *m_root));
  EXPECT_EQ(g.CollectorName(), "Lab");
  EXPECT_EQ(g.CollectorDescription(), "");
  EXPECT_FALSE(g.CollectorEnabled());
  EXPECT_EQ(g.CollectorWriteAsUser(), "");
  EXPECT_EQ(g.CollectorChangedAuditUSer(), "");
  EXPECT_EQ(g.CollectorChangedTimeStamp(), 0);
  EXPECT_EQ(g.CollectorDateAdjust(), 1.5);
  EXPECT_EQ(g.CollectorTimeZoneID(), 50);

  ASSERT_TRUE(g.ReadAboutCollector(11, *m_root));
  EXPECT_EQ(g.CollectorWriteAsUser(), "AS_USER");
  EXPECT_EQ(g.CollectorChangedAuditUSer(), "X");
  EXPECT_EQ(g.CollectorChangedTimeStamp(), dt::fromParts(2024, 2, 3, 4, 5, 6));

  // A picked-variables gatherer takes the collector data, not the variables.
  CommonVarGatherer picked{testsupport::testContext()};
  picked.ADHOCAddVariable("WTP1", 1);
  picked.CopyCollectorInfo(g);
  EXPECT_EQ(picked.CollectorID(), 11);
  EXPECT_EQ(picked.CollectorName(), "South");
  EXPECT_EQ(picked.CollectorTimeZoneID(), 51);
  EXPECT_EQ(picked.CollectorTimeZoneOffset(), g.CollectorTimeZoneOffset());
  EXPECT_EQ(picked.TotalVariable(), 1);
}

TEST_F(ScratchDb, CollectorOffsetOfUnusualZones) {
  struct Case {
    int collector;
    dt::Parts now;
    double offset;
  };
  const Case cases[] = {
      // No daylight start: always the standard bias, negated.
      {10, {2024, 7, 1, 12, 0, 0}, -300},
      {10, {2024, 1, 1, 12, 0, 0}, -300},
      // Southern zone: daylight time runs over the turn of the year.
      {11, {2024, 1, 15, 12, 0, 0}, 660},
      {11, {2024, 4, 7, 2, 59, 59}, 660},
      {11, {2024, 4, 7, 3, 0, 0}, 600},
      {11, {2024, 7, 1, 12, 0, 0}, 600},
      {11, {2024, 10, 6, 1, 59, 59}, 600},
      {11, {2024, 10, 6, 2, 0, 0}, 660},
      {11, {2024, 12, 24, 12, 0, 0}, 660},
      // No row for the zone.
      {12, {2024, 7, 1, 12, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    ScopedFixedClock clock(dt::fromParts(c.now));
    CommonVarGatherer g{testsupport::testContext()};
    ASSERT_TRUE(g.ReadAboutCollector(c.collector, *m_root));
    EXPECT_EQ(g.CollectorTimeZoneOffset(), c.offset)
        << "collector " << c.collector << " at "
        << dt::format(dt::fromParts(c.now), "yyyy-MM-dd HH:nn:ss");
  }
}

TEST_F(ScratchDb, UnreachableFacilityIsReportedAndContributesNothing) {
  CommonVarGatherer g{testsupport::testContext()};
  ASSERT_TRUE(g.ReadNorvikTessera(1, *m_root));
  // 'wwtp1 ' is trimmed and upper-cased; NOSUCH has no login and is skipped.
  EXPECT_EQ(g.FacilID2FacilNameHash()->count(), 3);
  EXPECT_TRUE(g.FacilID2FacilNameHash()->exists("WWTP1"));
  EXPECT_EQ(g.FacilID2FacilNameHash()->item("WWTP1").toText(), "");
  EXPECT_EQ(g.TotalFacility(), 2);
  EXPECT_EQ(g.variablesOf("WTP1"), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(g.variablesOf("WWTP1"), std::vector<int>{5001});
  EXPECT_TRUE(m_env->logged("Processing Facility 'NOSUCH'"));
  EXPECT_FALSE(m_env->loggedStartingWith("SQL to collect variables from Facility 'NOSUCH'"));
  // Not silently: the facility and the driver's error are kept and logged.
  ASSERT_EQ(g.UnreadableFacilities().size(), 1u);
  EXPECT_EQ(g.UnreadableFacilities()[0].facility, "NOSUCH");
  EXPECT_FALSE(g.UnreadableFacilities()[0].reason.empty());
  EXPECT_TRUE(m_env->loggedStartingWith("Facility 'NOSUCH' could not be read for its variables: " +
                                        g.UnreadableFacilities()[0].reason));
}

TEST_F(ScratchDb, ColumnValuesOfTheWrongKind) {
  CommonVarGatherer g{testsupport::testContext()};
  for (int id = 1; id <= 12; ++id) g.ADHOCAddVariable("WTP1", id);
  g.ADHOCAddVariable("WTP1", 99);  // not in vardesc: left out without a message
  CommonTypeVar set{testsupport::testContext()};
  std::vector<std::string> ids, facilities, xrefs;
  ASSERT_TRUE(set.ReadNorvikTessera(g, ids, facilities, xrefs));
  EXPECT_EQ(set.count(), 12);
  EXPECT_FALSE(set.GetVarRecord("WTP1", 99));
  EXPECT_FALSE(m_env->loggedStartingWith("Error in Sub ExpandVaridToRecord"));

  struct Case {
    int varid;
    int decimals;
    bool allowSymbol;
    bool limitToList;
    std::vector<std::pair<const char*, int>> probes;  // text-list positions
  };
  const Case cases[] = {
      {1, 3, true, false, {}},
      {2, 5, false, false, {}},             // decimals and allowsymbol text
      {3, 5, true, false, {}},              // Null decimals; allowsymbol " -1 " is the number -1
      {4, 2, true, false, {}},              // 2.5 rounds to even; "-1.0" is -1
      {5, 5, false, false, {}},             // beyond 16 bits; 1 is not -1
      {6, 9999, false, false, {{"A", 0}}},  // "TX": two text markers, not a text type
      {7, 9999, false, false, {{"A", 0}}},  // no type code
      {8, 9999, false, true, {{"A", 1}, {" b", 2}, {"c", 0}, {"", 0}}},
      {9, 9999, false, false, {{"A", 0}}},   // limit_to_list not a number
      {10, 9999, false, true, {{"A", 0}}},   // 1 counts as true; Null list
      {11, 9999, false, true, {{"x", 1}}},   // "B" is a text type
      {12, 9999, false, false, {{"X", 0}}},  // "HNB": the hour marker, not text
  };
  for (const Case& c : cases) {
    auto r = set.GetVarRecord("WTP1", c.varid);
    ASSERT_TRUE(r) << c.varid;
    EXPECT_EQ(r->gDecPlaces(), c.decimals) << c.varid;
    EXPECT_EQ(r->gAllowSymbol(), c.allowSymbol) << c.varid;
    EXPECT_EQ(r->gLimitToLIST(), c.limitToList) << c.varid;
    for (const auto& [probe, position] : c.probes)
      EXPECT_EQ(r->GetTextListHashIndex(probe), position) << c.varid << " '" << probe << "'";
  }

  // Rules: text rule gives 1, text factor 0; the Null site symbol is passed
  // over, so positions are <, ND (trimmed), X (Null AllowNumeric is 0).
  auto rules = set.GetVarRecord("WTP1", 1);
  ASSERT_EQ(rules->SymbolCount(), 3);
  EXPECT_EQ(rules->GetSymbolByIndex(0)->symbol, "<");
  EXPECT_TRUE(rules->GetSymbolByIndex(0)->allowNumeric);
  EXPECT_EQ(rules->GetSymbolByIndex(0)->rule, 2);
  EXPECT_EQ(rules->GetSymbolByIndex(0)->factor, 0);
  EXPECT_EQ(rules->GetSymbolByIndex(1)->symbol, "ND");
  EXPECT_FALSE(rules->GetSymbolByIndex(1)->allowNumeric);
  EXPECT_EQ(rules->GetSymbolByIndex(1)->rule, 1);
  EXPECT_EQ(rules->GetSymbolByIndex(1)->factor, 0);
  EXPECT_EQ(rules->GetSymbolByIndex(2)->symbol, "X");
  EXPECT_FALSE(rules->GetSymbolByIndex(2)->allowNumeric);
  EXPECT_EQ(rules->GetSymbolByIndex(2)->rule, 4);
  EXPECT_EQ(rules->GetSymbolByIndex(2)->factor, 9999);
  // A variable that allows symbols but has no rules still gets the site symbols.
  EXPECT_EQ(set.GetVarRecord("WTP1", 3)->SymbolCount(), 3);
  EXPECT_EQ(set.GetVarRecord("WTP1", 3)->GetSymbolByIndex(0)->rule, 1);

  // Cross-references: names of at least 8 characters (the id from the 8th
  // on; LBXREF1 is too short), values without \CLB:.
  std::multiset<std::string> rows;
  for (size_t i = 0; i < ids.size(); ++i)
    rows.insert(ids[i] + "|" + facilities[i] + "|" + xrefs[i]);
  EXPECT_EQ(rows, (std::multiset<std::string>{"2|WTP1|FINAL", "3|WTP1|"}));
}

TEST_F(ScratchDb, AVariableThatCannotBeReadIsLoggedAndLeftOut) {
  CommonVarGatherer g{testsupport::testContext()};
  g.ADHOCAddVariable("WTP1", 1);
  g.ADHOCAddVariable("WWTP1", 5001);
  CommonTypeVar set{testsupport::testContext()};
  std::vector<std::string> ids, facilities, xrefs;
  ASSERT_TRUE(set.ReadNorvikTessera(g, ids, facilities, xrefs));
  EXPECT_TRUE(set.GetVarRecord("WTP1", 1));
  EXPECT_FALSE(set.GetVarRecord("WWTP1", 5001));
  EXPECT_TRUE(m_env->loggedStartingWith("Error in Sub ExpandVaridToRecord(VarId = 5001): Error "));
  // The facility's cross-references are still read.
  EXPECT_NE(std::find(xrefs.begin(), xrefs.end(), "INFL"), xrefs.end());
}

// AllowNumeric means yes when it equals 1; stored tables also hold -1 for
// yes. Null, 0 and any other number mean no.
TEST_F(ScratchDb, AllowNumericIsOneOrMinusOne) {
  struct Case {
    const char* stored;
    bool allowsNumber;
  };
  const Case cases[] = {{"1", true}, {"-1", true}, {"0", false}, {"null", false}, {"2", false}};
  std::vector<std::string> rows;
  int id = 0;
  for (const Case& c : cases) {
    ++id;
    rows.push_back("(" + std::to_string(id) + ", 'S" + std::to_string(id) + "', " + c.stored + ")");
  }
  setSymbols(rows);
  CommonVarGatherer g{testsupport::testContext()};
  g.ADHOCAddVariable("WTP1", 3);
  CommonTypeVar set{testsupport::testContext()};
  std::vector<std::string> ids, facilities, xrefs;
  ASSERT_TRUE(set.ReadNorvikTessera(g, ids, facilities, xrefs));
  auto r = set.GetVarRecord("WTP1", 3);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->SymbolCount(), static_cast<int>(std::size(cases)));
  for (int i = 0; i < r->SymbolCount(); ++i)
    EXPECT_EQ(r->GetSymbolByIndex(i)->allowNumeric, cases[i].allowsNumber)
        << "AllowNumeric " << cases[i].stored;
}

TEST_F(ScratchDb, SymbolTableSize) {
  struct Case {
    int symbols;   // rows with a symbol
    int nullRows;  // rows without one
    bool loads;
  };
  const Case cases[] = {{0, 0, true}, {15, 3, true}, {16, 0, false}, {16, 5, false}};
  for (const Case& c : cases) {
    std::vector<std::string> rows;
    int id = 0;
    for (int i = 0; i < c.nullRows; ++i) rows.push_back("(" + std::to_string(++id) + ", null, 0)");
    for (int i = 0; i < c.symbols; ++i)
      rows.push_back("(" + std::to_string(++id) + ", 'S" + std::to_string(i) + "', 0)");
    setSymbols(rows);
    CommonVarGatherer g{testsupport::testContext()};
    g.ADHOCAddVariable("WTP1", 1);
    CommonTypeVar set{testsupport::testContext()};
    std::vector<std::string> ids, facilities, xrefs;
    EXPECT_EQ(set.ReadNorvikTessera(g, ids, facilities, xrefs), c.loads) << c.symbols;
    if (c.loads) {
      EXPECT_EQ(static_cast<int>(set.siteSymbols().size()), c.symbols);
      // Rules exist for positions 1..10 only.
      EXPECT_EQ(set.GetVarRecord("WTP1", 1)->SymbolCount(), std::min(c.symbols, 10));
    } else {
      EXPECT_EQ(set.count(), 0);
    }
  }
}

TEST_F(ScratchDb, UnreachableFacilityFailsLoading) {
  CommonVarGatherer g{testsupport::testContext()};
  g.ADHOCAddVariable("WTP1", 1);
  g.ADHOCAddVariable("NOSUCH", 1);
  CommonTypeVar set{testsupport::testContext()};
  std::vector<std::string> ids, facilities, xrefs;
  EXPECT_FALSE(set.ReadNorvikTessera(g, ids, facilities, xrefs));
}

}  // namespace
}  // namespace tessera
