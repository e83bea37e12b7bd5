#pragma once
// The questions the run ledger answers, as the command line tool prints
// them: as text for people, or as JSON (one document) for monitoring and
// scripts. Each answers an exit status: 0 done, 1 the ledger cannot be
// read or the thing asked for is not in it, and for `status` 4 when a
// facility is stale.
//
//   runs            the recent runs with their counts, newest first
//   runs show RUN   one run's facilities: ranges, last runs before/after
//   unmatched       LIMS results that matched no variable, grouped by
//                   location and test, with counts and the newest's keys
//   why             the newest ledger entry for a variable's slot: run,
//                   LIMS keys, raw result, rule, value, what was there
//   status          per facility the last run that stored its last run;
//                   stale when older than the threshold
//
// The ledger is only read, never changed: a missing one is reported, never
// created, and one of an older schema is read as it is (a run upgrades it).
// Text output escapes every outside text (controls, invalid UTF-8), so
// that each record stays one line; JSON output escapes as JSON does.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/Variant.h"

namespace tessera {
class EngineContext;
}

namespace tessera::ledger {

inline constexpr int kExitStale = 4;

struct ReportOptions {
  std::filesystem::path file;  // the ledger
  bool json = false;
};

int reportRuns(const ReportOptions& o, std::ostream& out, std::ostream& err, int limit = 50);
int reportRun(const ReportOptions& o, std::int64_t run, std::ostream& out, std::ostream& err);
int reportUnmatched(const ReportOptions& o, std::optional<double> since, std::ostream& out,
                    std::ostream& err);
int reportWhy(const ReportOptions& o, const std::string& facility, std::int32_t varid, double time,
              std::ostream& out, std::ostream& err);
// `now` and `staleMinutes` given by the caller (staleThresholdMinutes).
int reportStatus(const ReportOptions& o, double now, double staleMinutes, std::ostream& out,
                 std::ostream& err);

// OPTIONS\LEDGER\STALE_AFTER_MINUTES when above 0, else twice the period
// of the configured schedule (hourly 60, minutely its minutes, daily 1440).
double staleThresholdMinutes(const EngineContext& ctx);

// The same answers as rows, for the window: the column names as the
// printed reports head them, and one Variant per cell (Null for none).
// These throw (as openLedger does) when the ledger cannot be read.
struct LedgerTable {
  std::vector<std::string> columns;
  std::vector<std::vector<Variant>> rows;
};
struct LedgerRunDetail {
  LedgerTable run;         // one row
  LedgerTable facilities;  // one row per facility, in run order
};
LedgerTable queryRuns(const std::filesystem::path& file, int limit = 50);
// nullopt when the ledger holds no such run.
std::optional<LedgerRunDetail> queryRun(const std::filesystem::path& file, std::int64_t run);
LedgerTable queryUnmatched(const std::filesystem::path& file, std::optional<double> since);
// The window's view of the unmatched results: one row per LIMS location and
// test however many facilities read it (read_by names those that recorded
// it), counted over real runs only unless `withTestRuns`.
LedgerTable queryUnmatchedGroups(const std::filesystem::path& file, bool withTestRuns);

// A database error as "number - description", any other as its text.
std::string errorText(const std::exception& e);

// Each facility's last successful run (processed completely, last run
// stored) and whether it is older than `staleMinutes` at `now`.
struct FacilityStatus {
  std::string facility;
  std::string lastSuccess;  // empty: never
  std::optional<long long> ageMinutes;
  bool stale = false;
};
std::vector<FacilityStatus> queryStatus(const std::filesystem::path& file, double now,
                                        double staleMinutes);

}  // namespace tessera::ledger
