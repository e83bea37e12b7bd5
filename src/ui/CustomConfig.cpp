/*
 * Builds the "Source Configuration" window on ConfigDialog and maps its controls to and from a
 * SourceSettingsForm: form() reads every control into a form, and showForm() writes one back with
 * signals of the two combo boxes blocked. The constructor loads the form with FillSourceSettings
 * and, when that succeeds, OfferBuiltInTemplates, then shows it. Choosing a template or DBMS type
 * reads the current form, hands it with the previously shown index to FillFromTemplate or
 * ChooseDbType, and shows the result, so m_templateShown and m_dbTypeShown must track what the
 * combos display. Apply, the connection test and the connection-string view all pass through the
 * engine context of the process.
 */
#include "ui/CustomConfig.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <memory>

#include "app/AppContext.h"
#include "app/SharedServices.h"
#include "ui/CommonConnectProgress.h"
#include "ui/OdbcProviderField.h"
#include "ui/QtFileDialog.h"

namespace tessera {

namespace {

// Shared by every CustomConfig window; while empty, viewConnectionString() opens the real dialog.
std::function<void(const std::string&)> g_viewer;

QLineEdit* lineEdit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  return e;
}

QRadioButton* radio(QWidget* parent, const char* name, const char* caption) {
  auto* r = new QRadioButton(caption, parent);
  r->setObjectName(name);
  return r;
}

// A group box of option buttons laid out in a column.
QGroupBox* optionGroup(QWidget* parent, const char* title,
                       std::initializer_list<QRadioButton**> targets,
                       std::initializer_list<std::pair<const char*, const char*>> buttons) {
  auto* box = new QGroupBox(title, parent);
  auto* layout = new QVBoxLayout(box);
  auto* group = new QButtonGroup(box);
  auto target = targets.begin();
  for (const auto& [name, caption] : buttons) {
    QRadioButton* r = radio(box, name, caption);
    group->addButton(r);
    layout->addWidget(r);
    **target++ = r;
  }
  // The stretch keeps the buttons at the top when the grid makes the box taller than they need.
  layout->addStretch(1);
  return box;
}

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

void CustomConfig::setConnectionStringViewer(std::function<void(const std::string&)> viewer) {
  g_viewer = std::move(viewer);
}

CustomConfig::CustomConfig(QWidget* parent)
    : ConfigDialog("CustomConfig", "Source Configuration", "12203", parent) {
  auto* grid = new QGridLayout;
  body()->addLayout(grid);

  auto* tpl = new QGroupBox("Configuration Template", this);
  auto* tplLayout = new QHBoxLayout(tpl);
  m_templates = new QComboBox(tpl);
  m_templates->setObjectName("cboTemplates");
  tplLayout->addWidget(m_templates);
  grid->addWidget(tpl, 0, 0, 1, 2);

  auto* source = new QGroupBox("Source", this);
  auto* src = new QFormLayout(source);
  m_dbType = new QComboBox(source);
  m_dbType->setObjectName("dbType");
  for (const char* name : kSourceDbTypeNames) m_dbType->addItem(name);
  m_provider = new OdbcProviderField(
      source, "provider",
      {"OraOLEDB.Oracle", "SQLNCLI11", "SQLNCLI", "Microsoft.Jet.OLEDB.4.0", "MSDASQL"},
      registeredOdbcDrivers());
  m_dataSource = lineEdit(source, "datasource");
  m_browse = new QPushButton("&Browse...", source);
  m_browse->setObjectName("btnBrowse");
  // Without autoDefault off, these buttons could become the dialog's default and be pressed by
  // Enter in a field.
  m_browse->setAutoDefault(false);
  m_browse->setToolTip("Choose the LIMS database file (a SQLite file)");
  auto* dataSourceRow = new QHBoxLayout;
  dataSourceRow->addWidget(m_dataSource, 1);
  dataSourceRow->addWidget(m_browse);
  m_database = lineEdit(source, "txtDatabase");
  src->addRow("DBMS &Type", m_dbType);
  src->addRow("OLE DB &Provider", m_provider->box());
  src->addRow("", m_provider->driverLabel());
  auto* dataSourceLabel = new QLabel("Data &Source", source);
  dataSourceLabel->setBuddy(m_dataSource);
  src->addRow(dataSourceLabel, dataSourceRow);
  src->addRow("Database &Name ", m_database);
  grid->addWidget(source, 1, 0);

  auto* login = new QGroupBox("Database Login", this);
  auto* lg = new QFormLayout(login);
  m_username = lineEdit(login, "txtUsername");
  m_password = lineEdit(login, "txtPassword");
  m_password->setEchoMode(QLineEdit::Password);
  lg->addRow("&Username:", m_username);
  lg->addRow("Pass&word:", m_password);
  grid->addWidget(login, 1, 1);

  auto* advanced = new QGroupBox("Advanced Configuration", this);
  auto* adv = new QFormLayout(advanced);
  m_connectionTimeout = lineEdit(advanced, "connection_timeout");
  m_commandTimeout = lineEdit(advanced, "command_timeout");
  m_customization = lineEdit(advanced, "customization");
  m_connectionTimeout->setText("15");
  m_commandTimeout->setText("30");
  adv->addRow("Connection Timeout in Seconds", m_connectionTimeout);
  adv->addRow("Command Timeout in Seconds", m_commandTimeout);
  adv->addRow("Customizations", m_customization);
  grid->addWidget(advanced, 2, 0);
  // Only the two forms in column 0 share one label width; the login form in column 1 keeps its
  // own.
  alignFormLabels({src, adv});

  auto* owner = new QGroupBox("Source Tables Owner", this);
  auto* ow = new QHBoxLayout(owner);
  m_tableOwner = lineEdit(owner, "tableOwner");
  ow->addWidget(m_tableOwner);
  grid->addWidget(owner, 2, 1, Qt::AlignTop);

  grid->addWidget(
      optionGroup(this, "Sample Field Method", {&m_sampleType, &m_sampleStudy, &m_matrix},
                  {{"chksampletype", "SAMPLETYPE"},
                   {"chksamplestudy", "SAMPLESTUDY"},
                   {"chkMatrix", "MATRIX"}}),
      3, 0);
  grid->addWidget(optionGroup(this, "Date and Time Field Usage", {&m_dateOnly, &m_dateAndTime},
                              {{"optSampleDateOnly", "SampleDate only"},
                               {"optSampleDateAndTime", "SampleDate + SampleTime"}}),
                  3, 1);
  grid->addWidget(optionGroup(this, "Date Field to Search On", {&m_update, &m_complete, &m_both},
                              {{"optUpdate", "DateUpdated"},
                               {"optComplete", "DateCompleted"},
                               {"optBoth", "DateUpdated OR DateCompleted"}}),
                  4, 0);
  grid->addWidget(
      optionGroup(this, "Import Norvik Tessera Comments", {&m_commentsOn, &m_commentsOff},
                  {{"CommentsEnabled", "Enabled"}, {"CommentsDisabled", "Disabled"}}),
      4, 1);

  m_test = new QPushButton("&Test Connection", this);
  m_test->setObjectName("btnTestConnection");
  m_view = new QPushButton("&View Applied Connection String", this);
  m_view->setObjectName("btnViewConnection");
  for (QPushButton* b : {m_test, m_view}) b->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_test);
  buttons->addWidget(m_view);
  body()->addLayout(buttons);
  grid->setColumnStretch(0, 2);
  grid->setColumnStretch(1, 1);
  setMinimumWidth(980);

  connect(m_test, &QPushButton::clicked, this, [this] { testConnection(); });
  connect(m_view, &QPushButton::clicked, this, [this] { viewConnectionString(); });
  connect(m_browse, &QPushButton::clicked, this, [this] { browseDataSource(); });
  // activated fires only on the operator's choice, not on setCurrentIndex, so showForm() and
  // chooseDbType() never re-enter these handlers.
  connect(m_dbType, &QComboBox::activated, this, [this](int index) { chooseDbType(index); });
  connect(m_templates, &QComboBox::activated, this, [this](int index) { chooseTemplate(index); });

  SourceSettingsForm f;
  // Built-in templates are offered only after a successful load; the form is shown either way with
  // whatever it then holds.
  if (FillSourceSettings(engineContextFromProcess(),
                         f))  // shows "Failed to refresh UI from CONFIG" itself
    OfferBuiltInTemplates(engineContextFromProcess(), f);
  showForm(f);
}

CustomConfig::~CustomConfig() {
  // m_provider is created in the constructor and owned by this window.
  delete m_provider;
}

QLineEdit* CustomConfig::provider() const {
  return m_provider->edit();
}
QComboBox* CustomConfig::providerChoices() const {
  return m_provider->box();
}
QLabel* CustomConfig::providerDriver() const {
  return m_provider->driverLabel();
}

SourceSettingsForm CustomConfig::form() const {
  SourceSettingsForm f;
  for (int i = 0; i < m_templates->count(); ++i)
    f.templates.push_back(m_templates->itemText(i).toStdString());
  f.templateIndex = m_templates->currentIndex();
  f.builtInFrom = m_builtInFrom;
  f.dbTypeIndex = m_dbType->currentIndex();
  f.provider = provider()->text().toStdString();
  f.dataSource = m_dataSource->text().toStdString();
  f.database = m_database->text().toStdString();
  f.username = m_username->text().toStdString();
  f.password = m_password->text().toStdString();
  f.connectionTimeout = m_connectionTimeout->text().toStdString();
  f.commandTimeout = m_commandTimeout->text().toStdString();
  f.customization = m_customization->text().toStdString();
  f.tableOwner = m_tableOwner->text().toStdString();
  using SC = SourceSettingsForm::SampleColumn;
  // The radio buttons fall back to the last choice: when neither of the first two is checked the
  // form gets Matrix, and likewise Both for the date field.
  f.sampleColumn = m_sampleType->isChecked()    ? SC::SampleType
                   : m_sampleStudy->isChecked() ? SC::SampleStudy
                                                : SC::Matrix;
  f.sampleDateOnly = m_dateOnly->isChecked();
  using Sel = SourceSettingsForm::Selection;
  f.selection = m_update->isChecked()     ? Sel::Update
                : m_complete->isChecked() ? Sel::Complete
                                          : Sel::Both;
  f.commentsEnabled = m_commentsOn->isChecked();
  return f;
}

void CustomConfig::showForm(const SourceSettingsForm& f) {
  {
    QSignalBlocker block(m_templates);
    m_templates->clear();
    for (const auto& t : f.templates) m_templates->addItem(qs(t));
    // A template index past the end of the list shows no selection (-1), and m_templateShown
    // records that, since it is the previous index handed to FillFromTemplate.
    m_templates->setCurrentIndex(f.templateIndex < m_templates->count() ? f.templateIndex : -1);
    m_templateShown = m_templates->currentIndex();
    m_builtInFrom = f.builtInFrom;
  }
  {
    QSignalBlocker block(m_dbType);
    m_dbType->setCurrentIndex(f.dbTypeIndex);
    // The index is read back from the combo so m_dbTypeShown matches what is displayed.
    m_dbTypeShown = m_dbType->currentIndex();
  }
  provider()->setText(qs(f.provider));
  m_dataSource->setText(qs(f.dataSource));
  m_database->setText(qs(f.database));
  m_username->setText(qs(f.username));
  m_password->setText(qs(f.password));
  m_connectionTimeout->setText(qs(f.connectionTimeout));
  m_commandTimeout->setText(qs(f.commandTimeout));
  m_customization->setText(qs(f.customization));
  m_tableOwner->setText(qs(f.tableOwner));
  // Long paths show from their beginning.
  for (QLineEdit* e : {provider(), m_dataSource, m_database, m_customization, m_tableOwner})
    e->setCursorPosition(0);
  using SC = SourceSettingsForm::SampleColumn;
  (f.sampleColumn == SC::SampleType    ? m_sampleType
   : f.sampleColumn == SC::SampleStudy ? m_sampleStudy
                                       : m_matrix)
      ->setChecked(true);
  (f.sampleDateOnly ? m_dateOnly : m_dateAndTime)->setChecked(true);
  using Sel = SourceSettingsForm::Selection;
  (f.selection == Sel::Update     ? m_update
   : f.selection == Sel::Complete ? m_complete
                                  : m_both)
      ->setChecked(true);
  (f.commentsEnabled ? m_commentsOn : m_commentsOff)->setChecked(true);
}

// The current edits go into the form first, so FillFromTemplate sees them together with the newly
// chosen and the previously shown template; showForm() then updates m_templateShown.
void CustomConfig::chooseTemplate(int index) {
  SourceSettingsForm f = form();
  FillFromTemplate(engineContextFromProcess(), f, index, m_templateShown);
  showForm(f);
}

// Only the provider field is refreshed from the result; m_dbTypeShown becomes the new index so the
// next change sees this type as the previous one.
void CustomConfig::chooseDbType(int index) {
  SourceSettingsForm f = form();
  f.dbTypeIndex = index;
  ChooseDbType(f, m_dbTypeShown);
  m_dbTypeShown = index;
  provider()->setText(qs(f.provider));
  provider()->setCursorPosition(0);
}

bool CustomConfig::browseDataSource() {
  const QFileInfo current(m_dataSource->text().trimmed());
  // The chooser opens in the folder of the typed path when that folder exists, otherwise in the
  // home folder; an empty field always starts at home.
  const QString start = !m_dataSource->text().trimmed().isEmpty() && current.absoluteDir().exists()
                            ? current.absolutePath()
                            : QDir::homePath();
  const QString chosen = QtFileDialog::getOpenFileName(
      this, "Choose the LIMS database file", start,
      "SQLite databases (*.db *.sqlite *.sqlite3 *.db3);;All files (*)");
  // Cancelling leaves the field unchanged.
  if (chosen.isEmpty()) return false;
  m_dataSource->setText(QDir::toNativeSeparators(chosen));
  m_dataSource->setCursorPosition(0);
  return true;
}

bool CustomConfig::apply() {
  // The result decides whether ConfigDialog takes a new snapshot of the controls.
  return ApplySourceSettings(engineContextFromProcess(),
                             form());  // shows "Unable to apply settings" itself
}

bool CustomConfig::testConnection() {
  // The attempt is built from the fields here and copied into the task, so the work run under the
  // progress window reads none of the controls.
  SourceConnectionAttempt attempt = PrepareSourceConnectionTest(engineContextFromProcess(), form());
  auto outcome = CommonConnectProgress::runFor<SourceConnectionOutcome>(
      this, "Connecting", "Testing the connection to the LIMS source ...",
      [attempt] { return TrySourceConnection(attempt); });
  // An empty outcome means the operator cancelled, and then nothing is reported.
  if (!outcome) return false;  // cancelled by the operator
  return ReportSourceConnectionTest(engineContextFromProcess(), *outcome);
}

void CustomConfig::viewConnectionString() {
  // The string comes from the applied settings in the engine, not from the fields as edited.
  const std::string cs = ViewAppliedConnectionString(engineContextFromProcess());
  if (g_viewer) {
    g_viewer(cs);
    return;
  }
  // The box is deleted when exec() returns.
  std::unique_ptr<QDialog> box(connectionStringBox(this, cs));
  box->exec();
}

// The caller owns the returned dialog.
QDialog* CustomConfig::connectionStringBox(QWidget* parent, const std::string& cs) {
  // The whole string, wrapped, in a box that can be copied from; nothing
  // is stored.
  auto* box = new QDialog(parent);
  box->setObjectName("dlgConnectionString");
  box->setWindowTitle("Connection String");
  auto* layout = new QVBoxLayout(box);
  layout->addWidget(new QLabel("Connection String : ", box));
  auto* shown = new QPlainTextEdit(qs(cs), box);
  shown->setObjectName("txtConnectionString");
  shown->setReadOnly(true);
  shown->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  shown->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  const QFontMetrics metrics(shown->font());
  const int width = 560;
  // The height follows the text's width over 540 pixels plus two lines, clamped to 3..12; for
  // example a string 2700 pixels wide gives 2700 / 540 + 2 = 7 lines, and an empty one gives 2,
  // raised to 3.
  const int lines = std::max(3, std::min(12, metrics.horizontalAdvance(qs(cs)) / (width - 20) + 2));
  shown->setMinimumSize(width, lines * metrics.lineSpacing() + 16);
  layout->addWidget(shown, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, box);
  QObject::connect(buttons, &QDialogButtonBox::rejected, box, &QDialog::reject);
  layout->addWidget(buttons);
  return box;
}

}  // namespace tessera
