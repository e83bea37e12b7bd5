/*
 * Checks the settings catalogue. defineAllSettings fills a KELConfiguration with every key and its
 * default, ReadConfig writes those to an XML file or takes existing file values over them, and
 * repeating the definitions keeps what was read. Further tests cover masking of secrets in the
 * configuration dump and the documentation entry and value rule of every key. They also cover the
 * log helpers that parse, round, clamp and store back verbosity and retention, and the exact
 * YES/TRUE comparisons. The fixture fixes the clock at 7 Dec 2026 10:20:30 because some defaults
 * are computed from the current time when they are defined.
 */
#include "app/SettingsCatalogue.h"

#include <pugixml.hpp>

#include <algorithm>
#include <set>

#include "AppTestSupport.h"
#include "app/ConfigPassword.h"
#include "app/KELConfiguration.h"
#include "app/KELLoggerTXT.h"
#include "app/LogSettings.h"
#include "app/SettingKeys.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Text.h"

namespace tessera {
namespace {

using namespace tessera::testing;

// Key and expected default, as held both in memory and in the written file.
struct Defaults {
  std::string key, value;
};

// One sample of every group of keys, with the value a fresh file holds when
// the first start is on 7 Dec 2026 at 10:20:30.
const Defaults kSamples[] = {
    {"OPTIONS", ""},
    {"OPTIONS\\INSTANCE_SERVICE_NAME", "tessera-lims"},
    {"OPTIONS\\REFRESH_STATUS_SECONDS", "1"},
    {"OPTIONS\\REFRESH_LOG_SECONDS", "2"},
    {"OPTIONS\\REFRESH_LOGSIZE", "4096"},
    {"OPTIONS\\LOG_VERBOSITY", "0"},
    {"OPTIONS\\KEEP_LOGS_FOR", "30"},
    {"OPTIONS\\ENCRYPT_PROTECT_CONFIG", "NO"},
    {"OPTIONS\\PASSWORD_PROTECT_CONFIG", "NO"},
    // "73924", as every save stores it: its salted hash.
    {"OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD", builtInConfigPasswordHash()},
    {"OPTIONS\\PASSWORD_PROTECT_INTERACTIVE_IMPORT", "NO"},
    {"OPTIONS\\DONT_OVERWRITE_TESSERA", "NO"},
    {"OPTIONS\\UPDATE_DIRIZA", "NO"},
    {"OPTIONS\\APP_PATH_TO_CAPTION", "NO"},
    {"OPTIONS\\AUTOMATED_IMPORT", ""},
    {"OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE", ""},
    {"OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY", "YES"},
    {"OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY_HOUR", "0"},
    {"OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY_MINUTE", "1"},
    {"OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\HOURLY", "NO"},
    {"OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\HOURLY_MINUTE", "1"},
    {"OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\MINUTELY", "NO"},
    {"OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\MINUTELY_MINUTE", "10"},
    {"OPTIONS\\AUTOMATED_IMPORT\\SUBMIT_CALC_REQUEST", "YES"},
    {"OPTIONS\\AUTOMATED_IMPORT\\REAL_OPERATION_MODE", "YES"},
    {"OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN", "12-06-2026 00:00:00"},
    {"OPTIONS\\AUTOMATED_IMPORT\\STARTDATE_SHIFT_MINUTE", "0"},
    {"OPTIONS\\PERFORMANCE\\THROTTLE", "FALSE"},
    {"OPTIONS\\PERFORMANCE\\POLL_WAIT", "500"},
    {"OPTIONS\\PERFORMANCE\\PARALLEL_FACILITIES", "1"},
    {"OPTIONS\\PERFORMANCE\\MSG_BEFORE", "TRUE"},
    {"OPTIONS\\PERFORMANCE\\MSG_AFTER", "TRUE"},
    {"OPTIONS\\NOIU\\ASKFORDATES\\HIDE_UI", "FALSE"},
    {"OPTIONS\\NOIU\\ASKFORDATES\\FIX_STARTDATE", "12-06-2026 10:20:30"},
    {"OPTIONS\\NOIU\\ASKFORDATES\\FIX_ENDDATE", "12-07-2026 10:20:30"},
    {"OPTIONS\\NOIU\\LIMITFACILITY", ""},
    {"SOURCE", ""},
    {"SOURCE\\RECOVERY", ""},
    {"SOURCE\\RECOVERY\\ATTEMPTS", "6"},
    {"SOURCE\\RECOVERY\\SECONDS", "10"},
    {"SOURCE\\STATICCOMMONIMPORT", "FALSE"},
    {"SOURCE\\CACHE", ""},
    {"SOURCE\\CACHE\\ENABLED", "FALSE"},
    {"SOURCE\\CACHE\\LIMIT_BY_DATAPOINTS", "TRUE"},
    {"SOURCE\\CACHE\\LIMIT_BY_DAYS", "TRUE"},
    {"SOURCE\\CACHE\\LIMIT_BY_BYTES", "TRUE"},
    {"SOURCE\\CACHE\\LIMIT_BY_DATAPOINTS_SETPOINT", "60480"},
    {"SOURCE\\CACHE\\LIMIT_BY_DAYS_SETPOINT", "14"},
    {"SOURCE\\CACHE\\LIMIT_BY_BYTES_SETPOINT", "483840"},
    {"TARGET", ""},
    {"TARGET\\RECOVERY", ""},
    {"TARGET\\RECOVERY\\ATTEMPTS", "6"},
    {"TARGET\\RECOVERY\\SECONDS", "10"},
    {"TARGET\\COMMENTWRITER\\ENABLED", "TRUE"},
    {"TARGET\\IGNORECASEDURINGMATCH\\ENABLED", "FALSE"},
    {"NORVIKTESSERA", ""},
    {"NORVIKTESSERA\\NORVIKTESSERA_CONNECTION_DBTYPE", "2"},
    {"NORVIKTESSERA\\NORVIKTESSERA_CONNECTION_PROVIDER", "SQLNCLI11"},
    {"NORVIKTESSERA\\NORVIKTESSERA_CONNECTION_DATASOURCE", "localhost\\zoruvo"},
    {"NORVIKTESSERA\\NORVIKTESSERA_CONNECTION_CUSTOMIZATIONS", ""},
    {"NORVIKTESSERA\\NORVIKTESSERA_CONNECTION_TIMEOUT", "15"},
    {"NORVIKTESSERA\\NORVIKTESSERA_CONNECTION_COMMAND_TIMEOUT", "30"},
    {"NORVIKTESSERA\\G2_SERVER_INTERFACE_ID", "0"},
    {"NORVIKTESSERA\\G2_INDIRECT_TYPE", "FALSE"},
    {"NORVIKTESSERA\\STOREONSTOPDATE", "NO"},
    {"NORVIKTESSERA\\SCHEMA_PASSWORD", "norvk"},
    {"CSV", ""},
    {"CSV\\CSV_OUTPUT", "NO"},
    {"CSV\\CSV_OUT_PATH", ""},
    {"CSV\\CSV_OUT_FILENAME", ""},
    {"CSV\\CSV_OUT_OVERWRITE", "NO"},
    {"CSV\\CSV_OUT_SCADA_STAT", "NO"},
    {"CSV\\CSV_OUT_MAXROWS", ""},
    {"CSV\\CSV_INPUT", "NO"},
    {"CSV\\CSV_IN_PATH", ""},
    {"CSV\\CSV_IN_FILENAME", ""},
    {"CSV\\CSV_EXPORT", "NO"},
    {"CSV\\CSV_EXP_URL", ""},
    {"CSV\\CSV_EXP_USER", ""},
    {"CSV\\CSV_EXP_PWD", ""},
    {"CSV\\CSV_EXP_PROXY", ""},
    {"CSV\\CSV_EXP_PLANT", ""},
    {"CSV\\CSV_EXP_PLANT_ID", ""},
    {"TARGET\\AINFO\\ENABLED", "FALSE"},
    {"TARGET\\AINFO\\LOGNUMBERWRITES", "FALSE"},
    {"TARGET\\AINFO\\MAP1\\ENABLED", "FALSE"},
    {"TARGET\\AINFO\\MAP512\\SOURCEID", ""},
    {"TARGET\\AINFO\\MAP512\\TARGETID", ""},
    {"M70436", ""},
    {"M70436\\IMPORTAFTERALLVALIDATED", "FALSE"},
    {"M70436\\TABLEOWNER", ""},
    {"M70436\\SAMPLETYPE", "FALSE"},
    {"M70436\\SAMPLEDATEONLY", "TRUE"},
    {"M70436\\SELECTIONDATEFIELD", "UPDATE"},
    {"M70436\\DB_CONN_SOURCE", ""},
    {"M70436\\DB_CONN_NAME", ""},
    {"M70436\\DB_CONN_USERNAME", ""},
    {"M70436\\DB_CONN_PASSWORD", ""},
    {"M70436\\DB_CONN_DBMS_TYPE", "1"},
    {"M70436\\DB_CONN_OLE_DB_PROVIDER", "OraOLEDB.Oracle"},
    {"M70436\\DB_CONN_TIMEOUT", "15"},
    {"M70436\\DB_CONN_COMMAND_TIMEOUT", "30"},
    {"M70436\\DB_CONN_CUSTOMIZATION", ""},
    {"M70436\\TEMPLATE", "0"},
    {"M70436\\TEMPLATE_COUNT", "3"},
    {"M70436\\TEMPLATE1_NAME", "Source on Oracle Server"},
    {"M70436\\TEMPLATE2_NAME", "Source on MS SQL Server"},
    {"M70436\\TEMPLATE3_NAME", "Source on MS Access"},
    {"M70436\\TEMPLATE1\\NAME", "Source on Oracle Server"},
    {"M70436\\TEMPLATE1\\DB_CONN_SOURCE", "localhost"},
    {"M70436\\TEMPLATE1\\SAMPLETYPE", "True"},
    {"M70436\\TEMPLATE1\\DB_CONN_NAME", "vede"},
    {"M70436\\TEMPLATE1\\DB_CONN_USERNAME", "ReadOnly"},
    {"M70436\\TEMPLATE1\\DB_CONN_DBMS_TYPE", "1"},
    {"M70436\\TEMPLATE1\\DB_CONN_OLE_DB_PROVIDER", "OraOLEDB.Oracle"},
    {"M70436\\TEMPLATE2\\DB_CONN_DBMS_TYPE", "2"},
    {"M70436\\TEMPLATE2\\DB_CONN_OLE_DB_PROVIDER", "SQLNCLI"},
    {"M70436\\TEMPLATE3\\NAME", "Source on MS Access"},
    {"M70436\\TEMPLATE3\\DB_CONN_SOURCE", "C:\\Enter_MS_ACCESS_PATH_and_FILENAME.MDB"},
    {"M70436\\TEMPLATE3\\DB_CONN_NAME", ""},
    {"M70436\\TEMPLATE3\\DB_CONN_USERNAME", ""},
    {"M70436\\TEMPLATE3\\DB_CONN_PASSWORD", ""},
    {"M70436\\TEMPLATE3\\DB_CONN_DBMS_TYPE", "3"},
    {"M70436\\TEMPLATE3\\DB_CONN_OLE_DB_PROVIDER", "Microsoft.Jet.OLEDB.4.0"},
    {"M70436\\TEMPLATE3\\DB_CONN_TIMEOUT", "15"},
    {"M70436\\TEMPLATE3\\DB_CONN_COMMAND_TIMEOUT", "30"},
    {"M70436\\TEMPLATE3\\DB_CONN_CUSTOMIZATION", ""},
    {"TARGET\\UNITCONVERT\\ENABLED", "TRUE"},
    {"TARGET\\UNITCONVERT\\UNIT1\\FROMUNIT", "ng/l"},
    {"TARGET\\UNITCONVERT\\UNIT1\\FACTOR", "0.000001"},
    {"TARGET\\UNITCONVERT\\UNIT4\\FROMUNIT", "\xC2\xB5g/l"},
    {"TARGET\\UNITCONVERT\\UNIT12\\TOUNIT", "mcg/kg"},
    {"TARGET\\UNITCONVERT\\UNIT14\\TOUNIT", "\xC2\xB5g/kg"},
    {"TARGET\\UNITCONVERT\\UNIT19\\FACTOR", "-1"},
    {"TARGET\\UNITCONVERT\\UNIT28\\ENABLED", "TRUE"},
    {"TARGET\\UNITCONVERT\\UNIT28\\FROMUNIT", "degreec."},
    {"TARGET\\UNITCONVERT\\UNIT28\\FACTOR", "-2"},
    {"TARGET\\UNITCONVERT\\UNIT28\\TOUNIT", "degf"},
    {"TARGET\\UNITCONVERT\\UNIT29\\ENABLED", "FALSE"},
    {"TARGET\\UNITCONVERT\\UNIT29\\FROMUNIT", ""},
    {"TARGET\\UNITCONVERT\\UNIT29\\FACTOR", "1"},
    {"TARGET\\UNITCONVERT\\UNIT100\\TOUNIT", ""},
};

// Members are built in order: the clock first, so time-based defaults use the fixed date, then the
// folder, logger and configuration. The path and logger are set before any test reads or dumps.
struct Fixture {
  Fixture() {
    cfg.setPath(dir.file("tessera-lims.xml"));
    log.setLogPath((dir.path() / "log").string());
    log.setBufferLength(1);
    log.setEnabled(true);
    cfg.setLogHandler(&log);
  }
  // This time gives DEFAULT_LAST_RUN "12-06-2026 00:00:00" (midnight of the previous day),
  // FIX_STARTDATE "12-06-2026 10:20:30" and FIX_ENDDATE "12-07-2026 10:20:30". Dates are written
  // month-day-year.
  ScopedFixedClock clock{dt::fromParts(2026, 12, 7, 10, 20, 30)};
  TempDir dir;
  KELLoggerTXT log;
  KELConfiguration cfg;
};

TEST(SettingsCatalogue, FreshFileHoldsEveryKeyWithItsDefault) {
  Fixture f;
  // The expected count below sums to 2084 keys.
  defineAllSettings(f.cfg);
  // 90 core keys, 2 + 3 x 512 additional info, 2 target match keys,
  // 17 + 3 x 12 source keys, 1 + 4 x 100 unit slots.
  EXPECT_EQ(f.cfg.count(), 90 + 1538 + 2 + 53 + 401);
  // The file does not exist yet. ReadConfig must still succeed and leave a file holding every key,
  // which is then parsed directly with pugixml.
  ASSERT_TRUE(f.cfg.ReadConfig());

  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(f.cfg.path().c_str()));
  // Values sit under kelconfigurationxml/data, and each backslash-separated part of a key is one
  // nested element.
  pugi::xml_node data = doc.child("kelconfigurationxml").child("data");
  // Walks one child element per key part and returns nullopt as soon as a part is missing. Section
  // keys resolve to their element's text, which matches their empty default.
  auto fileValue = [&](const std::string& key) -> std::optional<std::string> {
    pugi::xml_node n = data;
    for (const auto& part : text::split(key, '\\'))
      if (!(n = n.child(part.c_str()))) return std::nullopt;
    return std::string(n.text().get());
  };
  for (const Defaults& d : kSamples) {
    EXPECT_EQ(f.cfg.item(d.key), d.value) << d.key;
    EXPECT_EQ(fileValue(d.key), d.value) << d.key;
  }
  // Every defined key, not just the samples, must reach the file with the same value as in memory.
  for (const std::string& key : f.cfg.keys()) EXPECT_EQ(fileValue(key), f.cfg.item(key)) << key;
  // Unit slots 1 to 28 start enabled. The samples show slot 29 as FALSE, so the starting flag
  // depends on the slot number.
  for (int n = 1; n <= 28; ++n) EXPECT_EQ(f.cfg.item(keys::unitSlot(n, "ENABLED")), "TRUE") << n;
  for (int n = 1; n <= 3; ++n)
    EXPECT_EQ(f.cfg.item(keys::sourceTemplateField(n, "SAMPLETYPE")), "True") << n;
  // Only the length and the equality between templates 1 and 2 are fixed here, not the text
  // itself.
  EXPECT_EQ(f.cfg.item(keys::sourceTemplateField(1, "DB_CONN_PASSWORD")).size(), 8u);
  EXPECT_EQ(f.cfg.item(keys::sourceTemplateField(1, "DB_CONN_PASSWORD")),
            f.cfg.item(keys::sourceTemplateField(2, "DB_CONN_PASSWORD")));
}

// Covers a month end in a common year (28 Feb), a leap day reached even at 23:59:59, and a year
// end.
TEST(SettingsCatalogue, DefaultLastRunIsYesterdayAtMidnight) {
  struct Case {
    double now;
    const char* expected;
  } cases[] = {
      {dt::fromParts(2026, 3, 1, 0, 0, 0), "02-28-2026 00:00:00"},
      {dt::fromParts(2024, 3, 1, 23, 59, 59), "02-29-2024 00:00:00"},
      {dt::fromParts(2027, 1, 1, 12, 0, 0), "12-31-2026 00:00:00"},
  };
  for (const Case& c : cases) {
    // Set per case before the configuration is built, since defineCoreSettings reads the clock.
    ScopedFixedClock clock(c.now);
    KELConfiguration cfg;
    defineCoreSettings(cfg);
    EXPECT_EQ(cfg.item(keys::DefaultLastRun), c.expected);
  }
}

// The file holds only two values. Every other key, including the FROMUNIT of the same slot, keeps
// its default.
TEST(SettingsCatalogue, FileValuesWinOverDefaults) {
  Fixture f;
  writeFile(f.cfg.path(),
            "<kelconfigurationxml><spec version=\"1\" encrypted=\"False\"/><data>"
            "<OPTIONS><LOG_VERBOSITY>4</LOG_VERBOSITY></OPTIONS>"
            "<TARGET><UNITCONVERT><UNIT1><FACTOR>0.5</FACTOR></UNIT1></UNITCONVERT></TARGET>"
            "</data></kelconfigurationxml>");
  defineAllSettings(f.cfg);
  ASSERT_TRUE(f.cfg.ReadConfig());
  // A second definition after ReadConfig must not reset values taken from the file.
  defineAllSettings(f.cfg);  // defining again changes nothing
  EXPECT_EQ(f.cfg.item(keys::LogVerbosity), "4");
  EXPECT_EQ(f.cfg.item(keys::unitSlot(1, "FACTOR")), "0.5");
  EXPECT_EQ(f.cfg.item(keys::unitSlot(1, "FROMUNIT")), "ng/l");
  EXPECT_EQ(f.cfg.item(keys::KeepLogsFor), "30");
}

// The secrets are marked once, in the catalogue, and the configuration
// dump masks exactly those (and password keywords inside customization
// texts); flags named after passwords are shown as they are.
TEST(SettingsCatalogue, ExactlyTheSecretsAreMaskedInTheDump) {
  Fixture f;
  defineAllSettings(f.cfg);
  std::vector<std::string> secrets;
  // Exactly eight keys are secret. This includes CSV_EXP_CLIENT_SECRET, which is not among the
  // samples.
  for (const auto& key : f.cfg.keys())
    if (isSecretSetting(key)) secrets.push_back(key);
  std::sort(secrets.begin(), secrets.end());
  EXPECT_EQ(secrets,
            (std::vector<std::string>{
                "CSV\\CSV_EXP_CLIENT_SECRET", "CSV\\CSV_EXP_PWD", "M70436\\DB_CONN_PASSWORD",
                "M70436\\TEMPLATE1\\DB_CONN_PASSWORD", "M70436\\TEMPLATE2\\DB_CONN_PASSWORD",
                "M70436\\TEMPLATE3\\DB_CONN_PASSWORD", "NORVIKTESSERA\\SCHEMA_PASSWORD",
                "OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD"}));

  // These two flags have PASSWORD in their names but must appear unmasked in the dump.
  f.cfg.setItem(keys::PasswordProtectConfig, "YES");
  f.cfg.setItem(keys::PasswordProtectInteractiveImport, "YES");
  f.cfg.setItem(keys::DbConnPassword, "lims-pw");
  f.cfg.setItem(keys::DbConnCustomization, "sslmode=require;sslpassword=key-pw;");
  f.cfg.setItem(keys::TargetCustomizations, "Database=ORCL;");
  f.cfg.setItem(keys::sourceTemplateField(2, "DB_CONN_CUSTOMIZATION"), "PWD=tpl-pw");
  // The dump lines are checked at verbosity 2, by their exact text.
  f.log.setVerbosity(2);
  f.cfg.dumpConfiguration();
  auto lines = logMessages(f.log.currentFileName());
  auto has = [&](const std::string& l) {
    return std::find(lines.begin(), lines.end(), l) != lines.end();
  };
  EXPECT_TRUE(has("OPTIONS\\PASSWORD_PROTECT_CONFIG : YES"));
  EXPECT_TRUE(has("OPTIONS\\PASSWORD_PROTECT_INTERACTIVE_IMPORT : YES"));
  EXPECT_TRUE(has("OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD : ********"));
  EXPECT_TRUE(has("M70436\\DB_CONN_PASSWORD : ********"));
  EXPECT_TRUE(has("M70436\\TEMPLATE1\\DB_CONN_PASSWORD : ********"));
  EXPECT_TRUE(has("NORVIKTESSERA\\SCHEMA_PASSWORD : ********"));
  EXPECT_TRUE(has("CSV\\CSV_EXP_CLIENT_SECRET : ********"));
  EXPECT_TRUE(has("CSV\\CSV_EXP_PWD : "));  // empty: nothing to suggest
  // Inside customization texts, a password keyword keeps its name and its value becomes ###.
  // "PWD=tpl-pw", which has no closing semicolon, comes back as "PWD=###;".
  EXPECT_TRUE(has("M70436\\DB_CONN_CUSTOMIZATION : sslmode=require;sslpassword=###;"));
  EXPECT_TRUE(has("M70436\\TEMPLATE2\\DB_CONN_CUSTOMIZATION : PWD=###;"));
  EXPECT_TRUE(has("NORVIKTESSERA\\NORVIKTESSERA_CONNECTION_CUSTOMIZATIONS : Database=ORCL;"));
  // A final sweep makes sure no logged line anywhere contains a value set above or a built-in
  // secret.
  for (const auto& l : lines)
    for (const char* secret : {"lims-pw", "key-pw", "tpl-pw", "73924", "norvk"})
      EXPECT_EQ(l.find(secret), std::string::npos) << l;
}

// Every key has its entry (a section none), every default keeps to its
// own entry's rule, and every secret of the catalogue is marked as one: a
// fresh file is never refused by `config set`'s check, and the reference
// never prints a built-in secret.
TEST(SettingsCatalogue, EveryKeyIsDocumentedAndItsDefaultKeepsToItsRule) {
  // No fixture is needed, because only the defined defaults and the catalogue are consulted, with
  // no file or log.
  KELConfiguration cfg;
  defineAllSettings(cfg);
  const std::vector<std::string> keys = cfg.keys();
  std::set<const SettingDoc*> used;
  for (const std::string& key : keys) {
    const std::string value = cfg.item(key);
    // A key counts as a section when its value is empty and some other key starts with it followed
    // by a backslash. Sections must have no documentation entry, and every other key must have
    // one.
    const bool section = value.empty() && std::any_of(keys.begin(), keys.end(), [&](auto& k) {
                           return k.rfind(key + "\\", 0) == 0;
                         });
    const SettingDoc* doc = findSettingDoc(key);
    EXPECT_EQ(doc == nullptr, section) << key;
    if (!doc) continue;
    used.insert(doc);
    // An empty problem text means the default passes its entry's rule.
    EXPECT_EQ(settingValueProblem(key, value), "") << key << " = '" << value << "'";
    EXPECT_EQ(doc->secret, isSecretSetting(key)) << key;
  }
  // Every documentation entry is matched by at least one key, so the catalogue has no unused
  // entries.
  EXPECT_EQ(used.size(), settingDocs().size());
  // Numbered keys find their family, in any case.
  EXPECT_EQ(settingPattern(" target\\unitconvert\\unit17\\factor"),
            "TARGET\\UNITCONVERT\\UNIT<n>\\FACTOR");
  // Digits in a key become <n>, and a leading blank and lower case are tolerated. TEMPLATE_COUNT
  // has no digits and stays as it is.
  EXPECT_EQ(settingPattern("M70436\\TEMPLATE2_NAME"), "M70436\\TEMPLATE<n>_NAME");
  EXPECT_EQ(settingPattern("M70436\\TEMPLATE_COUNT"), "M70436\\TEMPLATE_COUNT");
}

// Clamped to 0..9. Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. "1e1" reads as 10
// and is clamped to 9. A comma decimal, text and an empty value all give 0. Surrounding blanks are
// accepted.
TEST(LogSettings, VerbosityIsRoundedClampedAndStoredBack) {
  struct Case {
    const char* stored;
    int applied;
  } cases[] = {{"12", 9},  {"-3", 0},  {"abc", 0}, {"", 0},    {"2.5", 2},
               {"3.5", 4}, {" 5 ", 5}, {"9", 9},   {"1e1", 9}, {"1,5", 0}};
  for (const Case& c : cases) {
    Fixture f;
    defineCoreSettings(f.cfg);
    f.cfg.setItem(keys::LogVerbosity, c.stored);
    // The flag is cleared first so the check below proves the store-back. It is set even for "9",
    // where the stored text does not change.
    f.cfg.setChangeWasMade(false);
    EXPECT_EQ(applyVerbositySetting(f.cfg, f.log), c.applied) << c.stored;
    EXPECT_EQ(f.cfg.item(keys::LogVerbosity), std::to_string(c.applied));
    EXPECT_TRUE(f.cfg.ChangeWasMade());
    EXPECT_EQ(f.log.Verbosity(), c.applied);
    // The last log line reports the applied level and the fixed date.
    EXPECT_EQ(
        logMessages(f.log.currentFileName()).back(),
        "[Log Verbosity is set to " + std::to_string(c.applied) + ", Log Date is 12-07-2026]");
  }
}

// Clamped to 7..1000 days. An empty or non-numeric value gives 30, and 7.5 rounds to 8.
TEST(LogSettings, RetentionIsRoundedClampedAndStoredBack) {
  struct Case {
    const char* stored;
    int applied;
  } cases[] = {{"3", 7}, {"5000", 1000}, {"", 30}, {"abc", 30}, {"45", 45}, {"7.5", 8}};
  for (const Case& c : cases) {
    Fixture f;
    defineCoreSettings(f.cfg);
    f.cfg.setItem(keys::KeepLogsFor, c.stored);
    EXPECT_EQ(applyLogRetentionSetting(f.cfg, f.log), c.applied) << c.stored;
    EXPECT_EQ(f.cfg.item(keys::KeepLogsFor), std::to_string(c.applied));
    EXPECT_EQ(f.log.retentionDays(), c.applied);
  }
}

// YES in any letter case turns encryption on. A leading blank or an empty value leaves it off.
TEST(LogSettings, EncryptionSwitchIgnoresCaseButNotBlanks) {
  struct Case {
    const char* stored;
    bool on;
  } cases[] = {{"YES", true}, {"yes", true},   {"Yes", true},
               {"NO", false}, {" YES", false}, {"", false}};
  for (const Case& c : cases) {
    KELConfiguration cfg;
    defineCoreSettings(cfg);
    cfg.setItem(keys::EncryptProtectConfig, c.stored);
    EXPECT_EQ(applyEncryptionSetting(cfg), c.on) << c.stored;
    EXPECT_EQ(cfg.EncryptData(), c.on);
  }
}

// isYes and isTrue need an exact, case-sensitive match with no trimming, unlike the encryption
// switch above.
TEST(SettingsSwitches, ExactComparisons) {
  EXPECT_TRUE(isYes("YES"));
  for (const char* v : {"yes", "Yes", " YES", "YES ", "Y", "TRUE", ""}) EXPECT_FALSE(isYes(v)) << v;
  EXPECT_TRUE(isTrue("TRUE"));
  for (const char* v : {"True", "true", "YES", " TRUE", ""}) EXPECT_FALSE(isTrue(v)) << v;
}

}  // namespace
}  // namespace tessera
