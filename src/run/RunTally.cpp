/*
 * Counts one run per facility entry for the run's end-of-run reports. Each facilityStarted appends
 * a Running entry, and facilitySkipped appends a Skipped one. Value, unmatched, loaded and
 * finished events go to the newest Running entry with that facility name; an event with no such
 * entry is dropped. The totals and state counts are sums over all entries, and an entry still
 * Running counts as Incomplete.
 */
#include "run/RunTally.h"

namespace tessera {

std::int64_t FacilityTally::valueCount() const {
  std::int64_t n = 0;
  // Sums all six outcome slots.
  for (auto v : values) n += v;
  return n;
}

std::string_view runResultText(RunResult r) {
  switch (r) {
    case RunResult::Succeeded:
      return "succeeded";
    case RunResult::Partial:
      return "partial";
    case RunResult::Failed:
      return "failed";
    case RunResult::UploadFailed:
      return "upload failed";
    case RunResult::NothingToDo:
      return "nothing to do";
    case RunResult::Stopped:
      return "stopped";
  }
  // Reached only for a value outside the enumerators.
  return "failed";
}

std::string_view runResultLabel(RunResult r) {
  switch (r) {
    case RunResult::UploadFailed:
      return "upload_failed";
    case RunResult::NothingToDo:
      return "nothing_to_do";
    default:
      // Only two results differ as labels; the rest reuse their text, for example "partial".
      return runResultText(r);
  }
}

void RunTally::reset(Instant started) {
  m_facilities.clear();
  m_started = started;
  // The end is set to the start, so the duration is 0 until finish is called.
  m_ended = started;
}

// Facilities imported at once report in turns: each call names its own.
FacilityTally* RunTally::running(const std::string& facility) {
  // Searches from the newest entry, so a facility started twice gets the second entry; a finished
  // or skipped entry is never returned.
  for (auto f = m_facilities.rbegin(); f != m_facilities.rend(); ++f)
    if (f->facility == facility && f->state == FacilityTally::State::Running) return &*f;
  return nullptr;
}

// Each start appends a new entry, even for a facility name already in the list.
void RunTally::facilityStarted(const std::string& facility, double, double, double) {
  FacilityTally f;
  f.facility = facility;
  m_facilities.push_back(std::move(f));
}

void RunTally::facilitySkipped(const std::string& facility, double, double, double) {
  FacilityTally f;
  f.facility = facility;
  // A Skipped entry is never Running, so later events for that name are dropped unless it starts
  // again.
  f.state = FacilityTally::State::Skipped;
  m_facilities.push_back(std::move(f));
}

void RunTally::valueHandled(const ObservedValue& value) {
  // The outcome's enumerator value indexes the six-slot values array.
  if (FacilityTally* f = running(value.facility)) ++f->values[static_cast<size_t>(value.outcome)];
}

void RunTally::recordUnmatched(const std::string& facility, const CommonTypeLimsMatchRec&) {
  if (FacilityTally* f = running(facility)) ++f->unmatched;
}

void RunTally::facilityFinished(const std::string& facility, bool completed, double) {
  if (FacilityTally* f = running(facility))
    f->state = completed ? FacilityTally::State::Completed : FacilityTally::State::Incomplete;
}

void RunTally::recordsLoaded(const std::string& facility, std::int32_t count) {
  if (FacilityTally* f = running(facility)) f->recordsLoaded = count;
}

std::int64_t RunTally::total(ValueOutcome o) const {
  std::int64_t n = 0;
  for (const auto& f : m_facilities) n += f.count(o);
  return n;
}

std::int64_t RunTally::totalUnmatched() const {
  std::int64_t n = 0;
  for (const auto& f : m_facilities) n += f.unmatched;
  return n;
}

std::int64_t RunTally::totalRecordsLoaded() const {
  std::int64_t n = 0;
  for (const auto& f : m_facilities)
    if (f.recordsLoaded > 0) n += f.recordsLoaded;
  return n;
}

std::size_t RunTally::countIn(FacilityTally::State s) const {
  std::size_t n = 0;
  for (const auto& f : m_facilities)
    if (f.state == s ||
        (s == FacilityTally::State::Incomplete && f.state == FacilityTally::State::Running))
      ++n;
  return n;
}

bool RunTally::anyIncomplete() const {
  return countIn(FacilityTally::State::Incomplete) > 0;
}

bool RunTally::anyCompleted() const {
  return countIn(FacilityTally::State::Completed) > 0;
}

}  // namespace tessera
