/*
 * Reads and writes the LIMS source settings behind the Source Configuration window, all through
 * the context's configuration items, and builds and tests connections from a SourceSettingsForm.
 * FillSourceSettings rebuilds the template list and fields from the stored settings, and
 * OfferBuiltInTemplates then appends the built-in entries after the stored ones, recording where
 * they start in builtInFrom. Later template and kind choices (FillFromTemplate, ChooseDbType) edit
 * only the form, and ApplySourceSettings and SaveSourceSettings write it back. Number fields go
 * through wholeNumber, so bad text becomes a numbered error that most operations catch, log and
 * turn into false. The connection test is split into prepare, try and report so that the opening
 * can run on another thread.
 */
#include "source/SourceSettings.h"

#include <optional>

#include "app/EngineContext.h"
#include "app/KELConfiguration.h"
#include "app/SettingKeys.h"
#include "app/SharedServices.h"
#include "common/Error.h"
#include "common/Text.h"
#include "db/Connection.h"
#include "db/ConnectionString.h"
#include "db/Status.h"
#include "source/CustomSource.h"

namespace tessera {

// The order matches dbTypeIndex 0..2; the stored DBMS type is that index + 1 (written by
// ApplySourceSettings, read back by ApplyTemplate as type - 1).
const char* const kSourceDbTypeNames[3] = {"Oracle", "Microsoft SQL Server", "Microsoft Access"};

namespace {

KELConfiguration& config(const EngineContext& ctx) {
  // A context without a configuration becomes NumberedError 91 rather than a null dereference in
  // every read and write below.
  if (!ctx.config) throw NumberedError(91, "Object variable or With block variable not set");
  return *ctx.config;
}

std::string item(const EngineContext& ctx, std::string_view key) {
  return config(ctx).item(key);
}

// Whole-number text as the window's conversions read it; an error otherwise.
long wholeNumber(const std::string& value, long lo, long hi) {
  auto n = text::parseNumber(value);
  if (!n) throw NumberedError(13, "Type mismatch");
  // Rounding happens before the range check, half to even: "2.5" gives 2 and "3.5" gives 4; with
  // hi 32767, "32767.5" rounds to 32768 and fails with Overflow (6).
  const double r = text::roundHalfEven(*n);
  if (r < lo || r > hi) throw NumberedError(6, "Overflow");
  return static_cast<long>(r);
}

}  // namespace

const char* const kBuiltInTemplateNames[2] = {"SQLite file", "PostgreSQL server"};

namespace {

// A built-in template's connection fields, the rest of `form` unchanged.
SourceSettingsForm builtInTemplate(SourceSettingsForm form, int which) {
  // Both built-ins are of the "Microsoft SQL Server" kind (index 1); the login, password, sample
  // column and options stay as the copied form had them.
  form.dbTypeIndex = 1;
  form.provider = which == 0 ? "SQLite3" : "PostgreSQL Unicode";
  form.dataSource = which == 0 ? "" : "localhost,5432";
  form.database.clear();
  form.connectionTimeout = "15";
  form.commandTimeout = "30";
  return form;
}

bool isBuiltIn(const SourceSettingsForm& form, int index) {
  // True only for indexes from builtInFrom to the end of the list, and never when no built-in is
  // offered.
  return form.builtInFrom >= 0 && index >= form.builtInFrom &&
         index < static_cast<int>(form.templates.size());
}

// Template `index`'s values over a copy of `form`; nothing when it cannot be read.
std::optional<SourceSettingsForm> templateValues(const EngineContext& ctx,
                                                 const SourceSettingsForm& form, int index) {
  // Entry 0 ("User Defined") and out-of-range indexes give nothing, so FillFromTemplate treats a
  // previous index of 0 or -1 as no previous template.
  if (index <= 0 || index >= static_cast<int>(form.templates.size())) return std::nullopt;
  // The offset picks the built-in: with stored templates A and B the list is [User Defined, A, B,
  // SQLite file, PostgreSQL server], builtInFrom is 3, and index 4 gives which = 1, PostgreSQL.
  if (isBuiltIn(form, index)) return builtInTemplate(form, index - form.builtInFrom);
  SourceSettingsForm t = form;
  if (!ApplyTemplate(ctx, t, "TEMPLATE" + std::to_string(index) + "\\")) return std::nullopt;
  return t;
}

std::string kindName(int index) {
  // Any other index gives "", which ProviderForDbType answers with the Jet provider.
  return index >= 0 && index < 3 ? kSourceDbTypeNames[index] : "";
}

}  // namespace

std::string ProviderForDbType(const std::string& dbTypeName) {
  if (dbTypeName == "Oracle") return "OraOLEDB.Oracle";
  if (dbTypeName == "Microsoft SQL Server") return "SQLNCLI";
  return "Microsoft.Jet.OLEDB.4.0";
}

bool ApplyTemplate(const EngineContext& ctx, SourceSettingsForm& form, const std::string& prefix) {
  try {
    auto k = [&](const char* field) {
      // Every key sits under the source section with the prefix in front of the field, e.g. prefix
      // "TEMPLATE2\" and field DB_CONN_SOURCE.
      return item(ctx, std::string(keys::SourceSection) + "\\" + prefix + field);
    };
    form.dataSource = k("DB_CONN_SOURCE");
    form.username = k("DB_CONN_USERNAME");
    form.password = k("DB_CONN_PASSWORD");
    const long type = wholeNumber(k("DB_CONN_DBMS_TYPE"), -32768, 32767);
    constexpr long kEntries = 3;
    // Only types up to 3 set the kind: 2 gives index 1, 0 gives -1 (none), a negative type fails
    // with 380, and 4 or more leaves dbTypeIndex as it was.
    if (kEntries >= type) {
      if (type - 1 < -1) throw NumberedError(380, "Invalid property value");
      form.dbTypeIndex = static_cast<int>(type - 1);
    }
    form.provider = k("DB_CONN_OLE_DB_PROVIDER");
    form.connectionTimeout = k("DB_CONN_TIMEOUT");
    form.commandTimeout = k("DB_CONN_COMMAND_TIMEOUT");
    form.database = k("DB_CONN_NAME");
    form.username = k("DB_CONN_USERNAME");
    form.password = k("DB_CONN_PASSWORD");
    // The window would otherwise write an empty customisation back over
    // the stored one on the next apply.
    if (prefix.empty()) form.customization = item(ctx, keys::DbConnCustomization);
    const std::string sampleType = k("SAMPLETYPE");
    // "FALSE" and "TRUE" select SampleStudy and SampleType; any other text, including the "MATRIX"
    // that ApplySourceSettings writes, selects Matrix.
    form.sampleColumn = sampleType == "TRUE"    ? SourceSettingsForm::SampleColumn::SampleType
                        : sampleType == "FALSE" ? SourceSettingsForm::SampleColumn::SampleStudy
                                                : SourceSettingsForm::SampleColumn::Matrix;
    form.sampleDateOnly = item(ctx, keys::SampleDateOnly) == "TRUE";
    // Compared upper-cased, so case does not matter; anything but UPDATE or COMPLETE means Both.
    const std::string selection = text::upper(item(ctx, keys::SelectionDateField));
    form.selection = selection == "UPDATE"     ? SourceSettingsForm::Selection::Update
                     : selection == "COMPLETE" ? SourceSettingsForm::Selection::Complete
                                               : SourceSettingsForm::Selection::Both;
    return true;
  } catch (const std::exception& e) {
    // Fields set before the failure stay in the form.
    ctx.writeLog("Reading the source template failed: " + db::causeOf(e), 1);
    return false;
  }
}

bool ChooseTemplate(const EngineContext& ctx, SourceSettingsForm& form, int index) {
  if (index < 0 || index >= static_cast<int>(form.templates.size())) return false;
  // The index is recorded before reading, so it stays selected even when reading the template
  // fails.
  form.templateIndex = index;
  if (form.builtInFrom >= 0 && index >= form.builtInFrom) {
    // Built-in values come from code alone: no configuration is read, and the call cannot fail.
    const SourceSettingsForm values = builtInTemplate(form, index - form.builtInFrom);
    form = values;
    return true;
  }
  return ApplyTemplate(ctx, form, index > 0 ? "TEMPLATE" + std::to_string(index) + "\\" : "");
}

void OfferBuiltInTemplates(const EngineContext& ctx, SourceSettingsForm& form) {
  // Appending again would duplicate the entries and move builtInFrom.
  if (form.builtInFrom >= 0) return;
  form.builtInFrom = static_cast<int>(form.templates.size());
  for (const char* name : kBuiltInTemplateNames) form.templates.emplace_back(name);
  try {
    // Only a stored index that names a built-in entry is selected here; FillSourceSettings has
    // already handled stored templates.
    const long chosen = wholeNumber(item(ctx, keys::SourceTemplate), -32768, 32767);
    if (isBuiltIn(form, static_cast<int>(chosen))) form.templateIndex = static_cast<int>(chosen);
  } catch (const NumberedError&) {
    // No template selected, as with any other unreadable index.
  }
}

bool FillFromTemplate(const EngineContext& ctx, SourceSettingsForm& form, int index,
                      int previousIndex) {
  // Entry 0 replaces the fields wholesale with the current settings instead of merging.
  if (index == 0) return ChooseTemplate(ctx, form, 0);
  const auto chosen = templateValues(ctx, form, index);
  if (!chosen) return false;
  const auto previous = templateValues(ctx, form, previousIndex);
  form.templateIndex = index;
  // A field is the template's to fill while it is empty or still holds
  // what the previous template (or kind) put there.
  auto fill = [](std::string& field, const std::string& value, const std::string* before) {
    if (text::trim(field).empty() || (before && field == *before)) field = value;
  };
  // The old kind's provider stands in as the "previous" value when there is no previous template:
  // with kind 0 and provider "OraOLEDB.Oracle" the template's provider replaces it, while a typed
  // provider stays.
  const std::string kindProvider =
      form.dbTypeIndex >= 0 ? ProviderForDbType(kindName(form.dbTypeIndex)) : std::string();
  fill(form.provider, chosen->provider, previous ? &previous->provider : &kindProvider);
  fill(form.dataSource, chosen->dataSource, previous ? &previous->dataSource : nullptr);
  fill(form.database, chosen->database, previous ? &previous->database : nullptr);
  fill(form.connectionTimeout, chosen->connectionTimeout,
       previous ? &previous->connectionTimeout : nullptr);
  fill(form.commandTimeout, chosen->commandTimeout, previous ? &previous->commandTimeout : nullptr);
  // A built-in previous template is a copy of this form, so its sample column always matches;
  // without this check a stored template would always override a column the user changed.
  if (previous && !isBuiltIn(form, previousIndex) && form.sampleColumn == previous->sampleColumn)
    form.sampleColumn = chosen->sampleColumn;
  // Set last, after kindProvider was derived from the old kind.
  form.dbTypeIndex = chosen->dbTypeIndex;
  return true;
}

void ChooseDbType(SourceSettingsForm& form, int previousIndex) {
  // A provider counts as typed unless it is blank or, trimmed and ignoring case, equals the
  // default of a different previous kind: from 0 to 1 with " oraoledb.oracle " it becomes
  // "SQLNCLI"; with an unchanged index it is kept.
  const bool typed =
      !text::trim(form.provider).empty() &&
      !(previousIndex >= 0 && previousIndex < 3 && previousIndex != form.dbTypeIndex &&
        text::iequals(text::trim(form.provider), ProviderForDbType(kindName(previousIndex))));
  if (!typed) form.provider = ProviderForDbType(kindName(form.dbTypeIndex));
}

bool FillSourceSettings(const EngineContext& ctx, SourceSettingsForm& form) {
  try {
    form.commentsEnabled = item(ctx, keys::CommentWriterEnabled) == "TRUE";
    form.tableOwner = text::trim(item(ctx, keys::TableOwner));
    // The list is rebuilt from scratch, and nothing is selected until a stored index proves valid.
    form.templates.assign(1, "User Defined");
    form.templateIndex = -1;
    const long count = wholeNumber(item(ctx, keys::SourceTemplateCount), 0, 32767);
    for (long n = 1; n <= count; ++n)
      form.templates.push_back(item(ctx, keys::sourceTemplateName(static_cast<int>(n))));
    // A stored index outside the list, such as -1, selects nothing; an unreadable chosen template
    // becomes error 5, caught below.
    const long chosen = wholeNumber(item(ctx, keys::SourceTemplate), -32768, 32767);
    if (chosen >= 0 && chosen < static_cast<long>(form.templates.size()) &&
        !ChooseTemplate(ctx, form, static_cast<int>(chosen)))
      throw NumberedError(5, "Invalid procedure call or argument");
    // Always runs, so the current settings' connection fields and customisation override whatever
    // a chosen template filled; the template choice survives only as templateIndex.
    if (!ApplyTemplate(ctx, form, "")) throw NumberedError(5, "Invalid procedure call or argument");
    return true;
  } catch (const std::exception& e) {
    ctx.writeLog("Reading the source settings failed: " + db::causeOf(e), 1);
    ctx.msgBox("Failed to refresh UI from CONFIG");
    return false;
  }
}

bool ApplySourceSettings(const EngineContext& ctx, const SourceSettingsForm& form) {
  try {
    KELConfiguration& cfg = config(ctx);
    cfg.setItem(keys::SourceTemplate, std::to_string(form.templateIndex));
    cfg.setItem(keys::DbConnSource, form.dataSource);
    cfg.setItem("M70436\\DB_CONN_Name", form.database);
    cfg.setItem(keys::DbConnUsername, form.username);
    cfg.setItem(keys::DbConnPassword, form.password);
    // No kind (-1) is stored as "0".
    cfg.setItem(keys::DbConnDbmsType, std::to_string(form.dbTypeIndex + 1));
    cfg.setItem(keys::DbConnOleDbProvider, form.provider);
    cfg.setItem(keys::DbConnTimeout, form.connectionTimeout);
    cfg.setItem(keys::DbConnCommandTimeout, form.commandTimeout);
    cfg.setItem(keys::DbConnCustomization, form.customization);
    cfg.setItem(keys::CommentWriterEnabled, form.commentsEnabled ? "TRUE" : "FALSE");
    cfg.setItem(keys::SampleType,
                form.sampleColumn == SourceSettingsForm::SampleColumn::SampleType    ? "TRUE"
                : form.sampleColumn == SourceSettingsForm::SampleColumn::SampleStudy ? "FALSE"
                                                                                     : "MATRIX");
    cfg.setItem(keys::SampleDateOnly, form.sampleDateOnly ? "TRUE" : "FALSE");
    cfg.setItem(keys::SelectionDateField,
                form.selection == SourceSettingsForm::Selection::Update     ? "UPDATE"
                : form.selection == SourceSettingsForm::Selection::Complete ? "COMPLETE"
                                                                            : "BOTH");
    // Microsoft Access (index 2) always stores an empty table owner.
    cfg.setItem(keys::TableOwner, form.dbTypeIndex == 2 ? "" : form.tableOwner);
    return true;
  } catch (const std::exception& e) {
    ctx.writeLog("Applying the source settings failed: " + db::causeOf(e), 1);
    ctx.msgBox("Unable to apply settings");
    return false;
  }
}

bool SaveSourceSettings(const EngineContext& ctx, const SourceSettingsForm& form) {
  if (!ApplySourceSettings(ctx, form)) return false;
  // The settings applied above stay in the configuration even when saving fails.
  if (!SaveConfiguration(ctx)) {
    ctx.msgBox("Unable to save configuration");
    return false;
  }
  ctx.msgBox("Saved successfully");
  return true;
}

SourceConnectionAttempt PrepareSourceConnectionTest(const EngineContext& ctx,
                                                    const SourceSettingsForm& form) {
  SourceConnectionAttempt a;
  try {
    const std::string kind =
        form.dbTypeIndex >= 0 && form.dbTypeIndex < 3 ? kSourceDbTypeNames[form.dbTypeIndex] : "";
    // Kind names map to 1, 2 or 3, and an out-of-range index falls to 3, the Access numbering.
    const int type = kind == "Oracle" ? 1 : kind == "Microsoft SQL Server" ? 2 : 3;
    a.connectionString =
        SourceConnectionStringToOpen(type, form.provider, form.dataSource, form.database,
                                     form.username, form.password, form.customization);
    // Non-numeric time-outs end in the catch below as Type mismatch (13), recorded as the
    // attempt's failure.
    a.commandTimeout = static_cast<int>(wholeNumber(form.commandTimeout, -32768, 32767));
    a.connectionTimeout = static_cast<int>(wholeNumber(form.connectionTimeout, -32768, 32767));
    // The logged string is built without the password argument.
    ctx.activityLog(
        "Testing connection: objConn.ConnectionString: " +
            MaskedSourceConnectionString(type, form.provider, form.dataSource, form.database,
                                         form.username, form.customization),
        3);
    // Opening a SQLite file that is not there would create an empty one:
    // the test refuses it as the import and the preflight do.
    if (const std::string missing = MissingSourceFile(a.connectionString); !missing.empty())
      a.failed = SourceConnectionOutcome{false, CustomSource::kMissingSourceFileError,
                                         "The LIMS file '" + missing + "' does not exist"};
  } catch (const NumberedError& e) {
    // A recorded failure makes TrySourceConnection return it without opening anything.
    a.failed = SourceConnectionOutcome{false, e.number(), e.description()};
  } catch (const std::exception& e) {
    a.failed = SourceConnectionOutcome{false, db::kGenericErrorNumber, e.what()};
  }
  return a;
}

SourceConnectionOutcome TrySourceConnection(const SourceConnectionAttempt& attempt) {
  if (attempt.failed) return *attempt.failed;
  // The answer when the open fails and the connection reports no error of its own.
  SourceConnectionOutcome out{false, db::kGenericErrorNumber, "The connection could not be opened"};
  db::Connection cnn;
  try {
    cnn.setConnectionString(attempt.connectionString);
    cnn.setCommandTimeout(attempt.commandTimeout);
    cnn.setConnectionTimeout(attempt.connectionTimeout);
    if (cnn.open()) {
      out.connected = true;
    } else if (!cnn.errors().empty()) {
      // Only the first reported error reaches the outcome.
      out.number = cnn.errors().front().number;
      out.description = cnn.errors().front().description;
    }
  } catch (const NumberedError& e) {
    out.number = e.number();
    out.description = e.description();
  } catch (const std::exception& e) {
    out.description = e.what();
  }
  try {
    // Closed in a separate try, so an error while closing cannot replace the outcome of the open.
    if (cnn.isOpen()) cnn.close();
  } catch (const std::exception&) {
    // The outcome is the open's: a test connection that will not close
    // changes nothing in it (this runs on a thread that logs nothing).
  }
  return out;
}

bool ReportSourceConnectionTest(const EngineContext& ctx, const SourceConnectionOutcome& outcome) {
  if (outcome.connected) {
    ctx.msgBox("Source connection attempt was successful");
    return true;
  }
  ctx.msgBox("Could not connect, test failed: " + std::to_string(outcome.number) + " - " +
             outcome.description);
  return false;
}

bool TestSourceConnection(const EngineContext& ctx, const SourceSettingsForm& form) {
  return ReportSourceConnectionTest(ctx,
                                    TrySourceConnection(PrepareSourceConnectionTest(ctx, form)));
}

std::string ViewAppliedConnectionString(const EngineContext& ctx) {
  const int answer = ctx.msgBox(
      "Would you like to EXPOSE the real connection password in this case ?\r\n\r\n"
      "By default, the connection string will be shown with a masked password.\r\n"
      "Choose YES if you would like to expose the real password, or\r\n"
      "Choose NO if you would like to keep the password masked.",
      kMbYesNo | kMbDefaultButton2, "Expose password in connection string?");
  // Anything but an explicit Yes, including the preset No, asks for the masked string.
  return GenerateSourceConnString(ctx, answer != kMsgYes);
}

std::vector<std::string> RegisteredOdbcDrivers() {
  try {
    return db::registeredOdbcDrivers();
  } catch (const NumberedError&) {
    // Only a list to choose from: any name can still be typed.
    return {};
  }
}

std::string OdbcDriverForProvider(const std::string& provider,
                                  const std::vector<std::string>& registered) {
  // The provider is quoted into a one-field connection string, and only the driver of the
  // translation is kept.
  return db::translateConnectionString("Provider=" + db::quoteConnectionValue(provider) + ";",
                                       registered)
      .driver;
}

}  // namespace tessera
