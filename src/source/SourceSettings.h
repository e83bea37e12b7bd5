#pragma once
// The operations behind the "Source Configuration" window: filling its
// fields from the stored LIMS source settings (section M70436), applying a
// connection template, writing the fields back, testing a connection built
// from the fields, and producing the applied connection string. The window
// holds a SourceSettingsForm and calls these; it keeps no rules of its own.
//
// Messages go through the message-box service (msgBox), as the window
// shows them: "Failed to refresh UI from CONFIG", "Unable to apply
// settings", "Saved successfully", "Unable to save configuration",
// "Source connection attempt was successful", "Could not connect, test
// failed: " + number + " - " + description.
//
// Passwords: every connection string these operations log has its password
// masked, whatever the log verbosity.
//
// Failure: the operations answer false (after showing their message) and
// never throw.
#include <optional>
#include <string>
#include <vector>

namespace tessera {

class EngineContext;

struct SourceSettingsForm {
  enum class SampleColumn { SampleType, SampleStudy, Matrix };
  enum class Selection { Update, Complete, Both };

  // cboTemplates: "User Defined", then each template's name; the selected
  // index, -1 for none.
  std::vector<std::string> templates;
  int templateIndex = -1;
  // The index of the first built-in template in `templates` (after the
  // stored ones; OfferBuiltInTemplates); -1 when none is offered.
  int builtInFrom = -1;
  // dbType: 0 "Oracle", 1 "Microsoft SQL Server", 2 "Microsoft Access";
  // -1 for none.
  int dbTypeIndex = -1;
  std::string provider;
  std::string dataSource;
  std::string database;
  std::string username;
  std::string password;
  std::string connectionTimeout = "15";
  std::string commandTimeout = "30";
  std::string customization;
  std::string tableOwner;
  SampleColumn sampleColumn = SampleColumn::SampleStudy;
  bool sampleDateOnly = true;
  Selection selection = Selection::Update;
  bool commentsEnabled = true;
};

// The names of the dbType list, in order.
extern const char* const kSourceDbTypeNames[3];
// The provider a database kind name selects: "Oracle" -> "OraOLEDB.Oracle",
// "Microsoft SQL Server" -> "SQLNCLI", anything else ->
// "Microsoft.Jet.OLEDB.4.0".
std::string ProviderForDbType(const std::string& dbTypeName);

// Fills the connection fields from template `prefix` ("" for the current
// settings, "TEMPLATE" + n + "\\" for template n). The sample column comes
// from the template; the time and selection options always from the
// current settings. Templates do not carry a customisation; the current
// settings' customisation is filled with the empty prefix. False (form
// partly filled) on an undefined key or a DBMS type that is no number.
bool ApplyTemplate(const EngineContext& ctx, SourceSettingsForm& form, const std::string& prefix);
// Selects template entry `index` (0 = "User Defined" = current settings).
bool ChooseTemplate(const EngineContext& ctx, SourceSettingsForm& form, int index);

// The connection templates built into the program, offered after the
// stored ones and never stored themselves: "SQLite file" (provider
// "SQLite3", the data source is the file) and "PostgreSQL server"
// (provider "PostgreSQL Unicode", data source "localhost,5432", the
// database name), both of the "Microsoft SQL Server" kind, which is how the
// result query reads them.
extern const char* const kBuiltInTemplateNames[2];
// Appends the built-in templates to a filled form and selects the entry
// M70436\TEMPLATE names when it is one of them. Once.
void OfferBuiltInTemplates(const EngineContext& ctx, SourceSettingsForm& form);
// Choosing template `index` in the window after `previousIndex`: entry 0
// goes back to the current settings (ChooseTemplate); any other sets the
// template's database kind and fills a connection field (data source,
// database name, provider, time-outs) and the sample column only when it
// is empty or still holds the previous template's value (with no previous
// template: the previous kind's provider). The login and password are
// never filled. False for an index out of range or an unreadable template.
bool FillFromTemplate(const EngineContext& ctx, SourceSettingsForm& form, int index,
                      int previousIndex);
// Choosing database kind form.dbTypeIndex after `previousIndex`: the
// provider becomes the kind's (ProviderForDbType) only when it is empty or
// still holds the previous kind's, so that a typed provider stays.
void ChooseDbType(SourceSettingsForm& form, int previousIndex);
// Fills the whole form from the settings; shows "Failed to refresh UI from
// CONFIG" on failure.
bool FillSourceSettings(const EngineContext& ctx, SourceSettingsForm& form);
// Writes the form into the settings (template index, connection fields,
// DBMS type = index + 1, comment switch, sample column, time and selection
// options, table owner, which is stored empty for Microsoft Access). Shows
// "Unable to apply settings" on failure; keys already written stay.
bool ApplySourceSettings(const EngineContext& ctx, const SourceSettingsForm& form);
// Applies, then saves the configuration file (shared protected save).
bool SaveSourceSettings(const EngineContext& ctx, const SourceSettingsForm& form);

// Opens and closes a connection built from the form's fields (not the
// stored settings) and shows the outcome. True when it opened. A SQLite
// file that does not exist is reported and never opened (opening would
// create it).
bool TestSourceConnection(const EngineContext& ctx, const SourceSettingsForm& form);

// The same test in three steps, so that a window can open the connection
// on a thread of its own: prepare (on the caller's thread: builds the
// connection string from the fields and writes the level-3 "Testing
// connection:" line), try (on any thread: touches no process-wide state)
// and report (the box).
struct SourceConnectionOutcome {
  bool connected = false;
  long number = 0;
  std::string description;
};
struct SourceConnectionAttempt {
  std::string connectionString;  // with the password: never shown or logged
  int connectionTimeout = 15;
  int commandTimeout = 30;
  std::optional<SourceConnectionOutcome> failed;  // the fields could not be read
};
SourceConnectionAttempt PrepareSourceConnectionTest(const EngineContext& ctx,
                                                    const SourceSettingsForm& form);
SourceConnectionOutcome TrySourceConnection(const SourceConnectionAttempt& attempt);
bool ReportSourceConnectionTest(const EngineContext& ctx, const SourceConnectionOutcome& outcome);

// Asks whether to expose the password (No preset) and answers the stored
// settings' connection string, masked unless the answer was Yes; "" when
// the settings cannot be read. The window shows it for copying.
std::string ViewAppliedConnectionString(const EngineContext& ctx);

// The ODBC drivers registered on this machine (the names `odbcinst -q -d`
// lists), for the connection windows to offer; empty when the driver
// manager cannot say.
std::vector<std::string> RegisteredOdbcDrivers();
// The ODBC driver a provider name maps to among `registered`: the driver's
// registered name, or "" when the name is passed on as written. Throws
// NumberedError with the reason (which lists `registered`) when the
// provider's driver is not among them.
std::string OdbcDriverForProvider(const std::string& provider,
                                  const std::vector<std::string>& registered);

}  // namespace tessera
