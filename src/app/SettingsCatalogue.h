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

}  // namespace tessera
