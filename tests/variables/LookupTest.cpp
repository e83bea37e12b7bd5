// The LIMS-key lookups of the loaded variable set, with records added the
// way the loader adds them. Each lookup is checked against a table of cases
// and against a plain walk over every record written from the matching
// rules (the answer the indexes must reproduce, order included).
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/Text.h"
#include "support/EngineTestContext.h"
#include "variables/CommonTypeVar.h"
#include "variables/VariablesTestEnv.h"

namespace tessera {
namespace {

// Holds the keys of one record. The UD fields default to "", so a brace list with four values
// leaves them empty.
struct Keys {
  const char* facility;
  int id;
  const char* loc;
  const char* test;
  const char* ud1 = "";
  const char* ud2 = "";
  const char* ud3 = "";
};

// Builds a record through the Variant setters, in the same way the loader fills one.
std::shared_ptr<CommonTypeVarRec> makeRecord(const Keys& k) {
  auto r = std::make_shared<CommonTypeVarRec>();
  r->setFacilID(Variant(k.facility));
  r->setId(Variant(k.id));
  r->setLimsLocation(Variant(k.loc));
  r->setLimsTest(Variant(k.test));
  r->setLimsUD1(Variant(k.ud1));
  r->setLimsUD2(Variant(k.ud2));
  r->setLimsUD3(Variant(k.ud3));
  return r;
}

// Reserves room before adding. A failed add ends only this helper, because gtest's ASSERT returns
// from the current function and not from the calling test.
void fill(CommonTypeVar& set, const std::vector<Keys>& records) {
  set.ReserveRecords(static_cast<long>(records.size()));
  for (const Keys& k : records) ASSERT_TRUE(set.AddVarRecord(makeRecord(k)));
}

// Each enumerator selects one GetVarFrom* lookup. memberName indexes its array by the enumerator's
// value, so the two orders must match.
enum class Member { Loc, LocTest, LocTestL, Ud1, Ud2, Lud1, Ud1Ud2, Ud1Ud2Ud3 };
const char* memberName(Member m) {
  static const char* names[] = {"Loc", "LocTest", "LocTestL", "Ud1",
                                "Ud2", "Lud1",    "Ud1Ud2",   "Ud1Ud2Ud3"};
  return names[static_cast<int>(m)];
}

// sep defaults to "," and is passed only to the LocTestL and Lud1 lookups.
struct Query {
  std::string facility{}, loc{}, test{}, ud1{}, ud2{}, ud3{}, sep = ",";
};

std::string ask(const CommonTypeVar& set, Member m, const Query& q) {
  switch (m) {
    case Member::Loc:
      return set.GetVarFromLoc(q.facility, q.loc);
    case Member::LocTest:
      return set.GetVarFromLocTest(q.facility, q.loc, q.test);
    case Member::LocTestL:
      return set.GetVarFromLocTestL(q.facility, q.loc, q.test, q.sep);
    case Member::Ud1:
      return set.GetVarFromLocTestUd1(q.facility, q.loc, q.test, q.ud1);
    case Member::Ud2:
      return set.GetVarFromLocTestUd2(q.facility, q.loc, q.test, q.ud2);
    case Member::Lud1:
      return set.GetVarFromLocTestLud1(q.facility, q.loc, q.test, q.ud1, q.sep);
    case Member::Ud1Ud2:
      return set.GetVarFromLocTestUd1Ud2(q.facility, q.loc, q.test, q.ud1, q.ud2);
    case Member::Ud1Ud2Ud3:
      return set.GetVarFromLocTestUd1Ud2Ud3(q.facility, q.loc, q.test, q.ud1, q.ud2, q.ud3);
  }
  return {};
}

// The matching rules as a walk over every key of the records table.
std::vector<std::string> splitAt(const std::string& s, const std::string& sep) {
  // With an empty separator, the whole test stays as one part. Splitting "PH,,TEMP" at "," gives
  // "PH", "" and "TEMP", while splitting it at ",," gives "PH" and "TEMP". A lone "," gives two
  // empty parts.
  if (sep.empty()) return {s};
  std::vector<std::string> out;
  size_t start = 0, p;
  while ((p = s.find(sep, start)) != std::string::npos) {
    out.push_back(s.substr(start, p - start));
    start = p + sep.size();
  }
  out.push_back(s.substr(start));
  return out;
}

// Recomputes each lookup by checking every key in keys() order, so comparing its result to the
// lookup also checks the order. Matching keys are joined with tabs, with no leading tab.
std::string reference(const CommonTypeVar& set, Member m, const Query& q) {
  const bool ic = set.IgnoreCase();
  auto U = [&](const std::string& s) { return ic ? text::upper(s) : s; };
  std::string out;
  for (const std::string& key : set.keys()) {
    // The facility part runs up to the first "~" and is compared exactly with the query, with no
    // upper-casing. For example, "F~X~12" yields "F", which a query for "F" matches.
    const std::string facilityPart = key.substr(0, key.find('~'));
    if (facilityPart != q.facility) continue;
    // A facility id holding "~" is cut at its first "~" by the split.
    auto r =
        set.GetVarRecord(key.substr(0, key.rfind('~')), std::stoi(key.substr(key.rfind('~') + 1)));
    bool match = false;
    // U upper-cases only in ignore-case mode, and nothing is trimmed here. "raw-water" therefore
    // equals "RAW-WATER" only when case is ignored.
    const bool locEq = U(r->gLimsLocation()) == U(q.loc);
    const bool testEq = U(r->gLimsTest()) == U(q.test);
    // Splits the record's test at the query separator and accepts any part equal to the query
    // test. The parts are not trimmed, so " TEMP" matches only itself.
    auto inList = [&] {
      for (const auto& part : splitAt(U(r->gLimsTest()), q.sep))
        if (part == U(q.test)) return true;
      return false;
    };
    switch (m) {
      case Member::Loc:
        match = locEq;
        break;
      case Member::LocTest: {
        // In ignore-case mode, only the query side is trimmed. For example, " RAW-WATER " with "
        // PH " becomes RAW-WATER with PH, which matches 1001 and 1040. Record 1041 keeps its
        // blanks and is missed.
        const std::string loc = ic ? text::upper(text::trim(q.loc)) : q.loc;
        const std::string test = ic ? text::upper(text::trim(q.test)) : q.test;
        match = U(r->gLimsLocation()) == loc && U(r->gLimsTest()) == test;
        break;
      }
      case Member::LocTestL:
        match = locEq && inList();
        break;
      case Member::Ud1:
        match = locEq && testEq && U(r->gLimsUd1()) == U(q.ud1);
        break;
      case Member::Ud2:
        match = locEq && testEq && U(r->gLimsUd2()) == U(q.ud2);
        break;
      case Member::Lud1:
        // An empty UD1 skips the UD1 comparison. A single blank is not empty, so it is compared
        // and matches no record.
        match = locEq && inList() && (q.ud1.empty() || U(q.ud1) == U(r->gLimsUd1()));
        break;
      case Member::Ud1Ud2:
        match = locEq && testEq && U(r->gLimsUd1()) == U(q.ud1) && U(r->gLimsUd2()) == U(q.ud2);
        break;
      case Member::Ud1Ud2Ud3:
        match = locEq && testEq && U(r->gLimsUd1()) == U(q.ud1) && U(r->gLimsUd2()) == U(q.ud2) &&
                U(r->gLimsUd3()) == U(q.ud3);
        break;
    }
    if (match) out += (out.empty() ? "" : "\t") + key;
  }
  return out;
}

// Splits a result at tabs into a set, so the expected keys can be compared without regard to
// order. An empty result gives an empty set.
std::set<std::string> entries(const std::string& result) {
  std::set<std::string> out;
  if (result.empty()) return out;
  for (auto& e : text::split(result, '\t')) out.insert(e);
  return out;
}

// Variables of the shared seed's kind plus keys with blanks and mixed case.
const std::vector<Keys> kRecords = {
    {"WTP1", 1001, "RAW-WATER", "PH"},
    {"WTP1", 1003, "FINISHED", "PH"},
    {"WTP1", 1006, "RAW-WATER", "TEMP"},
    {"WTP1", 1031, "RAW-WATER", "PH,TEMP", "ROUTINE", "WTP-"},
    {"WTP1", 1040, "raw-water", "ph", "Soil"},
    {"WTP1", 1041, " RAW-WATER", "PH ", "", "", "X"},
    {"WTP1", 1042, "RAW-WATER", "CL2; TEMP;PH"},
    {"WTP1", 1021, "", ""},
    {"WWTP1", 2001, "RAW-WATER", "PH"},
};

// Holds the expected variable ids for each mode; they are turned into "FACILITY~id" keys below.
struct Case {
  Member member;
  Query q;
  std::set<int> matchCase, ignoreCase;  // expected variable ids
};

TEST(LookupTest, CasesInBothModes) {
  const Case cases[] = {
      {Member::LocTest, {"WTP1", "RAW-WATER", "PH"}, {1001}, {1001, 1040}},
      // A test list is found only through the list members.
      {Member::LocTest, {"WTP1", "RAW-WATER", "TEMP"}, {1006}, {1006}},
      {Member::Lud1, {"WTP1", "RAW-WATER", "TEMP"}, {1006, 1031}, {1006, 1031}},
      {Member::LocTestL, {"WTP1", "RAW-WATER", "TEMP"}, {1006, 1031}, {1006, 1031}},
      // Lower-case test: exact compare misses, ignore case finds.
      {Member::LocTest, {"WTP1", "RAW-WATER", "ph"}, {}, {1001, 1040}},
      // The source side is trimmed only by LocTest and only when ignoring case;
      // the record side never.
      {Member::LocTest, {"WTP1", " RAW-WATER ", " PH "}, {}, {1001, 1040}},
      {Member::LocTest, {"WTP1", " RAW-WATER", "PH "}, {1041}, {1001, 1040}},
      {Member::Ud1, {"WTP1", " RAW-WATER", "PH ", ""}, {1041}, {1041}},
      {Member::Lud1, {"WTP1", "RAW-WATER ", "PH"}, {}, {}},
      // UD1 is compared by Lud1 only when given.
      {Member::Lud1, {"WTP1", "RAW-WATER", "PH", ""}, {1001, 1031}, {1001, 1031, 1040}},
      {Member::Lud1, {"WTP1", "RAW-WATER", "PH", "ROUTINE"}, {1031}, {1031}},
      {Member::Lud1, {"WTP1", "RAW-WATER", "PH", "routine"}, {}, {1031}},
      {Member::Lud1, {"WTP1", "RAW-WATER", "PH", " "}, {}, {}},
      {Member::Ud1, {"WTP1", "RAW-WATER", "PH", ""}, {1001}, {1001}},
      {Member::Ud1, {"WTP1", "RAW-WATER", "PH", "SOIL"}, {}, {1040}},
      // List parts are not trimmed; the separator is the one given.
      {Member::Lud1, {"WTP1", "RAW-WATER", "TEMP", "", "", "", ";"}, {1006}, {1006}},
      {Member::Lud1, {"WTP1", "RAW-WATER", " TEMP", "", "", "", ";"}, {1042}, {1042}},
      {Member::Lud1,
       {"WTP1", "RAW-WATER", "PH", "", "", "", ";"},
       {1001, 1042},
       {1001, 1040, 1042}},
      {Member::Lud1, {"WTP1", "RAW-WATER", "PH,TEMP", "", "", "", ""}, {1031}, {1031}},
      {Member::Ud2, {"WTP1", "RAW-WATER", "PH,TEMP", "", "WTP-"}, {1031}, {1031}},
      {Member::Ud1Ud2, {"WTP1", "RAW-WATER", "PH,TEMP", "ROUTINE", "wtp-"}, {}, {1031}},
      {Member::Ud1Ud2Ud3, {"WTP1", " RAW-WATER", "PH ", "", "", "x"}, {}, {1041}},
      {Member::Loc,
       {"WTP1", "RAW-WATER"},
       {1001, 1006, 1031, 1042},
       {1001, 1006, 1031, 1040, 1042}},
      // Empty keys find the variables without LIMS keys.
      {Member::LocTest, {"WTP1", "", ""}, {1021}, {1021}},
      {Member::Lud1, {"WTP1", "", ""}, {1021}, {1021}},
      // The facility is compared exactly with the upper-cased key.
      {Member::LocTest, {"wtp1", "RAW-WATER", "PH"}, {}, {}},
      {Member::Lud1, {"Wtp1", "RAW-WATER", "PH"}, {}, {}},
      {Member::LocTest, {"WWTP1", "RAW-WATER", "PH"}, {2001}, {2001}},
      {Member::LocTest, {"NOPE", "RAW-WATER", "PH"}, {}, {}},
  };
  // Each mode gets a fresh set filled with the same records.
  for (bool ignoreCase : {false, true}) {
    CommonTypeVar set(testsupport::testContext(), ignoreCase);
    fill(set, kRecords);
    for (const Case& c : cases) {
      const std::string got = ask(set, c.member, c.q);
      std::set<std::string> expected;
      for (int id : ignoreCase ? c.ignoreCase : c.matchCase)
        expected.insert(text::upper(c.q.facility) + "~" + std::to_string(id));
      EXPECT_EQ(entries(got), expected)
          << memberName(c.member) << " ignoreCase=" << ignoreCase << " '" << c.q.facility << "' '"
          << c.q.loc << "' '" << c.q.test << "' '" << c.q.ud1 << "' sep '" << c.q.sep << "'";
      // Also compares the exact string with the reference walk, which checks the order of the
      // matches.
      EXPECT_EQ(got, reference(set, c.member, c.q)) << memberName(c.member);
    }
  }
}

TEST(LookupTest, RecordsAreFoundByUpperCasedFacility) {
  CommonTypeVar set(testsupport::testContext(), false);
  fill(set, kRecords);
  // GetVarRecord upper-cases the facility, so "wtp1" finds the record stored under "WTP1".
  ASSERT_TRUE(set.GetVarRecord("wtp1", 1031));
  EXPECT_EQ(set.GetVarRecord("WTP1", 1031)->gLimsUd2(), "WTP-");
  EXPECT_FALSE(set.GetVarRecord("WTP1", 9999));
  // A key that exists is not added twice.
  EXPECT_FALSE(set.AddVarRecord(makeRecord({"wtp1", 1031, "X", "Y"})));
  EXPECT_EQ(set.GetVarRecord("WTP1", 1031)->gLimsLocation(), "RAW-WATER");
  EXPECT_FALSE(set.AddVarRecord(nullptr));
}

TEST(LookupTest, AddingAfterALookupIsSeen) {
  CommonTypeVar set(testsupport::testContext(), false);
  fill(set, kRecords);
  // This first lookup runs before the new record exists. The next two lookups must still see the
  // record added afterwards.
  EXPECT_EQ(set.GetVarFromLocTest("WTP1", "NEW", "T"), "");
  ASSERT_TRUE(set.AddVarRecord(makeRecord({"WTP1", 5000, "NEW", "T"})));
  EXPECT_EQ(set.GetVarFromLocTest("WTP1", "NEW", "T"), "WTP1~5000");
  EXPECT_EQ(set.GetVarFromLocTestLud1("WTP1", "NEW", "T", "", ","), "WTP1~5000");
}

// Random records and queries drawn from small pools of awkward keys: every
// lookup must give exactly what the walk over all records gives.
TEST(LookupTest, IndexesAgreeWithTheWalk) {
  // "F~X" puts a "~" inside a facility id. The pools mix case, surrounding blanks, empty values,
  // repeated parts and different list separators.
  const std::vector<std::string> facilities = {"WTP1", "WWTP1", "F~X", "DIST1"};
  const std::vector<std::string> locs = {"RAW", "raw", "Raw ", " RAW", "", "FIN"};
  const std::vector<std::string> tests = {"PH",  "ph",     "PH,TEMP", "TEMP,ph", "PH,,TEMP", "",
                                          "PH ", "CL2;PH", "PH,PH",   "TEMP",    ","};
  const std::vector<std::string> uds = {"", "ROUTINE", "routine", " ROUTINE", "A"};
  const std::vector<std::string> qFacilities = {"WTP1", "wtp1", "WWTP1", "F", "NONE", ""};
  const std::vector<std::string> seps = {",", ";", "", ",,", "P"};
  // The fixed seed gives the same records and queries on every run.
  std::mt19937 rng(4711);
  auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };

  for (bool ignoreCase : {false, true}) {
    CommonTypeVar set(testsupport::testContext(), ignoreCase);
    set.ReserveRecords(300);
    // Ids 0 to 299 are unique, so every add succeeds even though facilities repeat.
    for (int i = 0; i < 300; ++i) {
      auto r = std::make_shared<CommonTypeVarRec>();
      r->setFacilID(Variant(pick(facilities)));
      r->setId(Variant(i));
      r->setLimsLocation(Variant(pick(locs)));
      r->setLimsTest(Variant(pick(tests)));
      r->setLimsUD1(Variant(pick(uds)));
      r->setLimsUD2(Variant(pick(uds)));
      r->setLimsUD3(Variant(pick(uds)));
      ASSERT_TRUE(set.AddVarRecord(r));
    }
    int nonEmpty = 0;
    for (int i = 0; i < 3000; ++i) {
      Query q{pick(qFacilities), pick(locs), pick(tests), pick(uds),
              pick(uds),         pick(uds),  pick(seps)};
      // i % 8 cycles through all eight lookups in turn.
      auto m = static_cast<Member>(i % 8);
      const std::string got = ask(set, m, q);
      ASSERT_EQ(got, reference(set, m, q))
          << memberName(m) << " ignoreCase=" << ignoreCase << " '" << q.facility << "' '" << q.loc
          << "' '" << q.test << "' '" << q.ud1 << "' '" << q.ud2 << "' sep '" << q.sep << "'";
      nonEmpty += !got.empty();
    }
    // This guards against a comparison that passes only because both sides are empty.
    EXPECT_GT(nonEmpty, 500);  // the pools make matches common
  }
}

// The level-9 traces walk the facility; they change nothing in the answer.
TEST(LookupTest, TracesAtLevelNine) {
  // The same lookups run at verbosity 0 and 9, and the answers must be equal.
  for (int verbosity : {0, 9}) {
    vartest::AppEnv env(verbosity);
    env.logger().WriteLog("start", 0);
    CommonTypeVar set(testsupport::testContext(), false);
    fill(set, kRecords);
    Query q{"WTP1", "RAW-WATER", "PH,TEMP", "ROUTINE", "WTP-"};
    EXPECT_EQ(ask(set, Member::Ud1Ud2, q), "WTP1~1031");
    EXPECT_EQ(entries(set.GetVarFromLocTestL("WTP1", "RAW-WATER", "TEMP")),
              (std::set<std::string>{"WTP1~1006", "WTP1~1031"}));
    const bool traced = verbosity == 9;
    // Each trace line must appear exactly when verbosity is 9.
    EXPECT_EQ(env.logged("GetVarFromLocTestUD1UD2: LimsLoc='RAW-WATER' LimsTest='PH,TEMP' "
                         "LimsUD1='ROUTINE' LimsUD2='WTP-'"),
              traced);
    EXPECT_EQ(env.logged("GetVarFromLocTestUD1UD2, MatchCase Compare to myRec: LimsLoc='RAW-WATER' "
                         "LimsTest='PH,TEMP' LimsUD1='ROUTINE' LimsUD2='WTP-'"),
              traced);
    EXPECT_EQ(env.logged("Match Found, adding ResultString"), traced);
    // This line comes from record 1040 and shows that the list lookup logs the record's values as
    // stored, without upper-casing.
    EXPECT_EQ(env.logged("TargetLIMSLOC=raw-water  TargetLimsTest=ph"), traced);
    // One compare line and one list line per variable of the facility.
    int compares = 0, listLines = 0;
    for (const auto& m : env.messages()) {
      compares += m.rfind("GetVarFromLocTestUD1UD2, MatchCase", 0) == 0;
      listLines += m.rfind("TargetLIMSLOC=", 0) == 0;
    }
    EXPECT_EQ(compares, traced ? 8 : 0);
    EXPECT_EQ(listLines, traced ? 8 : 0);
  }
}

}  // namespace
}  // namespace tessera
