#pragma once
// Defines every configuration key with its default, in the order the
// configuration file's keys are defined at start-up. Defining only adds
// keys that do not exist yet, so values already in the store (from a read
// file or an earlier definition) are kept.
//
// Computed defaults (the automated import's first start, the fixed dates
// of a run without date dialog) are worked out from tessera::Clock when
// they are defined.
//
// Failure: the store's DefineTree does not fail for these names; nothing
// here throws.
#include <string>
#include <string_view>
#include <vector>

namespace tessera {

class KELConfiguration;

inline constexpr std::string_view kApplicationTitle = "Norvik_Tessera_M70436_Interface";
inline constexpr int kUnitSlotCount = 100;
inline constexpr int kAinfoMapRowCount = 512;
inline constexpr int kSourceTemplateCount = 3;

// OPTIONS, SOURCE, TARGET (recovery), NORVIKTESSERA and CSV.
void defineCoreSettings(KELConfiguration& cfg);
// TARGET\AINFO: the two switches ("FALSE") and map rows 1..512
// (ENABLED "FALSE", SOURCEID and TARGETID empty).
void defineAdditionalInfoSettings(KELConfiguration& cfg);
// TARGET\COMMENTWRITER\ENABLED "TRUE", TARGET\IGNORECASEDURINGMATCH\ENABLED "FALSE".
void defineTargetMatchSettings(KELConfiguration& cfg);
// The LIMS source section M70436 with its three connection templates.
void defineSourceSettings(KELConfiguration& cfg);
// TARGET\UNITCONVERT: the master switch and slots 1..100 (28 predefined).
void defineUnitConversionSettings(KELConfiguration& cfg);
// All of the above in start-up order: core, additional info, target match,
// source, unit conversion.
void defineAllSettings(KELConfiguration& cfg);

// The settings that hold secrets, marked once here: the schema password,
// the LIMS password and the three source templates' passwords, the upload
// password and client secret, and the configuration password. Flags whose
// names contain "PASSWORD" (OPTIONS\PASSWORD_PROTECT_CONFIG) are not.
// Keys are compared upper-cased and trimmed.
bool isSecretSetting(std::string_view key);
// The settings that hold connection customization texts, whose password
// keywords (db::isSecretKeyword) are secrets too.
bool isConnectionTextSetting(std::string_view key);
// A setting's value as logs and displays may show it: "********" for a
// non-empty secret, a customization text with its password keywords
// masked, any other value unchanged.
std::string shownSettingValue(std::string_view key, const std::string& value);

// Switch tests, one rule each: exactly "YES" (upper case), exactly "TRUE".
bool isYes(std::string_view value);
bool isTrue(std::string_view value);

// --- What each setting holds, for people and for checking a new value ---
//
// Every key of the catalogue has one entry below (a numbered family one
// entry, with "<n>" in place of the number): its type and range, its
// meaning, and whether it is a secret. The configuration reference (the
// man page tessera-lims.xml(5) and doc/configuration.md) is generated from
// these entries and the defaults above, and the command line tool checks a
// value against them before it stores it, so the three cannot drift apart.
// The windows keep their own clamping of out-of-range input.

enum class SettingKind {
  Text,          // anything the file can hold
  YesNo,         // exactly "YES" or "NO"
  TrueFalse,     // exactly "TRUE" or "FALSE"
  Integer,       // a whole number from min to max
  Whole,         // a whole number, no range
  WholeOrEmpty,  // a whole number of 0 or more, or empty
  Decimal,       // a number, with a decimal point or not
  Date,          // MM-dd-yyyy HH:mm:ss (a date alone is midnight)
  Choice,        // one of the words in `choices`, exactly
};

struct SettingType {
  SettingKind kind = SettingKind::Text;
  long long min = 0;
  long long max = 0;
  std::string_view choices = {};  // Choice: the words joined by "/"
};

struct SettingDoc {
  // The key, or a numbered family with "<n>" in place of the number
  // (TARGET\UNITCONVERT\UNIT<n>\FACTOR).
  std::string_view pattern;
  SettingType type;
  std::string_view meaning;  // one or two sentences
  // For defaults worked out at start-up (from the clock): how they are
  // worked out. Empty: the catalogue's default is shown.
  std::string_view computedDefault = {};
  // A password or secret: a non-empty default is not printed.
  bool secret = false;
};

// Every documented setting, in the order of the reference.
const std::vector<SettingDoc>& settingDocs();
// A key with its number replaced by "<n>" when it belongs to a numbered
// family (MAP, UNIT, TEMPLATE); the key itself otherwise. Upper-cases and
// trims first.
std::string settingPattern(std::string_view key);
// The entry of a key (numbered keys find their family's); null when the
// key is not documented (a section, or no key of the catalogue).
const SettingDoc* findSettingDoc(std::string_view key);
// The type as the reference shows it: "YES/NO", "number 0..23", "date
// MM-dd-yyyy HH:mm:ss", "text (secret)" ...
std::string settingTypeText(const SettingDoc& doc);
// Empty when `value` fits the key's type and range; otherwise the rule it
// breaks, e.g. "must be a whole number from 0 to 23". A key without an
// entry takes any value.
std::string settingValueProblem(std::string_view key, std::string_view value);

}  // namespace tessera
