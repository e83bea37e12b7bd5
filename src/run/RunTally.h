#pragma once
// What one Interface Run did, counted while it runs, for the reports made
// when it ends (the service's journal line and the metrics file): per
// facility whether it completed, the records loaded and unmatched and the
// values by outcome, the same numbers as the command line tool's summary.
//
// It is an ImportObserver fed by the run beside the ledger; it only counts
// and never throws. The run calls it on one thread at a time.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/Clock.h"
#include "importer/ImportObserver.h"

namespace tessera {

struct FacilityTally {
  enum class State { Running, Completed, Incomplete, Skipped };
  std::string facility;
  State state = State::Running;
  std::int64_t recordsLoaded = -1;  // -1: not known (the source was not read)
  std::int64_t unmatched = 0;
  std::array<std::int64_t, 6> values{};  // by ValueOutcome
  std::string reason;                    // why it failed, when the run said

  std::int64_t count(ValueOutcome o) const { return values[static_cast<size_t>(o)]; }
  std::int64_t valueCount() const;
};

// How a run ended, as the command line tool names it: "succeeded",
// "partial" (it ended, but a facility did not complete or values were
// refused by the target or unreadable), "failed", "upload failed",
// "nothing to do", "stopped" (ended by a stop request).
enum class RunResult { Succeeded, Partial, Failed, UploadFailed, NothingToDo, Stopped };
inline constexpr RunResult kRunResults[] = {RunResult::Succeeded,   RunResult::Partial,
                                            RunResult::Failed,      RunResult::UploadFailed,
                                            RunResult::NothingToDo, RunResult::Stopped};
// "upload failed", "nothing to do" ...
std::string_view runResultText(RunResult r);
// The same as a label value: "upload_failed", "nothing_to_do" ...
std::string_view runResultLabel(RunResult r);

class RunTally : public ImportObserver {
 public:
  // Forgets the last run; the next one started at `started`.
  void reset(Instant started);
  // The run ended at `ended`.
  void finish(Instant ended) { m_ended = ended; }

  void facilityStarted(const std::string& facility, double start, double end,
                       double lastRunBefore) override;
  void facilitySkipped(const std::string& facility, double lastRunBefore, double end,
                       double lockDate) override;
  void valueHandled(const ObservedValue& value) override;
  void recordUnmatched(const std::string& facility, const CommonTypeLimsMatchRec& rec) override;
  void facilityFinished(const std::string& facility, bool completed, double lastRunAfter) override;
  void recordsLoaded(const std::string& facility, std::int32_t count) override;

  const std::vector<FacilityTally>& facilities() const { return m_facilities; }
  Instant started() const { return m_started; }
  Instant ended() const { return m_ended; }
  std::int64_t total(ValueOutcome o) const;
  std::int64_t totalUnmatched() const;
  // Records loaded by the facilities whose count is known.
  std::int64_t totalRecordsLoaded() const;
  std::size_t countIn(FacilityTally::State s) const;
  // A facility that started and did not complete (still running counts).
  bool anyIncomplete() const;
  bool anyCompleted() const;

 private:
  FacilityTally* running(const std::string& facility);

  std::vector<FacilityTally> m_facilities;
  Instant m_started = 0;
  Instant m_ended = 0;
};

}  // namespace tessera
