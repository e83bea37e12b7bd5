// The cost of the run ledger: one import run of the large LIMS set (an
// SQLite file) into WTP1 and WWTP1 of the test cluster, with and without
// the ledger recording it, rounds alternating so that both see the same
// machine. Every round first deletes the range's rows, so every round
// writes every value anew.
//
// Usage: ledger_bench [SQLITE_FILE] [FROM yyyy-mm-dd] [TO yyyy-mm-dd] [ROUNDS] [COPY]
//   cluster from TESSERA_TEST_STATE/cluster.env; SQLITE_FILE defaults to
//   /tmp/tessera-lims-large.db (made with testdb/lims/make-sqlite when
//   missing); the range to 2025-03-01 .. 2025-03-08; ROUNDS (of each kind)
//   to 5. Each round runs both, in turn (which goes first alternates);
//   the median of the rounds' ratios counts, the ratio of the best rounds
//   is shown beside it. The goal is a ratio of at most 1.05. COPY: where
//   to copy the ledger file at the end (to compare the reports of two
//   builds on the same runs).
//
// "With" ends when the import is done (endRun returned); the time until
// the ledger's writer has written the run, and until the ledger is closed
// (its write-ahead log checkpointed: a process cannot end before), are
// shown beside it, as is the time the import's own thread spent in the
// ledger (which does not depend on the other work of a shared machine as
// much as two runs' times).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ImportBenchContext.h"
#include "common/DateTime.h"
#include "db/Connection.h"
#include "importer/CommonImport.h"
#include "importer/CommonLastRun.h"
#include "importer/ImportObserver.h"
#include "ledger/RunLedger.h"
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

// Hands every observation on to the ledger and adds up the time spent in
// it: the ledger's own cost, measured inside the run and so far less
// disturbed by the other work of a shared machine than two runs' times.
class TimedObserver : public ImportObserver {
 public:
  explicit TimedObserver(ImportObserver& to) : m_to(to) {}
  // Where the time goes: 0 open and end of the run, 1 facility start and
  // end, 2 values, 3 unmatched results.
  template <class Call>
  void timed(Call call, int part = 0) {
    const auto t0 = std::chrono::steady_clock::now();
    call();
    const double d = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    seconds += d;
    parts[part] += d;
  }
  void facilityStarted(const std::string& f, double s, double e, double l) override {
    timed([&] { m_to.facilityStarted(f, s, e, l); }, 1);
  }
  void facilityLockDate(const std::string& f, double l) override {
    timed([&] { m_to.facilityLockDate(f, l); }, 1);
  }
  void facilitySkipped(const std::string& f, double l, double e, double k) override {
    timed([&] { m_to.facilitySkipped(f, l, e, k); }, 1);
  }
  void valueHandled(const ObservedValue& v) override {
    timed([&] { m_to.valueHandled(v); }, 2);
  }
  void recordUnmatched(const std::string& f, const CommonTypeLimsMatchRec& r) override {
    timed([&] { m_to.recordUnmatched(f, r); }, 3);
  }
  void facilityFinished(const std::string& f, bool c, double l) override {
    timed([&] { m_to.facilityFinished(f, c, l); }, 1);
  }
  double seconds = 0;
  double parts[4] = {0, 0, 0, 0};

 private:
  ImportObserver& m_to;
};

// CPU seconds of the whole process (every thread) so far.
double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Timing {
  double seconds = -1;       // until the ledger is written; -1: the import failed
  double importSeconds = 0;  // until the import is done
  double closedSeconds = 0;  // until the ledger is closed
  double cpuSeconds = 0;     // of the process, until the ledger is closed
  bool ledgerUsable = true;
  double ledgerSeconds = 0;
  double parts[4] = {0, 0, 0, 0};
};

// One run; with the ledger when `ledgerFile` is not empty.
Timing importOnce(const testsupport::Cluster& c, double from, double to,
                  const std::filesystem::path& ledgerFile, long long& values) {
  clearRange(c, from, to);
  CommonVarGatherer gatherer{testsupport::testContext()};
  CommonLastRun lastRun{testsupport::testContext()};
  {
    auto root = open(c, "VIZEDER");
    gatherer.ReadAboutCollector(1, *root);
    gatherer.ReadNorvikTessera(1, *root);
  }
  lastRun.ReadNorvikTesseraFacilLockDates("WTP1~WWTP1");
  lastRun.setDefaultStart(from);
  lastRun.setDefaultEnd(to);
  CommonImport import{testsupport::testContext()};
  Timing t;
  const double cpu0 = processCpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  // The ledger's own work (open, prune, run rows) counts too.
  std::unique_ptr<TimedObserver> timed;
  std::unique_ptr<ledger::RunLedger> ledger;
  if (!ledgerFile.empty()) {
    ledger = std::make_unique<ledger::RunLedger>(testsupport::testContext(), ledgerFile);
    timed = std::make_unique<TimedObserver>(*ledger);
    timed->timed([&] {
      ledger->open();
      ledger->beginRun("interactive", false, 1);
    });
    import.setObserver(timed.get());
  }
  const bool ok = import.StartImport(gatherer, lastRun, false);
  if (ledger) {
    timed->timed([&] { ledger->endRun(ok ? "succeeded" : "failed"); });
    // The import is done; the ledger's writer may still be writing the
    // last facility.
    t.importSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    t.ledgerUsable = ledger->waitWritten();
    t.ledgerSeconds = timed->seconds;
    std::copy(std::begin(timed->parts), std::end(timed->parts), std::begin(t.parts));
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ledger.reset();
  t.closedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  t.cpuSeconds = processCpuSeconds() - cpu0;
  values = import.logicalWrites();
  t.seconds = ok ? s : -1;
  return t;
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
  const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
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
      "import of %s .. %s into WTP1 and WWTP1, with and without the run ledger, %d rounds\n",
      dt::format(from, "yyyy-mm-dd").c_str(), dt::format(to, "yyyy-mm-dd").c_str(), rounds);
  double bestWithout = 0, bestWith = 0;
  std::vector<double> ratios, writtenRatios, closedRatios, shares, cpuRatios;
  long long values = 0;
  for (int r = 0; r < rounds; ++r) {
    Timing without, with;
    // The machine is shared: alternate which of the two goes first.
    if (r % 2 == 0) {
      without = importOnce(*cluster, from, to, {}, values);
      with = importOnce(*cluster, from, to, ledgerFile, values);
    } else {
      with = importOnce(*cluster, from, to, ledgerFile, values);
      without = importOnce(*cluster, from, to, {}, values);
    }
    if (without.seconds < 0 || with.seconds < 0 || !with.ledgerUsable) {
      std::fprintf(stderr, "round %d: %s failed; its log:\n", r + 1,
                   !with.ledgerUsable    ? "the ledger"
                   : without.seconds < 0 ? "the import without the ledger"
                                         : "the import with the ledger");
      const std::string cmd = "tail -n 40 '" + context.logDir.path().string() + "'/*/*.log '" +
                              context.logDir.path().string() + "'/*.log 2>/dev/null >&2";
      if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "(no log)\n");
      return 1;
    }
    const double share = with.ledgerSeconds / (with.importSeconds - with.ledgerSeconds);
    std::printf(
        "  round %d: without %.3f s, with %.3f s (ratio %.3f), ledger written after %.3f s "
        "(ratio %.3f), closed after %.3f s (ratio %.3f), %lld values\n",
        r + 1, without.seconds, with.importSeconds, with.importSeconds / without.seconds,
        with.seconds, with.seconds / without.seconds, with.closedSeconds,
        with.closedSeconds / without.seconds, values);
    std::printf(
        "           on the import's thread in the ledger %.3f s (%.1f%% of the rest): run "
        "open/end %.3f s, facility start/end %.3f s, values %.3f s, unmatched %.3f s\n",
        with.ledgerSeconds, 100 * share, with.parts[0], with.parts[1], with.parts[2],
        with.parts[3]);
    std::printf("           CPU of the process: without %.3f s, with %.3f s (ratio %.3f)\n",
                without.cpuSeconds, with.cpuSeconds, with.cpuSeconds / without.cpuSeconds);
    cpuRatios.push_back(with.cpuSeconds / without.cpuSeconds);
    ratios.push_back(with.importSeconds / without.seconds);
    writtenRatios.push_back(with.seconds / without.seconds);
    closedRatios.push_back(with.closedSeconds / without.seconds);
    shares.push_back(share);
    if (r == 0 || without.seconds < bestWithout) bestWithout = without.seconds;
    if (r == 0 || with.importSeconds < bestWith) bestWith = with.importSeconds;
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  };
  clearRange(*cluster, from, to);
  std::printf("best without the ledger: %.3f s\n", bestWithout);
  std::printf("best with the ledger:    %.3f s (ratio of the best rounds %.3f)\n", bestWith,
              bestWith / bestWithout);
  std::printf("median ratio (with/without): %.3f (goal: at most 1.05)\n", median(ratios));
  std::printf("median ratio until the ledger is written: %.3f\n", median(writtenRatios));
  std::printf("median ratio until the ledger is closed:  %.3f\n", median(closedRatios));
  std::printf("median ratio of the process's CPU time (every thread): %.3f\n", median(cpuRatios));
  std::printf("median time in the ledger on the import's thread: %.1f%% of the rest of the run\n",
              100 * median(shares));
  std::printf("ledger file:         %.1f MB after %d runs\n",
              std::filesystem::file_size(ledgerFile) / 1048576.0, rounds);
  auto db = ledger::openLedger(ledgerFile, false);
  for (const char* table : {"runs", "run_facilities", "run_values", "run_unmatched"})
    std::printf("  %-15s %8.0f rows\n", table,
                db->query(std::string("SELECT COUNT(*) FROM ") + table).field(0).toNumber(0));
  db.reset();
  if (argc > 5)
    std::filesystem::copy_file(ledgerFile, argv[5],
                               std::filesystem::copy_options::overwrite_existing);
  return 0;
}
