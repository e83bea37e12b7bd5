/*
 * Implements the variable picker dialogs: a toolbar, a facility combo and a search box over a
 * multi-select tree whose rows are kept in m_rows. Each tree item stores its index into m_rows, so
 * filtering only hides items and selectedRows() maps the selection back to the original rows.
 * PreLoadVariables builds the rows and ends by re-applying the filter, and ResultVarGatherer turns
 * the selection into a new gatherer. runModal either runs the dialog or the next queued
 * interaction, with m_cancelled carrying the outcome.
 */
#include "ui/CommonPickVariable.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <deque>

#include "app/AppContext.h"
#include "common/Text.h"
#include "csvcloud/CommonVarGathererCSV.h"
#include "platform/Help.h"
#include "ui/CommonHelp.h"
#include "ui/QtBusyWork.h"
#include "variables/CommonVarGatherer.h"
#include "variables/VariableDetails.h"

namespace tessera {

namespace {

// Shared by every picker in the process: each runModal() takes at most one interaction from the
// front, first queued first used.
std::deque<std::function<void(CommonPickVariable&)>> g_interactions;
// Holds the row's index into m_rows on column 0, which stays correct however rows are hidden.
constexpr int kRowIndexRole = Qt::UserRole + 1;
// Always entry 0 of the facility combo, so index 0 means no facility filter.
constexpr const char* kAll = "All";

}  // namespace

CommonPickVariable::CommonPickVariable(QWidget* parent)
    : CommonPickVariable("Var ID",
                         // What the operator matches on comes first; the rest of vardesc
                         // follows.
                         {"LIMS Location", "LIMS Test", "LIMS UD1", "LIMS UD2", "LIMS UD3", "Units",
                          "Decimals", "Type", "Location", "Number", "Name", "Description"},
                         parent) {}

CommonPickVariable::CommonPickVariable(const QString& keyHeading, const QStringList& detailHeadings,
                                       QWidget* parent)
    : QDialog(parent) {
  setObjectName("CommonPickVariable");
  setWindowTitle("Select Variables to Import");
  setModal(true);
  resize(1180, 560);

  auto* layout = new QVBoxLayout(this);
  auto* bar = new QToolBar(this);
  bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  struct Button {
    const char* key;
    const char* caption;
    QStyle::StandardPixmap icon;
    void (CommonPickVariable::*run)();
  };
  // Each entry's key gives its action the object name tlb_<key>; the OK lookup below depends on
  // the first one being tlb_wizard.
  const Button buttons[] = {
      {"wizard", "OK", QStyle::SP_DialogOkButton, &CommonPickVariable::pressOk},
      {"cancel", "Cancel", QStyle::SP_DialogCancelButton, &CommonPickVariable::pressCancel},
      {"addall", "Select All", QStyle::SP_DialogYesButton, &CommonPickVariable::addAll},
      {"removeall", "Select None", QStyle::SP_DialogNoButton, &CommonPickVariable::removeAll},
  };
  for (const auto& b : buttons) {
    QAction* a = bar->addAction(style()->standardIcon(b.icon), b.caption);
    a->setObjectName(QString("tlb_") + b.key);
    connect(a, &QAction::triggered, this, b.run);
  }
  QAction* help = bar->addAction(style()->standardIcon(QStyle::SP_DialogHelpButton), "Help");
  help->setObjectName("tlb_help");
  connect(help, &QAction::triggered, this,
          [this] { ShowHelp(std::string(platform::kHelpContentsTopic), this); });
  layout->addWidget(bar);

  auto* filters = new QHBoxLayout;
  m_facility = new QComboBox(this);
  m_facility->setObjectName("cboFacility");
  m_search = new QLineEdit(this);
  m_search->setObjectName("txtSearch");
  m_search->setPlaceholderText("Search");
  auto* clear = new QPushButton("Clear", this);
  clear->setObjectName("btnClearSearch");
  filters->addWidget(new QLabel("Facility", this));
  filters->addWidget(m_facility, 1);
  filters->addWidget(m_search, 2);
  filters->addWidget(clear);
  layout->addLayout(filters);

  m_list = new QTreeWidget(this);
  m_list->setObjectName("lpVars");
  m_list->setRootIsDecorated(false);
  m_list->setUniformRowHeights(true);
  m_list->setSelectionMode(QAbstractItemView::MultiSelection);
  m_list->setHeaderLabels(QStringList{"Facility", "Facility ID", keyHeading, "Variable"} +
                          detailHeadings);
  layout->addWidget(m_list, 1);
  // OK waits for a choice: with nothing selected there is nothing to
  // import, and the operator is told so here rather than after the fact.
  if (QAction* ok = bar->findChild<QAction*>("tlb_wizard")) {
    // Enables OK only while selectedItems() is non-empty, and words the tooltip to match.
    const auto follow = [this, ok] {
      const bool chosen = !m_list->selectedItems().isEmpty();
      ok->setEnabled(chosen);
      ok->setToolTip(chosen ? QString("Import the selected variables")
                            : QString("Select the variables to import first (click them, or "
                                      "Select All)"));
    };
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, follow);
    // Called once now so OK starts disabled, before any row exists.
    follow();
  }

  m_searchTimer = new QTimer(this);
  m_searchTimer->setSingleShot(true);
  m_searchTimer->setInterval(250);
  connect(m_searchTimer, &QTimer::timeout, this, &CommonPickVariable::applyFilter);
  // Each edit restarts the 250 ms single-shot timer, so applyFilter runs once typing pauses;
  // textEdited fires only for the operator's edits, not for clear() or setText().
  connect(m_search, &QLineEdit::textEdited, this, [this] { m_searchTimer->start(); });
  // clear() emits no textEdited, so the filter is applied here directly and at once.
  connect(clear, &QPushButton::clicked, this, [this] {
    m_search->clear();
    applyFilter();
  });
  // A facility change filters at once; PreLoadVariables blocks this signal while it refills the
  // combo.
  connect(m_facility, &QComboBox::currentIndexChanged, this, &CommonPickVariable::applyFilter);
}

void CommonPickVariable::PreLoadVariables(const std::vector<Row>& rows,
                                          const std::vector<std::string>& facilityNames) {
  // Replaces any earlier rows; the indices stored on the items below point into this copy.
  m_rows = rows;
  m_list->clear();
  {
    // Without the blocker, each clear, addItem and setCurrentIndex would run applyFilter over a
    // half-built combo.
    QSignalBlocker block(m_facility);
    m_facility->clear();
    m_facility->addItem(kAll);
    for (const auto& n : facilityNames) m_facility->addItem(QString::fromStdString(n));
    m_facility->setCurrentIndex(0);
  }
  QList<QTreeWidgetItem*> items;
  for (size_t i = 0; i < m_rows.size(); ++i) {
    const Row& r = m_rows[i];
    QStringList cells{QString::fromStdString(r.facilityName), QString::fromStdString(r.facilityId),
                      QString::number(r.key), QString::fromStdString(r.description)};
    for (const auto& d : r.details) cells << QString::fromStdString(d);
    auto* item = new QTreeWidgetItem(cells);
    item->setData(0, kRowIndexRole, static_cast<qulonglong>(i));
    items << item;
  }
  m_list->addTopLevelItems(items);
  // Columns are first sized to their contents; from the variable column on, any wider than 320 px
  // is then cut back, while facility, facility id and key keep their full width.
  for (int c = 0; c < m_list->columnCount(); ++c) m_list->resizeColumnToContents(c);
  // A long description must not push the LIMS keys out of sight.
  for (int c = kVariable; c < m_list->columnCount(); ++c)
    if (m_list->columnWidth(c) > 320) m_list->setColumnWidth(c, 320);
  // Applies the current search text, which survives a reload, with the facility filter just reset
  // to All.
  applyFilter();
}

bool CommonPickVariable::PreLoadVariables(const CommonVarGatherer& gatherer) {
  VariableDetailsResult read;
  // Any exception while getting the engine context or running the read sets managerFailed, so rows
  // are still built, just without details.
  try {
    const EngineContext ctx = engineContextFromProcess();
    runEngineWorkOffThread([&] { read = ReadVariableDetails(ctx, gatherer); });
  } catch (const std::exception&) {
    read.managerFailed = true;
  }
  std::vector<Row> rows;
  std::vector<std::string> facilities;
  for (const std::string& facility : gatherer.facilityIds()) {
    std::string name = facility;
    // The name map may be absent or lack the id; the facility id then stands as its name, both in
    // the row and in the combo.
    if (const auto& names = gatherer.FacilID2FacilNameHash())
      if (const auto* n = names->lookup(facility)) name = n->toText();
    facilities.push_back(name);
    for (std::int32_t varid : gatherer.variablesOf(facility)) {
      // Until details are found, the description is id~number: facility "F1" and variable 104 give
      // "F1~104".
      Row r{facility, name, varid, facility + "~" + std::to_string(varid), {}};
      if (const VariableDetails* d = read.find(facility, varid)) {
        r.description = VariableDisplayName(facility, d->number, d->name);
        // Twelve details in the order of the default detail headings; changing one order means
        // changing the other.
        r.details = {d->limsLoc,      d->limsTest, d->limsUd1,  d->limsUd2,
                     d->limsUd3,      d->units,    d->decimals, d->type,
                     d->locationPath, d->number,   d->name,     d->description};
      }
      rows.push_back(std::move(r));
    }
  }
  PreLoadVariables(rows, facilities);
  // Rows are already loaded here, so a false return still leaves a usable list.
  if (read.managerFailed || !read.unreachable.empty()) {
    msgBox("Unable to init Norvik Tessera Connection Manager", kMbOk | kMbIconExclamation);
    return false;
  }
  return true;
}

std::unique_ptr<CommonVarGatherer> CommonPickVariable::ResultVarGatherer(
    const CommonVarGatherer& all) const {
  // The new gatherer shares the context of `all` and receives only the selected variables, added
  // one by one in list order.
  auto result = std::make_unique<CommonVarGatherer>(all.context());
  for (const auto& row : selectedRows()) result->ADHOCAddVariable(row.facilityId, row.key);
  result->CopyCollectorInfo(all);
  result->setFacilID2FacilNameHash(all.FacilID2FacilNameHash());
  result->setFacilID2ainfoHash(all.FacilID2ainfoHash());
  return result;
}

void CommonPickVariable::applyFilter() {
  // Index 0 (All) and -1 (empty combo) mean no facility filter; otherwise the combo's text is
  // compared with column 0, the facility name, not the id.
  const QString facility = m_facility->currentIndex() <= 0 ? QString() : m_facility->currentText();
  const QString search = m_search->text().toUpper();
  for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_list->topLevelItem(i);
    bool visible = facility.isEmpty() || item->text(0) == facility;
    // "SEARCH" is the upper-cased prompt word and counts as no search. Cells are joined with tabs,
    // so a term matches inside one cell ("chl" finds "Finished Free Chlorine") but not across two
    // neighbouring cells.
    if (visible && !search.isEmpty() && search != "SEARCH") {
      QString rowText;
      for (int c = 0; c < m_list->columnCount(); ++c) rowText += item->text(c) + "\t";
      visible = rowText.toUpper().contains(search);
    }
    item->setHidden(!visible);
  }
}

int CommonPickVariable::visibleRows() const {
  int n = 0;
  for (int i = 0; i < m_list->topLevelItemCount(); ++i)
    if (!m_list->topLevelItem(i)->isHidden()) ++n;
  return n;
}

// Hidden rows are left as they are: a row selected before it was filtered out stays selected.
void CommonPickVariable::addAll() {
  for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_list->topLevelItem(i);
    if (!item->isHidden()) item->setSelected(true);
  }
}

void CommonPickVariable::removeAll() {
  m_list->clearSelection();
}

std::vector<CommonPickVariable::Row> CommonPickVariable::selectedRows() const {
  std::vector<Row> out;
  for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_list->topLevelItem(i);
    // Hidden but selected items count, since only isSelected() is checked.
    if (item->isSelected()) out.push_back(m_rows[item->data(0, kRowIndexRole).toULongLong()]);
  }
  return out;
}

void CommonPickVariable::pressOk() {
  m_cancelled = false;
  accept();
}

void CommonPickVariable::pressCancel() {
  m_cancelled = true;
  reject();
}

bool CommonPickVariable::runModal() {
  // Set before the dialog runs, so any way of closing it other than pressOk(), or an interaction
  // that presses nothing, reports cancelled.
  m_cancelled = true;
  // A queued interaction replaces exec() entirely; the dialog is never shown in that case.
  if (!g_interactions.empty()) {
    auto interaction = std::move(g_interactions.front());
    g_interactions.pop_front();
    interaction(*this);
  } else {
    exec();
  }
  return !m_cancelled;
}

void CommonPickVariable::setNextInteraction(std::function<void(CommonPickVariable&)> interaction) {
  g_interactions.push_back(std::move(interaction));
}
void CommonPickVariable::clearNextInteractions() {
  g_interactions.clear();
}

// The same picker with "Line" as key heading and six detail columns, the fourth being Decimals.
CommonPickVariableCSV::CommonPickVariableCSV(QWidget* parent)
    : CommonPickVariable(
          "Line", {"LIMS Location", "LIMS Test", "LIMS UD1", "Decimals", "Type", "Units"}, parent) {
  setObjectName("CommonPickVariableCSV");
  setWindowTitle("Select CSV Variables to Import");
  resize(900, 520);
}

void CommonPickVariableCSV::PreLoadVariables(const CommonVarGathererCSV& gatherer) {
  std::vector<Row> rows;
  // All CSV rows share the one facility kFacility, used as both id and name, and the combo lists
  // only it after All.
  const std::string facility(CommonVarGathererCSV::kFacility);
  for (const CommonVarGathererCSV::Line* line : gatherer.lines()) {
    Row r{facility,
          facility,
          line->position,
          text::replaceAll(gatherer.VariableText(line->position), "*!*", ","),
          {}};
    // Always six details: missing fields become empty, and field 3 (Decimals) goes through
    // DecimalsText, an empty value being passed as "9999".
    for (size_t i = 0; i < 6; ++i) {
      const std::string field = i < line->fields.size() ? text::trim(line->fields[i]) : "";
      r.details.push_back(i == 3 ? DecimalsText(field.empty() ? "9999" : field) : field);
    }
    rows.push_back(std::move(r));
  }
  CommonPickVariable::PreLoadVariables(rows, {facility});
}

std::unique_ptr<CommonVarGathererCSV> CommonPickVariableCSV::ResultVarGatherer(
    const CommonVarGathererCSV& all) const {
  std::vector<std::int32_t> positions;
  // Line positions of the selected rows, in list order, are all Select() receives.
  for (const auto& row : selectedRows()) positions.push_back(row.key);
  return all.Select(positions);
}

}  // namespace tessera
