#pragma once
// The run ledger: a local SQLite file in the program's home that records
// every import run (window, service, command line) so that an operator can
// answer, long after the fact, what a run did, where a value came from,
// which results matched nothing and whether a facility has gone stale.
//
//   RunLedger ledger(RunLedger::defaultFile());
//   ledger.open();                          // create / migrate, prune
//   ledger.beginRun("service", false, collectorId);
//   import.setObserver(&ledger);            // facilities, values, unmatched
//   import.StartImport(...);
//   ledger.endRun("succeeded");
//
// What it holds: one row per run (start, end, mode, collector, outcome and
// the counts of each category), one per facility of a run (range, last run
// before and after, counts), one per value handled (facility, variable,
// slot, the LIMS sample and analysis keys, the raw result, what it became,
// the rule that made it, what the slot held before) and one per facility
// and group of source records that matched no variable (location and test,
// with their count, first and newest, and the newest's keys and sample).
//
// The ledger only records: it never changes what the import writes. A
// facility's rows are written in one transaction, committed when the
// facility ends. A ledger that cannot be opened or written (disk full,
// read-only) is reported once in the log and then left alone for the rest
// of the run; the import goes on unaffected. Nothing here throws.
//
// The schema is versioned (table ledger_schema) and migrated when the file
// is opened; runs older than OPTIONS\LEDGER\RETENTION_DAYS are pruned then.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/Variant.h"
#include "importer/ImportObserver.h"

namespace tessera::db {
class Connection;
}

namespace tessera::ledger {

// The schema version this program writes.
inline constexpr int kSchemaVersion = 1;

// Counts per category, the same wherever counts appear.
struct Counts {
  std::int64_t written = 0;
  std::int64_t unchanged = 0;
  std::int64_t refusedLockDate = 0;
  std::int64_t refusedApproval = 0;
  std::int64_t refusedTarget = 0;
  std::int64_t unmatched = 0;
  std::int64_t unreadable = 0;

  void add(ValueOutcome o);
  void add(const Counts& c);
};

// The ledger file in the program's home (app().applicationFolder); empty
// when the process has no home (then no ledger is kept).
std::filesystem::path defaultLedgerFile();

// Opens the ledger at `file` (creating it when `create`) and brings its
// schema to kSchemaVersion. Throws (DbError or std::runtime_error) on
// failure, including a file written by a newer program.
std::unique_ptr<db::Connection> openLedger(const std::filesystem::path& file, bool create);

// Date-times as the ledger stores them ("yyyy-mm-dd HH:nn:ss"), so that
// text order is time order.
std::string ledgerTime(double d);

// How the result rules turned `v`'s raw result into its value and text:
// text list entry, symbol and its rule, unit conversion with its factor,
// rounding.
std::string describeRule(const ObservedValue& v);

// Rows of one table gathered in memory and inserted several to a
// statement. The columns are the first row's, fixed program text.
class RowBatch {
 public:
  explicit RowBatch(std::string table) : m_table(std::move(table)) {}
  void add(const std::vector<std::pair<std::string, Variant>>& row);
  // Inserts the gathered rows (throws as the connection does) and forgets them.
  void flush(db::Connection& c);
  void clear();

 private:
  std::string m_table;
  std::vector<std::string> m_columns;
  std::vector<Variant> m_params;
  size_t m_rows = 0;
};

class RunLedger : public ImportObserver {
 public:
  explicit RunLedger(std::filesystem::path file);
  ~RunLedger() override;
  RunLedger(const RunLedger&) = delete;
  RunLedger& operator=(const RunLedger&) = delete;

  // Opens, migrates and prunes runs older than the retention setting
  // (default 90 days). False when the ledger cannot be used (logged once).
  bool open();
  // Runs are pruned when they started more than `days` days before now.
  bool open(int retentionDays);

  // `mode`: "service" or "interactive"; `test`: nothing is written to the
  // target.
  void beginRun(const std::string& mode, bool test, std::int32_t collector);
  // `outcome`: "succeeded", "failed", ...; commits a facility left open by
  // a run that ended in its middle.
  void endRun(const std::string& outcome);

  // ImportObserver
  void facilityStarted(const std::string& facility, double start, double end,
                       double lastRunBefore) override;
  void facilitySkipped(const std::string& facility, double lastRunBefore, double end,
                       double lockDate) override;
  void valueHandled(const ObservedValue& value) override;
  void recordUnmatched(const std::string& facility, const CommonTypeLimsMatchRec& rec) override;
  void facilityFinished(const std::string& facility, bool completed, double lastRunAfter) override;

  bool usable() const { return m_cnn != nullptr; }
  std::int64_t runId() const { return m_runId; }
  const Counts& runCounts() const { return m_runCounts; }
  const std::filesystem::path& file() const { return m_file; }

 private:
  template <class Work>
  void guarded(const char* what, Work work);
  void fail(const char* what, const std::string& error);
  void closeFacility(const std::string& outcome, double lastRunAfter);

  std::filesystem::path m_file;
  std::unique_ptr<db::Connection> m_cnn;
  bool m_reported = false;
  std::int64_t m_runId = 0;
  std::int64_t m_facilityRowId = 0;  // 0 while no facility is open
  std::string m_facility;
  Counts m_runCounts, m_facilityCounts;
  struct UnmatchedGroup {
    std::string location, test;
    Variant ud1, sample, result, units;
    std::int64_t results = 0;
    double first = 0, newest = 0;
  };
  std::map<std::string, UnmatchedGroup> m_unmatched;  // of the open facility
  RowBatch m_values{"run_values"}, m_unmatchedRows{"run_unmatched"};
};

}  // namespace tessera::ledger
