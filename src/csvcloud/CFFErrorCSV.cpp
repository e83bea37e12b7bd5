#include "csvcloud/CFFErrorCSV.h"

#include <nlohmann/json.hpp>

#include "common/Text.h"

namespace tessera {

namespace {

using Json = nlohmann::ordered_json;

std::string scalarText(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void collect(const Json& v, std::vector<CFFErrorCSV>& out) {
  if (v.is_array()) {
    for (const Json& e : v) collect(e, out);
  } else if (v.is_object()) {
    for (const auto& [key, value] : v.items()) {
      if (value.is_structured())
        collect(value, out);
      else
        out.push_back({scalarText(value), key});
    }
  } else if (!v.is_null()) {
    out.push_back({scalarText(v), ""});
  }
}

}  // namespace

std::vector<CFFErrorCSV> CFFErrorCSV::ParseText(const std::string& responseText) {
  std::vector<CFFErrorCSV> out;
  if (text::isBlank(responseText)) return out;
  Json doc = Json::parse(responseText, nullptr, false);
  if (doc.is_discarded()) {
    std::string whole = text::replaceAll(text::replaceAll(responseText, "[", ""), "]", "");
    out.push_back({whole, ""});
    return out;
  }
  collect(doc, out);
  return out;
}

}  // namespace tessera
