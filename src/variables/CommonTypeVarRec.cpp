#include "variables/CommonTypeVarRec.h"

#include <cmath>
#include <limits>

#include "common/Text.h"

namespace tessera {

namespace {

// A whole number from a column: numbers and numeric text, rounded half to
// even, within [lo, hi]; `fallback` for anything else.
template <class Int>
Int wholeNumber(const Variant& v, Int fallback) {
  std::optional<double> d;
  if (v.isNumber())
    d = v.number();
  else if (v.isText())
    d = text::parseNumber(v.text());
  if (!d || !std::isfinite(*d)) return fallback;
  double r = text::roundHalfEven(*d);
  if (r < static_cast<double>(std::numeric_limits<Int>::min()) ||
      r > static_cast<double>(std::numeric_limits<Int>::max()))
    return fallback;
  return static_cast<Int>(r);
}

}  // namespace

void CommonTypeVarRec::setId(const Variant& v) {
  m_id = wholeNumber<std::int32_t>(v, 0);
}
void CommonTypeVarRec::setNumber(const Variant& v) {
  m_number = wholeNumber<std::int32_t>(v, 0);
}
void CommonTypeVarRec::setDataApproval(const Variant& v) {
  m_dataApproval = wholeNumber<std::int32_t>(v, 0);
}
void CommonTypeVarRec::setDecPlaces(const Variant& v) {
  m_decPlaces = wholeNumber<std::int16_t>(v, kDefaultDecimals);
}

void CommonTypeVarRec::AddSymbol(std::string_view symbol, bool allowNumeric, std::int16_t rule,
                                 double factor) {
  m_symbols.push_back(Symbol{std::string(symbol), allowNumeric, rule, factor});
}

std::optional<CommonTypeVarRec::Symbol> CommonTypeVarRec::GetSymbolByIndex(int index) const {
  if (index < 0 || index >= static_cast<int>(m_symbols.size())) return std::nullopt;
  return m_symbols[static_cast<size_t>(index)];
}

void CommonTypeVarRec::LoadTextListHash(std::string_view list) {
  std::vector<std::string> entries = text::split(list, '\t');
  // A small table per variable: thousands of records each own one.
  long size = std::max<long>(16, static_cast<long>(entries.size()));
  m_textList.setSize(size, size, 16);
  std::int16_t position = 0;
  for (const std::string& raw : entries) {
    std::string entry = text::upper(text::trim(raw));
    if (entry.empty() || m_textList.exists(entry)) continue;
    if (position == std::numeric_limits<std::int16_t>::max()) break;  // positions are 16-bit
    m_textList.add(entry, ++position);
  }
}

std::int16_t CommonTypeVarRec::GetTextListHashIndex(std::string_view textValue) const {
  try {
    std::string key = text::upper(text::trim(textValue));
    if (key.empty()) return 0;
    const std::int16_t* p = m_textList.lookup(key);
    return p ? *p : 0;
  } catch (const std::exception&) {
    // Only memory can fail here: the text is then not one of the list.
    return 0;
  }
}

}  // namespace tessera
