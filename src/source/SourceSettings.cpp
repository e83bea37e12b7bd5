#include "source/SourceSettings.h"

#include "app/AppContext.h"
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

const char* const kSourceDbTypeNames[3] = {"Oracle", "Microsoft SQL Server", "Microsoft Access"};

namespace {

KELConfiguration& config() {
  if (!app().config) throw NumberedError(91, "Object variable or With block variable not set");
  return *app().config;
}

std::string item(std::string_view key) {
  return config().item(key);
}

// Whole-number text as the window's conversions read it; an error otherwise.
long wholeNumber(const std::string& value, long lo, long hi) {
  auto n = text::parseNumber(value);
  if (!n) throw NumberedError(13, "Type mismatch");
  const double r = text::roundHalfEven(*n);
  if (r < lo || r > hi) throw NumberedError(6, "Overflow");
  return static_cast<long>(r);
}

}  // namespace

std::string ProviderForDbType(const std::string& dbTypeName) {
  if (dbTypeName == "Oracle") return "OraOLEDB.Oracle";
  if (dbTypeName == "Microsoft SQL Server") return "SQLNCLI";
  return "Microsoft.Jet.OLEDB.4.0";
}

bool ApplyTemplate(SourceSettingsForm& form, const std::string& prefix) {
  try {
    auto k = [&](const char* field) {
      return item(std::string(keys::SourceSection) + "\\" + prefix + field);
    };
    form.dataSource = k("DB_CONN_SOURCE");
    form.username = k("DB_CONN_USERNAME");
    form.password = k("DB_CONN_PASSWORD");
    const long type = wholeNumber(k("DB_CONN_DBMS_TYPE"), -32768, 32767);
    constexpr long kEntries = 3;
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
    if (prefix.empty()) form.customization = item(keys::DbConnCustomization);
    const std::string sampleType = k("SAMPLETYPE");
    form.sampleColumn = sampleType == "TRUE"    ? SourceSettingsForm::SampleColumn::SampleType
                        : sampleType == "FALSE" ? SourceSettingsForm::SampleColumn::SampleStudy
                                                : SourceSettingsForm::SampleColumn::Matrix;
    form.sampleDateOnly = item(keys::SampleDateOnly) == "TRUE";
    const std::string selection = text::upper(item(keys::SelectionDateField));
    form.selection = selection == "UPDATE"     ? SourceSettingsForm::Selection::Update
                     : selection == "COMPLETE" ? SourceSettingsForm::Selection::Complete
                                               : SourceSettingsForm::Selection::Both;
    return true;
  } catch (const std::exception& e) {
    writeLog("Reading the source template failed: " + db::causeOf(e), 1);
    return false;
  }
}

bool ChooseTemplate(SourceSettingsForm& form, int index) {
  if (index < 0 || index >= static_cast<int>(form.templates.size())) return false;
  form.templateIndex = index;
  return ApplyTemplate(form, index > 0 ? "TEMPLATE" + std::to_string(index) + "\\" : "");
}

bool FillSourceSettings(SourceSettingsForm& form) {
  try {
    form.commentsEnabled = item(keys::CommentWriterEnabled) == "TRUE";
    form.tableOwner = text::trim(item(keys::TableOwner));
    form.templates.assign(1, "User Defined");
    form.templateIndex = -1;
    const long count = wholeNumber(item(keys::SourceTemplateCount), 0, 32767);
    for (long n = 1; n <= count; ++n)
      form.templates.push_back(item(keys::sourceTemplateName(static_cast<int>(n))));
    const long chosen = wholeNumber(item(keys::SourceTemplate), -32768, 32767);
    if (chosen >= 0 && chosen < static_cast<long>(form.templates.size()) &&
        !ChooseTemplate(form, static_cast<int>(chosen)))
      throw NumberedError(5, "Invalid procedure call or argument");
    if (!ApplyTemplate(form, "")) throw NumberedError(5, "Invalid procedure call or argument");
    return true;
  } catch (const std::exception& e) {
    writeLog("Reading the source settings failed: " + db::causeOf(e), 1);
    msgBox("Failed to refresh UI from CONFIG");
    return false;
  }
}

bool ApplySourceSettings(const SourceSettingsForm& form) {
  try {
    KELConfiguration& cfg = config();
    cfg.setItem(keys::SourceTemplate, std::to_string(form.templateIndex));
    cfg.setItem(keys::DbConnSource, form.dataSource);
    cfg.setItem("M70436\\DB_CONN_Name", form.database);
    cfg.setItem(keys::DbConnUsername, form.username);
    cfg.setItem(keys::DbConnPassword, form.password);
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
    cfg.setItem(keys::TableOwner, form.dbTypeIndex == 2 ? "" : form.tableOwner);
    return true;
  } catch (const std::exception& e) {
    writeLog("Applying the source settings failed: " + db::causeOf(e), 1);
    msgBox("Unable to apply settings");
    return false;
  }
}

bool SaveSourceSettings(const SourceSettingsForm& form) {
  if (!ApplySourceSettings(form)) return false;
  if (!SaveConfiguration()) {
    msgBox("Unable to save configuration");
    return false;
  }
  msgBox("Saved successfully");
  return true;
}

SourceConnectionAttempt PrepareSourceConnectionTest(const SourceSettingsForm& form) {
  SourceConnectionAttempt a;
  try {
    const std::string kind =
        form.dbTypeIndex >= 0 && form.dbTypeIndex < 3 ? kSourceDbTypeNames[form.dbTypeIndex] : "";
    const int type = kind == "Oracle" ? 1 : kind == "Microsoft SQL Server" ? 2 : 3;
    a.connectionString =
        SourceConnectionStringToOpen(type, form.provider, form.dataSource, form.database,
                                     form.username, form.password, form.customization);
    a.commandTimeout = static_cast<int>(wholeNumber(form.commandTimeout, -32768, 32767));
    a.connectionTimeout = static_cast<int>(wholeNumber(form.connectionTimeout, -32768, 32767));
    activityLog("Testing connection: objConn.ConnectionString: " +
                    MaskedSourceConnectionString(type, form.provider, form.dataSource,
                                                 form.database, form.username, form.customization),
                3);
  } catch (const NumberedError& e) {
    a.failed = SourceConnectionOutcome{false, e.number(), e.description()};
  } catch (const std::exception& e) {
    a.failed = SourceConnectionOutcome{false, db::kGenericErrorNumber, e.what()};
  }
  return a;
}

SourceConnectionOutcome TrySourceConnection(const SourceConnectionAttempt& attempt) {
  if (attempt.failed) return *attempt.failed;
  SourceConnectionOutcome out{false, db::kGenericErrorNumber, "The connection could not be opened"};
  db::Connection cnn;
  try {
    cnn.setConnectionString(attempt.connectionString);
    cnn.setCommandTimeout(attempt.commandTimeout);
    cnn.setConnectionTimeout(attempt.connectionTimeout);
    if (cnn.open()) {
      out.connected = true;
    } else if (!cnn.errors().empty()) {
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
    if (cnn.isOpen()) cnn.close();
  } catch (const std::exception& e) {
    writeLog("Closing the test connection failed: " + db::causeOf(e), 1);
  }
  return out;
}

bool ReportSourceConnectionTest(const SourceConnectionOutcome& outcome) {
  if (outcome.connected) {
    msgBox("Source connection attempt was successful");
    return true;
  }
  msgBox("Could not connect, test failed: " + std::to_string(outcome.number) + " - " +
         outcome.description);
  return false;
}

bool TestSourceConnection(const SourceSettingsForm& form) {
  return ReportSourceConnectionTest(TrySourceConnection(PrepareSourceConnectionTest(form)));
}

std::string ViewAppliedConnectionString() {
  const int answer = msgBox(
      "Would you like to EXPOSE the real connection password in this case ?\r\n\r\n"
      "By default, the connection string will be shown with a masked password.\r\n"
      "Choose YES if you would like to expose the real password, or\r\n"
      "Choose NO if you would like to keep the password masked.",
      kMbYesNo | kMbDefaultButton2, "Expose password in connection string?");
  return GenerateSourceConnString(answer != kMsgYes);
}

}  // namespace tessera
