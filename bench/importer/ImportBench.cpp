// Throughput of a whole import run: LIMS results read, matched and written
// per second, from the large LIMS set (an SQLite file) into the facilities
// WTP1 and WWTP1 of the test cluster.
//
// Usage: import_bench [SQLITE_FILE] [FROM yyyy-mm-dd] [TO yyyy-mm-dd] [ROUNDS]
//   cluster from TESSERA_TEST_STATE/cluster.env (testdb/cluster start DIR);
//   SQLITE_FILE defaults to /tmp/tessera-lims-large.db and is made with
//   testdb/lims/make-sqlite FILE --size large when it does not exist;
//   the range defaults to March 2025 (about 81,000 results, each read once
//   per facility), ROUNDS to 3. The best round counts.
//
// Every round first deletes the range's rows from the two facilities, so
// each round writes every value anew; they are deleted again at the end.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "ImportBenchContext.h"
#include "app/AppContext.h"
#include "app/KELConfiguration.h"
#include "app/KELLoggerTXT.h"
#include "app/KELmsgBoxHandler.h"
#include "app/SettingKeys.h"
#include "app/SettingsCatalogue.h"
#include "common/DateTime.h"
#include "db/Connection.h"
#include "importer/CommonImport.h"
#include "importer/CommonLastRun.h"
#include "support/EngineTestContext.h"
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

long peakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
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
  const double to = dt::parseAny(argc > 3 ? argv[3] : "2025-04-01").value_or(0);
  const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
  if (!std::filesystem::exists(file)) {
    const char* src = std::getenv("TESSERA_SOURCE_DIR");
    std::string cmd = std::string(src ? src : TESSERA_SOURCE_DIR_DEFAULT) +
                      "/testdb/lims/make-sqlite " + file + " --size large >/dev/null";
    std::fprintf(stderr, "making %s ...\n", file.c_str());
    if (std::system(cmd.c_str()) != 0) return 2;
  }

  bench::ImportBenchContext context(*cluster, file, "FALSE");

  std::printf("import of %s .. %s from %s into WTP1 and WWTP1, best of %d rounds\n",
              dt::format(from, "yyyy-mm-dd").c_str(), dt::format(to, "yyyy-mm-dd").c_str(),
              file.c_str(), rounds);
  double bestSeconds = 0;
  std::int32_t records = 0, writes = 0;
  double readSeconds = 0;
  for (int r = 0; r < rounds; ++r) {
    clearRange(*cluster, from, to);
    CommonVarGatherer gatherer{testsupport::testContext()};
    CommonLastRun lastRun{testsupport::testContext()};
    {
      auto root = open(*cluster, "VIZEDER");
      gatherer.ReadAboutCollector(1, *root);
      gatherer.ReadNorvikTessera(1, *root);
    }
    lastRun.ReadNorvikTesseraFacilLockDates("WTP1~WWTP1");
    lastRun.setDefaultStart(from);
    lastRun.setDefaultEnd(to);
    CommonImport import{testsupport::testContext()};
    auto t0 = std::chrono::steady_clock::now();
    bool ok = import.StartImport(gatherer, lastRun, false);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!ok) {
      std::fprintf(stderr, "import failed (log in %s)\n", context.logDir.path().c_str());
      return 1;
    }
    std::printf("  round %d: %.2f s, %d records read (%.2f s reading), %d writes\n", r + 1, s,
                import.readRecords(), import.readSeconds(), import.logicalWrites());
    if (r == 0 || s < bestSeconds) {
      bestSeconds = s;
      records = import.readRecords();
      writes = import.logicalWrites();
      readSeconds = import.readSeconds();
    }
  }
  clearRange(*cluster, from, to);

  std::printf(
      "records read:        %d (%.0f records/s while reading, %.0f records/s over the run)\n",
      records, records / readSeconds, records / bestSeconds);
  std::printf("values written:      %d (%.0f writes/s over the run)\n", writes,
              writes / bestSeconds);
  std::printf("whole run:           %.2f s\n", bestSeconds);
  std::printf("peak memory (RSS):   %.1f MB\n", peakRssKb() / 1024.0);
  app() = AppContext{};
  return 0;
}
