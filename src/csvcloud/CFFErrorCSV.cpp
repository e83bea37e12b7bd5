#include "csvcloud/CFFErrorCSV.h"

#include <nlohmann/json.hpp>

#include "common/Text.h"

namespace tessera {

namespace {

using Json = nlohmann::json;

// Collects the scalars of an answer in document order as it is read: an
// object's member as (value, its name), an array's element (or a lone
// scalar) as (value, ""), nulls inside arrays left out. Only the first
// kMaxItems are kept; the others are counted. The containers open at any
// moment are a stack of its own, so an answer nested a hundred thousand
// levels deep is read like any other.
class ErrorCollector : public nlohmann::json_sax<Json> {
 public:
  std::vector<CFFErrorCSV> items;
  std::size_t omitted = 0;

  bool null() override { return scalar(std::string(), true); }
  bool boolean(bool v) override { return scalar(v ? "true" : "false", false); }
  bool number_integer(number_integer_t v) override { return scalar(std::to_string(v), false); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(std::to_string(v), false); }
  bool number_float(number_float_t v, const string_t&) override {
    return scalar(Json(v).dump(), false);
  }
  bool string(string_t& v) override { return scalar(std::move(v), false); }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    m_open.push_back({true, false});
    return true;
  }
  bool key(string_t& k) override {
    m_key = std::move(k);
    if (!m_open.empty()) m_open.back().hasKey = true;
    return true;
  }
  bool end_object() override {
    if (!m_open.empty()) m_open.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    m_open.push_back({false, false});
    return true;
  }
  bool end_array() override {
    if (!m_open.empty()) m_open.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  struct Open {
    bool object;
    bool hasKey;
  };
  bool scalar(std::string text, bool isNull) {
    const bool member = !m_open.empty() && m_open.back().object;
    if (isNull && !member) return true;
    if (items.size() >= CFFErrorCSV::kMaxItems) {
      ++omitted;
      return true;
    }
    if (isNull) text = "null";
    items.push_back({CFFErrorCSV::capped(std::move(text)),
                     member ? CFFErrorCSV::capped(m_key) : std::string()});
    return true;
  }

  std::vector<Open> m_open;
  std::string m_key;
};

}  // namespace

std::string CFFErrorCSV::capped(std::string text) {
  if (text.size() <= kMaxTextBytes) return text;
  size_t cut = kMaxTextBytes;
  // Back to the start of a UTF-8 character.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text + "...";
}

std::vector<CFFErrorCSV> CFFErrorCSV::ParseText(const std::string& responseText,
                                                std::size_t* omitted) {
  if (omitted) *omitted = 0;
  std::vector<CFFErrorCSV> out;
  if (text::isBlank(responseText)) return out;
  ErrorCollector collector;
  if (!Json::sax_parse(responseText, &collector)) {
    // The text without its brackets, taken only as far as it is kept.
    std::string whole;
    for (char c : responseText) {
      if (c == '[' || c == ']') continue;
      whole += c;
      if (whole.size() > kMaxTextBytes + 4) break;
    }
    out.push_back({capped(std::move(whole)), ""});
    return out;
  }
  if (omitted) *omitted = collector.omitted;
  return std::move(collector.items);
}

std::string CFFErrorCSV::ListText(const std::vector<CFFErrorCSV>& items, std::size_t omitted) {
  std::string text;
  for (const auto& e : items) text += e.Code + ": " + e.Description + "\r\n";
  if (omitted) text += "... and " + std::to_string(omitted) + " more\r\n";
  return text;
}

}  // namespace tessera
