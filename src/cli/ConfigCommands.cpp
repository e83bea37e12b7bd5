#include "cli/ConfigCommands.h"

#include <set>

#include "app/ConfigPassword.h"
#include "app/KELConfiguration.h"
#include "app/SettingKeys.h"
#include "app/SettingsCatalogue.h"
#include "app/SharedServices.h"
#include "cli/CliExit.h"
#include "common/Text.h"
#include "csvcloud/CommonFacilityWriterCSV.h"
#include "platform/Console.h"

namespace tessera::cli {

namespace fs = std::filesystem;

namespace {

std::string normalKey(const std::string& key) {
  return text::upper(text::trim(key));
}

bool unknownKey(const KELConfiguration& cfg, const std::string& key, std::ostream& err) {
  if (cfg.ItemExists(key)) return false;
  err << kProgram << ": no such setting: " << key
      << " (tessera-lims-cli config list shows every key)\n";
  return true;
}

// A key that only holds others (OPTIONS, CSV ...).
bool isSection(const std::set<std::string>& all, const std::string& key, const std::string& value) {
  if (!value.empty()) return false;
  auto next = all.upper_bound(key);
  return next != all.end() && next->rfind(key + "\\", 0) == 0;
}

// The catalogue's own defaults, as a fresh configuration holds them.
const KELConfiguration& defaults() {
  static KELConfiguration d;
  static const bool defined = (defineAllSettings(d), true);
  (void)defined;
  return d;
}

std::string quotedOrEmpty(const std::string& v) {
  return v.empty() ? "empty" : "\"" + v + "\"";
}

// Whether the person running the command knows the configuration
// password: always so for a configuration without protection; otherwise
// it is read from the terminal (without echo) or the first line of
// standard input, never from the command line.
bool configPasswordGiven(const KELConfiguration& cfg, std::ostream& err) {
  if (cfg.item(keys::PasswordProtectConfig) != "YES") return true;
  auto typed = platform::readSecretLine("Configuration password: ");
  if (typed && configPasswordMatches(cfg.item(keys::PasswordProtectConfigPassword), *typed))
    return true;
  err << kProgram
      << ": the configuration is password protected: Provided Current Password is invalid\n";
  return false;
}

// A secret as it was given to `config set`: the upload password is stored
// scrambled, the others as given (the configuration password only as its
// hash, which is what is shown).
std::string givenValue(const std::string& key, const std::string& stored) {
  return key == keys::CsvExpPwd ? UnscramblePassword(stored) : stored;
}

}  // namespace

int configGet(const KELConfiguration& cfg, const std::string& rawKey, bool showSecret,
              std::ostream& out, std::ostream& err) {
  const std::string key = normalKey(rawKey);
  if (unknownKey(cfg, key, err)) return kExitUsage;
  const std::string value = cfg.item(key);
  const std::string masked = shownSettingValue(key, value);
  if (!showSecret || masked == value) {
    out << masked << "\n";
    return kExitOk;
  }
  if (!configPasswordGiven(cfg, err)) return kExitFailed;
  out << givenValue(key, value) << "\n";
  return kExitOk;
}

int configSet(KELConfiguration& cfg, const std::string& rawKey, const std::string& value,
              std::ostream& err) {
  const std::string key = normalKey(rawKey);
  if (unknownKey(cfg, key, err)) return kExitUsage;
  if (const std::string rule = settingValueProblem(key, value); !rule.empty()) {
    err << kProgram << ": " << key << " " << rule << "; \"" << value
        << "\" was refused and nothing was changed\n";
    return kExitUsage;
  }
  // The window's rule for the configuration password; the value itself is
  // not repeated.
  if (key == keys::PasswordProtectConfigPassword) {
    if (const std::string rule = configPasswordProblem(value); !rule.empty()) {
      err << kProgram << ": " << key << " was refused: " << rule << " Nothing was changed\n";
      return kExitUsage;
    }
  }
  // Protection with the password every installation starts with would
  // protect nothing.
  if (key == keys::PasswordProtectConfig && isYes(value) &&
      isBuiltInConfigPassword(cfg.item(keys::PasswordProtectConfigPassword))) {
    err << kProgram
        << ": the configuration password is still the built-in one, so protection was not "
           "switched on; set a password of your own first (at least 5 characters): "
           "tessera-lims-cli config set 'OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD' "
           "NEW-PASSWORD\n";
    return kExitUsage;
  }
  if (!KELConfiguration::isStorableValue(value)) {
    err << kProgram << ": the value of " << key
        << " cannot be stored in the configuration file: it must be UTF-8 text "
           "without control characters other than tab, line feed and carriage return\n";
    return kExitUsage;
  }
  // A row limit and appending exclude each other (split files appended
  // to run after run would never hold the limit): refused here as in
  // the settings window.
  if (key == keys::CsvOutMaxRows || key == keys::CsvOutOverwrite) {
    const bool isMaxRows = key == keys::CsvOutMaxRows;
    const std::string conflict =
        CsvMaxRowsConflict(isMaxRows ? value : cfg.item(keys::CsvOutMaxRows),
                           (isMaxRows ? cfg.item(keys::CsvOutOverwrite) : value) == "YES");
    if (!conflict.empty()) {
      err << kProgram << ": " << conflict << " (" << keys::CsvOutMaxRows << " and "
          << keys::CsvOutOverwrite << " \"YES\" go together)\n";
      return kExitUsage;
    }
  }
  // A password-protected configuration is changed only by someone who
  // knows the configuration password (read from the terminal or standard
  // input, never from the command line).
  if (!configPasswordGiven(cfg, err)) return kExitFailed;
  // The upload password is stored in its scrambled form, as the settings
  // window stores it; the configuration password as its salted hash.
  std::string stored = value;
  if (key == keys::CsvExpPwd) stored = ScramblePassword(value);
  if (key == keys::PasswordProtectConfigPassword) {
    stored = hashConfigPassword(value);
    if (stored.empty()) {
      err << kProgram << ": the configuration password could not be hashed; nothing was changed\n";
      return kExitFailed;
    }
  }
  cfg.setItem(key, stored);
  // The encryption switch applies to the save that changes it.
  cfg.setEncryptData(cfg.item(keys::EncryptProtectConfig) == "YES");
  if (!cfg.SaveConfig()) {
    err << kProgram << ": unable to save configuration at " << cfg.path() << "\n";
    return kExitFailed;
  }
  return kExitOk;
}

int configList(const KELConfiguration& cfg, bool showSecret, std::ostream& out, std::ostream& err) {
  if (showSecret && !configPasswordGiven(cfg, err)) return kExitFailed;
  // Sorted, so that a section's keys stand together.
  const std::vector<std::string> keys = cfg.keys();
  const std::set<std::string> all(keys.begin(), keys.end());
  const KELConfiguration& d = defaults();
  auto shown = [&](const std::string& key, const std::string& v) {
    return showSecret ? givenValue(key, v) : shownSettingValue(key, v);
  };
  out << "KEY\tVALUE\tDEFAULT\n";
  for (const std::string& key : all) {
    const std::string value = cfg.item(key);
    if (isSection(all, key, value)) continue;
    const std::string def = d.ItemExists(key) ? d.item(key) : std::string();
    // A secret's default is never shown: the built-in configuration
    // password and schema password are the same in every installation.
    out << key << '\t' << shown(key, value) << '\t' << shownSettingValue(key, def) << '\n';
  }
  return kExitOk;
}

int configDescribe(const KELConfiguration& cfg, const std::string& rawKey, std::ostream& out,
                   std::ostream& err) {
  const std::string key = normalKey(rawKey);
  if (unknownKey(cfg, key, err)) return kExitUsage;
  const SettingDoc* doc = findSettingDoc(key);
  const std::string value = cfg.item(key);
  out << key << "\n";
  if (!doc) {
    out << "  A section: it holds the keys below it.\n";
    return kExitOk;
  }
  const KELConfiguration& d = defaults();
  std::string def = d.ItemExists(key) ? d.item(key) : std::string();
  if (!doc->computedDefault.empty())
    def = "computed: " + std::string(doc->computedDefault);
  else if (doc->secret && !def.empty())
    def = "built-in (not shown)";
  else
    def = quotedOrEmpty(def);
  out << "  Type:    " << settingTypeText(*doc) << "\n"
      << "  Default: " << def << "\n"
      << "  Value:   " << quotedOrEmpty(shownSettingValue(key, value)) << "\n"
      << "  Meaning: " << doc->meaning << "\n";
  return kExitOk;
}

int configInit(const fs::path& file, std::ostream& out, std::ostream& err) {
  std::error_code ec;
  if (fs::exists(file, ec)) {
    err << kProgram << ": " << file.string()
        << " already exists; config init never replaces a configuration\n";
    return kExitFailed;
  }
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  if (!fs::is_directory(folder, ec)) {
    err << kProgram << ": the folder " << folder.string()
        << " does not exist; create it first (mkdir -p " << folder.string() << ")\n";
    return kExitUsage;
  }
  KELConfiguration cfg;
  cfg.setPath(file.string());
  defineAllSettings(cfg);
  if (!cfg.ReadConfig()) {
    err << kProgram << ": unable to write the default configuration to " << file.string() << ": "
        << cfg.readFailure() << "\n";
    return kExitFailed;
  }
  out << "Wrote the default configuration to " << file.string() << "\n";
  return kExitOk;
}

std::string missingConfigurationProblem(const std::string& configOption, const std::string& home) {
  std::error_code ec;
  if (!home.empty() && !fs::is_directory(home, ec))
    return "TESSERA_LIMS_HOME names the folder " + home +
           ", which does not exist; create it (mkdir -p " + home +
           ") and then its configuration (tessera-lims-cli config init)";
  if (!configOption.empty() && !fs::exists(configOption, ec))
    return "the configuration file " + configOption +
           " does not exist; create it with: tessera-lims-cli --config " + configOption +
           " config init";
  return {};
}

}  // namespace tessera::cli
