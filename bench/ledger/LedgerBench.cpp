// The cost of the run ledger: one import run of the large LIMS set (an
// SQLite file) into WTP1 and WWTP1 of the test cluster, with and without
// the ledger recording it, rounds alternating so that both see the same
// machine. Every round first deletes the range's rows, so every round
// writes every value anew.
//
// Usage: ledger_bench [SQLITE_FILE] [FROM yyyy-mm-dd] [TO yyyy-mm-dd] [ROUNDS]
//   cluster from TESSERA_TEST_STATE/cluster.env; SQLITE_FILE defaults to
//   /tmp/tessera-lims-large.db (made with testdb/lims/make-sqlite when
//   missing); the range to 2025-03-01 .. 2025-03-08; ROUNDS (of each kind)
//   to 3. The best round of each kind counts; the goal is a ratio of at
//   most 1.05.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "ImportBenchContext.h"
#include "common/DateTime.h"
#include "db/Connection.h"
#include "importer/CommonImport.h"
#include "importer/CommonLastRun.h"
#include "ledger/RunLedger.h"
#include "support/TestSupport.h"
#include "variables/CommonVarGatherer.h"

using namespace tessera;

namespace {

const char* const kTables[] = {"datatbl", "datadd4", "datadd3", "dataddf",
                               "datadd5", "datadd1", "dataddh", "dataddx"};

std::unique_ptr<db::Connection> open(const testsupport::Cluster& c, const std::string& database) {
  auto cn = std::make_unique<db::Connection>(testsupport::postgresConnectionString(c, database));
  if (!cn->open()) {
    std::fprintf(stderr, "cannot open %s: %s\n", database.c_str(), cn->lastErrorText().c_str());
    std::exit(2);
  }
  return cn;
}

void clearRange(const testsupport::Cluster& c, double from, double to) {
  for (const char* f : {"WTP1", "WWTP1"}) {
    auto cn = open(c, f);
    for (const char* t : kTables)
      for (const char* suffix : {"", "_c", "_i"})
        cn->execute(
            std::string("delete from ") + t + suffix + " where datestamp >= ? and datestamp < ?",
            {Variant::dateTime(from - 1), Variant::dateTime(to + 1)});
  }
}

// One run; seconds, or -1 when the import failed.
double importOnce(const testsupport::Cluster& c, double from, double to, ledger::RunLedger* ledger,
                  long long& values) {
  clearRange(c, from, to);
  CommonVarGatherer gatherer;
  CommonLastRun lastRun;
  {
    auto root = open(c, "VIZEDER");
    gatherer.ReadAboutCollector(1, *root);
    gatherer.ReadNorvikTessera(1, *root);
  }
  lastRun.ReadNorvikTesseraFacilLockDates("WTP1~WWTP1");
  lastRun.setDefaultStart(from);
  lastRun.setDefaultEnd(to);
  CommonImport import;
  const auto t0 = std::chrono::steady_clock::now();
  // The ledger's own work (open, prune, run rows) counts too.
  if (ledger) {
    ledger->open();
    ledger->beginRun("interactive", false, 1);
    import.setObserver(ledger);
  }
  const bool ok = import.StartImport(gatherer, lastRun, false);
  if (ledger) ledger->endRun(ok ? "succeeded" : "failed");
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  values = import.logicalWrites();
  return ok ? s : -1;
}

}  // namespace

int main(int argc, char** argv) {
  testsupport::usePrivateOdbcinst();
  auto cluster = testsupport::cluster();
  if (!cluster) {
    std::fprintf(stderr, "no cluster: set TESSERA_TEST_STATE (testdb/cluster start DIR)\n");
    return 2;
  }
  const std::string file = argc > 1 ? argv[1] : "/tmp/tessera-lims-large.db";
  const double from = dt::parseAny(argc > 2 ? argv[2] : "2025-03-01").value_or(0);
  const double to = dt::parseAny(argc > 3 ? argv[3] : "2025-03-08").value_or(0);
  const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
  if (!std::filesystem::exists(file)) {
    const char* src = std::getenv("TESSERA_SOURCE_DIR");
    std::string cmd = std::string(src ? src : TESSERA_SOURCE_DIR_DEFAULT) +
                      "/testdb/lims/make-sqlite " + file + " --size large >/dev/null";
    std::fprintf(stderr, "making %s ...\n", file.c_str());
    if (std::system(cmd.c_str()) != 0) return 2;
  }

  bench::ImportBenchContext context(*cluster, file, "FALSE");
  testsupport::TempDir home;
  const auto ledgerFile = home.path() / "tessera-lims-ledger.sqlite";

  std::printf(
      "import of %s .. %s into WTP1 and WWTP1, with and without the run ledger, best of %d\n",
      dt::format(from, "yyyy-mm-dd").c_str(), dt::format(to, "yyyy-mm-dd").c_str(), rounds);
  double bestWithout = 0, bestWith = 0;
  long long values = 0;
  for (int r = 0; r < rounds; ++r) {
    const double without = importOnce(*cluster, from, to, nullptr, values);
    ledger::RunLedger ledger(ledgerFile);
    const double with = importOnce(*cluster, from, to, &ledger, values);
    if (without < 0 || with < 0 || !ledger.usable()) {
      std::fprintf(stderr, "import or ledger failed (log in %s)\n", context.logDir.path().c_str());
      return 1;
    }
    std::printf("  round %d: without %.2f s, with %.2f s, %lld values\n", r + 1, without, with,
                values);
    if (r == 0 || without < bestWithout) bestWithout = without;
    if (r == 0 || with < bestWith) bestWith = with;
  }
  clearRange(*cluster, from, to);
  std::printf("without the ledger:  %.2f s\n", bestWithout);
  std::printf("with the ledger:     %.2f s\n", bestWith);
  std::printf("ratio (with/without): %.3f (goal: at most 1.05)\n", bestWith / bestWithout);
  std::printf("ledger file:         %.1f MB after %d runs\n",
              std::filesystem::file_size(ledgerFile) / 1048576.0, rounds);
  auto db = ledger::openLedger(ledgerFile, false);
  for (const char* table : {"runs", "run_facilities", "run_values", "run_unmatched"})
    std::printf("  %-15s %8.0f rows\n", table,
                db->query(std::string("SELECT COUNT(*) FROM ") + table).field(0).toNumber(0));
  return 0;
}
