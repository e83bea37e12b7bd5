// tessera-settings-reference: writes the configuration reference from the
// settings catalogue (every key and default, as the program defines them
// at start-up) and each key's entry of the catalogue (type, range, meaning).
//
//   tessera-settings-reference --markdown   doc/configuration.md
//   tessera-settings-reference --man        the SETTINGS section of tessera-lims.xml(5)
//
// Ends with status 1, naming the keys, when a key of the catalogue has no
// documentation or a documentation entry names no key: the build fails
// rather than ship a reference that differs from the program.
#include <algorithm>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/KELConfiguration.h"
#include "app/SettingsCatalogue.h"

namespace {

using namespace tessera;

// A key of a numbered family with its number replaced by "<n>".
struct FamilyKey {
  std::string pattern;
  int n = 0;  // 0: not a family member
};

FamilyKey familyOf(const std::string& key) {
  static const std::regex family(R"((\\(?:MAP|UNIT|TEMPLATE))([0-9]+)(\\|_NAME$))");
  std::smatch m;
  if (!std::regex_search(key, m, family)) return {key, 0};
  return {m.prefix().str() + m[1].str() + "<n>" + m[3].str() + m.suffix().str(),
          std::stoi(m[2].str())};
}

struct Row {
  const SettingDoc* doc = nullptr;
  std::string pattern;
  std::map<int, std::string> defaults;  // by n (0 for a single key)
  std::string common;                   // the default most members share
};

std::string mostCommon(const std::map<int, std::string>& values) {
  std::map<std::string, int> count;
  for (const auto& [n, v] : values) ++count[v];
  std::string best;
  int bestCount = -1;
  for (const auto& [v, c] : count)
    if (c > bestCount) best = v, bestCount = c;
  return best;
}

std::string range(const std::map<int, std::string>& values) {
  return std::to_string(values.begin()->first) + ".." + std::to_string(values.rbegin()->first);
}

std::string shownDefault(const Row& r, const std::string& value) {
  if (!r.doc->computedDefault.empty()) return "computed: " + std::string(r.doc->computedDefault);
  if (value.empty()) return "empty";
  if (r.doc->secret) return "built-in (not shown)";
  return "\"" + value + "\"";
}

// Markdown table cells: a backslash and a bar need escaping.
std::string md(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '|')
      out += "\\|";
    else
      out += c;
  }
  return out;
}
std::string mdCode(const std::string& s) {
  return "`" + s + "`";
}

// roff: a backslash is written \e, a leading dot or quote is protected.
std::string roff(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 2 ? argv[1] : "";
  if (mode != "--markdown" && mode != "--man") {
    std::cerr << "usage: tessera-settings-reference --markdown | --man\n";
    return 2;
  }

  KELConfiguration cfg;
  defineAllSettings(cfg);
  std::vector<std::string> keys = cfg.keys();
  std::set<std::string> all(keys.begin(), keys.end());

  std::map<std::string, const SettingDoc*> docs;
  for (const auto& d : settingDocs()) docs[std::string(d.pattern)] = &d;

  std::map<std::string, Row> rows;
  std::vector<std::string> undocumented;
  for (const auto& key : keys) {
    const std::string value = cfg.item(key);
    // A section (an empty key that other keys sit under) holds nothing itself.
    auto next = all.lower_bound(key + "\\");
    if (value.empty() && next != all.end() && next->rfind(key + "\\", 0) == 0) continue;
    FamilyKey f = familyOf(key);
    auto doc = docs.find(f.pattern);
    if (doc == docs.end()) {
      undocumented.push_back(key);
      continue;
    }
    Row& r = rows[f.pattern];
    r.doc = doc->second;
    r.pattern = f.pattern;
    r.defaults[f.n] = value;
  }
  std::vector<std::string> stale;
  for (const auto& [pattern, d] : docs)
    if (!rows.count(pattern)) stale.push_back(pattern);
  if (!undocumented.empty() || !stale.empty()) {
    for (const auto& k : undocumented)
      std::cerr << "tessera-settings-reference: no documentation for the key " << k << "\n";
    for (const auto& k : stale)
      std::cerr << "tessera-settings-reference: documented key " << k
                << " is not in the catalogue\n";
    return 1;
  }

  // Reference order: the documentation's.
  std::vector<Row*> ordered;
  for (const auto& d : settingDocs()) {
    Row& r = rows[std::string(d.pattern)];
    r.common = mostCommon(r.defaults);
    ordered.push_back(&r);
  }

  if (mode == "--markdown") {
    std::cout
        << "# Configuration reference\n\n"
           "Generated from the program's settings catalogue by `tessera-settings-reference "
           "--markdown` (the build checks that this file is current). Every key of "
           "`tessera-lims.xml` with its default, type and meaning. Keys are upper case, "
           "sections joined by backslashes; every value is text. Switches are compared "
           "exactly: \"YES\" is not \"Yes\". Dates in settings use `MM-dd-yyyy HH:mm:ss`. "
           "`<n>` stands for the number of a numbered key. Change a value with "
           "`tessera-lims-cli config set KEY VALUE` (which refuses a value outside the type and "
           "range shown here) or in the window; `tessera-lims-cli config describe KEY` "
           "shows one key.\n\n"
           "| Key | Default | Type | Meaning |\n|---|---|---|---|\n";
    for (const Row* r : ordered) {
      std::string key = r->pattern;
      if (r->defaults.begin()->first != 0) key += " (n = " + range(r->defaults) + ")";
      std::string def = shownDefault(*r, r->common);
      if (r->defaults.size() > 1 &&
          std::any_of(r->defaults.begin(), r->defaults.end(),
                      [&](const auto& p) { return p.second != r->common; }))
        def += "; others below";
      std::cout << "| " << mdCode(key) << " | " << md(def) << " | " << md(settingTypeText(*r->doc))
                << " | " << md(std::string(r->doc->meaning)) << " |\n";
    }
    std::cout << "\n## Numbered keys whose default differs from the family's\n\n"
                 "| Key | Default |\n|---|---|\n";
    for (const Row* r : ordered)
      for (const auto& [n, v] : r->defaults)
        if (n != 0 && v != r->common) {
          std::string key = r->pattern;
          key.replace(key.find("<n>"), 3, std::to_string(n));
          std::cout << "| " << mdCode(key) << " | " << md(shownDefault(*r, v)) << " |\n";
        }
    return 0;
  }

  // --man: a tagged paragraph per key.
  for (const Row* r : ordered) {
    std::string key = r->pattern;
    if (r->defaults.begin()->first != 0) key += " (n = " + range(r->defaults) + ")";
    std::cout << ".TP\n.B " << roff(key) << "\n"
              << roff(std::string(r->doc->meaning))
              << "\n.br\nType: " << roff(settingTypeText(*r->doc))
              << ". Default: " << roff(shownDefault(*r, r->common));
    std::vector<std::string> others;
    for (const auto& [n, v] : r->defaults)
      if (n != 0 && v != r->common)
        others.push_back(std::to_string(n) + ": " + shownDefault(*r, v));
    if (!others.empty()) {
      std::cout << "; except";
      for (size_t i = 0; i < others.size(); ++i) std::cout << (i ? ", " : " ") << roff(others[i]);
    }
    std::cout << ".\n";
  }
  return 0;
}
