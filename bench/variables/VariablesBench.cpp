// How lookups of the loaded variable set scale with the number of
// variables, and how long loading takes.
//
// Lookups (no database): 100, 1,000 and 20,000 variables spread over 20
// facilities, added through the loader's add path. Each round asks the two
// lookups the import makes for every LIMS record (GetVarFromLocTestLud1 and
// GetVarFromLocTest) for a fixed list of queries, four in five of which hit;
// the best of several rounds is reported. The per-lookup cost at 20,000
// variables must stay within twice the cost at 100.
//
// Loading (private cluster, TESSERA_TEST_STATE/cluster.env): 20,000
// variables in a scratch facility database (SQL Server layout, dropped
// afterwards) loaded by CommonTypeVar::ReadNorvikTessera.
//
// Usage: variables_bench [--no-db]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/Text.h"
#include "support/EngineTestContext.h"
#include "variables/CommonTypeVar.h"
#include "variables/CommonVarGatherer.h"
#include "variables/VariablesTestEnv.h"

using namespace tessera;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFacilities = 20;
constexpr int kTestNames = 40;

std::string facilityName(int f) {
  return "FAC" + std::to_string(f + 1);
}

struct Spec {
  std::string facility, loc, test, ud1;
  int id;
};

// Ten variables per location, tests from a pool of forty names; every fifth
// variable has a test list and every seventh a UD1.
std::vector<Spec> makeSpecs(int count) {
  std::vector<Spec> out;
  out.reserve(count);
  for (int i = 0; i < count; ++i) {
    Spec s;
    s.id = 100000 + i;
    int f = i % kFacilities;
    int inFacility = i / kFacilities;
    s.facility = facilityName(f);
    s.loc = "LOC-" + std::to_string(inFacility / 10);
    s.test = "T" + std::to_string(inFacility % 10 + (inFacility / 10) % (kTestNames - 10));
    if (i % 5 == 0) s.test += ",T" + std::to_string((inFacility + 3) % kTestNames);
    if (i % 7 == 0) s.ud1 = "ROUTINE";
    out.push_back(std::move(s));
  }
  return out;
}

struct Query {
  std::string facility, loc, test, ud1;
};

std::vector<Query> makeQueries(const std::vector<Spec>& specs, int n) {
  std::mt19937 rng(17);
  std::vector<Query> out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) {
    const Spec& s = specs[rng() % specs.size()];
    std::string test = text::split(s.test, ',').back();
    if (i % 5 == 4)
      out.push_back({s.facility, s.loc, "MISSING", ""});
    else
      out.push_back({s.facility, s.loc, test, i % 3 == 0 ? s.ud1 : std::string()});
  }
  return out;
}

// ns per lookup of one round over all queries.
double timeRound(const CommonTypeVar& set, const std::vector<Query>& queries) {
  long found = 0;
  auto start = Clock::now();
  for (const Query& q : queries) {
    found += !set.GetVarFromLocTestLud1(q.facility, q.loc, q.test, q.ud1, ",").empty();
    found += !set.GetVarFromLocTest(q.facility, q.loc, q.test).empty();
  }
  double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
              (2.0 * static_cast<double>(queries.size()));
  if (found == 0) std::printf("no matches?\n");
  return ns;
}

struct Workload {
  int count = 0;
  std::unique_ptr<CommonTypeVar> set;
  std::vector<Query> randomOrder, importOrder;
  double indexMs = 0;
  double bestImport = 1e300, bestRandom = 1e300;
};

Workload makeWorkload(int count) {
  Workload w;
  w.count = count;
  std::vector<Spec> specs = makeSpecs(count);
  w.set = std::make_unique<CommonTypeVar>(testsupport::testContext(), false);
  w.set->ReserveRecords(count);
  for (const Spec& s : specs) {
    auto r = std::make_shared<CommonTypeVarRec>();
    r->setFacilID(Variant(s.facility));
    r->setId(Variant(s.id));
    r->setLimsLocation(Variant(s.loc));
    r->setLimsTest(Variant(s.test));
    r->setLimsUD1(Variant(s.ud1));
    w.set->AddVarRecord(r);
  }
  w.randomOrder = makeQueries(specs, 20000);
  // A run matches one facility's results after the other.
  w.importOrder = w.randomOrder;
  std::stable_sort(w.importOrder.begin(), w.importOrder.end(),
                   [](const Query& a, const Query& b) { return a.facility < b.facility; });
  auto t0 = Clock::now();
  w.set->GetVarFromLocTestLud1("FAC1", "", "", "", ",");  // builds the indexes
  w.indexMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  for (int f = 0; f < kFacilities; ++f)  // and each facility's list index
    w.set->GetVarFromLocTestLud1(facilityName(f), "", "", "", ",");
  return w;
}

std::vector<std::string> statementsOf(const std::string& file) {
  std::ifstream in(file);
  std::string line, all;
  while (std::getline(in, line)) {
    auto dash = line.find("--");
    all += (dash == std::string::npos ? line : line.substr(0, dash)) + "\n";
  }
  std::vector<std::string> out;
  for (const auto& s : text::split(all, ';'))
    if (!text::isBlank(text::replaceAll(s, "\n", " "))) out.push_back(s);
  return out;
}

int loadFromPostgres(int count) {
  namespace ts = tessera::testsupport;
  auto c = ts::cluster();
  if (!c) {
    std::printf("load: skipped (no TESSERA_TEST_STATE/cluster.env)\n");
    return 0;
  }
  vartest::AppEnv env(0);
  env.useLayout(*c, vartest::Layout::SqlServer);
  vartest::ScratchDatabase scratch(*c, "VARBENCH", "DUVADI");
  auto fac = vartest::openTarget(*c, vartest::Layout::SqlServer, scratch.name());
  const char* src = std::getenv("TESSERA_SOURCE_DIR");
  std::string root = src ? src : ".";
  for (const auto& s : statementsOf(root + "/testdb/sql/target-vardesc.sql")) fac->execute(s);
  fac->execute(
      "create table settings (setting varchar(50) primary key, curvalue text, description text)");
  fac->execute("create view \"SETTINGS\" as select * from settings");
  // A quarter allow symbols (one more query each), a tenth are text types
  // limited to a list.
  fac->execute(
      "insert into vardesc (varid, varnum, name, vartype, units, decplaces, description, "
      "source_cnn_approval, lims_loc, lims_test, lims_ud1, allowsymbol, limit_to_list, list, "
      "symbolrule1, symbolfactor1, symbolrule3, symbolfactor3, g2_interface_id, g2_enabled) "
      "select i, i, 'Variable ' || i, case when i % 10 = 0 then 'T' else 'P' end, 'mg/L', 2, "
      "'bench', 1, 'LOC-' || (i / 10), 'T' || (i % 40), case when i % 7 = 0 then 'ROUTINE' end, "
      "case when i % 4 = 0 then -1 else 0 end, case when i % 10 = 0 then -1 else 0 end, "
      "E'ABSENT\\tPRESENT', 2, 0, 4, 0, 1, -1 from generate_series(1, " +
      std::to_string(count) + ") i");
  fac->execute("analyze vardesc");

  CommonVarGatherer g{testsupport::testContext()};
  for (int i = 1; i <= count; ++i) g.ADHOCAddVariable(scratch.name(), i);
  CommonTypeVar set(testsupport::testContext(), false);
  std::vector<std::string> ids, facilities, xrefs;
  auto t0 = Clock::now();
  bool ok = set.ReadNorvikTessera(g, ids, facilities, xrefs);
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!ok || set.count() != count) {
    std::printf("load: FAILED (ok=%d, loaded %ld of %d)\n", ok, set.count(), count);
    return 1;
  }
  std::printf("load %d variables from PostgreSQL: %.2f s (%.0f variables/s)\n", count, s,
              count / s);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool db = !(argc > 1 && std::strcmp(argv[1], "--no-db") == 0);
  std::vector<Workload> loads;
  for (int count : {100, 1000, 20000}) loads.push_back(makeWorkload(count));
  // Rounds alternate between the sizes so that other load on the machine
  // hits all alike; the best round of each is reported.
  for (int round = 0; round < 15; ++round)
    for (Workload& w : loads) {
      w.bestImport = std::min(w.bestImport, timeRound(*w.set, w.importOrder));
      w.bestRandom = std::min(w.bestRandom, timeRound(*w.set, w.randomOrder));
    }
  std::printf("%10s %11s | %22s | %22s | %9s\n", "", "", "import order", "random order", "");
  std::printf("%10s %11s | %12s %9s | %12s %9s | %9s\n", "variables", "facilities", "lookups/s",
              "ns/lookup", "lookups/s", "ns/lookup", "index ms");
  for (const Workload& w : loads)
    std::printf("%10d %11d | %12.0f %9.1f | %12.0f %9.1f | %9.2f\n", w.count, kFacilities,
                1e9 / w.bestImport, w.bestImport, 1e9 / w.bestRandom, w.bestRandom, w.indexMs);
  const double first = loads.front().bestImport, last = loads.back().bestImport;
  const double firstRandom = loads.front().bestRandom, lastRandom = loads.back().bestRandom;
  double ratio = last / first;
  std::printf(
      "per-lookup cost, 20,000 vs 100 variables: %.2fx in import order (limit 2x) %s; "
      "%.2fx in random order\n",
      ratio, ratio <= 2.0 ? "OK" : "EXCEEDED", lastRandom / firstRandom);
  int rc = ratio <= 2.0 ? 0 : 2;
  if (db) rc |= loadFromPostgres(20000);
  return rc;
}
