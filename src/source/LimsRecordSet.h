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
// Filled by one load (CustomSource) and read-only afterwards: a finished set
// may be shared between threads (LimsSelectionCache) and read at once.
//
// It also keeps the log lines its load wrote apart from the query and the
// per-record detail (skipped samples, unmapped additional-info fields), so
// that a load served from the cache logs what a fresh one logs.
#include <cstddef>
#include <cstdint>
#include <memory>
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

  std::size_t size() const { return m_size; }
  const Record& record(std::size_t i) const { return m_records[i / kBlock][i % kBlock]; }
  std::string_view text(std::uint32_t id) const { return m_texts[id]; }
  const Value& value(std::uint32_t id) const { return m_values[id / kBlock][id % kBlock]; }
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
  static constexpr std::size_t kBlock = 8192;
  static constexpr std::size_t kTextBlock = 256 * 1024;

  template <class T>
  static T& grow(std::vector<std::unique_ptr<T[]>>& blocks, std::size_t n) {
    if (n % kBlock == 0) blocks.push_back(std::make_unique_for_overwrite<T[]>(kBlock));
    return blocks[n / kBlock][n % kBlock];
  }
  const char* keep(std::string_view text);
  static bool same(const Value& a, const In& b);

  std::vector<std::unique_ptr<Record[]>> m_records;
  std::size_t m_size = 0;
  std::vector<std::unique_ptr<Value[]>> m_values;
  std::size_t m_valueCount = 0;
  std::vector<std::unique_ptr<char[]>> m_textBlocks;
  std::size_t m_textUsed = kTextBlock;  // of the last block
  std::vector<std::unique_ptr<char[]>> m_longTexts;
  std::vector<std::string_view> m_texts;
  std::unordered_map<std::string_view, std::uint32_t> m_textIds;
  std::unordered_map<std::string_view, std::uint32_t> m_internedText;
  std::vector<std::uint32_t> m_internedOther;
  std::uint32_t m_lastRepeated = UINT32_MAX;
  std::vector<std::shared_ptr<HashTable<>>> m_ainfos;
  std::vector<Line> m_lines;
};

}  // namespace tessera
