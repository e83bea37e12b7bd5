/*
 * Collects the key names as inline constexpr string views, so every translation unit shares one
 * definition and passing them needs no allocation. Each key's text is its section path with single
 * backslashes between the parts; these are written doubled in the C++ literals. Section constants
 * such as Options or Csv are the bare prefixes of the keys that follow them. The four helpers at
 * the end build numbered keys at run time as std::string. They put the decimal number straight
 * after a fixed stem, without padding.
 */
#pragma once
// Names of the configuration keys, for every folder that reads or writes a
// setting. Keys are upper case with backslashes between the parts; the
// store upper-cases what it is given, so these are also the names that
// ItemExists (which compares exactly) expects.
//
// Numbered keys (unit slots, additional-info rows, source templates) are
// built with the helpers at the end.
#include <string>
#include <string_view>

namespace tessera::keys {

// OPTIONS
inline constexpr std::string_view Options = "OPTIONS";
// The doubled backslash in the literal is one character, so this key reads
// OPTIONS\INSTANCE_SERVICE_NAME.
inline constexpr std::string_view InstanceServiceName = "OPTIONS\\INSTANCE_SERVICE_NAME";
inline constexpr std::string_view RefreshStatusSeconds = "OPTIONS\\REFRESH_STATUS_SECONDS";
inline constexpr std::string_view RefreshLogSeconds = "OPTIONS\\REFRESH_LOG_SECONDS";
// The last part is LOGSIZE with no underscore, unlike REFRESH_LOG_SECONDS above; a lookup must use
// exactly this text.
inline constexpr std::string_view RefreshLogSize = "OPTIONS\\REFRESH_LOGSIZE";
// applyVerbositySetting clamps this value to 0..9, uses 0 when it is not numeric, and writes the
// result back, so a file value of 12 is stored as 9.
inline constexpr std::string_view LogVerbosity = "OPTIONS\\LOG_VERBOSITY";
// applyLogRetentionSetting clamps this value into 7..1000, uses 30 when it is not numeric, and
// stores the result back before the log cleanup runs.
inline constexpr std::string_view KeepLogsFor = "OPTIONS\\KEEP_LOGS_FOR";
// Encryption is on only when the upper-cased value equals YES, so yes or Yes count; no trim is
// applied here, so " yes" does not.
inline constexpr std::string_view EncryptProtectConfig = "OPTIONS\\ENCRYPT_PROTECT_CONFIG";
inline constexpr std::string_view PasswordProtectConfig = "OPTIONS\\PASSWORD_PROTECT_CONFIG";
inline constexpr std::string_view PasswordProtectConfigPassword =
    "OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD";
inline constexpr std::string_view PasswordProtectInteractiveImport =
    "OPTIONS\\PASSWORD_PROTECT_INTERACTIVE_IMPORT";
inline constexpr std::string_view DontOverwriteTessera = "OPTIONS\\DONT_OVERWRITE_TESSERA";
inline constexpr std::string_view UpdateDiriza = "OPTIONS\\UPDATE_DIRIZA";
// The value is trimmed and upper-cased before the YES compare, so " yes " also appends the
// executable folder to the interactive caption.
inline constexpr std::string_view AppPathToCaption = "OPTIONS\\APP_PATH_TO_CAPTION";

// OPTIONS\AUTOMATED_IMPORT
inline constexpr std::string_view AutomatedImport = "OPTIONS\\AUTOMATED_IMPORT";
// DAILY_HOUR and DAILY_MINUTE are siblings of DAILY under SCHEDULE, not children of it.
inline constexpr std::string_view Schedule = "OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE";
inline constexpr std::string_view ScheduleDaily = "OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY";
inline constexpr std::string_view ScheduleDailyHour =
    "OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY_HOUR";
inline constexpr std::string_view ScheduleDailyMinute =
    "OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY_MINUTE";
// The same sibling pattern holds for HOURLY with HOURLY_MINUTE and for MINUTELY with
// MINUTELY_MINUTE.
inline constexpr std::string_view ScheduleHourly = "OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\HOURLY";
inline constexpr std::string_view ScheduleHourlyMinute =
    "OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\HOURLY_MINUTE";
inline constexpr std::string_view ScheduleMinutely =
    "OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\MINUTELY";
inline constexpr std::string_view ScheduleMinutelyMinute =
    "OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\MINUTELY_MINUTE";
inline constexpr std::string_view SubmitCalcRequest =
    "OPTIONS\\AUTOMATED_IMPORT\\SUBMIT_CALC_REQUEST";
inline constexpr std::string_view RealOperationMode =
    "OPTIONS\\AUTOMATED_IMPORT\\REAL_OPERATION_MODE";
inline constexpr std::string_view DefaultLastRun = "OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN";
// The key spells STARTDATE as one word, while the constant's name splits it into two.
inline constexpr std::string_view StartDateShiftMinute =
    "OPTIONS\\AUTOMATED_IMPORT\\STARTDATE_SHIFT_MINUTE";

// OPTIONS\LEDGER: the local record of every run
inline constexpr std::string_view Ledger = "OPTIONS\\LEDGER";
// Days a run stays in the ledger; older runs are pruned when it opens.
inline constexpr std::string_view LedgerRetentionDays = "OPTIONS\\LEDGER\\RETENTION_DAYS";
// Minutes after which a facility without a successful run is stale; 0 or
// blank: twice the schedule's period.
inline constexpr std::string_view LedgerStaleMinutes = "OPTIONS\\LEDGER\\STALE_AFTER_MINUTES";
// A file each run that writes rewrites with its metrics in the Prometheus
// text format; empty: none.
inline constexpr std::string_view MetricsFile = "OPTIONS\\METRICS_FILE";

// OPTIONS\PERFORMANCE and OPTIONS\NOIU
inline constexpr std::string_view PerformanceThrottle = "OPTIONS\\PERFORMANCE\\THROTTLE";
inline constexpr std::string_view PerformancePollWait = "OPTIONS\\PERFORMANCE\\POLL_WAIT";
// Facilities imported at once, each on its own target connection and
// thread (1..16; 1: one at a time). CSV output is always one at a time.
inline constexpr std::string_view PerformanceParallelFacilities =
    "OPTIONS\\PERFORMANCE\\PARALLEL_FACILITIES";
// MSG_BEFORE and MSG_AFTER share the OPTIONS\PERFORMANCE prefix with THROTTLE, POLL_WAIT and
// PARALLEL_FACILITIES.
inline constexpr std::string_view PerformanceMsgBefore = "OPTIONS\\PERFORMANCE\\MSG_BEFORE";
inline constexpr std::string_view PerformanceMsgAfter = "OPTIONS\\PERFORMANCE\\MSG_AFTER";
// Three NOIU keys sit under NOIU\ASKFORDATES, while LIMITFACILITY is directly under NOIU, so the
// ASKFORDATES prefix does not cover all four.
inline constexpr std::string_view NoiuHideUi = "OPTIONS\\NOIU\\ASKFORDATES\\HIDE_UI";
inline constexpr std::string_view NoiuFixStartDate = "OPTIONS\\NOIU\\ASKFORDATES\\FIX_STARTDATE";
inline constexpr std::string_view NoiuFixEndDate = "OPTIONS\\NOIU\\ASKFORDATES\\FIX_ENDDATE";
inline constexpr std::string_view NoiuLimitFacility = "OPTIONS\\NOIU\\LIMITFACILITY";

// SOURCE
inline constexpr std::string_view Source = "SOURCE";
// SOURCE and TARGET each have a RECOVERY subsection with the same ATTEMPTS and SECONDS leaves, so
// the two sets differ only in their first part.
inline constexpr std::string_view SourceRecovery = "SOURCE\\RECOVERY";
inline constexpr std::string_view SourceRecoveryAttempts = "SOURCE\\RECOVERY\\ATTEMPTS";
inline constexpr std::string_view SourceRecoverySeconds = "SOURCE\\RECOVERY\\SECONDS";
inline constexpr std::string_view SourceStaticCommonImport = "SOURCE\\STATICCOMMONIMPORT";
inline constexpr std::string_view SourceCache = "SOURCE\\CACHE";
// Each LIMIT_BY_ kind under SOURCE\CACHE has a matching key with the same stem plus _SETPOINT,
// making six limit keys in all.
inline constexpr std::string_view SourceCacheEnabled = "SOURCE\\CACHE\\ENABLED";
inline constexpr std::string_view SourceCacheLimitByDatapoints =
    "SOURCE\\CACHE\\LIMIT_BY_DATAPOINTS";
inline constexpr std::string_view SourceCacheLimitByDays = "SOURCE\\CACHE\\LIMIT_BY_DAYS";
inline constexpr std::string_view SourceCacheLimitByBytes = "SOURCE\\CACHE\\LIMIT_BY_BYTES";
inline constexpr std::string_view SourceCacheLimitByDatapointsSetpoint =
    "SOURCE\\CACHE\\LIMIT_BY_DATAPOINTS_SETPOINT";
inline constexpr std::string_view SourceCacheLimitByDaysSetpoint =
    "SOURCE\\CACHE\\LIMIT_BY_DAYS_SETPOINT";
inline constexpr std::string_view SourceCacheLimitByBytesSetpoint =
    "SOURCE\\CACHE\\LIMIT_BY_BYTES_SETPOINT";

// TARGET
inline constexpr std::string_view Target = "TARGET";
inline constexpr std::string_view TargetRecovery = "TARGET\\RECOVERY";
inline constexpr std::string_view TargetRecoveryAttempts = "TARGET\\RECOVERY\\ATTEMPTS";
inline constexpr std::string_view TargetRecoverySeconds = "TARGET\\RECOVERY\\SECONDS";
// Most TARGET feature keys are a subsection followed by ENABLED; AINFO adds LOGNUMBERWRITES here
// and numbered MAP rows through ainfoMapRow.
inline constexpr std::string_view CommentWriterEnabled = "TARGET\\COMMENTWRITER\\ENABLED";
inline constexpr std::string_view IgnoreCaseDuringMatchEnabled =
    "TARGET\\IGNORECASEDURINGMATCH\\ENABLED";
inline constexpr std::string_view AinfoEnabled = "TARGET\\AINFO\\ENABLED";
inline constexpr std::string_view AinfoLogNumberWrites = "TARGET\\AINFO\\LOGNUMBERWRITES";
// UNITCONVERT is also the stem unitSlot builds on, so TARGET\UNITCONVERT\ENABLED sits beside the
// UNIT<n> slots.
inline constexpr std::string_view UnitConvertEnabled = "TARGET\\UNITCONVERT\\ENABLED";

// NORVIKTESSERA
inline constexpr std::string_view NorvikTessera = "NORVIKTESSERA";
// The connection keys repeat the section name inside their last part, as in
// NORVIKTESSERA\NORVIKTESSERA_CONNECTION_DBTYPE, and must be written that way.
inline constexpr std::string_view TargetDbType = "NORVIKTESSERA\\NORVIKTESSERA_CONNECTION_DBTYPE";
inline constexpr std::string_view TargetProvider =
    "NORVIKTESSERA\\NORVIKTESSERA_CONNECTION_PROVIDER";
inline constexpr std::string_view TargetDataSource =
    "NORVIKTESSERA\\NORVIKTESSERA_CONNECTION_DATASOURCE";
inline constexpr std::string_view TargetCustomizations =
    "NORVIKTESSERA\\NORVIKTESSERA_CONNECTION_CUSTOMIZATIONS";
inline constexpr std::string_view TargetTimeout = "NORVIKTESSERA\\NORVIKTESSERA_CONNECTION_TIMEOUT";
inline constexpr std::string_view TargetCommandTimeout =
    "NORVIKTESSERA\\NORVIKTESSERA_CONNECTION_COMMAND_TIMEOUT";
// These keys and STOREONSTOPDATE sit directly under NORVIKTESSERA, without the repeated connection
// prefix.
inline constexpr std::string_view G2ServerInterfaceId = "NORVIKTESSERA\\G2_SERVER_INTERFACE_ID";
inline constexpr std::string_view G2IndirectType = "NORVIKTESSERA\\G2_INDIRECT_TYPE";
inline constexpr std::string_view StoreOnStopDate = "NORVIKTESSERA\\STOREONSTOPDATE";
// The target schema password used when no password file exists.
inline constexpr std::string_view SchemaPassword = "NORVIKTESSERA\\SCHEMA_PASSWORD";

// CSV
inline constexpr std::string_view Csv = "CSV";
// fillCsvCache turns CSV_OUTPUT, CSV_INPUT, CSV_OUT_OVERWRITE, CSV_OUT_SCADA_STAT and CSV_EXPORT
// into flags that are true only for the exact value YES.
inline constexpr std::string_view CsvOutput = "CSV\\CSV_OUTPUT";
inline constexpr std::string_view CsvOutPath = "CSV\\CSV_OUT_PATH";
inline constexpr std::string_view CsvOutFilename = "CSV\\CSV_OUT_FILENAME";
inline constexpr std::string_view CsvOutOverwrite = "CSV\\CSV_OUT_OVERWRITE";
inline constexpr std::string_view CsvOutScadaStat = "CSV\\CSV_OUT_SCADA_STAT";
inline constexpr std::string_view CsvOutMaxRows = "CSV\\CSV_OUT_MAXROWS";
inline constexpr std::string_view CsvOutEscapeFormulas = "CSV\\CSV_OUT_ESCAPE_FORMULAS";
inline constexpr std::string_view CsvInput = "CSV\\CSV_INPUT";
inline constexpr std::string_view CsvInPath = "CSV\\CSV_IN_PATH";
inline constexpr std::string_view CsvInFilename = "CSV\\CSV_IN_FILENAME";
inline constexpr std::string_view CsvExport = "CSV\\CSV_EXPORT";
inline constexpr std::string_view CsvExpUrl = "CSV\\CSV_EXP_URL";
inline constexpr std::string_view CsvExpUser = "CSV\\CSV_EXP_USER";
// fillCsvCache passes this value through UnscramblePassword and caches only the result.
inline constexpr std::string_view CsvExpPwd = "CSV\\CSV_EXP_PWD";
inline constexpr std::string_view CsvExpProxy = "CSV\\CSV_EXP_PROXY";
inline constexpr std::string_view CsvExpPlant = "CSV\\CSV_EXP_PLANT";
// This key is cached as plantId and CSV_EXP_PLANT as plantName; the two keys differ only by the
// _ID suffix.
inline constexpr std::string_view CsvExpPlantId = "CSV\\CSV_EXP_PLANT_ID";
// The platform client the token request names, and a CA bundle for
// platforms behind a private certificate authority (empty: the system's).
inline constexpr std::string_view CsvExpClientId = "CSV\\CSV_EXP_CLIENT_ID";
inline constexpr std::string_view CsvExpClientSecret = "CSV\\CSV_EXP_CLIENT_SECRET";
inline constexpr std::string_view CsvExpScope = "CSV\\CSV_EXP_SCOPE";
inline constexpr std::string_view CsvExpCaFile = "CSV\\CSV_EXP_CA_FILE";
inline constexpr std::string_view CloudClientIdDefault = "BjoascyNMYSslodpcov";
inline constexpr std::string_view CloudClientSecretDefault = "7C1D4A92-3E6B-4F0A-9B25-D8E4C1A7F360";
inline constexpr std::string_view CloudScopeDefault = "YSZhewmoLYX";

// M70436: the LIMS source
inline constexpr std::string_view SourceSection = "M70436";
// Every LIMS source key begins with M70436, the same text interactiveCaption builds as M plus
// kProductName. Each literal spells it out rather than building on SourceSection.
inline constexpr std::string_view ImportAfterAllValidated = "M70436\\IMPORTAFTERALLVALIDATED";
inline constexpr std::string_view TableOwner = "M70436\\TABLEOWNER";
inline constexpr std::string_view SampleType = "M70436\\SAMPLETYPE";
inline constexpr std::string_view SampleDateOnly = "M70436\\SAMPLEDATEONLY";
inline constexpr std::string_view SelectionDateField = "M70436\\SELECTIONDATEFIELD";
// sourceTemplateField can place these DB_CONN_ field names under a numbered template, as its
// DB_CONN_SOURCE example shows.
inline constexpr std::string_view DbConnSource = "M70436\\DB_CONN_SOURCE";
inline constexpr std::string_view DbConnName = "M70436\\DB_CONN_NAME";
inline constexpr std::string_view DbConnUsername = "M70436\\DB_CONN_USERNAME";
inline constexpr std::string_view DbConnPassword = "M70436\\DB_CONN_PASSWORD";
inline constexpr std::string_view DbConnDbmsType = "M70436\\DB_CONN_DBMS_TYPE";
inline constexpr std::string_view DbConnOleDbProvider = "M70436\\DB_CONN_OLE_DB_PROVIDER";
inline constexpr std::string_view DbConnTimeout = "M70436\\DB_CONN_TIMEOUT";
inline constexpr std::string_view DbConnCommandTimeout = "M70436\\DB_CONN_COMMAND_TIMEOUT";
inline constexpr std::string_view DbConnCustomization = "M70436\\DB_CONN_CUSTOMIZATION";
// TEMPLATE_COUNT and the numbered TEMPLATE<n> keys share this stem; with no separator after it,
// TEMPLATE1 and TEMPLATE_COUNT still differ at the next character.
inline constexpr std::string_view SourceTemplate = "M70436\\TEMPLATE";
inline constexpr std::string_view SourceTemplateCount = "M70436\\TEMPLATE_COUNT";

// M70436\TEMPLATE<n>_NAME
inline std::string sourceTemplateName(int n) {
  // sourceTemplateName(3) gives M70436\TEMPLATE3_NAME; the number is not padded, so template 10
  // gives TEMPLATE10_NAME.
  return "M70436\\TEMPLATE" + std::to_string(n) + "_NAME";
}
// M70436\TEMPLATE<n>\<field>, e.g. sourceTemplateField(2, "DB_CONN_SOURCE")
inline std::string sourceTemplateField(int n, std::string_view field) {
  // A backslash and the field follow the number, so sourceTemplateField(2, "DB_CONN_SOURCE") gives
  // M70436\TEMPLATE2\DB_CONN_SOURCE. The field is copied as given, so a lower-case field yields a
  // lower-case part.
  return "M70436\\TEMPLATE" + std::to_string(n) + "\\" + std::string(field);
}
// TARGET\UNITCONVERT\UNIT<n>\<field>: ENABLED, FROMUNIT, FACTOR, TOUNIT
inline std::string unitSlot(int n, std::string_view field) {
  // unitSlot(1, "FACTOR") gives TARGET\UNITCONVERT\UNIT1\FACTOR.
  return "TARGET\\UNITCONVERT\\UNIT" + std::to_string(n) + "\\" + std::string(field);
}
// TARGET\AINFO\MAP<n>\<field>: ENABLED, SOURCEID, TARGETID
inline std::string ainfoMapRow(int n, std::string_view field) {
  // ainfoMapRow(4, "SOURCEID") gives TARGET\AINFO\MAP4\SOURCEID; like the other helpers, it builds
  // a new std::string on each call.
  return "TARGET\\AINFO\\MAP" + std::to_string(n) + "\\" + std::string(field);
}

}  // namespace tessera::keys
