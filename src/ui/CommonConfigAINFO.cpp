/*
 * Builds the additional-info mapping window: a grid of 512 rows holding an enabled check, a source
 * field and a target field, plus two switches. refreshFromConfig() fills the grid and switches
 * from the configuration store, and apply() validates them and writes them back. Grid row r maps
 * to configuration row r+1. The source and target cells edit through a combo-box delegate that
 * reads m_sourceFields and m_targetColumns by pointer, so refilling those lists changes what later
 * editors offer without rebuilding the grid. The source list is built once, in the constructor;
 * the target list stays empty until loadTargetColumns() succeeds.
 */
#include "ui/CommonConfigAINFO.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>
#include <exception>
#include <map>
#include <set>
#include <stdexcept>

#include "app/AppContext.h"
#include "app/KELConfiguration.h"
#include "app/SettingKeys.h"
#include "app/SettingsCatalogue.h"
#include "common/Text.h"
#include "source/CustomSource.h"
#include "ui/CommonHelp.h"
#include "ui/QtBusyWork.h"
#include "variables/CommonVarGatherer.h"

namespace tessera {

// The grid's row count must equal the count of configuration rows, or the build fails.
static_assert(CommonConfigAINFO::kRows == kAinfoMapRowCount);

namespace {

constexpr const char* kRefreshFailed = "Failed to refresh UI from CONFIG";
constexpr const char* kApplyFailed = "Unable to apply settings";
constexpr const char* kHelpTopic = "12054";

// An editable list of names as the cell's editor.
class PickerDelegate : public QStyledItemDelegate {
 public:
  // Keeps a pointer rather than a copy, so editors opened later offer the list as it is then; the
  // list must outlive the delegate.
  PickerDelegate(const QStringList* names, QObject* parent)
      : QStyledItemDelegate(parent), m_names(names) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                        const QModelIndex&) const override {
    auto* box = new QComboBox(parent);
    // Editable, so a name missing from the list can still be typed.
    box->setEditable(true);
    box->addItems(*m_names);
    return box;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    // setEditText keeps a stored value even when it is not one of the offered names.
    static_cast<QComboBox*>(editor)->setEditText(index.data().toString());
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override {
    // currentText() returns what was typed as well as a picked entry.
    model->setData(index, static_cast<QComboBox*>(editor)->currentText());
  }

 private:
  const QStringList* m_names;
};

}  // namespace

// Builds the result query from the configured sample type options only to learn its sample column
// and whether it selects a sample time. If building throws, the failure is logged and "SAMPLETYPE"
// stands in as the sample column, so the list is still complete. Without a sample time the list
// holds 9 names; with one, 10.
QStringList CommonConfigAINFO::querySourceFields() {
  SourceQueryOptions o;
  o.dbmsType = 2;
  o.sampleType = configValue(keys::SampleType, o.sampleType);
  o.sampleDateOnly = configValue(keys::SampleDateOnly, o.sampleDateOnly);
  SourceQuery q;
  try {
    q = BuildResultQuery(o, 0, 0);
  } catch (const std::exception& e) {
    writeLog(std::string("Listing the LIMS query's fields failed: ") + e.what(), 1);
    q.sampleColumn = "SAMPLETYPE";
  }
  QStringList out{"SAMPLEDATE"};
  if (q.selectsSampleTime) out << "SAMPLETIME";
  out << "ANALYSISID"
      << "LOCATIONID" << QString::fromStdString(q.sampleColumn) << "RESULT"
      << "SIGNFIELD"
      << "SAMPLEID"
      << "DATEUPDATED"
      << "DATECOMPLETED";
  return out;
}

CommonConfigAINFO::CommonConfigAINFO(QWidget* parent) : QDialog(parent) {
  setObjectName("CommonConfigAINFO");
  setWindowTitle("Additional Info Configuration");
  resize(640, 560);
  // Read once per window; later configuration changes reach the picker only in a new window.
  m_sourceFields = querySourceFields();

  auto* layout = new QVBoxLayout(this);
  auto* switches = new QHBoxLayout;
  m_enabled = new QCheckBox("Enabled", this);
  m_enabled->setObjectName("chkEnabled");
  m_logNumberWrites = new QCheckBox("Log the number of fields written", this);
  m_logNumberWrites->setObjectName("chkLogNumberWrites");
  auto* loadColumns = new QPushButton("Load &target columns", this);
  loadColumns->setObjectName("btnLoadTargetColumns");
  switches->addWidget(m_enabled);
  switches->addWidget(m_logNumberWrites);
  switches->addStretch(1);
  switches->addWidget(loadColumns);
  layout->addLayout(switches);
  // The result is ignored: on failure the target picker keeps its previous names.
  connect(loadColumns, &QPushButton::clicked, this, [this] { loadTargetColumns(); });

  m_grid = new QTableWidget(kRows, kColumnCount, this);
  m_grid->setObjectName("grdMap");
  m_grid->setHorizontalHeaderLabels({"Enabled", "Source field", "Target field"});
  m_grid->horizontalHeader()->setStretchLastSection(true);
  m_grid->setColumnWidth(kSource, 220);
  // Every cell gets an item up front, so item() is never null in refreshFromConfig() or apply().
  for (int row = 0; row < kRows; ++row) {
    auto* check = new QTableWidgetItem;
    check->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    check->setCheckState(Qt::Unchecked);
    m_grid->setItem(row, kEnabled, check);
    m_grid->setItem(row, kSource, new QTableWidgetItem);
    m_grid->setItem(row, kTarget, new QTableWidgetItem);
  }
  m_grid->setItemDelegateForColumn(kSource, new PickerDelegate(&m_sourceFields, m_grid));
  m_grid->setItemDelegateForColumn(kTarget, new PickerDelegate(&m_targetColumns, m_grid));
  layout->addWidget(m_grid, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                           QDialogButtonBox::Apply | QDialogButtonBox::Help,
                                       this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("btnOK");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("btnCancel");
  buttons->button(QDialogButtonBox::Apply)->setObjectName("btnApply");
  buttons->button(QDialogButtonBox::Help)->setObjectName("btnHelp");
  layout->addWidget(buttons);
  // OK closes only when apply() succeeds; Apply stores the settings and leaves the window open.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (apply()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this,
          [this] { apply(); });
  // A missing page says "Unable to display help".
  connect(buttons, &QDialogButtonBox::helpRequested, this, [this] { ShowHelp(kHelpTopic, this); });

  // Runs last, when every cell exists; on failure the grid keeps its unchecked, empty defaults
  // after the box.
  refreshFromConfig();
}

bool CommonConfigAINFO::refreshFromConfig() {
  try {
    KELConfiguration* cfg = app().config;
    // A missing configuration is reported through the same box as a thrown error.
    if (!cfg) throw std::runtime_error("no configuration");
    // Only the exact text "TRUE" checks a switch; empty, "true" or anything else leaves it
    // unchecked.
    m_enabled->setChecked(cfg->item(keys::AinfoEnabled) == "TRUE");
    m_logNumberWrites->setChecked(cfg->item(keys::AinfoLogNumberWrites) == "TRUE");
    for (int row = 0; row < kRows; ++row) {
      const int n = row + 1;
      m_grid->item(row, kEnabled)
          ->setCheckState(cfg->item(keys::ainfoMapRow(n, "ENABLED")) == "TRUE" ? Qt::Checked
                                                                               : Qt::Unchecked);
      m_grid->item(row, kSource)
          ->setText(QString::fromStdString(cfg->item(keys::ainfoMapRow(n, "SOURCEID"))));
      m_grid->item(row, kTarget)
          ->setText(QString::fromStdString(cfg->item(keys::ainfoMapRow(n, "TARGETID"))));
    }
    return true;
  } catch (const std::exception&) {
    msgBox(kRefreshFailed, kMbOk | kMbIconExclamation);
    return false;
  }
}

bool CommonConfigAINFO::apply() {
  auto cellText = [this](int row, int column) {
    // Texts are trimmed, so a cell of spaces counts as empty and stored values carry no outer
    // spaces.
    return text::trim(m_grid->item(row, column)->text().toStdString());
  };
  auto enabled = [this](int row) {
    return m_grid->item(row, kEnabled)->checkState() == Qt::Checked;
  };
  // Empty fields first, then duplicates; nothing is stored when either fails.
  for (int row = 0; row < kRows; ++row) {
    // Disabled rows are exempt from both checks, so they may be empty or repeat a target.
    if (!enabled(row)) continue;
    if (cellText(row, kSource).empty() || cellText(row, kTarget).empty()) {
      // The message numbers rows from 1: grid row 4 is reported as ROW 5.
      msgBox("You may not have an empty field in your enabled map\r\nROW " +
                 std::to_string(row + 1) + "\r\nFill in the empty fields and try Apply again",
             kMbOk | kMbIconExclamation, "VALIDATION ERROR : Empty Fields detected");
      return false;
    }
  }
  // Column names are not case-sensitive in the target database: "SampleId"
  // and "SAMPLEID" are the same column.
  std::set<std::string> targets;
  for (int row = 0; row < kRows; ++row) {
    if (!enabled(row)) continue;
    const std::string target = cellText(row, kTarget);
    // Names are compared upper-cased: "SampleId" on one enabled row and "sampleid" on a later one
    // fail here, and the box shows the later row's text as typed.
    if (!targets.insert(text::upper(target)).second) {
      msgBox("You may not have more than 1 source fields mapped to a single target field.\r\n" +
                 target + "\r\nRemove the duplicate entry and try Apply again",
             kMbOk | kMbIconExclamation, "VALIDATION ERROR : Duplicate Entries detected");
      return false;
    }
  }
  try {
    KELConfiguration* cfg = app().config;
    if (!cfg) throw std::runtime_error("no configuration");
    cfg->setItem(keys::AinfoEnabled, m_enabled->isChecked() ? "TRUE" : "FALSE");
    cfg->setItem(keys::AinfoLogNumberWrites, m_logNumberWrites->isChecked() ? "TRUE" : "FALSE");
    // Every row is written, disabled ones included, so a disabled row keeps its fields for later.
    for (int row = 0; row < kRows; ++row) {
      const int n = row + 1;
      cfg->setItem(keys::ainfoMapRow(n, "ENABLED"), enabled(row) ? "TRUE" : "FALSE");
      cfg->setItem(keys::ainfoMapRow(n, "SOURCEID"), cellText(row, kSource));
      cfg->setItem(keys::ainfoMapRow(n, "TARGETID"), cellText(row, kTarget));
    }
    return true;
  } catch (const std::exception&) {
    msgBox(kApplyFailed, kMbOk | kMbIconExclamation);
    return false;
  }
}

// The engine context is taken on the window's thread before the work starts. An exception from the
// busy runner counts as failure, and on failure the target list is left unchanged. The names come
// from a std::set, so the picker receives them sorted and without duplicates.
bool CommonConfigAINFO::loadTargetColumns() {
  std::set<std::string> names;
  bool ok = false;
  const EngineContext ctx = engineContextFromProcess();
  try {
    runBusyOffThread([&] { ok = CommonVarGatherer::ReadTargetAinfoColumnNames(ctx, names); });
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) return false;
  m_targetColumns.clear();
  for (const std::string& n : names) m_targetColumns << QString::fromStdString(n);
  return true;
}

}  // namespace tessera
