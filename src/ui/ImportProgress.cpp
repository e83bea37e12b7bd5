/*
 * Keeps one Snapshot of an import's progress, which the run's observer callbacks update under a
 * mutex and snapshot() copies out for the window. runStarted fills the run-wide fields. Each
 * facilityStarted or facilitySkipped moves to the next facility and resets its counts.
 * recordsLoaded, recordProcessed and valueHandled then advance the current facility. describe
 * turns a copy into the one progress line.
 */
#include "ui/ImportProgress.h"

namespace tessera {

// The copy is taken under the lock, so a reader never gets a snapshot that a callback has only
// half updated.
ImportProgress::Snapshot ImportProgress::snapshot() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_now;
}

std::string ImportProgress::describe(const Snapshot& s) {
  if (!s.started) return "Preparing the import ...";
  if (s.facility == 0) return "Starting with " + std::to_string(s.facilities) + " facilities ...";
  std::string line = "Facility " + std::to_string(s.facility) + " of " +
                     std::to_string(s.facilities) + " (" + s.facilityId + "): ";
  // facilityStarted sets -1 until recordsLoaded gives the count; a skipped facility gets 0, so it
  // reads "record 0 of 0, 0 values".
  if (s.records < 0) return line + "loading records ...";
  return line + "record " + std::to_string(s.recordsDone) + " of " + std::to_string(s.records) +
         ", " + std::to_string(s.values) + (s.values == 1 ? " value" : " values");
}

void ImportProgress::runStarted(std::int32_t facilities) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_now.started = true;
  m_now.facilities = facilities;
  m_now.runThread = std::this_thread::get_id();
  m_now.startedAt = std::chrono::steady_clock::now();
}

void ImportProgress::nextFacility(const std::string& facility, std::int32_t records) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The count starts at 0, so the first facility becomes 1; runValues is not reset here and keeps
  // counting across facilities.
  ++m_now.facility;
  m_now.facilityId = facility;
  m_now.records = records;
  m_now.recordsDone = 0;
  m_now.values = 0;
}

void ImportProgress::facilityStarted(const std::string& facility, double, double, double) {
  nextFacility(facility, -1);
}

void ImportProgress::facilitySkipped(const std::string& facility, double, double, double) {
  // Nothing of it is read: shown as done with no records.
  nextFacility(facility, 0);
}

void ImportProgress::recordsLoaded(const std::string&, std::int32_t count) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_now.records = count;
}

void ImportProgress::recordProcessed(const std::string&, std::int32_t n) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_now.recordsDone = n;
}

void ImportProgress::valueHandled(const ObservedValue&) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_now.values;
  ++m_now.runValues;
}

}  // namespace tessera
