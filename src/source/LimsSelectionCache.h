#pragma once
// The LIMS selections one import run has loaded, so that facilities with
// the same selection read the LIMS once per run instead of once each.
//
// A selection is everything that decides a load's records: the connection
// string, the query text (range, columns and filters), how the time of day
// is taken and which columns feed the additional info (CustomSource builds
// the key). Facilities of one run usually share it: the same range, the
// same LIMS, and a query that does not depend on the facility.
//
// Bounded: only the last completed selection is kept, and a load of another
// selection drops it first, so a run holds at most what one selection needs
// plus what its sources still read. Owned by the import run and released
// with it: the next run (the next service cycle) reads the LIMS again.
//
// Safe to share between the threads of facilities imported at once: a
// source that asks for a selection another thread is loading waits for that
// load and takes its records; when that load fails, one waiting source
// loads it itself (its own retries apply).
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace tessera {

class LimsRecordSet;

class LimsSelectionCache {
 public:
  // The loaded records of `key`, or null: the caller then loads it and
  // must call finish(key, ...) whatever the outcome (LoadClaim does).
  std::shared_ptr<const LimsRecordSet> take(const std::string& key);
  // Ends a load claimed by take(); `records` null when it failed.
  void finish(const std::string& key, std::shared_ptr<const LimsRecordSet> records);

  // Loads claimed and selections served from the cache, for the run's
  // statistics and tests.
  std::int64_t loads() const;
  std::int64_t reuses() const;

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_done;
  std::set<std::string> m_loading;
  std::string m_key;
  std::shared_ptr<const LimsRecordSet> m_records;
  std::int64_t m_loads = 0;
  std::int64_t m_reuses = 0;
};

// A load claimed from a cache, finished as failed unless it is published.
class LoadClaim {
 public:
  LoadClaim() = default;
  LoadClaim(LimsSelectionCache* cache, std::string key) : m_cache(cache), m_key(std::move(key)) {}
  LoadClaim(const LoadClaim&) = delete;
  LoadClaim& operator=(const LoadClaim&) = delete;
  ~LoadClaim() {
    if (m_cache) m_cache->finish(m_key, nullptr);
  }
  void publish(std::shared_ptr<const LimsRecordSet> records) {
    if (m_cache) m_cache->finish(m_key, std::move(records));
    m_cache = nullptr;
  }

 private:
  LimsSelectionCache* m_cache = nullptr;
  std::string m_key;
};

}  // namespace tessera
