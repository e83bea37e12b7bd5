/*
 * Stores a load's records compactly: each value goes into m_values and is referred to by a 32-bit
 * id, its text or bytes copied by keep into pooled blocks owned by the set. Values can be stored
 * by internValue (shared with any earlier equal text, or with one of a few remembered other
 * values), by repeatedValue (shared only with the immediately preceding value) or by addValue
 * (never shared). textId numbers distinct texts through an open-addressing table. Additional-info
 * tables are held as shared pointers and referenced by 1-based index, 0 meaning none, and
 * toVariant turns a stored value back into a Variant.
 */
#include "source/LimsRecordSet.h"

#include <cstring>

#include "common/Error.h"
#include "platform/Performance.h"

namespace tessera {

namespace {

// Values of other types than text are interned by a linear search: only
// while there are few of them.
constexpr std::size_t kMaxInternedOther = 32;

// FNV-1a: short texts (locations and tests) are hashed for every record,
// where a general hash costs several times as much.
std::size_t textHash(std::string_view text) {
  std::uint64_t h = 14695981039346656037ull;
  for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  // Folding the high half into the low bits matters because the slot index keeps only the low bits
  // under the mask.
  return static_cast<std::size_t>(h ^ (h >> 32));
}

}  // namespace

// Text and bytes are copied out of the pooled blocks, so the resulting Variant does not depend on
// the record set staying alive.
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

// The result is returned by reference, so "no info" needs a static null pointer that outlives the
// call; record index n maps to m_ainfos[n - 1].
const std::shared_ptr<HashTable<>>& LimsRecordSet::ainfo(const Record& r) const {
  static const std::shared_ptr<HashTable<>> none;
  return r.ainfo == 0 ? none : m_ainfos[r.ainfo - 1];
}

void* LimsRecordSet::largeBlock(std::size_t bytes) {
  // The block is aligned to kLargeBlock; the only call here asks for exactly kLargeBlock bytes.
  void* p = std::aligned_alloc(kLargeBlock, bytes);
  if (!p) throw std::bad_alloc();
  // Advice only: without large pages the block is an ordinary one.
  platform::adviseLargePages(p, bytes);
  return p;
}

const char* LimsRecordSet::keep(std::string_view text) {
  // Empty text takes no block space; callers pair the returned pointer with size 0.
  if (text.empty()) return "";
  // A long text gets a block of its own; the current block stays open.
  if (text.size() > kSmallTextBlock / 4) {
    auto& block =
        m_longTexts.emplace_back(static_cast<char*>(std::malloc(text.size())), FreeBlock{});
    if (!block) throw std::bad_alloc();
    std::memcpy(block.get(), text.data(), text.size());
    return block.get();
  }
  // Whatever space remains in the current block is abandoned when the text does not fit.
  if (m_textBlockSize - m_textUsed < text.size()) {
    // Small blocks while the load is small; large ones once it is not.
    const bool large = m_textTotal >= kLargeBlock / 2;
    m_textBlockSize = large ? kLargeBlock : kSmallTextBlock;
    char* p = static_cast<char*>(large ? largeBlock(kLargeBlock) : std::malloc(kSmallTextBlock));
    if (!p) throw std::bad_alloc();
    m_textBlocks.emplace_back(p, FreeBlock{});
    m_textUsed = 0;
  }
  char* at = m_textBlocks.back().get() + m_textUsed;
  std::memcpy(at, text.data(), text.size());
  m_textUsed += text.size();
  m_textTotal += text.size();
  return at;
}

// Types must match first; Empty and Null then compare equal by type alone.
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
  // The table starts at 1024 slots and only doubles, so its size stays a power of two and the mask
  // works; a slot holds id + 1, so 0 marks an empty slot.
  if (m_textSlots.empty()) m_textSlots.assign(1024, 0);
  const std::size_t mask = m_textSlots.size() - 1;
  std::size_t slot = textHash(text) & mask;
  while (const std::uint32_t entry = m_textSlots[slot]) {
    if (m_texts[entry - 1] == text) return entry - 1;
    slot = (slot + 1) & mask;
  }
  // The limit keeps id + 1 representable in a slot.
  if (m_texts.size() >= UINT32_MAX - 1) throw NumberedError(6, "Overflow");
  const auto id = static_cast<std::uint32_t>(m_texts.size());
  m_texts.emplace_back(keep(text), text.size());
  m_textSlots[slot] = id + 1;
  // The table grows once more than half full: with 1024 slots the 513th text doubles it to 2048
  // and every text is placed again.
  if (m_texts.size() * 2 > m_textSlots.size()) {
    // Grow and place every text again.
    std::vector<std::uint32_t> slots(m_textSlots.size() * 2, 0);
    const std::size_t grown = slots.size() - 1;
    for (std::uint32_t i = 0; i < m_texts.size(); ++i) {
      std::size_t at = textHash(m_texts[i]) & grown;
      while (slots[at]) at = (at + 1) & grown;
      slots[at] = i + 1;
    }
    m_textSlots.swap(slots);
  }
  return id;
}

std::uint32_t LimsRecordSet::addValue(const In& v) {
  // UINT32_MAX is kept free because m_lastInterned and m_lastRepeated use it to mean no previous
  // value.
  if (m_values.size() >= UINT32_MAX - 1) throw NumberedError(6, "Overflow");
  if (v.text.size() > UINT32_MAX) throw NumberedError(6, "Overflow");
  const auto id = static_cast<std::uint32_t>(m_values.size());
  Value& out = m_values.add();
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
  return id;
}

std::uint32_t LimsRecordSet::internValue(const In& v) {
  // Consecutive records (a sample's results) mostly repeat it.
  if (m_lastInterned != UINT32_MAX && same(value(m_lastInterned), v)) return m_lastInterned;
  m_lastInterned = internNew(v);
  return m_lastInterned;
}

std::uint32_t LimsRecordSet::internNew(const In& v) {
  if (v.type == Variant::Type::Text) {
    // The key is a view of the kept copy made at 416, so it stays valid as long as the text blocks
    // do.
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
  // Past 32 remembered values, new non-text values are still stored but no longer found, so equal
  // ones can get separate ids.
  if (m_internedOther.size() < kMaxInternedOther) m_internedOther.push_back(id);
  return id;
}

// Unlike interning, this shares a value only with the one stored by the previous call.
std::uint32_t LimsRecordSet::repeatedValue(const In& v) {
  if (m_lastRepeated != UINT32_MAX && same(value(m_lastRepeated), v)) return m_lastRepeated;
  m_lastRepeated = addValue(v);
  return m_lastRepeated;
}

// A null table gives 0; otherwise the id is the new 1-based index that ainfo resolves.
std::uint32_t LimsRecordSet::addAinfo(std::shared_ptr<HashTable<>> info) {
  if (!info) return 0;
  m_ainfos.push_back(std::move(info));
  return static_cast<std::uint32_t>(m_ainfos.size());
}

LimsRecordSet::Record& LimsRecordSet::addRecord() {
  return m_records.add();
}

}  // namespace tessera
