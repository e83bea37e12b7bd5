#pragma once
// The metrics file for a monitoring system: when OPTIONS\METRICS_FILE names
// a file, every run that writes (not a test run) rewrites it in the
// Prometheus text format, the way node_exporter's textfile collector reads
// it (point the collector's directory at the file's folder and give the
// file the ending ".prom"). The file is written beside itself under a
// temporary name and renamed over the old one, so that a reader never sees
// half of it.
//
// Metrics (times are Unix seconds; per facility labelled facility="ID"):
//   tessera_lims_last_run_start_timestamp_seconds      gauge
//   tessera_lims_last_run_duration_seconds             gauge
//   tessera_lims_last_run_outcome{outcome}             gauge, 1 for the last run's outcome
//                                                      (succeeded, partial, failed,
//                                                      upload_failed, nothing_to_do, stopped)
//   tessera_lims_runs_total{outcome}                   counter
//   tessera_lims_stale_threshold_seconds               gauge
//   tessera_lims_facility_last_attempt_timestamp_seconds   gauge
//   tessera_lims_facility_last_success_timestamp_seconds   gauge (absent: never)
//   tessera_lims_facility_stale                            gauge, 1 when `status` calls it stale
//   tessera_lims_facility_last_run_completed               gauge, 1 when its last run completed it
//   tessera_lims_facility_last_run_values{outcome}         gauge, by value outcome (written,
//                                                          unchanged, refused_lock_date,
//                                                          refused_approval, refused_target,
//                                                          unreadable)
//   tessera_lims_facility_last_run_unmatched_records       gauge
//   tessera_lims_facility_values_total{outcome}            counter
//   tessera_lims_facility_unmatched_records_total          counter
// The last success and staleness are the run ledger's, as `status` computes
// them. The counters and a facility that this run did not visit keep what
// the previous file held (a missing file starts the counters at 0, which
// Prometheus takes as a counter reset).
//
// Failure: writing never stops or changes a run; a file that cannot be
// written is logged at level 0 with the reason.
#include <optional>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "run/RunTally.h"

namespace tessera {

class EngineContext;

struct MetricsFacilityStatus {
  std::string facility;
  std::optional<Instant> lastSuccess;
  bool stale = false;
};

struct RunMetricsInput {
  RunResult result = RunResult::Failed;
  const RunTally* tally = nullptr;
  // From the ledger; empty when it cannot be read.
  std::vector<MetricsFacilityStatus> status;
  double staleThresholdMinutes = 0;
  // The previous file's text ("" when none).
  std::string previous;
};

// The file's text.
std::string renderRunMetrics(const RunMetricsInput& input);

// Writes `content` to a temporary file beside `path` and renames it over
// `path`; false with the reason in `error` when that fails (the temporary
// file is removed). `serviceMode`: a read-only folder's failure names the
// setting to change (ReadOnlyFolderHint).
bool writeFileAtomically(const std::string& path, const std::string& content, std::string& error,
                         bool serviceMode = false);

// After a run: does nothing unless OPTIONS\METRICS_FILE is set; reads the
// ledger's status and the previous file, and rewrites the file.
void WriteRunMetrics(const EngineContext& ctx, RunResult result, const RunTally& tally);

}  // namespace tessera
