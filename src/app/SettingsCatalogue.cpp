/*
 * Builds the program's default settings tree and a catalogue that documents, masks and validates
 * its keys. The define functions write each default into a KELConfiguration through DefineTree,
 * and defineAllSettings runs the five groups in turn. Numbered families (additional-info map rows,
 * unit slots and source templates) are generated in loops. The catalogue side works on key text
 * alone: settingPattern folds a numbered key into its <n> pattern, and findSettingDoc looks that
 * pattern up in the static table from settingDocs. settingTypeText and settingValueProblem then
 * read the entry's SettingType, and isSecretSetting, isConnectionTextSetting and shownSettingValue
 * decide how a stored value is displayed.
 */
#include "app/SettingsCatalogue.h"

#include <iterator>
#include <optional>
#include <regex>
#include <string>

#include "app/ConfigPassword.h"
#include "app/KELConfiguration.h"
#include "app/SettingKeys.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Text.h"
#include "db/ConnectionString.h"

namespace tessera {

void defineCoreSettings(KELConfiguration& cfg) {
  // Read once, so that DEFAULT_LAST_RUN and both NOIU fix dates derive from the same instant;
  // separate reads could fall on either side of midnight and disagree.
  const double now = Clock::now();
  // Shorthand only: every default in this group goes to DefineTree as a key and a string value, so
  // numbers and flags are stored as text.
  auto def = [&](std::string_view key, std::string_view value) { cfg.DefineTree(key, value); };

  // Keys with an empty value, such as this one, head each group below (AUTOMATED_IMPORT, SCHEDULE,
  // LEDGER, SOURCE, TARGET, CSV and so on), before that group's child keys are defined.
  def(keys::Options, "");
  // The name of the packaged systemd unit (tessera-lims.service).
  def(keys::InstanceServiceName, "tessera-lims");
  def(keys::RefreshStatusSeconds, "1");
  def(keys::RefreshLogSeconds, "2");
  // A byte count; the catalogue accepts 1024 to 99999 for it.
  def(keys::RefreshLogSize, "4096");
  def(keys::LogVerbosity, "0");
  def(keys::KeepLogsFor, "30");
  // Both protections default to off. settingValueProblem accepts only upper-case YES or NO, which
  // is why every YES/NO default here is spelled in upper case.
  def(keys::EncryptProtectConfig, "NO");
  def(keys::PasswordProtectConfig, "NO");
  // The built-in password, in the salted-hash form every save writes.
  def(keys::PasswordProtectConfigPassword, builtInConfigPasswordHash());
  def(keys::PasswordProtectInteractiveImport, "NO");
  def(keys::DontOverwriteTessera, "NO");
  def(keys::UpdateDiriza, "NO");
  def(keys::AppPathToCaption, "NO");

  def(keys::AutomatedImport, "");
  def(keys::Schedule, "");
  // With HOURLY and MINUTELY both "NO", the daily run is the one in effect, at 00:01 from
  // DAILY_HOUR 0 and DAILY_MINUTE 1.
  def(keys::ScheduleDaily, "YES");
  def(keys::ScheduleDailyHour, "0");
  def(keys::ScheduleDailyMinute, "1");
  def(keys::ScheduleHourly, "NO");
  def(keys::ScheduleHourlyMinute, "1");
  def(keys::ScheduleMinutely, "NO");
  def(keys::ScheduleMinutelyMinute, "10");
  def(keys::SubmitCalcRequest, "YES");
  def(keys::RealOperationMode, "YES");
  // Gives midnight of the day before now. With now at 14:30 on day D, dateOnly gives D 00:00:00
  // and addDays(-1) gives D-1 00:00:00, which formatSettingDate writes in the settings date form.
  def(keys::DefaultLastRun, dt::formatSettingDate(dt::addDays(dt::dateOnly(now), -1)));
  def(keys::StartDateShiftMinute, "0");
  def(keys::Ledger, "");
  def(keys::LedgerRetentionDays, "90");
  // The catalogue reads 0 here as twice the schedule's period, not as zero minutes.
  def(keys::LedgerStaleMinutes, "0");
  def(keys::MetricsFile, "");

  def(keys::PerformanceThrottle, "FALSE");
  def(keys::PerformancePollWait, "500");
  def(keys::PerformanceParallelFacilities, "1");
  def(keys::PerformanceMsgBefore, "TRUE");
  def(keys::PerformanceMsgAfter, "TRUE");
  def(keys::NoiuHideUi, "FALSE");
  // Unlike DEFAULT_LAST_RUN, this uses no dateOnly. With now at 14:30 on day D, the start is D-1
  // 14:30 and the end on the next line is D 14:30, a 24-hour window.
  def(keys::NoiuFixStartDate, dt::formatSettingDate(dt::addDays(now, -1)));
  def(keys::NoiuFixEndDate, dt::formatSettingDate(now));
  def(keys::NoiuLimitFacility, "");

  def(keys::Source, "");
  def(keys::SourceRecovery, "");
  // Six attempts, with 10 seconds of sleep after each failure; the catalogue limits attempts to
  // 0..999 and seconds to 1..59.
  def(keys::SourceRecoveryAttempts, "6");
  def(keys::SourceRecoverySeconds, "10");
  def(keys::SourceStaticCommonImport, "FALSE");
  def(keys::SourceCache, "");
  def(keys::SourceCacheEnabled, "FALSE");
  def(keys::SourceCacheLimitByDatapoints, "TRUE");
  def(keys::SourceCacheLimitByDays, "TRUE");
  def(keys::SourceCacheLimitByBytes, "TRUE");
  // Setpoints of the cache limits; the catalogue checks them only as whole numbers.
  def(keys::SourceCacheLimitByDatapointsSetpoint, "60480");
  def(keys::SourceCacheLimitByDaysSetpoint, "14");
  def(keys::SourceCacheLimitByBytesSetpoint, "483840");

  def(keys::Target, "");
  def(keys::TargetRecovery, "");
  def(keys::TargetRecoveryAttempts, "6");
  def(keys::TargetRecoverySeconds, "10");

  def(keys::NorvikTessera, "");
  // Type 2 in the catalogue's numbering, the database-per-facility kind; the provider and data
  // source that follow are defaults for it.
  def(keys::TargetDbType, "2");
  def(keys::TargetProvider, "SQLNCLI11");
  def(keys::TargetDataSource, "localhost\\zoruvo");
  def(keys::TargetCustomizations, "");
  def(keys::TargetTimeout, "15");
  def(keys::TargetCommandTimeout, "30");
  def(keys::G2ServerInterfaceId, "0");
  def(keys::G2IndirectType, "FALSE");
  def(keys::StoreOnStopDate, "NO");
  // A secret: isSecretSetting lists this key, so shownSettingValue displays it as stars.
  def(keys::SchemaPassword, "norvk");

  def(keys::Csv, "");
  def(keys::CsvOutput, "NO");
  def(keys::CsvOutPath, "");
  def(keys::CsvOutFilename, "");
  def(keys::CsvOutOverwrite, "NO");
  def(keys::CsvOutScadaStat, "NO");
  // Empty here means no row limit. The catalogue's WholeOrEmpty type for this key is what lets
  // this default pass validation.
  def(keys::CsvOutMaxRows, "");
  def(keys::CsvOutEscapeFormulas, "NO");
  def(keys::CsvInput, "NO");
  def(keys::CsvInPath, "");
  def(keys::CsvInFilename, "");
  def(keys::CsvExport, "NO");
  def(keys::CsvExpUrl, "");
  def(keys::CsvExpUser, "");
  // Secret, like CsvExpClientSecret below; shownSettingValue masks both when they are displayed.
  def(keys::CsvExpPwd, "");
  def(keys::CsvExpProxy, "");
  def(keys::CsvExpPlant, "");
  def(keys::CsvExpPlantId, "");
  def(keys::CsvExpClientId, keys::CloudClientIdDefault);
  def(keys::CsvExpClientSecret, keys::CloudClientSecretDefault);
  def(keys::CsvExpScope, keys::CloudScopeDefault);
  def(keys::CsvExpCaFile, "");
}

void defineAdditionalInfoSettings(KELConfiguration& cfg) {
  // Both switches start off. Each map row below is written disabled with empty ids, so the mapping
  // has no effect until rows are filled in.
  cfg.DefineTree(keys::AinfoEnabled, "FALSE");
  cfg.DefineTree(keys::AinfoLogNumberWrites, "FALSE");
  // Rows are numbered from 1 up to and including kAinfoMapRowCount; the catalogue documents every
  // row through its single MAP<n> entries.
  for (int n = 1; n <= kAinfoMapRowCount; ++n) {
    cfg.DefineTree(keys::ainfoMapRow(n, "ENABLED"), "FALSE");
    cfg.DefineTree(keys::ainfoMapRow(n, "SOURCEID"), "");
    cfg.DefineTree(keys::ainfoMapRow(n, "TARGETID"), "");
  }
}

void defineTargetMatchSettings(KELConfiguration& cfg) {
  cfg.DefineTree(keys::CommentWriterEnabled, "TRUE");
  cfg.DefineTree(keys::IgnoreCaseDuringMatchEnabled, "FALSE");
}

void defineSourceSettings(KELConfiguration& cfg) {
  auto def = [&](std::string_view key, std::string_view value) { cfg.DefineTree(key, value); };
  def(keys::SourceSection, "");
  def(keys::ImportAfterAllValidated, "FALSE");
  def(keys::TableOwner, "");
  def(keys::SampleType, "FALSE");
  def(keys::SampleDateOnly, "TRUE");
  def(keys::SelectionDateField, "UPDATE");
  def(keys::DbConnSource, "");
  def(keys::DbConnName, "");
  def(keys::DbConnUsername, "");
  def(keys::DbConnPassword, "");
  // DBMS type 1 with its matching provider; the catalogue numbers the LIMS types 1 to 3.
  def(keys::DbConnDbmsType, "1");
  def(keys::DbConnOleDbProvider, "OraOLEDB.Oracle");
  def(keys::DbConnTimeout, "15");
  def(keys::DbConnCommandTimeout, "30");
  def(keys::DbConnCustomization, "");
  // 0 is the catalogue's "User Defined" choice, so no template is preselected.
  def(keys::SourceTemplate, "0");
  // Stored as text so that the number of templates written below can be read back from the
  // settings.
  def(keys::SourceTemplateCount, std::to_string(kSourceTemplateCount));

  // One row per template, holding only the values that differ between templates. The timeouts,
  // SAMPLETYPE and customization written in the loop are the same for every template.
  struct Template {
    const char* name;
    const char* source;
    const char* dbName;
    const char* user;
    const char* password;
    const char* dbmsType;
    const char* provider;
  };
  // The password is a placeholder that an operator replaces.
  static constexpr Template kTemplates[kSourceTemplateCount] = {
      {"Source on Oracle Server", "localhost", "vede", "ReadOnly", "changeme", "1",
       "OraOLEDB.Oracle"},
      {"Source on MS SQL Server", "localhost", "vede", "ReadOnly", "changeme", "2", "SQLNCLI"},
      {"Source on MS Access", "C:\\Enter_MS_ACCESS_PATH_and_FILENAME.MDB", "", "", "", "3",
       "Microsoft.Jet.OLEDB.4.0"},
  };
  // Templates are numbered from 1 in the keys but indexed from 0 in kTemplates, hence n - 1.
  for (int n = 1; n <= kSourceTemplateCount; ++n) {
    const Template& t = kTemplates[n - 1];
    // Captures n by reference, so each call writes a field key of the current template.
    auto field = [&](std::string_view f, std::string_view v) {
      def(keys::sourceTemplateField(n, f), v);
    };
    // The name is written twice: once under sourceTemplateName(n) and once as the NAME field
    // inside the template. The catalogue has a separate entry for each form.
    def(keys::sourceTemplateName(n), t.name);
    field("NAME", t.name);
    field("DB_CONN_SOURCE", t.source);
    // The template's SAMPLETYPE field is documented as plain text, so settingValueProblem does not
    // check this value.
    field("SAMPLETYPE", "True");
    field("DB_CONN_NAME", t.dbName);
    field("DB_CONN_USERNAME", t.user);
    field("DB_CONN_PASSWORD", t.password);
    field("DB_CONN_DBMS_TYPE", t.dbmsType);
    field("DB_CONN_OLE_DB_PROVIDER", t.provider);
    field("DB_CONN_TIMEOUT", "15");
    field("DB_CONN_COMMAND_TIMEOUT", "30");
    field("DB_CONN_CUSTOMIZATION", "");
  }
}

void defineUnitConversionSettings(KELConfiguration& cfg) {
  // One predefined conversion: the source unit, the factor as text and the target unit.
  struct Slot {
    const char* from;
    const char* factor;
    const char* to;
  };
  // "\u00B5" is the micro sign. Slot 12 repeats slot 11 on purpose: the
  // converter keeps the first registration of a pair.
  static constexpr Slot kPredefined[] = {
      {"ng/l", "0.000001", "mg/l"},     {"mcg/l", "0.001", "mg/l"},
      {"ug/l", "0.001", "mg/l"},        {"\u00B5g/l", "0.001", "mg/l"},
      {"mg/l", "1000", "mcg/l"},        {"mg/l", "1000", "ug/l"},
      {"mg/l", "1000", "\u00B5g/l"},    {"mcg/kg", "0.001", "mg/kg"},
      {"ug/kg", "0.001", "mg/kg"},      {"\u00B5g/kg", "0.001", "mg/kg"},
      {"mg/kg", "1000", "mcg/kg"},      {"mg/kg", "1000", "mcg/kg"},
      {"mg/kg", "1000", "ug/kg"},       {"mg/kg", "1000", "\u00B5g/kg"},
      {"ppb", "0.001", "ppm"},          {"ppm", "1000", "ppb"},
      {"cfu/1ml", "0.01", "cfu/100ml"}, {"cfu/100ml", "100", "cfu/1ml"},
      {"degf", "-1", "degc"},           {"deg.f", "-1", "degc"},
      {"degreesf", "-1", "degc"},       {"degreef", "-1", "degc"},
      {"degreef.", "-1", "degc"},       {"degc", "-2", "degf"},
      {"deg.c", "-2", "degf"},          {"degreesc", "-2", "degf"},
      {"degreec", "-2", "degf"},        {"degreec.", "-2", "degf"},
  };
  constexpr int kPredefinedCount = static_cast<int>(std::size(kPredefined));
  // Pins the table at 28 rows. Adding or removing a row fails to compile until this count is
  // updated, so the default slot numbering only changes on purpose.
  static_assert(kPredefinedCount == 28);

  cfg.DefineTree(keys::UnitConvertEnabled, "TRUE");
  // Covers slots 1..kUnitSlotCount. While n <= 28, slot n takes row n-1 of the table; every later
  // slot is written disabled, with empty units and factor 1. Example: slot 28 gets degreec. to
  // degf with -2, and slot 29 gets FALSE, "", "1", "".
  for (int n = 1; n <= kUnitSlotCount; ++n) {
    bool predefined = n <= kPredefinedCount;
    // s is null for slots past the table and is dereferenced only when predefined is true.
    const Slot* s = predefined ? &kPredefined[n - 1] : nullptr;
    cfg.DefineTree(keys::unitSlot(n, "ENABLED"), predefined ? "TRUE" : "FALSE");
    cfg.DefineTree(keys::unitSlot(n, "FROMUNIT"), predefined ? s->from : "");
    // Unused slots get factor 1. The -1 and -2 factors in the table are the catalogue's
    // temperature codes rather than multipliers.
    cfg.DefineTree(keys::unitSlot(n, "FACTOR"), predefined ? s->factor : "1");
    cfg.DefineTree(keys::unitSlot(n, "TOUNIT"), predefined ? s->to : "");
  }
}

// Runs each settings group once, in a fixed order.
void defineAllSettings(KELConfiguration& cfg) {
  defineCoreSettings(cfg);
  defineAdditionalInfoSettings(cfg);
  defineTargetMatchSettings(cfg);
  defineSourceSettings(cfg);
  defineUnitConversionSettings(cfg);
}

bool isSecretSetting(std::string_view key) {
  // The key is trimmed and upper-cased before it is compared with the key constants and the
  // generated template keys.
  const std::string k = text::upper(text::trim(key));
  // These keys, plus the template passwords below, are exactly the catalogue entries that
  // settingDocs marks as secret. A new secret setting has to be added in both places.
  if (k == keys::SchemaPassword || k == keys::DbConnPassword || k == keys::CsvExpPwd ||
      k == keys::CsvExpClientSecret || k == keys::PasswordProtectConfigPassword)
    return true;
  // Template password keys are generated for n = 1..kSourceTemplateCount, the same range that
  // defineSourceSettings writes.
  for (int n = 1; n <= kSourceTemplateCount; ++n)
    if (k == keys::sourceTemplateField(n, "DB_CONN_PASSWORD")) return true;
  return false;
}

bool isConnectionTextSetting(std::string_view key) {
  const std::string k = text::upper(text::trim(key));
  // These hold keyword=value texts that are appended to connection strings. shownSettingValue
  // passes them to db::maskSecretKeywords instead of replacing the whole value.
  if (k == keys::TargetCustomizations || k == keys::DbConnCustomization) return true;
  for (int n = 1; n <= kSourceTemplateCount; ++n)
    if (k == keys::sourceTemplateField(n, "DB_CONN_CUSTOMIZATION")) return true;
  return false;
}

std::string shownSettingValue(std::string_view key, const std::string& value) {
  if (value.empty()) return value;  // masking must not suggest one is set
  // A secret that is set always shows as eight stars, whatever its length, so the display reveals
  // neither the value nor its length.
  if (isSecretSetting(key)) return "********";
  if (isConnectionTextSetting(key)) return db::maskSecretKeywords(value);
  return value;
}

// Exact, case-sensitive match: "Yes" and " YES" do not count as yes, in line with the upper-case
// rule that settingValueProblem enforces.
bool isYes(std::string_view value) {
  return value == "YES";
}
// Exact, case-sensitive match, like isYes.
bool isTrue(std::string_view value) {
  return value == "TRUE";
}

namespace {

// A default-built SettingType, which the catalogue uses for free text.
constexpr SettingType plainText() {
  return {};
}
constexpr SettingType yesNo() {
  return {SettingKind::YesNo};
}
constexpr SettingType trueFalse() {
  return {SettingKind::TrueFalse};
}
// The bounds are inclusive: settingValueProblem accepts min and max themselves.
constexpr SettingType integer(long long min, long long max) {
  return {SettingKind::Integer, min, max};
}
constexpr SettingType whole() {
  return {SettingKind::Whole};
}
constexpr SettingType wholeOrEmpty() {
  return {SettingKind::WholeOrEmpty};
}
constexpr SettingType decimal() {
  return {SettingKind::Decimal};
}
constexpr SettingType date() {
  return {SettingKind::Date};
}
// words holds the allowed values joined with '/', e.g. "UPDATE/COMPLETE/BOTH". The view is stored,
// not copied, so it must refer to text with static lifetime, as the literals in settingDocs do.
constexpr SettingType choice(std::string_view words) {
  return {SettingKind::Choice, 0, 0, words};
}

// Digits with an optional leading minus sign, nothing else (no blanks, no
// plus sign, no decimal point): the form the program writes itself.
std::optional<long long> wholeNumber(std::string_view s) {
  // first skips one leading minus sign. A lone "-" or an empty string leaves no digits after it
  // and is rejected on the next line.
  const size_t first = !s.empty() && s[0] == '-' ? 1 : 0;
  // A limit of at most 18 digits keeps the value inside long long, so stoll cannot throw; 19
  // digits are rejected even when they would fit.
  if (s.size() == first || s.size() - first > 18) return std::nullopt;
  for (size_t i = first; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
  return std::stoll(std::string(s));
}

// Splits on '/' without trimming. "TRUE/FALSE/MATRIX" gives three views, "" gives one empty view,
// and a trailing '/' adds an empty last view. The views point into joined, so joined must outlive
// the result.
std::vector<std::string_view> words(std::string_view joined) {
  std::vector<std::string_view> out;
  for (size_t start = 0;;) {
    const size_t bar = joined.find('/', start);
    // On the last piece bar is npos, and npos - start still reaches past the end, so substr takes
    // the rest of the text.
    out.push_back(joined.substr(start, bar - start));
    if (bar == std::string_view::npos) return out;
    start = bar + 1;
  }
}

}  // namespace

// Built once on the first call (a function-local static) and returned by reference, so the
// pointers from findSettingDoc stay valid for the life of the program.
const std::vector<SettingDoc>& settingDocs() {
  // Each entry gives an upper-case key pattern, its SettingType and a description. Numbered
  // families use <n> in place of the number, matching settingPattern's output. Some date entries
  // add a text on how their default is derived, and the secret entries add an empty field followed
  // by true.
  static const std::vector<SettingDoc> docs = {
      // OPTIONS
      {"OPTIONS\\INSTANCE_SERVICE_NAME", plainText(),
       "Name of the service of this instance; the window's service control and activity view "
       "address the systemd unit NAME.service."},
      {"OPTIONS\\REFRESH_STATUS_SECONDS", integer(0, 99),
       "Seconds between refreshes of the window's service status view."},
      {"OPTIONS\\REFRESH_LOG_SECONDS", integer(0, 99),
       "Seconds between refreshes of the window's log view."},
      {"OPTIONS\\REFRESH_LOGSIZE", integer(1024, 99999),
       "Bytes read from the end of the current log file at each refresh of the log view."},
      {"OPTIONS\\LOG_VERBOSITY", integer(0, 9),
       "Log verbosity: 0 outcomes only, 1 warnings and reconnections, 3 queries and match counts, "
       "8 and 9 every record."},
      {"OPTIONS\\KEEP_LOGS_FOR", integer(7, 1000), "Days after which log files are deleted."},
      {"OPTIONS\\ENCRYPT_PROTECT_CONFIG", yesNo(),
       "Store the settings of the configuration file encrypted (AES-256-GCM)."},
      {"OPTIONS\\PASSWORD_PROTECT_CONFIG", yesNo(),
       "Changing the configuration in the window requires the configuration password."},
      {"OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD",
       plainText(),
       "The configuration password, at least 5 characters; the file holds its salted hash "
       "(PBKDF2-HMAC-SHA256). Protection cannot be switched on while it is the built-in one.",
       {},
       true},
      {"OPTIONS\\PASSWORD_PROTECT_INTERACTIVE_IMPORT", yesNo(),
       "An interactive import requires a login of a target super-user."},
      {"OPTIONS\\DONT_OVERWRITE_TESSERA", yesNo(),
       "Values already present in the target database are not written again."},
      {"OPTIONS\\UPDATE_DIRIZA", yesNo(), "Defined only; no behaviour."},
      {"OPTIONS\\APP_PATH_TO_CAPTION", yesNo(),
       "The main window's caption ends with the program's folder."},
      // OPTIONS\AUTOMATED_IMPORT
      {"OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY", yesNo(),
       "Run once a day (used when neither HOURLY nor MINUTELY is \"YES\")."},
      {"OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY_HOUR", integer(0, 23), "Hour of the daily run."},
      {"OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY_MINUTE", integer(0, 59),
       "Minute of the daily run."},
      {"OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\HOURLY", yesNo(),
       "Run every hour; takes precedence over MINUTELY and DAILY."},
      {"OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\HOURLY_MINUTE", integer(0, 59),
       "Minute past each hour of the hourly run."},
      {"OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\MINUTELY", yesNo(),
       "Run every MINUTELY_MINUTE minutes; takes precedence over DAILY."},
      {"OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\MINUTELY_MINUTE", integer(1, 1440),
       "Minutes between two minutely runs."},
      {"OPTIONS\\AUTOMATED_IMPORT\\SUBMIT_CALC_REQUEST", yesNo(),
       "Queue a recalculation request for each facility after an automated import."},
      {"OPTIONS\\AUTOMATED_IMPORT\\REAL_OPERATION_MODE", yesNo(),
       "The schedule window's Real (\"YES\") or Test (\"NO\") choice; scheduled runs always "
       "write."},
      {"OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN", date(),
       "Start of the first automated run of a facility that has no last run yet.",
       "the day before the first start, 00:00:00"},
      {"OPTIONS\\AUTOMATED_IMPORT\\STARTDATE_SHIFT_MINUTE", integer(-86400, 86400),
       "Minutes added to each facility's start of an import."},
      // OPTIONS\LEDGER
      {"OPTIONS\\LEDGER\\RETENTION_DAYS", integer(0, 36500),
       "Days a run stays in the run ledger; older runs are removed when the ledger is opened. "
       "0 keeps every run."},
      {"OPTIONS\\LEDGER\\STALE_AFTER_MINUTES", integer(0, 52560000),
       "Minutes after which a facility without a completed run is reported stale; 0: twice the "
       "schedule's period."},
      {"OPTIONS\\METRICS_FILE", plainText(),
       "File that each run (not a test run) rewrites with its metrics in the Prometheus text "
       "format, for node_exporter's textfile collector (name it *.prom in the collector's "
       "folder); empty writes none."},
      // OPTIONS\PERFORMANCE and OPTIONS\NOIU
      {"OPTIONS\\PERFORMANCE\\THROTTLE", trueFalse(),
       "\"Performance Throttle\" switch; edited and stored only."},
      {"OPTIONS\\PERFORMANCE\\POLL_WAIT", integer(1, 9999),
       "Artificial wait between source polling, milliseconds; edited and stored only."},
      {"OPTIONS\\PERFORMANCE\\PARALLEL_FACILITIES", integer(1, 16),
       "Facilities imported at once, each on its own connection to the target and its own "
       "thread; 1 imports one facility after the other. Each facility keeps its own last run, "
       "lock date, calc request and log lines; with CSV output facilities are always imported "
       "one at a time. Out-of-range values are held at 1 and 16."},
      {"OPTIONS\\PERFORMANCE\\MSG_BEFORE", trueFalse(),
       "Process messages before the wait; edited and stored only."},
      {"OPTIONS\\PERFORMANCE\\MSG_AFTER", trueFalse(),
       "Process messages after the wait; edited and stored only."},
      {"OPTIONS\\NOIU\\ASKFORDATES\\HIDE_UI", trueFalse(),
       "An interactive import does not ask for the date range but takes FIX_STARTDATE and "
       "FIX_ENDDATE."},
      {"OPTIONS\\NOIU\\ASKFORDATES\\FIX_STARTDATE", date(),
       "Fixed start of an interactive import without date dialog.",
       "the date and time of the first start less one day"},
      {"OPTIONS\\NOIU\\ASKFORDATES\\FIX_ENDDATE", date(),
       "Fixed end of an interactive import without date dialog.",
       "the date and time of the first start"},
      {"OPTIONS\\NOIU\\LIMITFACILITY", plainText(),
       "When not empty, only the facility whose file name equals it (compared in upper case) is "
       "gathered."},
      // SOURCE
      {"SOURCE\\RECOVERY\\ATTEMPTS", integer(0, 999),
       "Reconnection attempts when the LIMS connection breaks during a run."},
      {"SOURCE\\RECOVERY\\SECONDS", integer(1, 59),
       "Seconds of sleep after each failed LIMS reconnection attempt."},
      {"SOURCE\\STATICCOMMONIMPORT", trueFalse(), "Defined only; no behaviour."},
      {"SOURCE\\CACHE\\ENABLED", trueFalse(), "Source input caching; defined only."},
      {"SOURCE\\CACHE\\LIMIT_BY_DATAPOINTS", trueFalse(), "Defined only."},
      {"SOURCE\\CACHE\\LIMIT_BY_DAYS", trueFalse(), "Defined only."},
      {"SOURCE\\CACHE\\LIMIT_BY_BYTES", trueFalse(), "Defined only."},
      {"SOURCE\\CACHE\\LIMIT_BY_DATAPOINTS_SETPOINT", whole(), "Defined only."},
      {"SOURCE\\CACHE\\LIMIT_BY_DAYS_SETPOINT", whole(), "Defined only."},
      {"SOURCE\\CACHE\\LIMIT_BY_BYTES_SETPOINT", whole(), "Defined only."},
      // TARGET
      {"TARGET\\RECOVERY\\ATTEMPTS", integer(0, 999),
       "Reconnection attempts when the target connection breaks during a run."},
      {"TARGET\\RECOVERY\\SECONDS", integer(1, 59),
       "Seconds of sleep after each failed target reconnection attempt."},
      {"TARGET\\COMMENTWRITER\\ENABLED", trueFalse(), "Comments are written with the values."},
      {"TARGET\\IGNORECASEDURINGMATCH\\ENABLED", trueFalse(),
       "LIMS keys are matched to variables without regard to case."},
      {"TARGET\\AINFO\\ENABLED", trueFalse(),
       "Additional-info mapping: LIMS fields are written into the facility's _I columns."},
      {"TARGET\\AINFO\\LOGNUMBERWRITES", trueFalse(),
       "Log the number of additional-info fields written."},
      {"TARGET\\AINFO\\MAP<n>\\ENABLED", trueFalse(), "Map row n (1..512) is in use."},
      {"TARGET\\AINFO\\MAP<n>\\SOURCEID", plainText(), "LIMS field id of map row n."},
      {"TARGET\\AINFO\\MAP<n>\\TARGETID", plainText(), "Target _I column name of map row n."},
      {"TARGET\\UNITCONVERT\\ENABLED", trueFalse(), "Unit conversion is switched on."},
      {"TARGET\\UNITCONVERT\\UNIT<n>\\ENABLED", trueFalse(),
       "Conversion slot n (1..100) is in use."},
      {"TARGET\\UNITCONVERT\\UNIT<n>\\FROMUNIT", plainText(),
       "Unit of the LIMS value that slot n converts (compared without case)."},
      {"TARGET\\UNITCONVERT\\UNIT<n>\\FACTOR", decimal(),
       "Factor of slot n; -1 converts degrees Fahrenheit to Celsius, -2 Celsius to Fahrenheit."},
      {"TARGET\\UNITCONVERT\\UNIT<n>\\TOUNIT", plainText(),
       "Unit of the target variable of slot n."},
      // NORVIKTESSERA
      {"NORVIKTESSERA\\NORVIKTESSERA_CONNECTION_DBTYPE", integer(1, 2),
       "Target database type: 1 Oracle (schema per facility), 2 SQL Server (database per "
       "facility)."},
      {"NORVIKTESSERA\\NORVIKTESSERA_CONNECTION_PROVIDER", plainText(),
       "Provider name; mapped to an ODBC driver (see the README's provider table)."},
      {"NORVIKTESSERA\\NORVIKTESSERA_CONNECTION_DATASOURCE", plainText(),
       "Data source: server and instance, host,port, or an Oracle service name."},
      {"NORVIKTESSERA\\NORVIKTESSERA_CONNECTION_CUSTOMIZATIONS", plainText(),
       "Extra keyword=value; pairs appended to the target connection string."},
      {"NORVIKTESSERA\\NORVIKTESSERA_CONNECTION_TIMEOUT", whole(), "Connection time-out, seconds."},
      {"NORVIKTESSERA\\NORVIKTESSERA_CONNECTION_COMMAND_TIMEOUT", whole(),
       "Command time-out, seconds."},
      {"NORVIKTESSERA\\G2_SERVER_INTERFACE_ID", whole(),
       "Id of this interface's collector (row of g2_server); 0 means none chosen."},
      {"NORVIKTESSERA\\G2_INDIRECT_TYPE", trueFalse(),
       "The run's date range is worked out with the time-zone offsets of the collector and of "
       "this host."},
      {"NORVIKTESSERA\\STOREONSTOPDATE", yesNo(), "Defined only; no behaviour."},
      {"NORVIKTESSERA\\SCHEMA_PASSWORD",
       plainText(),
       "Password of the target logins (the facility schema users, or the SQL Server login).",
       {},
       true},
      // CSV
      {"CSV\\CSV_OUTPUT", yesNo(), "Write the values to CSV files instead of the target database."},
      {"CSV\\CSV_OUT_PATH", plainText(), "Folder of the CSV output files."},
      {"CSV\\CSV_OUT_FILENAME", plainText(), "Name of the CSV output file."},
      {"CSV\\CSV_OUT_OVERWRITE", yesNo(),
       "When the output file exists: \"YES\" overwrite it, \"NO\" append."},
      {"CSV\\CSV_OUT_SCADA_STAT", yesNo(), "Append the statistic to the tag."},
      {"CSV\\CSV_OUT_MAXROWS", wholeOrEmpty(),
       "Maximum rows per output file; empty means no limit."},
      {"CSV\\CSV_OUT_ESCAPE_FORMULAS", yesNo(),
       "\"YES\": a text cell that begins with =, +, -, @, TAB or CR is written with a leading "
       "single quote, so that a spreadsheet shows it as text instead of running it as a formula; "
       "numbers (-5) are written as they are. \"NO\" writes every value unchanged, as the Nimbo "
       "platform expects."},
      {"CSV\\CSV_INPUT", yesNo(),
       "Read the LIMS keys to import from a CSV file instead of the target database (needs "
       "CSV_OUTPUT)."},
      {"CSV\\CSV_IN_PATH", plainText(), "Folder of the CSV variable file."},
      {"CSV\\CSV_IN_FILENAME", plainText(), "Name of the CSV variable file."},
      {"CSV\\CSV_EXPORT", yesNo(), "Upload each CSV file to Nimbo after a successful CSV run."},
      {"CSV\\CSV_EXP_URL", plainText(),
       "Address of the Nimbo portal; the API address is derived from it."},
      {"CSV\\CSV_EXP_USER", plainText(), "Nimbo account user."},
      {"CSV\\CSV_EXP_PWD", plainText(), "Nimbo account password, stored scrambled.", {}, true},
      {"CSV\\CSV_EXP_PROXY", plainText(), "Proxy for the upload; stored and edited only."},
      {"CSV\\CSV_EXP_PLANT", plainText(), "Name of the chosen Nimbo operation (plant)."},
      {"CSV\\CSV_EXP_PLANT_ID", plainText(),
       "Id of the chosen Nimbo operation, used in the upload."},
      {"CSV\\CSV_EXP_CLIENT_ID", plainText(), "Client id of the token request."},
      {"CSV\\CSV_EXP_CLIENT_SECRET", plainText(), "Client secret of the token request.", {}, true},
      {"CSV\\CSV_EXP_SCOPE", plainText(), "Scope of the token request."},
      {"CSV\\CSV_EXP_CA_FILE", plainText(),
       "PEM file of a private certificate authority for the upload; empty: the system's."},
      // M70436: the LIMS source
      {"M70436\\IMPORTAFTERALLVALIDATED", trueFalse(), "Defined only; no behaviour."},
      {"M70436\\TABLEOWNER", plainText(), "Owner (schema) prefix of the LIMS tables; Oracle only."},
      {"M70436\\SAMPLETYPE", choice("TRUE/FALSE/MATRIX"),
       "Sample column of the first user-defined key: \"TRUE\" SAMPLETYPE, \"FALSE\" SAMPLESTUDY, "
       "anything else MATRIX."},
      {"M70436\\SAMPLEDATEONLY", trueFalse(),
       "\"TRUE\": the collected time is sampledate's; \"FALSE\": sampletime is used when present."},
      {"M70436\\SELECTIONDATEFIELD", choice("UPDATE/COMPLETE/BOTH"),
       "Which LIMS date selects the results of a range: date updated, date completed, or "
       "either."},
      {"M70436\\DB_CONN_SOURCE", plainText(), "LIMS data source: server, TNS name or file path."},
      {"M70436\\DB_CONN_NAME", plainText(), "LIMS database name (SQL Server initial catalog)."},
      {"M70436\\DB_CONN_USERNAME", plainText(), "LIMS login user."},
      {"M70436\\DB_CONN_PASSWORD", plainText(), "LIMS login password.", {}, true},
      {"M70436\\DB_CONN_DBMS_TYPE", integer(1, 3),
       "LIMS database type: 1 Oracle, 2 SQL Server, 3 Access."},
      {"M70436\\DB_CONN_OLE_DB_PROVIDER", plainText(),
       "Provider name; mapped to an ODBC driver (see the README's provider table)."},
      {"M70436\\DB_CONN_TIMEOUT", whole(), "LIMS connection time-out, seconds."},
      {"M70436\\DB_CONN_COMMAND_TIMEOUT", whole(), "LIMS command time-out, seconds."},
      {"M70436\\DB_CONN_CUSTOMIZATION", plainText(),
       "Extra keyword=value; pairs appended to the LIMS connection string."},
      {"M70436\\TEMPLATE", integer(0, kSourceTemplateCount),
       "Template last chosen in the window; 0 is \"User Defined\"."},
      {"M70436\\TEMPLATE_COUNT", whole(), "Number of LIMS connection templates."},
      {"M70436\\TEMPLATE<n>_NAME", plainText(), "Display name of template n."},
      {"M70436\\TEMPLATE<n>\\NAME", plainText(), "Name of template n."},
      {"M70436\\TEMPLATE<n>\\DB_CONN_SOURCE", plainText(), "Data source of template n."},
      {"M70436\\TEMPLATE<n>\\SAMPLETYPE", plainText(), "Sample column choice of template n."},
      {"M70436\\TEMPLATE<n>\\DB_CONN_NAME", plainText(), "Database name of template n."},
      {"M70436\\TEMPLATE<n>\\DB_CONN_USERNAME", plainText(), "Login user of template n."},
      {"M70436\\TEMPLATE<n>\\DB_CONN_PASSWORD",
       plainText(),
       "Login password of template n (a placeholder to replace).",
       {},
       true},
      {"M70436\\TEMPLATE<n>\\DB_CONN_DBMS_TYPE", integer(1, 3), "Database type of template n."},
      {"M70436\\TEMPLATE<n>\\DB_CONN_OLE_DB_PROVIDER", plainText(), "Provider name of template n."},
      {"M70436\\TEMPLATE<n>\\DB_CONN_TIMEOUT", whole(), "Connection time-out of template n."},
      {"M70436\\TEMPLATE<n>\\DB_CONN_COMMAND_TIMEOUT", whole(), "Command time-out of template n."},
      {"M70436\\TEMPLATE<n>\\DB_CONN_CUSTOMIZATION", plainText(),
       "Connection-string additions of template n."},
  };
  return docs;
}

std::string settingPattern(std::string_view key) {
  // Matches a backslash, then MAP, UNIT or TEMPLATE, then digits, then either a backslash or _NAME
  // at the very end. Groups 1 and 3 are kept and the digits in group 2 are dropped.
  static const std::regex family(R"((\\(?:MAP|UNIT|TEMPLATE))([0-9]+)(\\|_NAME$))");
  // Upper-casing before the search lets lower-case keys fold as well, and makes the result
  // comparable with the upper-case patterns in settingDocs.
  const std::string k = text::upper(text::trim(key));
  std::smatch m;
  // Keys outside the numbered families, such as M70436\TEMPLATE or M70436\TEMPLATE_COUNT, come
  // back only trimmed and upper-cased.
  if (!std::regex_search(k, m, family)) return k;
  // Only the first match is replaced. Example: "target\ainfo\map7\sourceid" becomes
  // TARGET\AINFO\MAP<n>\SOURCEID, and M70436\TEMPLATE2_NAME becomes M70436\TEMPLATE<n>_NAME.
  return m.prefix().str() + m[1].str() + "<n>" + m[3].str() + m.suffix().str();
}

// Computes the pattern once, then scans the catalogue in order and returns the first entry with an
// equal pattern. Returns null when no entry matches.
const SettingDoc* findSettingDoc(std::string_view key) {
  const std::string pattern = settingPattern(key);
  for (const SettingDoc& d : settingDocs())
    if (d.pattern == pattern) return &d;
  return nullptr;
}

// Gives a short label for a setting's type, e.g. "number 0..23" for DAILY_HOUR, or
// "TRUE/FALSE/MATRIX" for SAMPLETYPE, where the choice list is shown exactly as stored.
std::string settingTypeText(const SettingDoc& doc) {
  const SettingType& t = doc.type;
  switch (t.kind) {
    case SettingKind::Text:
      // Only the text kind reports the secret flag; every secret entry in settingDocs is plain
      // text.
      return doc.secret ? "text (secret)" : "text";
    case SettingKind::YesNo:
      return "YES/NO";
    case SettingKind::TrueFalse:
      return "TRUE/FALSE";
    case SettingKind::Integer:
      return "number " + std::to_string(t.min) + ".." + std::to_string(t.max);
    case SettingKind::Whole:
      return "whole number";
    case SettingKind::WholeOrEmpty:
      return "whole number or empty";
    case SettingKind::Decimal:
      return "number";
    case SettingKind::Date:
      return "date " + std::string(dt::kSettingPattern);
    case SettingKind::Choice:
      return std::string(t.choices);
  }
  // Reached only for a kind value outside the enumerators, which falls back to plain text.
  return "text";
}

// Returns an empty string when the value is acceptable and an English message otherwise. Keys with
// no catalogue entry are always accepted.
std::string settingValueProblem(std::string_view key, std::string_view value) {
  const SettingDoc* doc = findSettingDoc(key);
  if (!doc) return {};
  const SettingType& t = doc->type;
  switch (t.kind) {
    case SettingKind::Text:
      // Free text, secrets included, is not checked here; no length or format rule applies.
      return {};
    case SettingKind::YesNo:
      // Case-sensitive: "yes" and "Yes" both get the message.
      return isYes(value) || value == "NO" ? "" : "must be \"YES\" or \"NO\" (upper case)";
    case SettingKind::TrueFalse:
      return isTrue(value) || value == "FALSE" ? "" : "must be \"TRUE\" or \"FALSE\" (upper case)";
    case SettingKind::Integer: {
      // Example: DAILY_HOUR "24" parses to 24, which is above the max of 23, so the message reads
      // "from 0 to 23". " 7" fails to parse because of the blank.
      const auto n = wholeNumber(value);
      if (n && *n >= t.min && *n <= t.max) return {};
      return "must be a whole number from " + std::to_string(t.min) + " to " +
             std::to_string(t.max);
    }
    case SettingKind::Whole:
      // Any sign is allowed: "-3" passes here, unlike with WholeOrEmpty below.
      return wholeNumber(value) ? "" : "must be a whole number";
    case SettingKind::WholeOrEmpty: {
      const auto n = wholeNumber(value);
      // Empty passes whatever the parse gives. "0" passes and "-1" gets the message.
      return value.empty() || (n && *n >= 0) ? "" : "must be a whole number (0 or more) or empty";
    }
    case SettingKind::Decimal:
      // The trim comparison adds a rule of its own: a value with leading or trailing blanks is
      // rejected, whatever parseNumber makes of it.
      return text::parseNumber(value) && text::trim(value) == value ? "" : "must be a number";
    case SettingKind::Date:
      // Valid exactly when dt::parseSettingDate accepts the text; the message names
      // dt::kSettingPattern and gives an example.
      return dt::parseSettingDate(value)
                 ? ""
                 : "must be a date in the form " + std::string(dt::kSettingPattern) +
                       " (e.g. 01-31-2026 00:00:00)";
    case SettingKind::Choice: {
      // Exact, case-sensitive match against each '/'-separated word: for SELECTIONDATEFIELD,
      // "UPDATE" passes and "update" does not.
      for (std::string_view w : words(t.choices))
        if (value == w) return {};
      // The list is built only on failure, e.g. must be one of "TRUE", "FALSE", "MATRIX" for
      // SAMPLETYPE.
      std::string list;
      for (std::string_view w : words(t.choices))
        list += (list.empty() ? "\"" : ", \"") + std::string(w) + "\"";
      return "must be one of " + list;
    }
  }
  // The same fallback as in settingTypeText, for a kind outside the enumerators: the value is
  // accepted.
  return {};
}

}  // namespace tessera
