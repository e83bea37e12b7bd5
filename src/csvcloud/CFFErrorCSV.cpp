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

// Every scalar of the answer in document order: an object's member as
// (value, its name), an array's element as (value, ""); nulls inside
// arrays are left out. Walked with a stack of its own rather than by
// recursion, so an answer nested a hundred thousand levels deep is read
// like any other instead of exhausting the call stack.
void collect(const Json& root, std::vector<CFFErrorCSV>& out) {
  struct Step {
    const Json* value;
    const std::string* key;  // set: a member's scalar, reported with its name
  };
  std::vector<Step> stack{{&root, nullptr}};
  while (!stack.empty()) {
    Step step = stack.back();
    stack.pop_back();
    const Json& v = *step.value;
    if (step.key) {
      out.push_back({scalarText(v), *step.key});
    } else if (v.is_array()) {
      for (auto it = v.rbegin(); it != v.rend(); ++it) stack.push_back({&*it, nullptr});
    } else if (v.is_object()) {
      std::vector<Step> members;
      for (auto it = v.begin(); it != v.end(); ++it)
        members.push_back({&it.value(), it.value().is_structured() ? nullptr : &it.key()});
      stack.insert(stack.end(), members.rbegin(), members.rend());
    } else if (!v.is_null()) {
      out.push_back({scalarText(v), ""});
    }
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
