#pragma once
// The string-keyed table used for every lookup of the system. Its layout
// is fixed because its enumeration order is visible: the configuration
// file writes its elements in the order `keys()` returns them.
//
// Buckets hold the first slot of a chain; slots are numbered from 1 (0 is
// "none") and hold key, value and the next slot. Free slots form a chain
// of their own; removal puts a slot at its head, so the next addition
// reuses it. When no slot is free the slot array grows by the growth step.
//
// The hash is the XOR of the key's UTF-8 bytes read as zero-padded 32-bit
// little-endian words, modulo the bucket count.
//
// Misuse raises NumberedError: 1001 for an empty key ("Invalid key") or for
// switching IgnoreCase on a non-empty table, 457 for adding a key that
// exists, 5 for removing one that does not.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/Error.h"
#include "common/Text.h"
#include "common/Variant.h"

namespace tessera {

template <class V = Variant>
class HashTable {
 public:
  HashTable() { setSize(1024, 2048, 1024); }
  explicit HashTable(long buckets, long listSize = 0, long growth = 0) {
    setSize(buckets, listSize > 0 ? listSize : 2048, growth > 0 ? growth : 1024);
  }

  // Empties the table and sizes it; a list size or growth step below 1
  // keeps the current one.
  void setSize(long buckets, long listSize = 0, long growth = 0) {
    if (buckets < 1) buckets = 1;
    if (listSize >= 1) m_listSize = listSize;
    if (growth >= 1) m_growth = growth;
    m_buckets.assign(static_cast<size_t>(buckets), 0);
    m_slots.clear();
    m_slots.resize(static_cast<size_t>(m_listSize) + 1);
    m_free = 0;
    chainFree(1, m_listSize);
    m_count = 0;
  }

  void add(std::string_view key, V value) {
    std::string k = normalise(key);
    size_t b = bucketOf(k);
    long last = 0;
    for (long s = m_buckets[b]; s; s = m_slots[s].next) {
      if (m_slots[s].key == k)
        throw NumberedError(457,
                            "This key is already associated with an element of this collection");
      last = s;
    }
    long slot = takeFree();
    m_slots[slot].key = std::move(k);
    m_slots[slot].value = std::move(value);
    m_slots[slot].next = 0;
    if (last)
      m_slots[last].next = slot;
    else
      m_buckets[b] = slot;
    ++m_count;
  }

  bool exists(std::string_view key) const { return find(normalise(key)) != 0; }

  // The value, or a default-constructed (empty) one when the key is absent.
  V item(std::string_view key) const {
    long s = find(normalise(key));
    return s ? m_slots[s].value : V{};
  }
  // Pointer to the stored value, or nullptr; for callers that must tell
  // "absent" from "empty".
  const V* lookup(std::string_view key) const {
    long s = find(normalise(key));
    return s ? &m_slots[s].value : nullptr;
  }
  V* findMutable(std::string_view key) {
    long s = find(normalise(key));
    return s ? &m_slots[s].value : nullptr;
  }

  void setItem(std::string_view key, V value) {
    std::string k = normalise(key);
    if (long s = find(k)) {
      m_slots[s].value = std::move(value);
      return;
    }
    add(k, std::move(value));
  }

  void remove(std::string_view key) {
    std::string k = normalise(key);
    size_t b = bucketOf(k);
    long prev = 0;
    for (long s = m_buckets[b]; s; prev = s, s = m_slots[s].next) {
      if (m_slots[s].key != k) continue;
      if (prev)
        m_slots[prev].next = m_slots[s].next;
      else
        m_buckets[b] = m_slots[s].next;
      m_slots[s].key.clear();
      m_slots[s].value = V{};
      m_slots[s].next = m_free;
      m_free = s;
      --m_count;
      return;
    }
    throw NumberedError(5, "Invalid procedure call or argument");
  }

  void removeAll() { setSize(static_cast<long>(m_buckets.size()), m_listSize, m_growth); }

  long count() const { return m_count; }

  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    out.reserve(static_cast<size_t>(m_count));
    for (long head : m_buckets)
      for (long s = head; s; s = m_slots[s].next) out.push_back(m_slots[s].key);
    return out;
  }
  std::vector<V> values() const {
    std::vector<V> out;
    out.reserve(static_cast<size_t>(m_count));
    for (long head : m_buckets)
      for (long s = head; s; s = m_slots[s].next) out.push_back(m_slots[s].value);
    return out;
  }
  // Visits entries in enumeration order without copying.
  template <class F>
  void forEach(F&& f) const {
    for (long head : m_buckets)
      for (long s = head; s; s = m_slots[s].next) f(m_slots[s].key, m_slots[s].value);
  }

  bool ignoreCase() const { return m_ignoreCase; }
  void setIgnoreCase(bool on) {
    if (m_count) throw NumberedError(1001, "The Hash Table isn't empty");
    m_ignoreCase = on;
  }

  // Slots allocated so far (for growth checks), and the slot a key sits in.
  long slotCapacity() const { return static_cast<long>(m_slots.size()) - 1; }
  long slotOf(std::string_view key) const { return find(normalise(key)); }

  static std::uint32_t hash(std::string_view key) {
    std::uint32_t h = 0;
    for (size_t i = 0; i < key.size(); i += 4) {
      std::uint32_t w = 0;
      for (size_t j = 0; j < 4 && i + j < key.size(); ++j)
        w |= static_cast<std::uint32_t>(static_cast<unsigned char>(key[i + j])) << (8 * j);
      h ^= w;
    }
    return h;
  }

 private:
  struct Slot {
    std::string key;
    V value{};
    long next = 0;
  };

  std::string normalise(std::string_view key) const {
    if (key.empty()) throw NumberedError(1001, "Invalid key");
    return m_ignoreCase ? text::upper(key) : std::string(key);
  }
  size_t bucketOf(const std::string& k) const { return hash(k) % m_buckets.size(); }
  long find(const std::string& k) const {
    for (long s = m_buckets[bucketOf(k)]; s; s = m_slots[s].next)
      if (m_slots[s].key == k) return s;
    return 0;
  }
  // Chains slots first..last in ascending order in front of the free list.
  void chainFree(long first, long last) {
    if (last < first) return;
    for (long s = first; s < last; ++s) m_slots[s].next = s + 1;
    m_slots[last].next = m_free;
    m_free = first;
  }
  long takeFree() {
    if (!m_free) {
      long first = static_cast<long>(m_slots.size());
      m_slots.resize(m_slots.size() + static_cast<size_t>(m_growth));
      chainFree(first, first + m_growth - 1);
    }
    long s = m_free;
    m_free = m_slots[s].next;
    return s;
  }

  std::vector<long> m_buckets;
  std::vector<Slot> m_slots;
  long m_free = 0;
  long m_listSize = 2048;
  long m_growth = 1024;
  long m_count = 0;
  bool m_ignoreCase = false;
};

}  // namespace tessera
