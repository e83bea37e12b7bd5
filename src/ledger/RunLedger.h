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
//   ledger.endRun("succeeded");              // the writer finishes behind
//
// What it holds: one row per run (start, end, mode, collector, outcome and
// the counts of each category), one per facility of a run (range, last run
// before and after, counts), one per value handled (facility, variable,
// slot, the LIMS sample and analysis keys, the raw result, what it became,
// the rule that made it, what the slot held before) and one per facility
// and group of source records that matched no variable in any facility of
// the run (location and test, with their count, first and newest, and the
// newest's keys and sample). Facilities that read the same results have
// the same groups: those are written once, for the first of them, and the
// others name it (run_unmatched_shared); the reports count them for each.
//
// The ledger only records: it never changes what the import writes. The
// import's thread only gathers, as plain fields it copies (the values of a
// facility, the unmatched results grouped by location and test); a writer
// thread of the ledger's own opens the file, prunes it, turns the fields
// into rows and writes them, so that the import does not wait for the
// file. A facility's values and unmatched groups are written with its row
// and counts in one transaction when the facility ends; groups of earlier
// facilities whose location and test matched in it are removed in the same
// transaction, with their facilities' counts: the ledger never counts what
// it does not hold. Facilities imported at once may interleave their calls;
// each is gathered on its own. A ledger that cannot be opened or written
// (disk full, read-only, locked by another process) is reported once in the
// log and then left alone for the rest of the run; the import goes on
// unaffected. Nothing here throws.
//
// A row the file will not take is logged and left out; the rest of the
// run is recorded.
//
// The schema is versioned (table ledger_schema) and migrated when a run
// opens the file; runs older than OPTIONS\LEDGER\RETENTION_DAYS are pruned
// then. The reports only read it, whatever its version.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/Variant.h"
#include "importer/ImportObserver.h"

namespace tessera {
class EngineContext;
}

namespace tessera::db {
class Connection;
}

namespace tessera::ledger {

// The schema version this program writes. 2: runs name the program's
// version. 3: facilities of a run may share their unmatched groups. 4: a
// value may have no slot (one refused before a slot was found for it).
inline constexpr int kSchemaVersion = 4;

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

// The ledger file in the program's home (EngineContext::applicationFolder); empty
// when the process has no home (then no ledger is kept).
std::filesystem::path defaultLedgerFile(const EngineContext& ctx);

// Opens the ledger at `file` (creating it when `create`) and brings its
// schema to `version` (for tests of the migrations: an older one). Throws
// (DbError or std::runtime_error) on failure, including a file written by
// a newer program, which is left as it is. The ledger holds plant data: a
// file it creates is readable by its owner and group only (as the logs),
// and a symbolic link at its name (or at its -wal, -shm or -journal) is
// refused, never followed.
std::unique_ptr<db::Connection> openLedger(const std::filesystem::path& file, bool create,
                                           int version = kSchemaVersion);

// Opens the ledger at `file` for reading only, for the reports: nothing in
// the file changes, and a file of an older schema is read as it is (its
// version in `version`). Throws as openLedger does; a link is refused.
std::unique_ptr<db::Connection> openLedgerReadOnly(const std::filesystem::path& file, int& version);

// Date-times as the ledger stores them ("yyyy-mm-dd HH:nn:ss"), so that
// text order is time order.
std::string ledgerTime(double d);

// How the result rules turned `v`'s raw result into its value and text:
// text list entry, symbol and its rule, unit conversion with its factor,
// rounding.
std::string describeRule(const ObservedValue& v);
// Why a result left only a comment, and how the comment's write ended when
// it was refused.
std::string describeComment(const ObservedValue& v);

// Rows of one table gathered in memory as the text of one JSON array of
// arrays, and inserted by one statement in which SQLite unpacks them
// itself (json_each): a few bound parameters however many rows, where
// binding every value through the driver cost more than the import's own
// work. Columns whose value is the same for every row of a batch (the run,
// the facility) are bound once instead.
//
//   RowBatch b("t", {"run_id"}, {"a", "b"});
//   b.beginRow(); b.integer(1); b.text("x"); b.endRow();
//   b.flush(connection, {Variant(run)});
//   // INSERT INTO t (run_id, a, b) WITH r(value) AS MATERIALIZED (SELECT value FROM
//   //   json_each(?)) SELECT ?, json_extract(value, '$[0]'), ... FROM r
//
// Cells go in the order of the columns; text is copied as it is (bytes that
// are no UTF-8 included). A number that is not finite is stored as null.
class RowBatch {
 public:
  RowBatch(std::string table, std::vector<std::string> fixedColumns,
           std::vector<std::string> columns);

  void beginRow();
  void endRow();
  void null();
  void text(std::string_view s);
  void number(double d);
  void integer(long long i);
  // A date-time as ledgerTime writes it; null for none (0).
  void time(double d);
  // A LIMS key or result as text; null when empty or null.
  void key(const Variant& v);

  size_t rows() const { return m_rows; }
  // The gathered rows' size in bytes.
  size_t bytes() const { return m_json.size(); }
  // Inserts the gathered rows, each with `fixed` in the fixed columns
  // (throws as the connection does), and forgets them. With `leftOut`, a
  // row that the file will not take (a constraint, a type, a size) is left
  // out and described there, and the others are inserted; any other error
  // throws.
  void flush(db::Connection& c, const std::vector<Variant>& fixed,
             std::vector<std::string>* leftOut = nullptr);
  void clear();
  // `s` as a JSON string (bytes that are no UTF-8 copied as they are).
  static void appendJsonText(std::string& out, std::string_view s);

 private:
  void separator();
  std::string describeRow(const std::vector<Variant>& fixed, const std::string& row) const;

  std::string m_sql;  // the statement, made once
  std::string m_table;
  std::string m_json;               // "[[...],[...]"; closed by flush
  std::vector<size_t> m_rowStarts;  // where each row begins in m_json
  size_t m_rows = 0;
  bool m_firstCell = true;
};

class RunLedger : public ImportObserver {
 public:
  // Logs through `ctx` (not owned; it outlives the ledger).
  RunLedger(const EngineContext& ctx, std::filesystem::path file);
  // Waits until everything given has been written (or has failed), and
  // logs a failure not yet logged.
  ~RunLedger() override;
  RunLedger(const RunLedger&) = delete;
  RunLedger& operator=(const RunLedger&) = delete;

  // Starts the writer, which opens, migrates and prunes runs older than the
  // retention setting (default 90 days). False when the process keeps no
  // ledger (no home); a file that cannot be opened shows as usable() false
  // and is logged, as every later failure, once.
  bool open();
  // Runs are pruned when they started more than `days` days before now.
  bool open(int retentionDays);

  // `mode`: "service" or "interactive"; `test`: nothing is written to the
  // target.
  void beginRun(const std::string& mode, bool test, std::int32_t collector);
  // `outcome`: "succeeded", "failed", ...; commits a facility left open by
  // a run that ended in its middle. Does not wait for the writer.
  void endRun(const std::string& outcome);

  // ImportObserver
  void facilityStarted(const std::string& facility, double start, double end,
                       double lastRunBefore) override;
  void facilityLockDate(const std::string& facility, double lockDate) override;
  void facilitySkipped(const std::string& facility, double lastRunBefore, double end,
                       double lockDate) override;
  void valueHandled(const ObservedValue& value) override;
  // Recorded as a value of the category "comment", counted in none.
  void commentHandled(const ObservedValue& comment) override;
  void recordUnmatched(const std::string& facility, const CommonTypeLimsMatchRec& rec) override;
  void facilityFinished(const std::string& facility, bool completed, double lastRunAfter) override;

  // Waits until the writer has written everything given so far; answers
  // usable().
  bool waitWritten();
  // False once the ledger could not be opened or written (without waiting:
  // a failure the writer has not met yet does not show).
  bool usable() const;
  // The run's number in the ledger (waits for the writer); 0 when none.
  std::int64_t runId();
  const Counts& runCounts() const { return m_runCounts; }
  const std::filesystem::path& file() const { return m_file; }

 private:
  class Writer;
  struct ValueRow;
  struct UnmatchedGroup;
  struct GroupKey;
  struct GroupHash;
  struct GroupEqual;
  struct Facility;
  using UnmatchedGroups = std::unordered_map<GroupKey, UnmatchedGroup, GroupHash, GroupEqual>;
  struct FacilityGroups;
  struct UnmatchedChanges;

  // The open facility of that name (the last one asked for first: calls
  // of one facility come in runs); null when none is open.
  Facility* openFacility(std::string_view name);
  void closeFacility(Facility& f, const std::string& outcome, double lastRunAfter);
  static void appendValues(RowBatch& b, const std::vector<ValueRow>& rows);
  // Drops from the finished facilities' groups those whose location and
  // test matched since the last call: the rows to delete and the counts
  // that change.
  UnmatchedChanges takeNewlyMatched();
  // Logs the writer's failure once, and the rows it left out (the log
  // writer belongs to this thread).
  void reportFailure();
  void gather(const ObservedValue& v, bool comment);
  void fail(const char* what, const std::string& error);

  const EngineContext& m_ctx;
  std::filesystem::path m_file;
  std::unique_ptr<Writer> m_writer;  // null until open()
  bool m_reported = false;
  std::int64_t m_leftOutLogged = 0;  // rows left out and logged in this run
  Counts m_runCounts;
  // The facilities started and not yet finished, in the order they started.
  std::vector<std::unique_ptr<Facility>> m_open;
  Facility* m_last = nullptr;
  // Every facility sees every LIMS result of its range, so a result that
  // matched no variable of one facility may be another's: a result is
  // unmatched only when its location and test matched no variable in any
  // facility of the run. The facilities' groups and the pairs that matched
  // are kept until the run ends.
  std::vector<FacilityGroups> m_finishedGroups;
  std::unique_ptr<std::unordered_set<GroupKey, GroupHash, GroupEqual>> m_matchedPairs;
  std::vector<GroupKey> m_newlyMatched;  // since the last facility ended
};

}  // namespace tessera::ledger
