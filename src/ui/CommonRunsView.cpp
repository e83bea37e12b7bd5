/*
 * Implements the Runs window and its two subwindows over the run ledger file. Every ledger query
 * goes through queryOffThread, which runs it under the busy pointer and turns exceptions into an
 * error string that the caller checks. CommonRunsView::load fills the grid from the runs table,
 * with test runs' counts moved to a would_write column, and feeds the unsplit table to the chart.
 * A chart click selects the matching row, and Details or a double-click opens CommonRunDetail for
 * the current row. fillGrid renders any ledger table, italicising test runs and capping wide
 * columns, and subwindows pass through showSubwindow, where a one-shot hook can replace exec().
 */
#include "ui/CommonRunsView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <map>

#include "app/AppContext.h"
#include "common/Error.h"
#include "common/Text.h"
#include "common/Variant.h"
#include "ledger/RunLedger.h"
#include "ui/CommonHelp.h"
#include "ui/CommonRunsChart.h"
#include "ui/QtBusyWork.h"

namespace tessera {

namespace {

// At most one interaction is pending; setting it again replaces the previous one.
std::function<void(QDialog&)> g_nextSubwindow;

constexpr const char* kUnmatchedCaption =
    "LIMS results that were read but not imported because no variable linked to this "
    "collector has their LIMS location and test (and, where a variable names them, its other "
    "LIMS keys). Each location and test is listed once, with the facilities whose imports read "
    "it. Link a variable to them to import them, or ignore results you do not want.";

void showSubwindow(QDialog& d) {
  if (g_nextSubwindow) {
    // Taken and cleared before it runs, so a subwindow it opens in turn is shown normally.
    auto interaction = std::move(g_nextSubwindow);
    g_nextSubwindow = nullptr;
    interaction(d);
    return;
  }
  d.exec();
}

// Maps ledger column names to headings; a name with no entry becomes its own heading.
QString heading(const std::string& column) {
  static const std::map<std::string, const char*> known = {
      {"run", "Run"},
      {"started", "Started"},
      {"ended", "Ended"},
      {"mode", "Mode"},
      {"test", "Test"},
      {"collector", "Collector"},
      {"facilities", "Facilities"},
      {"outcome", "Outcome"},
      {"written", "Written"},
      {"would_write", "Would write"},
      {"unchanged", "Unchanged"},
      {"refused_lock_date", "Refused:\nLock Date"},
      {"refused_approval", "Refused:\nApproval"},
      {"refused_target", "Refused:\nTarget"},
      {"unmatched", "Unmatched"},
      {"unreadable", "Unreadable"},
      {"facility", "Facility"},
      {"range_start", "Range Start"},
      {"range_end", "Range End"},
      {"last_run_before", "Last Run Before"},
      {"last_run_after", "Last Run After"},
      {"lock_date", "Lock Date"},
      {"location", "LIMS Location"},
      {"results", "Results"},
      {"newest", "Newest"},
      {"newest_ud1", "Newest UD1"},
      {"newest_sample", "Newest Sample"},
      {"newest_result", "Newest Result"},
      {"runs", "Runs"},
      {"read_by", "Read By"},
  };
  auto it = known.find(column);
  return it != known.end() ? QString(it->second) : QString::fromStdString(column);
}

QString cellText(const std::string& column, const Variant& v) {
  // Null or empty cells show nothing; "test" becomes yes/no, other numbers go through numberToText
  // and everything else through toText.
  if (v.isNull() || v.isEmpty()) return {};
  if (column == "test") return v.toNumber(0) != 0 ? "yes" : "no";
  if (v.isNumber()) return QString::fromStdString(text::numberToText(v.toNumber(0)));
  return QString::fromStdString(v.toText());
}

// Runs a ledger query off the window's thread under the busy pointer; the
// reason in `error` when it fails.
template <class Query>
void queryOffThread(Query query, std::string& error) {
  // The inner catch takes failures of the query on the worker thread, the outer one failures of
  // runBusyOffThread itself; either way only `error` is set, and callers treat a non-empty error
  // as failure.
  try {
    runBusyOffThread([&] {
      try {
        query();
      } catch (const std::exception& e) {
        error = ledger::errorText(e);
      }
    });
  } catch (const std::exception& e) {
    error = ledger::errorText(e);
  }
}

QFont italic(QFont f) {
  f.setItalic(true);
  return f;
}

// Shared setup: whole-row single selection, read-only cells and no row numbers.
QTableWidget* newGrid(QWidget* parent, const char* name) {
  auto* g = new QTableWidget(parent);
  g->setObjectName(name);
  g->verticalHeader()->setVisible(false);
  g->setSelectionBehavior(QAbstractItemView::SelectRows);
  g->setSelectionMode(QAbstractItemView::SingleSelection);
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Columns as wide as their contents: none stretches across the window.
  g->horizontalHeader()->setStretchLastSection(false);
  g->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  return g;
}

// A test run wrote nothing: its "written" count is what it would have
// written, shown in a column of its own beside the real runs' "Written".
ledger::LedgerTable withWouldWrite(ledger::LedgerTable table) {
  // Gives the column's index, or the column count when the name is missing.
  const auto col = [&](const char* name) {
    return std::find(table.columns.begin(), table.columns.end(), name) - table.columns.begin();
  };
  const auto written = col("written"), test = col("test");
  const auto n = static_cast<std::ptrdiff_t>(table.columns.size());
  // Without both columns the table is returned unchanged.
  if (written == n || test == n) return table;
  table.columns.insert(table.columns.begin() + written + 1, "would_write");
  // Columns run, test, written, unchanged and a test row 7, 1, 12, 3 become run, test, written,
  // would_write, unchanged and 7, 1, null, 12, 3; a real row 8, 0, 5, 2 becomes 8, 0, 5, null, 2.
  for (auto& row : table.rows) {
    // A row too short to hold both cells is left as it is.
    if (static_cast<std::ptrdiff_t>(row.size()) <= std::max(written, test)) continue;
    const bool isTest = row[static_cast<size_t>(test)].toNumber(0) != 0;
    Variant value = row[static_cast<size_t>(written)];
    row.insert(row.begin() + written + 1, isTest ? value : Variant::null());
    if (isTest) row[static_cast<size_t>(written)] = Variant::null();
  }
  return table;
}

// The ledger's "unmatched" column of a run is a count; the unmatched report
// has a "test" column that is a LIMS test, not the test-mode flag.
void fillGrid(QTableWidget* grid, const ledger::LedgerTable& table, bool testIsFlag) {
  // clear() drops headings and items; the grid is then rebuilt from the table's columns and rows.
  grid->clear();
  grid->setColumnCount(static_cast<int>(table.columns.size()));
  QStringList headings;
  for (const auto& c : table.columns)
    headings << (c == "test" && !testIsFlag ? QString("LIMS Test") : heading(c));
  grid->setHorizontalHeaderLabels(headings);
  grid->setRowCount(static_cast<int>(table.rows.size()));
  for (int r = 0; r < static_cast<int>(table.rows.size()); ++r) {
    const auto& row = table.rows[static_cast<size_t>(r)];
    bool testRun = false;
    // Cells beyond the shorter of the row and the column list are left empty.
    for (int c = 0; c < static_cast<int>(row.size()) && c < grid->columnCount(); ++c) {
      const std::string& column = table.columns[static_cast<size_t>(c)];
      const Variant& v = row[static_cast<size_t>(c)];
      auto* item =
          new QTableWidgetItem(column == "test" && !testIsFlag ? QString::fromStdString(v.toText())
                                                               : cellText(column, v));
      if (v.isNumber()) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      grid->setItem(r, c, item);
      // Any non-zero test flag in the row makes the whole row italic below.
      if (testIsFlag && column == "test" && v.toNumber(0) != 0) testRun = true;
    }
    // A test run stands apart from the real ones.
    if (testRun)
      for (int c = 0; c < grid->columnCount(); ++c)
        if (QTableWidgetItem* item = grid->item(r, c)) item->setFont(italic(grid->font()));
  }
  grid->resizeColumnsToContents();
  // A long text (a failure's reason, a raw result) must not push the other
  // columns out of sight: it is cut at the column's edge, whole in its
  // tooltip.
  constexpr int kWidestColumn = 240;
  for (int c = 0; c < grid->columnCount(); ++c) {
    if (grid->columnWidth(c) <= kWidestColumn) continue;
    grid->setColumnWidth(c, kWidestColumn);
    for (int r = 0; r < grid->rowCount(); ++r)
      if (QTableWidgetItem* item = grid->item(r, c)) item->setToolTip(item->text());
  }
}

}  // namespace

// Public entry for other windows' ledger tables, always treating "test" as the test-run flag.
void fillLedgerGrid(QTableWidget* grid, const ledger::LedgerTable& table) {
  fillGrid(grid, table, true);
}

// --- run detail ---------------------------------------------------------------

CommonRunDetail::CommonRunDetail(const ledger::LedgerRunDetail& detail, QWidget* parent)
    : QDialog(parent) {
  setObjectName("CommonRunDetail");
  // Reads from the first row of detail.run through cellText, so test gives yes/no; a missing
  // column or an empty run table gives an empty string.
  auto value = [&](const char* column) -> std::string {
    const auto& cols = detail.run.columns;
    for (size_t i = 0; i < cols.size() && !detail.run.rows.empty(); ++i)
      if (cols[i] == column) return cellText(column, detail.run.rows[0][i]).toStdString();
    return {};
  };
  setWindowTitle(QString::fromStdString("Run " + value("run")));
  resize(1100, 360);
  auto* layout = new QVBoxLayout(this);
  // For a test run the raw "written" count is shown as Would write, since this heading reads the
  // run row without the would_write split; an empty ended shows as "-".
  m_heading = new QLabel(
      QString::fromStdString(
          "Run " + value("run") + " (" + value("mode") +
          (value("test") == "yes" ? ", test: nothing written" : "") + ") started " +
          value("started") + ", ended " + (value("ended").empty() ? "-" : value("ended")) + ": " +
          value("outcome") + (value("test") == "yes" ? ".  Would write " : ".  Written ") +
          value("written") + ", unchanged " + value("unchanged") + ", refused by lock date " +
          value("refused_lock_date") + ", by approval level " + value("refused_approval") +
          ", by the target " + value("refused_target") + ", unmatched " + value("unmatched") +
          ", unreadable " + value("unreadable") + "."),
      this);
  m_heading->setObjectName("lblRun");
  m_heading->setWordWrap(true);
  layout->addWidget(m_heading);
  m_facilities = newGrid(this, "grdFacilities");
  // The facilities grid treats test as the flag, so test rows are italic.
  fillGrid(m_facilities, detail.facilities, true);
  layout->addWidget(m_facilities, 1);
  auto* buttons = new QHBoxLayout;
  auto* close = new QPushButton("&Close", this);
  close->setObjectName("btnClose");
  buttons->addStretch(1);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

// --- unmatched results ----------------------------------------------------------

CommonUnmatchedView::CommonUnmatchedView(std::filesystem::path ledgerFile, QWidget* parent)
    : QDialog(parent), m_file(std::move(ledgerFile)) {
  setObjectName("CommonUnmatchedView");
  setWindowTitle("Unmatched Results");
  resize(1000, 380);
  auto* layout = new QVBoxLayout(this);
  auto* caption = new QLabel(kUnmatchedCaption, this);
  caption->setObjectName("lblCaption");
  caption->setWordWrap(true);
  layout->addWidget(caption);
  m_grid = newGrid(this, "grdUnmatched");
  layout->addWidget(m_grid, 1);
  m_note = new QLabel(this);
  m_note->setObjectName("lblNote");
  m_note->setWordWrap(true);
  layout->addWidget(m_note);
  auto* buttons = new QHBoxLayout;
  m_testRuns = new QCheckBox("Count &test runs too", this);
  m_testRuns->setObjectName("chkTestRuns");
  m_testRuns->setToolTip(
      "Test runs read the same results as the real ones; counted together, each result would "
      "count twice.");
  // Each toggle re-queries the ledger with the new setting; the first load is left to the caller.
  connect(m_testRuns, &QCheckBox::toggled, this, [this] { load(); });
  auto* close = new QPushButton("&Close", this);
  close->setObjectName("btnClose");
  buttons->addWidget(m_testRuns);
  buttons->addStretch(1);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

bool CommonUnmatchedView::load() {
  ledger::LedgerTable table;
  std::string error;
  // Read on the window's thread before the query runs off it, and reused for the note.
  const bool withTestRuns = m_testRuns->isChecked();
  queryOffThread([&] { table = ledger::queryUnmatchedGroups(m_file, withTestRuns); }, error);
  if (!error.empty()) {
    // On failure the rows go but the previous headings stay; the note gives the reason and false
    // is returned.
    m_grid->setRowCount(0);
    m_note->setText(QString::fromStdString("The run ledger cannot be read: " + error));
    return false;
  }
  fillGrid(m_grid, table, false);
  if (table.rows.empty())
    m_note->setText(withTestRuns ? "No unmatched results are recorded."
                                 : "No unmatched results are recorded by real runs.");
  else
    m_note->setText(QString("%1 groups, most frequent first; counted over %2.")
                        .arg(table.rows.size())
                        .arg(withTestRuns ? "real and test runs" : "real runs only"));
  return true;
}

// --- runs --------------------------------------------------------------------------

CommonRunsView::CommonRunsView(QWidget* parent, std::filesystem::path ledgerFile)
    : QDialog(parent),
      m_file(ledgerFile.empty() ? ledger::defaultLedgerFile(engineContextFromProcess())
                                : std::move(ledgerFile)) {
  // m_file was chosen in the initializer: an empty path means ledger::defaultLedgerFile for the
  // process's engine context.
  setObjectName("CommonRunsView");
  setWindowTitle("Runs");
  resize(1320, 700);
  auto* layout = new QVBoxLayout(this);
  m_chart = new CommonRunsChart(this);
  layout->addWidget(m_chart, 1);
  m_grid = newGrid(this, "grdRuns");
  layout->addWidget(m_grid, 1);
  // A chart click selects the matching grid row; an unknown run leaves the selection alone.
  connect(m_chart, &CommonRunsChart::runClicked, this, [this](qint64 run) { selectRun(run); });
  m_note = new QLabel(this);
  m_note->setObjectName("lblNote");
  m_note->setWordWrap(true);
  layout->addWidget(m_note);

  auto* buttons = new QHBoxLayout;
  auto* refresh = new QPushButton("&Refresh", this);
  refresh->setObjectName("btnRefresh");
  m_detail = new QPushButton("&Details", this);
  m_detail->setObjectName("btnDetails");
  m_unmatched = new QPushButton("&Unmatched Results", this);
  m_unmatched->setObjectName("btnUnmatched");
  auto* close = new QPushButton("&Close", this);
  close->setObjectName("btnClose");
  buttons->addWidget(refresh);
  buttons->addStretch(1);
  buttons->addWidget(m_detail);
  buttons->addWidget(m_unmatched);
  buttons->addWidget(close);
  auto* help = new QPushButton("&Help", this);
  help->setObjectName("btnHelp");
  buttons->addWidget(help);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelp(kRunsTopic, this); });
  layout->addLayout(buttons);
  connect(refresh, &QPushButton::clicked, this, [this] { load(); });
  connect(m_detail, &QPushButton::clicked, this, [this] { openDetail(); });
  connect(m_unmatched, &QPushButton::clicked, this, [this] { openUnmatched(); });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  // A double-click on any cell opens the detail of the current row, which openDetail finds itself.
  connect(m_grid, &QTableWidget::cellDoubleClicked, this, [this](int, int) { openDetail(); });
}

void CommonRunsView::showFrom(QWidget* parent) {
  // The constructor only builds widgets; loading is done here.
  CommonRunsView view(parent);
  // Shown (modal) while it loads, so the busy pointer is over it.
  view.setWindowModality(Qt::ApplicationModal);
  view.show();
  view.load();
  view.exec();
}

bool CommonRunsView::load() {
  ledger::LedgerTable table;
  std::string error;
  queryOffThread([&] { table = ledger::queryRuns(m_file); }, error);
  if (!error.empty()) {
    m_grid->setRowCount(0);
    // On failure the grid rows and the chart are both emptied, so no stale runs stay on screen,
    // and false is returned.
    m_chart->show({});
    m_note->setText(QString::fromStdString(
        "No runs can be shown: the run ledger " + m_file.string() + " cannot be read (" + error +
        "). It is written by every import once the program has run one."));
    return false;
  }
  // The grid gets the would_write split; the chart gets the unsplit table, where a test run's
  // count stays in written.
  fillGrid(m_grid, withWouldWrite(table), true);
  m_chart->show(table);
  // Row 0 is the newest run, so Details works at once without a click.
  if (m_grid->rowCount() > 0) m_grid->selectRow(0);
  m_note->setText(table.rows.empty()
                      ? QString("No runs are recorded yet.")
                      : QString("The %1 most recent runs, newest first. Double-click a run (or "
                                "Details) for its facilities.")
                            .arg(table.rows.size()));
  return true;
}

// Compares the integer text of column 0 of each row with `run`; on the first match the row is
// selected, scrolled into view and true returned.
bool CommonRunsView::selectRun(std::int64_t run) {
  for (int r = 0; r < m_grid->rowCount(); ++r) {
    const QTableWidgetItem* item = m_grid->item(r, 0);
    if (item && item->text().toLongLong() == run) {
      m_grid->selectRow(r);
      m_grid->scrollToItem(item);
      return true;
    }
  }
  return false;
}

bool CommonRunsView::openDetail(std::optional<std::int64_t> run) {
  // Without a run, the current row's first cell must parse as an integer; otherwise false is
  // returned with no query.
  if (!run) {
    const int row = m_grid->currentRow();
    if (row < 0 || !m_grid->item(row, 0)) return false;
    bool ok = false;
    const qlonglong id = m_grid->item(row, 0)->text().toLongLong(&ok);
    if (!ok) return false;
    run = id;
  }
  std::optional<ledger::LedgerRunDetail> detail;
  std::string error;
  queryOffThread([&] { detail = ledger::queryRun(m_file, *run); }, error);
  // No detail and no error means the query found no such run.
  if (!detail) {
    m_note->setText(QString::fromStdString(
        error.empty() ? "Run " + std::to_string(*run) + " is not in the run ledger."
                      : "The run ledger cannot be read: " + error));
    return false;
  }
  // The detail dialog lives on this stack frame and goes when showSubwindow returns.
  CommonRunDetail view(*detail, this);
  showSubwindow(view);
  return true;
}

bool CommonRunsView::openUnmatched() {
  CommonUnmatchedView view(m_file, this);
  view.setWindowModality(Qt::ApplicationModal);
  // Shown before loading so the busy pointer is over it; with a hook pending it stays hidden and
  // the hook receives it already loaded.
  if (!g_nextSubwindow) view.show();
  const bool ok = view.load();
  showSubwindow(view);
  // Returns whether the load succeeded, after the window has closed.
  return ok;
}

void CommonRunsView::setNextSubwindowInteraction(std::function<void(QDialog&)> interaction) {
  // Replaces any interaction not yet used.
  g_nextSubwindow = std::move(interaction);
}

}  // namespace tessera
