/*
 * Builds and searches the packed table. Each text is written as a 4-byte length followed by its
 * bytes. add collects a Building record per key in a map and keeps the keys in first-seen order.
 * pack writes the buckets one after another into a single arena string and fills a power-of-two
 * slot array using linear probing. find probes from the key's hash and checks the stored key bytes
 * before it answers.
 */
#include "variables/PackedKeyTable.h"

#include <cstring>
#include <functional>

namespace tessera {

namespace {

// The length is stored in the machine's own byte order, and getLength reads it back the same way.
void putLength(std::string& out, size_t n) {
  const auto v = static_cast<std::uint32_t>(n);
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

void putText(std::string& out, std::string_view text) {
  putLength(out, text.size());
  out.append(text);
}

// memcpy is used because arena positions are not aligned to four bytes.
std::uint32_t getLength(const char*& p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  p += sizeof v;
  return v;
}

std::uint64_t hashOf(std::string_view bytes) {
  return std::hash<std::string_view>{}(bytes);
}

}  // namespace

PackedKeyTable::Key& PackedKeyTable::Key::part(std::string_view text) {
  putText(m_bytes, text);
  return *this;
}

std::string_view PackedKeyTable::Bucket::take(const char*& p) {
  std::uint32_t n = getLength(p);
  std::string_view s(p, n);
  p += n;
  return s;
}

void PackedKeyTable::add(const Key& key, std::string_view entryKey, std::string_view ud1,
                         std::string_view ud2, std::string_view ud3) {
  // inserted is true only the first time a key is seen, and m_order records that order so pack
  // lays out the buckets in it.
  auto [it, inserted] = m_building.try_emplace(key.bytes());
  if (inserted) m_order.push_back(key.bytes());
  Building& b = it->second;
  // Only the last entry is compared, so a repeat that is not adjacent stays. Adding A, A, B, A
  // gives A, B, A.
  if (b.count > 0 && b.lastEntryKey == entryKey) return;
  if (!b.joined.empty()) b.joined += '\t';
  b.joined += entryKey;
  putText(b.entries, entryKey);
  putText(b.entries, ud1);
  putText(b.entries, ud2);
  putText(b.entries, ud3);
  b.lastEntryKey = entryKey;
  ++b.count;
}

// Bucket layout in the arena: key, joined answer, entry count, entries.
void PackedKeyTable::pack() {
  m_bucketCount = m_order.size();
  // Capacity is at least 16 and at least twice the number of buckets, so at most half the slots
  // are used and every probe reaches an empty slot. For example, 20 buckets give 64 slots.
  size_t capacity = 16;
  while (capacity < 2 * m_bucketCount) capacity *= 2;
  m_slots.assign(capacity, Slot{});
  m_arena.clear();
  for (const std::string& key : m_order) {
    const Building& b = m_building[key];
    // The bucket's offset is taken before its bytes are appended, so it points at the bucket's
    // key.
    const auto offset = static_cast<std::uint32_t>(m_arena.size());
    putText(m_arena, key);
    putText(m_arena, b.joined);
    putLength(m_arena, b.count);
    m_arena += b.entries;
    const std::uint64_t h = hashOf(key);
    for (size_t i = h & (capacity - 1);; i = (i + 1) & (capacity - 1)) {
      if (m_slots[i].used) continue;
      m_slots[i] = Slot{h, offset, 1};
      break;
    }
  }
  // The arena now holds copies of everything, so the build-time data is released.
  m_building.clear();
  m_order.clear();
  m_order.shrink_to_fit();
}

PackedKeyTable::Bucket PackedKeyTable::find(const Key& key) const {
  Bucket out;
  // Before pack the slot array is empty, and every lookup answers "not found".
  if (m_slots.empty()) return out;
  const std::string_view wanted = key.bytes();
  const std::uint64_t h = hashOf(wanted);
  const size_t mask = m_slots.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const Slot& s = m_slots[i];
    // Reaching an empty slot ends the probe: the key is not in the table.
    if (!s.used) return out;
    // The hash is compared first so that most slots skip the byte comparison. Equal hashes are
    // still confirmed against the stored key.
    if (s.hash != h) continue;
    const char* p = m_arena.data() + s.offset;
    if (Bucket::take(p) != wanted) continue;
    out.m_joined = Bucket::take(p);
    // m_data now points at the first entry, and forEach reads m_count entries from there.
    out.m_count = getLength(p);
    out.m_data = p;
    return out;
  }
}

}  // namespace tessera
