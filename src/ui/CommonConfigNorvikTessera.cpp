/*
 * Builds the target-connection settings form, fills it from the stored configuration, and tests or
 * stores what the operator typed. The constructor creates every widget before calling load, and
 * load records which database type is shown so that chooseDbType can tell whether the provider
 * still holds the previous type's default. testConnection reads only the widgets, never the stored
 * settings, and hands a copy of them to a worker thread under the progress window. apply rejects a
 * password that cannot be stored, then runs that test and writes settings only after it succeeds.
 * describePassword rebuilds the password field's tooltip at construction and after each newly
 * stored password.
 */
#include "ui/CommonConfigNorvikTessera.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/AppContext.h"
#include "app/KELConfiguration.h"
#include "app/SettingKeys.h"
#include "app/SettingsCatalogue.h"
#include "common/Error.h"
#include "common/Text.h"
#include "opsdb/TargetServices.h"
#include "ui/CommonConnectProgress.h"
#include "ui/OdbcProviderField.h"

namespace tessera {

namespace {

QLineEdit* lineEdit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  return e;
}

// Parses a time-out box for the test only, with bounds of plus and minus 2147483647, and passes
// `fallback` (15 or 30 at the call sites) to text::clampedInteger. The 1..99 range is applied only
// by apply, so a test can run with a value that apply would later change.
long timeoutOr(const QLineEdit* box, long fallback) {
  return static_cast<long>(
      text::clampedInteger(box->text().toStdString(), -2147483647LL, 2147483647LL, fallback));
}

// The provider a database type fills in, and the texts that count as that
// type's default (the catalogue's default provider among them).
const char* providerFor(const QString& dbType) {
  // Any text other than the first combo item's name selects the second provider, so each of the
  // two items maps to exactly one default.
  return dbType == "Oracle" ? "OraOLEDB.Oracle" : "SQLNCLI";
}
// The comparison ignores case and surrounding spaces. For the second type, either of two spellings
// counts as its default, so switching away while either one is in the box replaces the text.
bool isDefaultProvider(const QString& dbType, const QString& provider) {
  const QString p = provider.trimmed();
  if (dbType == "Oracle") return p.compare("OraOLEDB.Oracle", Qt::CaseInsensitive) == 0;
  return p.compare("SQLNCLI", Qt::CaseInsensitive) == 0 ||
         p.compare("SQLNCLI11", Qt::CaseInsensitive) == 0;
}

// The installation's built-in schema password (the catalogue's default).
std::string builtInSchemaPassword() {
  // A fresh configuration filled only by defineCoreSettings yields the catalogue default, not the
  // stored value. It is rebuilt on each call.
  KELConfiguration defaults;
  defineCoreSettings(defaults);
  return defaults.item(keys::SchemaPassword);
}

}  // namespace

CommonConfigNorvikTessera::CommonConfigNorvikTessera(QWidget* parent)
    : ConfigDialog("CommonConfigNorvikTessera", "Norvik Tessera Connection Configuration", "12037",
                   parent) {
  auto* connection = new QGroupBox("Connection", this);
  connection->setObjectName("fraConnection");
  auto* main = new QFormLayout(connection);
  m_dbType = new QComboBox(connection);
  m_dbType->setObjectName("cboDbType");
  m_dbType->addItems({"Oracle", "Microsoft SQL Server"});
  m_provider = new OdbcProviderField(connection, "txtProvider",
                                     {"SQLNCLI11", "SQLNCLI", "MSOLEDBSQL", "OraOLEDB.Oracle"},
                                     registeredOdbcDrivers());
  m_dataSource = lineEdit(connection, "txtDataSource");
  m_schemaPassword = lineEdit(connection, "txtSchemaPassword");
  // The field never receives the stored password, so an empty field means "keep the stored one" in
  // both testConnection and apply.
  m_schemaPassword->setEchoMode(QLineEdit::Password);
  m_schemaPassword->setPlaceholderText("(unchanged)");
  main->addRow("&Database Type", m_dbType);
  main->addRow("OLE DB &Provider", m_provider->box());
  main->addRow("", m_provider->driverLabel());
  main->addRow("Data &Source", m_dataSource);
  main->addRow("Schema Pass&word", m_schemaPassword);
  body()->addWidget(connection);

  auto* advanced = new QGroupBox("Advanced Configuration", this);
  advanced->setObjectName("fraAdvanced");
  auto* adv = new QFormLayout(advanced);
  m_customizations = lineEdit(advanced, "txtCustomizations");
  m_connectionTimeout = lineEdit(advanced, "txtConnectionTimeout");
  m_commandTimeout = lineEdit(advanced, "txtCommandTimeout");
  adv->addRow("C&ustomizations", m_customizations);
  adv->addRow("Connection &Timeout in Seconds", m_connectionTimeout);
  adv->addRow("Co&mmand Timeout in Seconds", m_commandTimeout);
  body()->addWidget(advanced);
  // Aligns labels across both groups so the two forms line up as one column.
  alignFormLabels({main, adv});

  m_connect = new QPushButton("&Test Connection", this);
  m_connect->setObjectName("btnConnect");
  // Keeps this button from becoming the dialog's default, so pressing Enter in a field does not
  // start a connection test.
  m_connect->setAutoDefault(false);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(m_connect);
  body()->addLayout(row);
  body()->addStretch(1);
  setMinimumWidth(560);

  connect(m_connect, &QPushButton::clicked, this, [this] { testConnection(); });
  // activated fires only on an operator's choice, not on setCurrentIndex in load, so loading never
  // rewrites the stored provider.
  connect(m_dbType, &QComboBox::activated, this, [this](int index) { chooseDbType(index); });
  load();
  describePassword();
}

// m_provider is owned by this dialog and freed here explicitly.
CommonConfigNorvikTessera::~CommonConfigNorvikTessera() {
  delete m_provider;
}

QLineEdit* CommonConfigNorvikTessera::provider() const {
  return m_provider->edit();
}
QComboBox* CommonConfigNorvikTessera::providerChoices() const {
  return m_provider->box();
}
QLabel* CommonConfigNorvikTessera::providerDriver() const {
  return m_provider->driverLabel();
}

void CommonConfigNorvikTessera::chooseDbType(int index) {
  // A provider the operator typed stays; an empty one or the previous
  // type's default becomes the new type's.
  const QString previous = m_dbTypeShown >= 0 ? m_dbType->itemText(m_dbTypeShown) : QString();
  const QString chosen = m_dbType->itemText(index);
  // The shown index is updated before the provider is checked. Example: item 0 is shown with its
  // default provider; choosing item 1 replaces it with item 1's default. A custom provider text
  // stays as typed, and re-choosing the same item only fills an empty box.
  m_dbTypeShown = index;
  const QString typed = provider()->text();
  if (typed.trimmed().isEmpty() ||
      (!previous.isEmpty() && previous != chosen && isDefaultProvider(previous, typed)))
    provider()->setText(providerFor(chosen));
}

void CommonConfigNorvikTessera::describePassword() {
  // An empty result means no password file is in force, so the stored password is the one
  // described.
  const std::string file = SchemaPasswordFileInForce(engineContextFromProcess());
  std::string tip;
  if (!file.empty()) {
    tip = "The password file " + file +
          " is in force: it takes precedence over the password stored here (" +
          std::string(keys::SchemaPassword) + "), which is used only without that file.";
  } else {
    tip = "The password stored here (" + std::string(keys::SchemaPassword) + ") is in force";
    try {
      // The built-in remark is added only when the stored value equals the catalogue default
      // exactly.
      if (app().config->item(keys::SchemaPassword) == builtInSchemaPassword())
        tip += ", still the built-in one";
    } catch (const NumberedError&) {
      // No stored password at all: nothing to say about the built-in one.
    }
    tip +=
        ". Type a new one to change it; leave the field empty to keep it. A password file "
        "igda.tar beside the program would take precedence.";
  }
  m_schemaPassword->setToolTip(QString::fromStdString(tip));
}

void CommonConfigNorvikTessera::load() {
  try {
    KELConfiguration& cfg = *app().config;
    // A trimmed stored type of "1" shows item 0; any other value, including an empty one, shows
    // item 1.
    m_dbType->setCurrentIndex(text::trim(cfg.item(keys::TargetDbType)) == "1" ? 0 : 1);
    // Recorded here because activated does not fire for this index, and chooseDbType needs the
    // previous type on its first call.
    m_dbTypeShown = m_dbType->currentIndex();
    provider()->setText(QString::fromStdString(cfg.item(keys::TargetProvider)));
    // Moves the cursor back so a long provider shows its beginning rather than its end.
    provider()->setCursorPosition(0);
    m_dataSource->setText(QString::fromStdString(cfg.item(keys::TargetDataSource)));
    m_customizations->setText(QString::fromStdString(cfg.item(keys::TargetCustomizations)));
    const std::string cnn = cfg.item(keys::TargetTimeout);
    const std::string cmd = cfg.item(keys::TargetCommandTimeout);
    // A non-numeric stored time-out is shown as 15 or 30, so the box never starts with text that
    // testConnection would have to replace with a fallback.
    m_connectionTimeout->setText(QString::fromStdString(text::isNumeric(cnn) ? cnn : "15"));
    m_commandTimeout->setText(QString::fromStdString(text::isNumeric(cmd) ? cmd : "30"));
  } catch (const std::exception& e) {
    writeLog(std::string("Refreshing the Norvik Tessera settings failed: ") + e.what(), 1);
    // Fields filled before the throw keep their new text; the later ones keep whatever they held.
    refreshFailed();
  }
}

bool CommonConfigNorvikTessera::testConnection() {
  TargetConnectionSettings s;
  // Codes 1 and 2 match the values load reads and apply stores.
  s.dbType = m_dbType->currentText() == "Oracle" ? 1 : 2;
  s.provider = provider()->text().toStdString();
  s.dataSource = m_dataSource->text().toStdString();
  s.customization = m_customizations->text().toStdString();
  s.connectionTimeout = timeoutOr(m_connectionTimeout, 15);
  s.commandTimeout = timeoutOr(m_commandTimeout, 30);
  // With the field empty, schemaPassword keeps its default in the settings, so the form's password
  // is used only when one has been typed.
  if (!m_schemaPassword->text().isEmpty())
    s.schemaPassword = m_schemaPassword->text().toStdString();
  auto attempt = PrepareTargetConnection(engineContextFromProcess(), s);
  if (!attempt) {
    report("Connection Init Failed", kMbOk | kMbIconExclamation, "Connection test failed");
    return false;
  }
  // The attempt is copied into the lambda, so the worker never touches this dialog. After a
  // cancel, the worker keeps its own copy and its result is dropped.
  auto outcome = CommonConnectProgress::runFor<TargetConnectionOutcome>(
      this, "Connecting",
      "Connecting to Norvik Tessera server '" + QString::fromStdString(attempt->dataSource) +
          "' ...",
      [a = *attempt] { return TryTargetConnection(a); });
  if (!outcome) return false;  // cancelled by the operator
  if (!outcome->connected) {
    report("Connection Error :\r\n" + outcome->errorText, kMbOk | kMbIconExclamation,
           "Connection test failed");
    return false;
  }
  report("Connection to Norvik Tessera was successful.", kMbOk | kMbIconInformation,
         "Connection successful");
  return true;
}

bool CommonConfigNorvikTessera::apply() {
  // Checked before the connection test so that an unstorable password fails without opening a
  // connection.
  if (!KELConfiguration::isStorableValue(m_schemaPassword->text().toStdString())) {
    report(
        "The schema password cannot be stored in the configuration file: it must be text "
        "without control characters.",
        kMbOk | kMbIconExclamation, "Unable to apply settings");
    return false;
  }
  if (!testConnection()) {
    // This second message follows the failure message testConnection has already shown.
    report("Unable to apply settings", kMbOk | kMbIconExclamation);
    return false;
  }
  setSetting(keys::TargetDbType, m_dbType->currentText() == "Oracle" ? "1" : "2");
  // Text values are stored trimmed; only the password is stored exactly as typed.
  setSetting(keys::TargetProvider, text::trim(provider()->text().toStdString()));
  setSetting(keys::TargetDataSource, text::trim(m_dataSource->text().toStdString()));
  setSetting(keys::TargetCustomizations, text::trim(m_customizations->text().toStdString()));
  // Stored as typed, as the command line's `config set` stores it; the
  // field empties again so that the password is never shown.
  if (!m_schemaPassword->text().isEmpty()) {
    setSetting(keys::SchemaPassword, m_schemaPassword->text().toStdString());
    m_schemaPassword->clear();
    // Rebuilt because the new stored value may now differ from the built-in one.
    describePassword();
  }
  // Only a value returned by clampedField, within 1..99, is stored and written back to the box;
  // when it returns none, this key is left unchanged.
  if (auto v = clampedField(m_connectionTimeout, keys::TargetTimeout, 1, 99)) {
    setSetting(keys::TargetTimeout, std::to_string(*v));
    m_connectionTimeout->setText(QString::number(*v));
  }
  if (auto v = clampedField(m_commandTimeout, keys::TargetCommandTimeout, 1, 99)) {
    setSetting(keys::TargetCommandTimeout, std::to_string(*v));
    m_commandTimeout->setText(QString::number(*v));
  }
  return true;
}

}  // namespace tessera
