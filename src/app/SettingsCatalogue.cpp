#include "app/SettingsCatalogue.h"

#include <iterator>
#include <string>

#include "app/KELConfiguration.h"
#include "app/SettingKeys.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Text.h"
#include "db/ConnectionString.h"

namespace tessera {

void defineCoreSettings(KELConfiguration& cfg) {
  const double now = Clock::now();
  auto def = [&](std::string_view key, std::string_view value) { cfg.DefineTree(key, value); };

  def(keys::Options, "");
  // The name of the packaged systemd unit (tessera-lims.service).
  def(keys::InstanceServiceName, "tessera-lims");
  def(keys::RefreshStatusSeconds, "1");
  def(keys::RefreshLogSeconds, "2");
  def(keys::RefreshLogSize, "4096");
  def(keys::LogVerbosity, "0");
  def(keys::KeepLogsFor, "30");
  def(keys::EncryptProtectConfig, "NO");
  def(keys::PasswordProtectConfig, "NO");
  def(keys::PasswordProtectConfigPassword, "73924");
  def(keys::PasswordProtectInteractiveImport, "NO");
  def(keys::DontOverwriteTessera, "NO");
  def(keys::UpdateDiriza, "NO");
  def(keys::AppPathToCaption, "NO");

  def(keys::AutomatedImport, "");
  def(keys::Schedule, "");
  def(keys::ScheduleDaily, "YES");
  def(keys::ScheduleDailyHour, "0");
  def(keys::ScheduleDailyMinute, "1");
  def(keys::ScheduleHourly, "NO");
  def(keys::ScheduleHourlyMinute, "1");
  def(keys::ScheduleMinutely, "NO");
  def(keys::ScheduleMinutelyMinute, "10");
  def(keys::SubmitCalcRequest, "YES");
  def(keys::RealOperationMode, "YES");
  def(keys::DefaultLastRun, dt::formatSettingDate(dt::addDays(dt::dateOnly(now), -1)));
  def(keys::StartDateShiftMinute, "0");
  def(keys::Ledger, "");
  def(keys::LedgerRetentionDays, "90");
  def(keys::LedgerStaleMinutes, "0");

  def(keys::PerformanceThrottle, "FALSE");
  def(keys::PerformancePollWait, "500");
  def(keys::PerformanceParallelFacilities, "1");
  def(keys::PerformanceMsgBefore, "TRUE");
  def(keys::PerformanceMsgAfter, "TRUE");
  def(keys::NoiuHideUi, "FALSE");
  def(keys::NoiuFixStartDate, dt::formatSettingDate(dt::addDays(now, -1)));
  def(keys::NoiuFixEndDate, dt::formatSettingDate(now));
  def(keys::NoiuLimitFacility, "");

  def(keys::Source, "");
  def(keys::SourceRecovery, "");
  def(keys::SourceRecoveryAttempts, "6");
  def(keys::SourceRecoverySeconds, "10");
  def(keys::SourceStaticCommonImport, "FALSE");
  def(keys::SourceCache, "");
  def(keys::SourceCacheEnabled, "FALSE");
  def(keys::SourceCacheLimitByDatapoints, "TRUE");
  def(keys::SourceCacheLimitByDays, "TRUE");
  def(keys::SourceCacheLimitByBytes, "TRUE");
  def(keys::SourceCacheLimitByDatapointsSetpoint, "60480");
  def(keys::SourceCacheLimitByDaysSetpoint, "14");
  def(keys::SourceCacheLimitByBytesSetpoint, "483840");

  def(keys::Target, "");
  def(keys::TargetRecovery, "");
  def(keys::TargetRecoveryAttempts, "6");
  def(keys::TargetRecoverySeconds, "10");

  def(keys::NorvikTessera, "");
  def(keys::TargetDbType, "2");
  def(keys::TargetProvider, "SQLNCLI11");
  def(keys::TargetDataSource, "localhost\\zoruvo");
  def(keys::TargetCustomizations, "");
  def(keys::TargetTimeout, "15");
  def(keys::TargetCommandTimeout, "30");
  def(keys::G2ServerInterfaceId, "0");
  def(keys::G2IndirectType, "FALSE");
  def(keys::StoreOnStopDate, "NO");
  def(keys::SchemaPassword, "norvk");

  def(keys::Csv, "");
  def(keys::CsvOutput, "NO");
  def(keys::CsvOutPath, "");
  def(keys::CsvOutFilename, "");
  def(keys::CsvOutOverwrite, "NO");
  def(keys::CsvOutScadaStat, "NO");
  def(keys::CsvOutMaxRows, "");
  def(keys::CsvInput, "NO");
  def(keys::CsvInPath, "");
  def(keys::CsvInFilename, "");
  def(keys::CsvExport, "NO");
  def(keys::CsvExpUrl, "");
  def(keys::CsvExpUser, "");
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
  cfg.DefineTree(keys::AinfoEnabled, "FALSE");
  cfg.DefineTree(keys::AinfoLogNumberWrites, "FALSE");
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
  def(keys::DbConnDbmsType, "1");
  def(keys::DbConnOleDbProvider, "OraOLEDB.Oracle");
  def(keys::DbConnTimeout, "15");
  def(keys::DbConnCommandTimeout, "30");
  def(keys::DbConnCustomization, "");
  def(keys::SourceTemplate, "0");
  def(keys::SourceTemplateCount, std::to_string(kSourceTemplateCount));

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
  for (int n = 1; n <= kSourceTemplateCount; ++n) {
    const Template& t = kTemplates[n - 1];
    auto field = [&](std::string_view f, std::string_view v) {
      def(keys::sourceTemplateField(n, f), v);
    };
    def(keys::sourceTemplateName(n), t.name);
    field("NAME", t.name);
    field("DB_CONN_SOURCE", t.source);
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
  static_assert(kPredefinedCount == 28);

  cfg.DefineTree(keys::UnitConvertEnabled, "TRUE");
  for (int n = 1; n <= kUnitSlotCount; ++n) {
    bool predefined = n <= kPredefinedCount;
    const Slot* s = predefined ? &kPredefined[n - 1] : nullptr;
    cfg.DefineTree(keys::unitSlot(n, "ENABLED"), predefined ? "TRUE" : "FALSE");
    cfg.DefineTree(keys::unitSlot(n, "FROMUNIT"), predefined ? s->from : "");
    cfg.DefineTree(keys::unitSlot(n, "FACTOR"), predefined ? s->factor : "1");
    cfg.DefineTree(keys::unitSlot(n, "TOUNIT"), predefined ? s->to : "");
  }
}

void defineAllSettings(KELConfiguration& cfg) {
  defineCoreSettings(cfg);
  defineAdditionalInfoSettings(cfg);
  defineTargetMatchSettings(cfg);
  defineSourceSettings(cfg);
  defineUnitConversionSettings(cfg);
}

bool isSecretSetting(std::string_view key) {
  const std::string k = text::upper(text::trim(key));
  if (k == keys::SchemaPassword || k == keys::DbConnPassword || k == keys::CsvExpPwd ||
      k == keys::CsvExpClientSecret || k == keys::PasswordProtectConfigPassword)
    return true;
  for (int n = 1; n <= kSourceTemplateCount; ++n)
    if (k == keys::sourceTemplateField(n, "DB_CONN_PASSWORD")) return true;
  return false;
}

bool isConnectionTextSetting(std::string_view key) {
  const std::string k = text::upper(text::trim(key));
  if (k == keys::TargetCustomizations || k == keys::DbConnCustomization) return true;
  for (int n = 1; n <= kSourceTemplateCount; ++n)
    if (k == keys::sourceTemplateField(n, "DB_CONN_CUSTOMIZATION")) return true;
  return false;
}

std::string shownSettingValue(std::string_view key, const std::string& value) {
  if (value.empty()) return value;  // masking must not suggest one is set
  if (isSecretSetting(key)) return "********";
  if (isConnectionTextSetting(key)) return db::maskSecretKeywords(value);
  return value;
}

bool isYes(std::string_view value) {
  return value == "YES";
}
bool isTrue(std::string_view value) {
  return value == "TRUE";
}

}  // namespace tessera
