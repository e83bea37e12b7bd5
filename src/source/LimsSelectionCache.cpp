#include "source/LimsSelectionCache.h"

#include "source/LimsRecordSet.h"

namespace tessera {

std::shared_ptr<const LimsRecordSet> LimsSelectionCache::take(const std::string& key) {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    if (m_records && m_key == key) {
      ++m_reuses;
      return m_records;
    }
    if (!m_loading.count(key)) break;
    m_done.wait(lock);
  }
  // Another selection: what the cache holds is not wanted now, and keeping
  // it would hold two selections at once while this one loads.
  m_records.reset();
  m_key.clear();
  m_loading.insert(key);
  ++m_loads;
  return nullptr;
}

void LimsSelectionCache::finish(const std::string& key,
                                std::shared_ptr<const LimsRecordSet> records) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_loading.erase(key);
    if (records) {
      m_key = key;
      m_records = std::move(records);
    }
  }
  m_done.notify_all();
}

std::int64_t LimsSelectionCache::loads() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_loads;
}

std::int64_t LimsSelectionCache::reuses() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_reuses;
}

}  // namespace tessera
