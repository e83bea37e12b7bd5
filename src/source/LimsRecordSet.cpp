#include "source/LimsRecordSet.h"

#include <cstring>

#include "common/Error.h"

namespace tessera {

namespace {

// Values of other types than text are interned by a linear search: only
// while there are few of them.
constexpr std::size_t kMaxInternedOther = 32;

}  // namespace

void LimsRecordSet::toVariant(const Value& v, Variant& out) {
  switch (v.type) {
    case Variant::Type::Empty:
      out = Variant();
      return;
    case Variant::Type::Null:
      out = Variant::null();
      return;
    case Variant::Type::Number:
      out = Variant(v.number);
      return;
    case Variant::Type::DateTime:
      out = Variant::dateTime(v.number);
      return;
    case Variant::Type::Text:
      out = Variant(std::string(v.text, v.size));
      return;
    case Variant::Type::Bytes:
      out = Variant(Bytes(v.text, v.text + v.size));
      return;
  }
}

const std::shared_ptr<HashTable<>>& LimsRecordSet::ainfo(const Record& r) const {
  static const std::shared_ptr<HashTable<>> none;
  return r.ainfo == 0 ? none : m_ainfos[r.ainfo - 1];
}

const char* LimsRecordSet::keep(std::string_view text) {
  if (text.empty()) return "";
  // A long text gets a block of its own; the current block stays open.
  if (text.size() > kTextBlock / 8) {
    auto& block = m_longTexts.emplace_back(std::make_unique_for_overwrite<char[]>(text.size()));
    std::memcpy(block.get(), text.data(), text.size());
    return block.get();
  }
  if (kTextBlock - m_textUsed < text.size()) {
    m_textBlocks.push_back(std::make_unique_for_overwrite<char[]>(kTextBlock));
    m_textUsed = 0;
  }
  char* at = m_textBlocks.back().get() + m_textUsed;
  std::memcpy(at, text.data(), text.size());
  m_textUsed += text.size();
  return at;
}

bool LimsRecordSet::same(const Value& a, const In& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case Variant::Type::Number:
    case Variant::Type::DateTime:
      return a.number == b.number;
    case Variant::Type::Text:
    case Variant::Type::Bytes:
      return std::string_view(a.text, a.size) == b.text;
    default:
      return true;
  }
}

std::uint32_t LimsRecordSet::textId(std::string_view text) {
  const auto found = m_textIds.find(text);
  if (found != m_textIds.end()) return found->second;
  const auto id = static_cast<std::uint32_t>(m_texts.size());
  const std::string_view kept(keep(text), text.size());
  m_texts.push_back(kept);
  m_textIds.emplace(kept, id);
  return id;
}

std::uint32_t LimsRecordSet::addValue(const In& v) {
  if (m_valueCount >= UINT32_MAX - 1) throw NumberedError(6, "Overflow");
  if (v.text.size() > UINT32_MAX) throw NumberedError(6, "Overflow");
  Value& out = grow(m_values, m_valueCount);
  out.type = v.type;
  out.size = 0;
  switch (v.type) {
    case Variant::Type::Text:
    case Variant::Type::Bytes:
      out.text = keep(v.text);
      out.size = static_cast<std::uint32_t>(v.text.size());
      break;
    default:
      out.number = v.number;
      break;
  }
  return static_cast<std::uint32_t>(m_valueCount++);
}

std::uint32_t LimsRecordSet::internValue(const In& v) {
  if (v.type == Variant::Type::Text) {
    const auto found = m_internedText.find(v.text);
    if (found != m_internedText.end()) return found->second;
    const std::uint32_t id = addValue(v);
    const Value& kept = value(id);
    m_internedText.emplace(std::string_view(kept.text, kept.size), id);
    return id;
  }
  for (std::uint32_t id : m_internedOther)
    if (same(value(id), v)) return id;
  const std::uint32_t id = addValue(v);
  if (m_internedOther.size() < kMaxInternedOther) m_internedOther.push_back(id);
  return id;
}

std::uint32_t LimsRecordSet::repeatedValue(const In& v) {
  if (m_lastRepeated != UINT32_MAX && same(value(m_lastRepeated), v)) return m_lastRepeated;
  m_lastRepeated = addValue(v);
  return m_lastRepeated;
}

std::uint32_t LimsRecordSet::addAinfo(std::shared_ptr<HashTable<>> info) {
  if (!info) return 0;
  m_ainfos.push_back(std::move(info));
  return static_cast<std::uint32_t>(m_ainfos.size());
}

LimsRecordSet::Record& LimsRecordSet::addRecord() {
  Record& r = grow(m_records, m_size);
  ++m_size;
  return r;
}

}  // namespace tessera
