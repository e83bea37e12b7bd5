#pragma once
// A read-only table from a list of key texts to a bucket of match entries,
// packed for lookups that touch as little memory as possible: the variable
// lookups run once per LIMS result and must cost the same with a hundred or
// tens of thousands of variables.
//
// Built in two steps: add() entries (in the order they are to be answered),
// then pack(). A packed bucket is one run of bytes holding its key, its
// entries' keys joined by TAB (the answer of a lookup without further
// filter) and the entries with the user-defined keys a filter compares; a
// slot array with open addressing finds it from the hash of the key.
//
// Keys are lists of texts, encoded with a length before each part, so no
// choice of texts makes two different lists collide.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tessera {

class PackedKeyTable {
 public:
  struct Entry {
    std::string_view key, ud1, ud2, ud3;
  };

  // Reusable composite key; compose, then pass to add() or find().
  class Key {
   public:
    Key& clear() {
      m_bytes.clear();
      return *this;
    }
    Key& part(std::string_view text);
    const std::string& bytes() const { return m_bytes; }

   private:
    std::string m_bytes;
  };

  // Adds an entry to the bucket of `key`, unless the bucket's last entry
  // has the same entry key (so a record listed twice under a key counts once).
  void add(const Key& key, std::string_view entryKey, std::string_view ud1, std::string_view ud2,
           std::string_view ud3);
  // Packs what was added; add() must not be called afterwards.
  void pack();

  class Bucket {
   public:
    Bucket() = default;
    bool found() const { return m_data != nullptr; }
    // The entries' keys joined by TAB.
    std::string_view joined() const { return m_joined; }
    // Calls f(Entry) for each entry in order.
    template <class F>
    void forEach(F&& f) const {
      const char* p = m_data;
      for (std::uint32_t i = 0; i < m_count; ++i) {
        Entry e;
        e.key = take(p);
        e.ud1 = take(p);
        e.ud2 = take(p);
        e.ud3 = take(p);
        f(e);
      }
    }

   private:
    friend class PackedKeyTable;
    static std::string_view take(const char*& p);
    const char* m_data = nullptr;
    std::uint32_t m_count = 0;
    std::string_view m_joined;
  };

  // The bucket of `key`; found() is false when there is none.
  Bucket find(const Key& key) const;
  size_t bucketCount() const { return m_bucketCount; }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t offset = 0;  // of the bucket in the arena
    std::uint32_t used = 0;    // 0 = empty
  };
  struct Building {
    std::string joined;
    std::string entries;
    std::string lastEntryKey;
    std::uint32_t count = 0;
  };

  std::vector<std::string> m_order;  // bucket keys in first-added order
  std::unordered_map<std::string, Building> m_building;
  std::vector<Slot> m_slots;
  std::string m_arena;
  size_t m_bucketCount = 0;
};

}  // namespace tessera
