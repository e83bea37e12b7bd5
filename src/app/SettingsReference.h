#pragma once
// What each setting of the catalogue holds, for people: its type and range
// and its meaning. The catalogue (SettingsCatalogue) stays the one source
// of the keys and their defaults; the configuration reference (the man page
// tessera-lims.xml(5) and doc/configuration.md) is generated from both by
// tessera-settings-reference, which fails when a key of the catalogue has
// no entry here or an entry names no key, so the two cannot drift apart.
#include <string_view>
#include <vector>

namespace tessera {

struct SettingDoc {
  // The key, or a numbered family with "<n>" in place of the number
  // (TARGET\UNITCONVERT\UNIT<n>\FACTOR).
  std::string_view pattern;
  std::string_view type;     // "YES/NO", "TRUE/FALSE", "number 0..9", "text", "date", ...
  std::string_view meaning;  // one or two sentences
  // For defaults worked out at start-up (from the clock): how they are
  // worked out. Empty: the catalogue's default is shown.
  std::string_view computedDefault = {};
  // A password or secret: a non-empty default is not printed.
  bool secret = false;
};

// Every documented setting, in the order of the reference.
const std::vector<SettingDoc>& settingDocs();

}  // namespace tessera
