#pragma once
// The records of one LIMS load, held compactly: a million results must fit
// in well under 200 bytes each, and filling them must cost little beyond
// the fetch itself.
//
// A record is 32 bytes: its collected date, and indexes of its location and
// test (interned texts, a few hundred in a load), its first and second user
// key and its result (values). A value is 16 bytes: its type and number, or
// its type and a view of its text in the set's own text blocks, which never
// move. The first user key is interned like the texts (a handful of sample
// types); the second (the sample id) is shared by the consecutive results of
// one sample.
//
// Memory: the records and values grow in one block that doubles up to
// 2 MiB, then in blocks of 2 MiB that the system is asked to back with
// large pages (where it offers them): filling a million records then costs
// a few dozen page faults instead of thousands, each of which is expensive
// on a virtual machine. Texts go in blocks of 64 KiB, then of 2 MiB alike.
//
// Filled by one load (CustomSource) and read-only afterwards: a finished set
// may be shared between threads (LimsSelectionCache) and read at once.
//
// It also keeps the log lines its load wrote apart from the query and the
// per-record detail (skipped samples, unmapped additional-info fields), so
// that a load served from the cache logs what a fresh one logs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/HashTable.h"
#include "common/Variant.h"

namespace tessera {

class LimsRecordSet {
 public:
  // A value without its own allocation; `text` points into the set.
  struct Value {
    union {
      double number;
      const char* text;
    };
    std::uint32_t size;
    Variant::Type type;
  };

  // Every field is set by the load (left uninitialised until then, so that
  // a block is written once).
  struct Record {
    double collected;
    std::uint32_t location;  // text index
    std::uint32_t test;      // text index
    std::uint32_t ud1;       // value index
    std::uint32_t ud2;       // value index
    std::uint32_t result;    // value index
    std::uint32_t ainfo;     // 0: none, else additional-info index + 1
  };

  // A log line of the load: an activity line, or a line of the log file
  // alone.
  struct Line {
    int level = 0;
    bool activity = false;
    std::string text;
  };

  LimsRecordSet() = default;
  LimsRecordSet(const LimsRecordSet&) = delete;
  LimsRecordSet& operator=(const LimsRecordSet&) = delete;

  std::size_t size() const { return m_records.size(); }
  const Record& record(std::size_t i) const { return m_records[i]; }
  std::string_view text(std::uint32_t id) const { return m_texts[id]; }
  const Value& value(std::uint32_t id) const { return m_values[id]; }
  // The value as the rest of the system sees it, into `out`.
  static void toVariant(const Value& v, Variant& out);
  const std::shared_ptr<HashTable<>>& ainfo(const Record& r) const;
  const std::vector<Line>& lines() const { return m_lines; }

  // --- filling (one thread, before the set is shared) ---
  // A value's type with its number or text (copied into the set).
  struct In {
    Variant::Type type = Variant::Type::Null;
    double number = 0;
    std::string_view text;
  };
  std::uint32_t textId(std::string_view text);
  // The same, trying `last` (the previous answer for this field, or
  // UINT32_MAX) first: a sample's results follow each other and share its
  // location.
  std::uint32_t textId(std::string_view text, std::uint32_t& last) {
    if (last == UINT32_MAX || m_texts[last] != text) last = textId(text);
    return last;
  }
  std::uint32_t addValue(const In& v);
  // The same value given before gets the same index (for the few distinct
  // values of a column); any type.
  std::uint32_t internValue(const In& v);
  // The value of the previous call when it is equal, else a new one (for
  // values that repeat over consecutive records).
  std::uint32_t repeatedValue(const In& v);
  std::uint32_t addAinfo(std::shared_ptr<HashTable<>> info);
  Record& addRecord();
  void addLine(int level, bool activity, std::string text) {
    m_lines.push_back({level, activity, std::move(text)});
  }

 private:
  // Memory in large pages where the system offers them; released with
  // std::free. `bytes` is a multiple of kLargeBlock.
  static constexpr std::size_t kLargeBlock = std::size_t{2} << 20;
  static constexpr std::size_t kSmallTextBlock = 64 * 1024;
  static void* largeBlock(std::size_t bytes);

  // An array of trivial T that grows without moving what it holds beyond
  // its first block.
  template <class T>
  class Blocks {
   public:
    static constexpr std::size_t kPerBlock = kLargeBlock / sizeof(T);
    static_assert((kPerBlock & (kPerBlock - 1)) == 0 && kPerBlock * sizeof(T) == kLargeBlock);
    Blocks() = default;
    Blocks(const Blocks&) = delete;
    Blocks& operator=(const Blocks&) = delete;
    ~Blocks() {
      for (T* b : m_blocks) std::free(b);
    }
    std::size_t size() const { return m_size; }
    T& operator[](std::size_t i) const { return m_blocks[i / kPerBlock][i % kPerBlock]; }
    T& add() {
      if (m_size == m_firstCapacity && m_size < kPerBlock) {
        // The first block doubles (moving while it is small) up to a block's size.
        m_firstCapacity = m_firstCapacity == 0 ? 1024 : m_firstCapacity * 2;
        void* first =
            std::realloc(m_blocks.empty() ? nullptr : m_blocks[0], m_firstCapacity * sizeof(T));
        if (!first) throw std::bad_alloc();
        if (m_blocks.empty())
          m_blocks.push_back(static_cast<T*>(first));
        else
          m_blocks[0] = static_cast<T*>(first);
      } else if (m_size >= kPerBlock && m_size % kPerBlock == 0) {
        m_blocks.push_back(static_cast<T*>(largeBlock(kLargeBlock)));
      }
      return (*this)[m_size++];
    }

   private:
    std::vector<T*> m_blocks;
    std::size_t m_size = 0;
    std::size_t m_firstCapacity = 0;
  };

  struct FreeBlock {
    void operator()(char* p) const { std::free(p); }
  };
  using TextBlock = std::unique_ptr<char[], FreeBlock>;

  const char* keep(std::string_view text);
  std::uint32_t internNew(const In& v);
  static bool same(const Value& a, const In& b);

  Blocks<Record> m_records;
  Blocks<Value> m_values;
  std::vector<TextBlock> m_textBlocks;
  std::size_t m_textBlockSize = 0;  // of the last block
  std::size_t m_textUsed = 0;       // of the last block
  std::size_t m_textTotal = 0;
  std::vector<TextBlock> m_longTexts;
  std::vector<std::string_view> m_texts;
  // Open addressing over m_texts: text index + 1 per slot, 0 for a free
  // one; a power of two, at most half full.
  std::vector<std::uint32_t> m_textSlots;
  std::uint32_t m_lastInterned = UINT32_MAX;
  std::unordered_map<std::string_view, std::uint32_t> m_internedText;
  std::vector<std::uint32_t> m_internedOther;
  std::uint32_t m_lastRepeated = UINT32_MAX;
  std::vector<std::shared_ptr<HashTable<>>> m_ainfos;
  std::vector<Line> m_lines;
};

}  // namespace tessera
