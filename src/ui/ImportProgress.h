#pragma once
// How far an import started from the window has got: which facility of how
// many, how many of its records are handled and how many values they gave.
//
// The run tells it as an ImportObserver on the run's own thread; the window
// reads a snapshot on its thread whenever it repaints the progress line.
// Nothing else is kept: the run ledger records the run itself.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "importer/ImportObserver.h"

namespace tessera {

class ImportProgress : public ImportObserver {
 public:
  struct Snapshot {
    bool started = false;          // the run reached its facilities
    std::int32_t facilities = 0;   // how many the run visits
    std::int32_t facility = 0;     // 1-based number of the current one (0: none yet)
    std::string facilityId;        // the current one
    std::int32_t records = -1;     // its records loaded (-1: still loading)
    std::int32_t recordsDone = 0;  // its records handled
    std::int64_t values = 0;       // its values handled (written, refused, unchanged)
    std::int64_t runValues = 0;    // every value of the run so far
    std::thread::id runThread;     // where the run told its start
    std::chrono::steady_clock::time_point startedAt{};  // when it reached its facilities
  };

  Snapshot snapshot() const;
  // The progress line: "Facility 2 of 5 (WTP1): record 120 of 400, 350
  // values", or what the run is doing before it gets there.
  static std::string describe(const Snapshot& s);

  void runStarted(std::int32_t facilities) override;
  void facilityStarted(const std::string& facility, double, double, double) override;
  void facilitySkipped(const std::string& facility, double, double, double) override;
  void recordsLoaded(const std::string& facility, std::int32_t count) override;
  void recordProcessed(const std::string& facility, std::int32_t n) override;
  void valueHandled(const ObservedValue& value) override;
  void recordUnmatched(const std::string&, const CommonTypeLimsMatchRec&) override {}
  void facilityFinished(const std::string&, bool, double) override {}

 private:
  void nextFacility(const std::string& facility, std::int32_t records);

  mutable std::mutex m_mutex;
  Snapshot m_now;
};

}  // namespace tessera
