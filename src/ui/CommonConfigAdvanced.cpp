/*
 * Builds the advanced settings window on ConfigDialog with four tabs, and moves values between its
 * widgets and the configuration store: load() fills the widgets, apply() validates and then
 * writes. Most boxes get no member pointer; box() and check() find them again by object name, so
 * the names in kNumbers, kFlags and kCsvTexts must match those given in the constructor. apply()
 * also copies the CSV switches and texts into app().csv for the running code. The cloud buttons
 * apply the settings first, then run their work off the window's thread through runCloudWork().
 */
#include "ui/CommonConfigAdvanced.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>

#include "app/AppContext.h"
#include "app/KELConfiguration.h"
#include "app/KELmsgBoxHandler.h"
#include "app/SettingKeys.h"
#include "common/Text.h"
#include "csvcloud/CloudLogin.h"
#include "csvcloud/CloudLookups.h"
#include "ui/CommonAskForConfigPassword.h"
#include "ui/CommonChangeConfigPassword.h"
#include "ui/CommonConnectProgress.h"

namespace tessera {

namespace {

// The numeric boxes: object name, key, range.
struct NumberField {
  // lo and hi are the bounds applyNumbers() passes to clampedField() for this box.
  const char* name;
  std::string_view key;
  long long lo, hi;
};
// Each name must be a line edit made in the constructor, since box() finds it by that name and
// returns null when it is absent.
const NumberField kNumbers[] = {
    {"txtKeepLogsFor", keys::KeepLogsFor, 7, 1000},
    {"txtRefreshStatusSeconds", keys::RefreshStatusSeconds, 0, 99},
    {"txtRefreshLogSeconds", keys::RefreshLogSeconds, 0, 99},
    {"txtRefreshLogSize", keys::RefreshLogSize, 1024, 99999},
    {"txtSourceAttempts", keys::SourceRecoveryAttempts, 0, 999},
    {"txtTargetAttempts", keys::TargetRecoveryAttempts, 0, 999},
    {"txtSourceSeconds", keys::SourceRecoverySeconds, 1, 59},
    {"txtTargetSeconds", keys::TargetRecoverySeconds, 1, 59},
    {"txtParallelFacilities", keys::PerformanceParallelFacilities, 1, 16},
};

// The check boxes stored as YES/NO or TRUE/FALSE (the configuration
// password switch has rules of its own).
struct FlagField {
  const char* name;
  std::string_view key;
  // True stores TRUE/FALSE, false stores YES/NO; load() checks the box only when the stored text
  // equals the matching "on" word exactly.
  bool trueFalse;
};
const FlagField kFlags[] = {
    {"chkAppPathToCaption", keys::AppPathToCaption, false},
    {"chkEncryptConfig", keys::EncryptProtectConfig, false},
    {"chkPasswordProtectImport", keys::PasswordProtectInteractiveImport, false},
    {"chkDontOverwrite", keys::DontOverwriteTessera, false},
    {"chkThrottle", keys::PerformanceThrottle, true},
    {"chkMsgBefore", keys::PerformanceMsgBefore, true},
    {"chkMsgAfter", keys::PerformanceMsgAfter, true},
    {"chkCsvOutput", keys::CsvOutput, false},
    {"chkScadaStat", keys::CsvOutScadaStat, false},
    {"chkCsvInput", keys::CsvInput, false},
    {"chkCsvExport", keys::CsvExport, false},
};

// The CSV texts stored as typed (folders get their separator first).
struct TextField {
  const char* name;
  std::string_view key;
};
// Both folder boxes are in this list, so the separator added in applyCsvTexts() is stored with
// them.
const TextField kCsvTexts[] = {
    {"txtCsvOutPath", keys::CsvOutPath},       {"txtCsvOutFilename", keys::CsvOutFilename},
    {"txtMaxRows", keys::CsvOutMaxRows},       {"txtCsvInPath", keys::CsvInPath},
    {"txtCsvInFilename", keys::CsvInFilename}, {"txtCloudUrl", keys::CsvExpUrl},
    {"txtCloudUser", keys::CsvExpUser},        {"txtCloudProxy", keys::CsvExpProxy},
};

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

// Runs cloud work off the window's thread; the boxes it asks for are
// collected there and shown here once it is done.
template <class R>
std::optional<R> runCloudWork(QWidget* owner, const QString& text, std::function<R()> work) {
  struct Done {
    R result;
    std::vector<MessageBoxRequest> boxes;
  };
  auto done = CommonConnectProgress::runFor<Done>(owner, "Nimbo", text, [work] {
    std::vector<MessageBoxRequest> boxes;
    KELmsgBoxHandler::collectOnThisThread(&boxes);
    R result = work();
    KELmsgBoxHandler::collectOnThisThread(nullptr);
    return Done{std::move(result), std::move(boxes)};
  });
  if (!done) return std::nullopt;
  for (const auto& b : done->boxes) msgBox(b.prompt, b.buttons, b.title.value_or(std::string()));
  return std::move(done->result);
}

}  // namespace

CommonConfigAdvanced::CommonConfigAdvanced(QWidget* parent)
    : ConfigDialog("CommonConfigAdvanced", "Advanced Configuration", "12045", parent) {
  m_tabs = new QTabWidget(this);
  m_tabs->setObjectName("tabAdvanced");
  body()->addWidget(m_tabs);

  // A width of 0 leaves the box without a maximum width.
  auto lineEdit = [](QWidget* p, const char* name, int width = 0) {
    auto* e = new QLineEdit(p);
    e->setObjectName(name);
    if (width) e->setMaximumWidth(width);
    return e;
  };
  auto checkBox = [](QWidget* p, const char* name, const char* caption) {
    auto* c = new QCheckBox(caption, p);
    c->setObjectName(name);
    return c;
  };

  // General
  auto* general = new QWidget(m_tabs);
  auto* gl = new QVBoxLayout(general);
  auto* logs = new QGroupBox("Logging and Service", general);
  auto* lf = new QFormLayout(logs);
  m_verbosity = new QComboBox(logs);
  m_verbosity->setObjectName("cboLogVerbosity");
  // The entries are the texts "0" to "9"; load() finds the stored verbosity among them by text.
  for (int i = 0; i <= 9; ++i) m_verbosity->addItem(QString::number(i));
  lf->addRow("Log &verbosity (0-9)", m_verbosity);
  lf->addRow("&Keep log files for (days, 7-1000)", lineEdit(logs, "txtKeepLogsFor", 80));
  lf->addRow("Service &name", lineEdit(logs, "txtInstanceServiceName"));
  lf->addRow("Service status refresh (seconds, 0-99)",
             lineEdit(logs, "txtRefreshStatusSeconds", 80));
  lf->addRow("Log view refresh (seconds, 0-99)", lineEdit(logs, "txtRefreshLogSeconds", 80));
  lf->addRow("Log view bytes read (1024-99999)", lineEdit(logs, "txtRefreshLogSize", 80));
  gl->addWidget(logs);

  auto* recovery = new QGroupBox("Reconnection", general);
  auto* rg = new QGridLayout(recovery);
  rg->addWidget(new QLabel("Attempts (0-999)", recovery), 0, 1);
  rg->addWidget(new QLabel("Seconds between (1-59)", recovery), 0, 2);
  rg->addWidget(new QLabel("LIMS source", recovery), 1, 0);
  rg->addWidget(lineEdit(recovery, "txtSourceAttempts", 80), 1, 1);
  rg->addWidget(lineEdit(recovery, "txtSourceSeconds", 80), 1, 2);
  rg->addWidget(new QLabel("Norvik Tessera", recovery), 2, 0);
  rg->addWidget(lineEdit(recovery, "txtTargetAttempts", 80), 2, 1);
  rg->addWidget(lineEdit(recovery, "txtTargetSeconds", 80), 2, 2);
  rg->setColumnStretch(3, 1);
  gl->addWidget(recovery);

  auto* security = new QGroupBox("Options", general);
  auto* sl = new QVBoxLayout(security);
  sl->addWidget(
      checkBox(security, "chkAppPathToCaption", "Show the program's folder in the window caption"));
  sl->addWidget(checkBox(security, "chkEncryptConfig", "&Encrypt the configuration file"));
  sl->addWidget(
      checkBox(security, "chkPasswordProtectConfig", "&Password protect the configuration"));
  sl->addWidget(checkBox(security, "chkPasswordProtectImport",
                         "Interactive imports require a Norvik Tessera super-user login"));
  sl->addWidget(
      checkBox(security, "chkDontOverwrite", "Do not overwrite values already in Norvik Tessera"));
  gl->addWidget(security);
  gl->addStretch(1);
  m_tabs->addTab(general, "&General");

  // Performance
  auto* perf = new QWidget(m_tabs);
  // One form, so that the number boxes line up; the check boxes span it.
  auto* pl = new QVBoxLayout(perf);
  auto* pf = new QFormLayout;
  pf->addRow(checkBox(perf, "chkThrottle", "Performance Throttle"));
  pf->addRow("Insert Artifical Wait between Source Polling (ms, 1-9999)",
             lineEdit(perf, "txtPollWait", 80));
  pf->addRow(checkBox(perf, "chkMsgBefore", "Process Messages Before Wait"));
  pf->addRow(checkBox(perf, "chkMsgAfter", "Process Messages After Wait"));
  // Each facility imported at once has its own thread and target
  // connection; with CSV output they still run one after the other.
  pf->addRow("Facilities Imported at Once (1-16; one at a time with CSV output)",
             lineEdit(perf, "txtParallelFacilities", 80));
  pl->addLayout(pf);
  pl->addStretch(1);
  m_tabs->addTab(perf, "&Performance");

  // CSV
  auto* csv = new QWidget(m_tabs);
  auto* cl = new QVBoxLayout(csv);
  auto* out = new QGroupBox("CSV Output", csv);
  auto* of = new QFormLayout(out);
  of->addRow(
      checkBox(out, "chkCsvOutput", "&Output data to CSV file instead of to Norvik Tessera"));
  of->addRow("Output folder", lineEdit(out, "txtCsvOutPath"));
  of->addRow("Output file name", lineEdit(out, "txtCsvOutFilename"));
  auto* existing = new QWidget(out);
  auto* el = new QHBoxLayout(existing);
  el->setContentsMargins(0, 0, 0, 0);
  auto* group = new QButtonGroup(existing);
  m_overwrite = new QRadioButton("Overwrite", existing);
  m_overwrite->setObjectName("optOverwrite");
  m_append = new QRadioButton("Append", existing);
  m_append->setObjectName("optAppend");
  group->addButton(m_overwrite);
  group->addButton(m_append);
  el->addWidget(m_overwrite);
  el->addWidget(m_append);
  el->addStretch(1);
  of->addRow("When the file exists", existing);
  of->addRow(checkBox(out, "chkScadaStat", "Append Statistic to Tag"));
  of->addRow("CSV Maximum Rows (blank: no limit)", lineEdit(out, "txtMaxRows", 100));
  cl->addWidget(out);

  auto* in = new QGroupBox("CSV Input", csv);
  auto* inf = new QFormLayout(in);
  inf->addRow(checkBox(in, "chkCsvInput", "&Input Variables from CSV"));
  inf->addRow("Input folder", lineEdit(in, "txtCsvInPath"));
  inf->addRow("Input file name", lineEdit(in, "txtCsvInFilename"));
  cl->addWidget(in);
  cl->addStretch(1);
  alignFormLabels({of, inf});
  m_tabs->addTab(csv, "&CSV");

  // Nimbo upload
  auto* cloud = new QWidget(m_tabs);
  auto* ul = new QVBoxLayout(cloud);
  auto* up = new QGroupBox("Nimbo Upload", cloud);
  auto* uf = new QFormLayout(up);
  uf->addRow(checkBox(up, "chkCsvExport", "&Upload each CSV file to Nimbo"));
  uf->addRow("Nimbo address", lineEdit(up, "txtCloudUrl"));
  uf->addRow("User", lineEdit(up, "txtCloudUser"));
  QLineEdit* pwd = lineEdit(up, "txtCloudPassword");
  pwd->setEchoMode(QLineEdit::Password);
  pwd->setPlaceholderText("(unchanged)");
  uf->addRow("Password", pwd);
  uf->addRow("Proxy", lineEdit(up, "txtCloudProxy"));
  m_plant = new QComboBox(up);
  m_plant->setObjectName("cboPlant");
  m_plant->setMinimumContentsLength(30);
  uf->addRow("Operation (plant)", m_plant);
  QLineEdit* plantId = lineEdit(up, "txtPlantId");
  plantId->setReadOnly(true);
  uf->addRow("Operation id", plantId);
  auto* buttons = new QHBoxLayout;
  auto* test = new QPushButton("&Test Login", up);
  test->setObjectName("btnTest");
  auto* tenant = new QPushButton("&Load Operations", up);
  tenant->setObjectName("btnLoadTennant");
  // With autoDefault off, pressing Enter in the form cannot start a login or a load.
  for (QPushButton* b : {test, tenant}) b->setAutoDefault(false);
  buttons->addStretch(1);
  buttons->addWidget(test);
  buttons->addWidget(tenant);
  uf->addRow(buttons);
  ul->addWidget(up);
  ul->addStretch(1);
  m_tabs->addTab(cloud, "&Nimbo Upload");
  setMinimumWidth(620);

  connect(test, &QPushButton::clicked, this, [this] { testLogin(); });
  connect(tenant, &QPushButton::clicked, this, [this] { loadOperations(); });
  // activated fires only on the operator's choice, not on setCurrentIndex(), so filling the list
  // never overwrites the id box.
  connect(m_plant, &QComboBox::activated, this, [this](int) {
    box("txtPlantId")
        ->setText(qs(SelectPlant(m_cloudLookups, app().csv, m_plant->currentText().toStdString())));
  });
  // Runs last, because load() looks up every named box and check.
  load();
}

QLineEdit* CommonConfigAdvanced::box(const char* name) const {
  // findChild() searches all descendants, tab pages included, and returns null when no child of
  // that type has the name.
  return findChild<QLineEdit*>(name);
}
QCheckBox* CommonConfigAdvanced::check(const char* name) const {
  return findChild<QCheckBox*>(name);
}

void CommonConfigAdvanced::load() {
  try {
    KELConfiguration& cfg = *app().config;
    // The stored value is trimmed before the lookup; a value not in the list, such as "12" or an
    // empty one, gives -1 and selects "0".
    const int verbosity = m_verbosity->findText(qs(text::trim(cfg.item(keys::LogVerbosity))));
    m_verbosity->setCurrentIndex(verbosity < 0 ? 0 : verbosity);
    box("txtInstanceServiceName")->setText(qs(cfg.item(keys::InstanceServiceName)));
    for (const auto& f : kNumbers) box(f.name)->setText(qs(cfg.item(f.key)));
    for (const auto& f : kFlags)
      check(f.name)->setChecked(cfg.item(f.key) == (f.trueFalse ? "TRUE" : "YES"));
    // Kept out of kFlags because apply() turns it on or off only through the password dialogs.
    check("chkPasswordProtectConfig")->setChecked(cfg.item(keys::PasswordProtectConfig) == "YES");
    box("txtPollWait")->setText(qs(cfg.item(keys::PerformancePollWait)));
    for (const auto& f : kCsvTexts) box(f.name)->setText(qs(cfg.item(f.key)));
    (cfg.item(keys::CsvOutOverwrite) == "YES" ? m_overwrite : m_append)->setChecked(true);
    m_plant->clear();
    const std::string plant = cfg.item(keys::CsvExpPlant);
    // Until operations are loaded, the stored plant is the only entry and its id comes from the
    // store.
    if (!plant.empty()) m_plant->addItem(qs(plant));
    box("txtPlantId")->setText(qs(cfg.item(keys::CsvExpPlantId)));
  } catch (const std::exception& e) {
    writeLog(std::string("Refreshing the advanced settings failed: ") + e.what(), 1);
    // Any exception from the reads is logged and reported, and the remaining widgets keep whatever
    // they held.
    refreshFailed();
  }
}

bool CommonConfigAdvanced::passesFirstChecks() {
  const bool output = check("chkCsvOutput")->isChecked();
  const std::string maxRows = box("txtMaxRows")->text().toStdString();
  const char* refusal = nullptr;
  // Only the first failing rule is shown: upload on with output off reports that even if the
  // maximum rows are also invalid.
  if (check("chkCsvExport")->isChecked() && !output)
    refusal = "If Auto Uploading CSV file, Output to CSV must be checked!";
  else if (check("chkCsvInput")->isChecked() && !output)
    refusal = "If importing Variables from CSV file, Output to CSV must be checked!";
  else if (!maxRows.empty() && !text::isNumeric(maxRows))
    refusal = "CSV Maximum Rows must be numeric or blank!";
  else if (!maxRows.empty() && m_append->isChecked())
    refusal = "CSV Maximum Rows can't be used if Appending to CSV Files!";
  if (!refusal) return true;
  msgBox(refusal);
  return false;
}

void CommonConfigAdvanced::applyNumbers() {
  for (const auto& f : kNumbers) {
    QLineEdit* b = box(f.name);
    // A box for which clampedField() yields nothing is neither stored nor rewritten; otherwise the
    // box is rewritten to show the stored number.
    if (auto v = clampedField(b, f.key, f.lo, f.hi)) {
      setSetting(f.key, std::to_string(*v));
      b->setText(QString::number(*v));
    }
  }
}

void CommonConfigAdvanced::applyFlags() {
  for (const auto& f : kFlags) {
    const bool on = check(f.name)->isChecked();
    setSetting(f.key, f.trueFalse ? (on ? "TRUE" : "FALSE") : (on ? "YES" : "NO"));
  }
  // The app().csv copies below let running code see the new switches at once.
  setSetting(keys::CsvOutOverwrite, m_overwrite->isChecked() ? "YES" : "NO");
  CsvSettings& csv = app().csv;
  csv.output = check("chkCsvOutput")->isChecked();
  csv.scadaStat = check("chkScadaStat")->isChecked();
  csv.input = check("chkCsvInput")->isChecked();
  csv.upload = check("chkCsvExport")->isChecked();
  csv.overwrite = m_overwrite->isChecked();
}

void CommonConfigAdvanced::applyConfigPassword() {
  QCheckBox* protect = check("chkPasswordProtectConfig");
  const bool wasOn = setting(keys::PasswordProtectConfig) == "YES";
  // Nothing happens unless the box differs from the stored switch.
  if (protect->isChecked() == wasOn) return;
  const std::string stored = setting(keys::PasswordProtectConfigPassword);
  if (protect->isChecked()) {
    // Turning protection on asks for a new password; its current field is still checked against
    // whatever password is stored. Cancel unticks the box and stores nothing.
    auto chosen = CommonChangeConfigPassword::ask(stored, this);
    if (!chosen) {
      protect->setChecked(false);
      return;
    }
    setSetting(keys::PasswordProtectConfigPassword, *chosen);
    setSetting(keys::PasswordProtectConfig, "YES");
  } else {
    // Turning protection off needs the stored password; cancel ticks the box again and the switch
    // stays "YES".
    CommonAskForConfigPassword asker(this);
    if (!asker.askConfigPassword(stored)) {
      protect->setChecked(true);
      return;
    }
    setSetting(keys::PasswordProtectConfig, "NO");
  }
}

// "abc" restores the stored wait in the box and writes nothing. "12.5" warns, then rounds half to
// even to 12. "0.4" rounds to 0, is below 1 and becomes 1, and "12000" becomes 9999. Each accepted
// or limited value is stored and written back into the box.
void CommonConfigAdvanced::applyPollWait() {
  QLineEdit* b = box("txtPollWait");
  const std::string typed = b->text().toStdString();
  const char* title = "Validation failed";
  const int icon = kMbOk | kMbIconExclamation;
  auto n = text::parseNumber(typed);
  // isfinite() turns away a parse that gives infinity or NaN.
  if (!text::isNumeric(typed) || !n || !std::isfinite(*n)) {
    msgBox(
        "Invalid value provided for Artificial Wait between Source Polling. Will use previous "
        "value.",
        icon, title);
    b->setText(qs(setting(keys::PerformancePollWait)));
    return;
  }
  double v = *n;
  // Only a typed '.' triggers the whole-number warning; the rounding below runs in every case.
  if (typed.find('.') != std::string::npos) {
    msgBox("Artificial Wait between Source Polling field can only accept whole numbers. " + typed +
               " will be rounded to nearest whole number",
           icon, title);
  }
  v = text::roundHalfEven(v);
  long long wait;
  if (v < 1) {
    msgBox(
        "Invalid value provided for Artificial Wait between Source Polling. Will use minimum "
        "value of 1.",
        icon, title);
    wait = 1;
  } else if (v > 9999) {
    msgBox(
        "Invalid value provided for Artificial Wait between Source Polling. Will use maximum "
        "value of 9999.",
        icon, title);
    wait = 9999;
  } else {
    wait = static_cast<long long>(v);
  }
  setSetting(keys::PerformancePollWait, std::to_string(wait));
  b->setText(QString::number(wait));
}

void CommonConfigAdvanced::applyCsvTexts() {
  // Folders end with the separator, so that a file name can follow.
  for (const char* name : {"txtCsvOutPath", "txtCsvInPath"}) {
    QLineEdit* b = box(name);
    const std::string path = b->text().toStdString();
    if (!path.empty() && !text::endsWith(path, "/") && !text::endsWith(path, "\\"))
      b->setText(qs(path + "/"));
  }
  for (const auto& f : kCsvTexts) setSetting(f.key, box(f.name)->text().toStdString());
  const std::string password = box("txtCloudPassword")->text().toStdString();
  // An empty box leaves both the stored and the in-memory password untouched, as the "(unchanged)"
  // placeholder says.
  if (!password.empty()) {
    // The store receives the scrambled form; app().csv keeps the password as typed.
    setSetting(keys::CsvExpPwd, ScrambleExportPassword(password));
    app().csv.uploadPassword = password;
  }
  setSetting(keys::CsvExpPlant, m_plant->currentText().toStdString());
  setSetting(keys::CsvExpPlantId, box("txtPlantId")->text().toStdString());
  CsvSettings& csv = app().csv;
  // Read back through setting(), so app().csv holds exactly what was stored.
  csv.outPath = setting(keys::CsvOutPath);
  csv.outFileName = setting(keys::CsvOutFilename);
  csv.inPath = setting(keys::CsvInPath);
  csv.inFileName = setting(keys::CsvInFilename);
  csv.uploadUrl = setting(keys::CsvExpUrl);
  csv.uploadUser = setting(keys::CsvExpUser);
  csv.uploadProxy = setting(keys::CsvExpProxy);
  csv.plantName = setting(keys::CsvExpPlant);
  csv.plantId = setting(keys::CsvExpPlantId);
}

bool CommonConfigAdvanced::apply() {
  // Only these checks can stop apply() before anything is written. Past them, a cancelled password
  // prompt or an out-of-range poll wait still ends with true. The password dialogs come before the
  // poll-wait boxes.
  if (!passesFirstChecks()) {
    applyFailed();
    return false;
  }
  setSetting(keys::LogVerbosity, m_verbosity->currentText().toStdString());
  setSetting(keys::InstanceServiceName,
             text::trim(box("txtInstanceServiceName")->text().toStdString()));
  applyNumbers();
  applyFlags();
  applyConfigPassword();
  applyPollWait();
  applyCsvTexts();
  return true;
}

bool CommonConfigAdvanced::testLogin() {
  // Runs only when applyCommand() succeeds. The engine context is taken after that, on this
  // thread, for the work to use off it.
  if (!applyCommand()) return false;
  auto ok = runCloudWork<bool>(this, "Logging in to Nimbo ...", [ctx = engineContextFromProcess()] {
    std::string token;
    return CloudLogin(ctx, token, true);
  });
  // False both when the work was cancelled and when the login failed.
  return ok && *ok;
}

bool CommonConfigAdvanced::loadOperations() {
  if (!applyCommand()) return false;
  // The list is disabled so that no operation can be picked while the load runs.
  m_plant->setEnabled(false);
  // The work keeps its own context and result: a cancelled load may still
  // be running when the window goes on.
  auto found = std::make_shared<CloudLookupState>();
  auto ok = runCloudWork<bool>(
      this, "Loading the operations of the Nimbo account ...",
      [ctx = engineContextFromProcess(), found] { return LoadOperations(ctx, *found); });
  if (!ok) {  // cancelled: the list is left as it was
    m_plant->setEnabled(true);
    return false;
  }
  // The lookups are replaced even when the load reports failure; the list then stays disabled.
  m_cloudLookups = *found;
  m_plant->clear();
  for (const auto& name : m_cloudLookups.names) m_plant->addItem(qs(name));
  // With no operation selected and the id box cleared, an id appears only once the operator picks
  // an operation.
  m_plant->setCurrentIndex(-1);
  box("txtPlantId")->clear();
  const bool loaded = *ok;
  m_plant->setEnabled(loaded);
  return loaded;
}

}  // namespace tessera
