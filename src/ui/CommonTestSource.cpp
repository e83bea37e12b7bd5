/*
 * Reads the LIMS records of one facility and date range without writing anything, and shows each
 * record with the variables it would feed. The constructor builds the widgets, loads the
 * additional-info map and sets the default range. loadFacilities() fills the facility list off the
 * window's thread. read() checks the input and runs ReadSourceForTest on a worker thread under the
 * modal progress window of waitWithProgress(). It keeps the result in m_outcome, and fill() hands
 * that result to RecordModel. RecordModel holds a pointer into m_outcome.records rather than a
 * copy, so the model must be reset before m_outcome is replaced.
 */
#include "ui/CommonTestSource.h"

#include <QAbstractTableModel>
#include <QBrush>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include "app/AppContext.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Text.h"
#include "ui/CommonHelp.h"
#include "ui/DateTimeTyping.h"
#include "ui/QtBusyWork.h"

namespace tessera {

namespace {

// The display pattern in dt::format's own syntax, used for the Collected column and the summary
// text. The date editors use Qt's pattern, set in the constructor.
constexpr const char* kShown = "mm/dd/yyyy HH:nn:ss";

// Builds the QDateTime as UTC so that Qt applies no time-zone or daylight-saving shift to the
// program's wall-clock value.
QDateTime toQt(double d) {
  const dt::Parts p = dt::toParts(d);
  return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second), Qt::UTC);
}

// Rebuilds the value from whole fields only, so anything below a second in the editor is dropped.
double fromQt(const QDateTime& q) {
  return dt::fromParts(q.date().year(), q.date().month(), q.date().day(), q.time().hour(),
                       q.time().minute(), q.time().second());
}

// A one-shot hook: waitWithProgress takes it with std::exchange, so it fires for the next read
// only.
std::function<void(CommonTestSource&, QDialog&)> g_onReading;

// Renders key/value pairs as "k=v", joined by "; ". For example, {("a","1"),("b","2")} becomes
// "a=1; b=2".
std::string pairsText(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<std::string> parts;
  for (const auto& [k, v] : pairs) parts.push_back(k + "=" + v);
  return text::join(parts, "; ");
}

// "81453" -> "81,453".
QString count(std::size_t n) {
  // The locale is fixed to English so the grouping mark is a comma whatever the system locale is.
  return QLocale(QLocale::English).toString(static_cast<qulonglong>(n));
}

}  // namespace

// The records read, one row each; with the filter on, only those that feed
// a variable.
class CommonTestSource::RecordModel : public QAbstractTableModel {
 public:
  // m_records points at records owned by the dialog. m_rows maps each shown row to an index in
  // them, so filtering never copies a record.
  explicit RecordModel(QObject* parent) : QAbstractTableModel(parent) {}

  // Resetting around the change tells the view to drop every cached row. Passing null empties the
  // table. For example, with five records of which indices 1 and 3 have variables, the filter
  // leaves m_rows = {1, 3}.
  void show(const std::vector<SourceReadRecord>* records, bool onlyFeeding) {
    beginResetModel();
    m_records = records;
    m_rows.clear();
    if (m_records)
      for (std::size_t i = 0; i < m_records->size(); ++i)
        if (!onlyFeeding || !(*m_records)[i].variables.empty()) m_rows.push_back(i);
    endResetModel();
  }

  // A flat table: valid parents have no children.
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : kColumnCount;
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    static const char* const names[] = {"Collected", "Location",        "Test",
                                        "UD1",       "Sample ID",       "Result",
                                        "Feeds",     "Additional Info", "Into _I Columns"};
    // Only horizontal display headers come from the name list, and the bounds check keeps sections
    // outside the enum away from the array.
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumnCount)
      return QString(names[section]);
    return QAbstractTableModel::headerData(section, o, role);
  }
  QVariant data(const QModelIndex& index, int role) const override {
    // Rows at or past m_rows.size() can be asked for during a reset, and they return an empty
    // variant.
    if (!index.isValid() || !m_records || index.row() >= static_cast<int>(m_rows.size())) return {};
    const SourceReadRecord& r = (*m_records)[m_rows[static_cast<size_t>(index.row())]];
    // Records that feed no variable get a light orange background, whether or not the filter is
    // on.
    if (role == Qt::BackgroundRole)
      return r.variables.empty() ? QVariant(QBrush(QColor(255, 236, 214))) : QVariant();
    // The tooltip repeats the cell text, because word wrap is off and long cells are cut short on
    // screen.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    return QString::fromStdString(cellOf(r, index.column()));
  }

 private:
  // The case labels follow the Column enum, in the same order as the header names.
  static std::string cellOf(const SourceReadRecord& r, int column) {
    switch (column) {
      case kCollected:
        return dt::format(r.collected, kShown);
      case kLocation:
        return r.location;
      case kTest:
        return r.test;
      case kUd1:
        return r.ud1;
      case kSampleId:
        return r.sampleId;
      case kResult:
        return r.result;
      case kFeeds:
        // An unmatched record shows the reader's reason after "none: "; a matched one lists its
        // variables.
        return r.variables.empty() ? "none: " + r.whyNone : text::join(r.variables, "; ");
      case kAdditionalInfo:
        return pairsText(r.additionalInfo);
      case kAdditionalInfoColumns:
        return pairsText(r.additionalInfoColumns);
    }
    return {};
  }

  const std::vector<SourceReadRecord>* m_records = nullptr;
  std::vector<std::size_t> m_rows;
};

// m_ctx is declared before m_ainfo, so it is built first and m_ainfo can be built from it.
CommonTestSource::CommonTestSource(QWidget* parent)
    : QDialog(parent), m_ctx(engineContextFromProcess()), m_ainfo(m_ctx) {
  // The map is loaded once, here, so every read in this window uses the mapping as it stood when
  // the window opened.
  m_ainfo.LoadMap();
  setObjectName("CommonTestSource");
  setWindowTitle("Source Read Test");
  resize(1100, 560);

  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  m_facility = new QComboBox(this);
  m_facility->setObjectName("cboFacility");
  m_facility->setMinimumWidth(240);
  m_start = new QDateTimeEdit(this);
  m_start->setObjectName("dtStart");
  m_end = new QDateTimeEdit(this);
  m_end->setObjectName("dtEnd");
  for (QDateTimeEdit* e : {m_start, m_end}) {
    e->setTimeSpec(Qt::UTC);  // the program's local wall-clock values, as they are
    e->setDisplayFormat("MM/dd/yyyy HH:mm:ss");
    e->setCalendarPopup(true);
    enableDateTyping(e);
  }
  m_read = new QPushButton("&Read", this);
  m_read->setObjectName("btnRead");
  m_read->setDefault(true);
  top->addWidget(new QLabel("Facility", this));
  top->addWidget(m_facility, 1);
  top->addWidget(new QLabel("From", this));
  top->addWidget(m_start);
  top->addWidget(new QLabel("To", this));
  top->addWidget(m_end);
  top->addWidget(m_read);
  layout->addLayout(top);

  m_summary = new QLabel(
      "Choose a facility and a range, then Read. The records are read as an import reads them; "
      "nothing is written.",
      this);
  m_summary->setObjectName("lblSummary");
  m_summary->setWordWrap(true);
  layout->addWidget(m_summary);
  m_onlyFeeding = new QCheckBox("&Only rows that feed a variable", this);
  m_onlyFeeding->setObjectName("chkOnlyFeeding");
  layout->addWidget(m_onlyFeeding);

  auto* split = new QSplitter(Qt::Vertical, this);
  m_grid = new QTableView(split);
  m_grid->setObjectName("grdRecords");
  // The model is parented to the view, so it is destroyed with the view.
  m_model = new RecordModel(m_grid);
  m_grid->setModel(m_model);
  m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_grid->setWordWrap(false);
  // One text line per record: tens of thousands of them stay compact.
  m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
  m_grid->verticalHeader()->setVisible(false);
  m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_grid->horizontalHeader()->setStretchLastSection(true);
  m_query = new QPlainTextEdit(split);
  m_query->setObjectName("txtQuery");
  m_query->setReadOnly(true);
  m_query->setPlaceholderText("The LIMS query appears here after a read.");
  split->addWidget(m_grid);
  split->addWidget(m_query);
  split->setStretchFactor(0, 5);
  split->setStretchFactor(1, 1);
  // The initial split gives most of the height to the records and a few lines to the query.
  split->setSizes({480, 60});
  layout->addWidget(split, 1);

  auto* buttons = new QHBoxLayout;
  m_close = new QPushButton("&Close", this);
  m_close->setObjectName("btnClose");
  auto* help = new QPushButton("&Help", this);
  help->setObjectName("btnHelp");
  buttons->addStretch(1);
  buttons->addWidget(m_close);
  buttons->addWidget(help);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelp(kSourceReadTestTopic, this); });
  layout->addLayout(buttons);

  connect(m_read, &QPushButton::clicked, this, [this] { read(); });
  // Toggling the switch only refilters the records already read; it does not read again.
  connect(m_onlyFeeding, &QCheckBox::toggled, this, [this] { fill(); });
  connect(m_close, &QPushButton::clicked, this, &QDialog::accept);

  // The default range runs from the start of yesterday to now. For example, a now of day D at
  // 14:30 gives D-1 00:00 to D 14:30.
  const double now = Clock::now();
  setRange(dt::dateOnly(now) - 1, now);
}

void CommonTestSource::setRange(double start, double end) {
  m_start->setDateTime(toQt(start));
  m_end->setDateTime(toQt(end));
}

double CommonTestSource::start() const {
  return fromQt(m_start->dateTime());
}
double CommonTestSource::end() const {
  return fromQt(m_end->dateTime());
}

// Any exception from the listing becomes the error text, which is then shown in the message box
// below.
bool CommonTestSource::loadFacilities() {
  TestFacilities listed;
  try {
    runEngineWorkOffThread([&] { listed = ListTestFacilities(m_ctx); });
  } catch (const std::exception& e) {
    listed.error = e.what();
  }
  // The list is cleared before the outcome is checked, so a failed listing leaves it empty.
  m_facility->clear();
  if (!listed.ok) {
    msgBox("Unable to read the facilities from Norvik Tessera\r\n" + listed.error,
           kMbOk | kMbIconExclamation);
    return false;
  }
  // Each item shows "name (id)" and carries the id as its data; read() uses that id.
  for (const auto& f : listed.facilities)
    m_facility->addItem(QString::fromStdString(f.name + " (" + f.id + ")"),
                        QString::fromStdString(f.id));
  return true;
}

// Goes through the model, so row numbers count only the rows left after the filter.
QString CommonTestSource::cellText(int row, int column) const {
  return m_model->index(row, column).data().toString();
}

int CommonTestSource::rowsShown() const {
  return m_model->rowCount();
}

void CommonTestSource::setOnReading(std::function<void(CommonTestSource&, QDialog&)> hook) {
  g_onReading = std::move(hook);
}

void CommonTestSource::waitWithProgress(const std::function<void()>& work,
                                        SourceReadProgress& progress) {
  QDialog window(this);
  window.setObjectName("dlgReadProgress");
  window.setWindowTitle("Source Read Test");
  // Modal: nothing else of the program takes input while the read goes on,
  // and what the operator clicks meanwhile is dropped, not queued.
  window.setWindowModality(Qt::ApplicationModal);
  auto* layout = new QVBoxLayout(&window);
  auto* label = new QLabel("Reading the LIMS source ...", &window);
  label->setObjectName("lblProgress");
  label->setMinimumWidth(320);
  auto* bar = new QProgressBar(&window);
  bar->setObjectName("prgRead");
  // A range of 0 to 0 shows a busy bar until the reader publishes a total.
  bar->setRange(0, 0);
  auto* cancel = new QPushButton("Cancel", &window);
  cancel->setObjectName("btnCancel");
  layout->addWidget(label);
  layout->addWidget(bar);
  layout->addWidget(cancel, 0, Qt::AlignRight);
  // The reader notices the flag between records. The button is disabled so the flag is set once.
  connect(cancel, &QPushButton::clicked, &window, [&] {
    progress.cancel = true;
    cancel->setEnabled(false);
    label->setText("Cancelling ...");
  });
  // Closing the window (Escape, its close box) cancels as well; it stays
  // until the read has ended.
  connect(&window, &QDialog::rejected, &window, [&] {
    progress.cancel = true;
    window.show();
  });
  QTimer timer;
  timer.setInterval(100);
  // Polls the counters the worker updates. A negative total means loading is not finished. Once a
  // cancel is requested the "Cancelling ..." text is left as it is.
  connect(&timer, &QTimer::timeout, &window, [&] {
    const int total = progress.total.load();
    if (total < 0 || progress.cancel.load()) return;
    // Using std::max(total, 1) keeps the range from collapsing to 0 to 0, which would switch the
    // bar back to busy.
    bar->setRange(0, std::max(total, 1));
    bar->setValue(progress.done.load());
    label->setText(QString("Matching the records read: %1 of %2")
                       .arg(count(static_cast<std::size_t>(progress.done.load())))
                       .arg(count(static_cast<std::size_t>(total))));
  });

  // An exception on the worker is kept here and rethrown on this thread after the worker ends,
  // where read() catches it.
  std::exception_ptr failure;
  std::unique_ptr<QThread> thread(QThread::create([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
  }));
  QEventLoop loop;
  // The finished signal comes from the worker thread, so the connection is queued and the quit
  // runs in this thread's loop.
  connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  window.show();
  // The hook runs after the window is shown and before the thread starts, so a test can press
  // Cancel before any record is read.
  if (g_onReading) std::exchange(g_onReading, nullptr)(*this, window);
  thread->start();
  timer.start();
  loop.exec();
  // Waiting for the thread ensures it has stopped before the locals it refers to, and the thread
  // object itself, go out of scope.
  thread->wait();
  if (failure) std::rethrow_exception(failure);
}

// Reads the facility id from the item data, not its shown text.
bool CommonTestSource::read() {
  const QString facility = m_facility->currentData().toString();
  // Detaches the model before m_outcome is reset, so the view never reads records that are being
  // replaced.
  m_model->show(nullptr, false);
  m_outcome = SourceReadOutcome{};
  if (facility.isEmpty()) {
    msgBox("Choose a facility to read", kMbOk | kMbIconExclamation);
    return false;
  }
  const double from = start(), to = end();
  // An empty range, where the end equals the start, is refused as well.
  if (to <= from) {
    msgBox("The end of the range must lie after its start", kMbOk | kMbIconExclamation);
    return false;
  }
  SourceReadProgress progress;
  try {
    // The second callable replaces the default wait, so the progress window runs while the work
    // executes off this thread.
    runEngineWorkOffThread(
        [&] {
          m_outcome =
              ReadSourceForTest(m_ctx, m_ainfo, facility.toStdString(), from, to, &progress);
        },
        [&](const std::function<void()>& work) { waitWithProgress(work, progress); });
  } catch (const std::exception& e) {
    // A thrown error is turned into a failed outcome, so it follows the same path as an error the
    // reader reports itself.
    m_outcome.ok = false;
    m_outcome.error = e.what();
  }
  // The query is shown even after a cancel or a failure.
  m_query->setPlainText(QString::fromStdString(m_outcome.query));
  if (m_outcome.cancelled) {
    m_summary->setText("The read was cancelled; nothing is shown.");
    // fill() still runs on a cancel, so the switch label shows this outcome's counts.
    fill();
    return false;
  }
  if (!m_outcome.ok) {
    m_summary->setText("Nothing read.");
    msgBox("Source read test failed\r\n" + m_outcome.error, kMbOk | kMbIconExclamation);
    return false;
  }
  fill();
  m_summary->setText(QString::fromStdString(
      std::to_string(m_outcome.records.size()) + " records read for " + facility.toStdString() +
      " from " + dt::format(from, kShown) + " to " + dt::format(to, kShown) + ": " +
      std::to_string(m_outcome.matched) + " feed variables, " +
      std::to_string(m_outcome.unmatched) + " feed none. " + std::to_string(m_outcome.variables) +
      " variables are linked to this collector there. Nothing was written."));
  return true;
}

void CommonTestSource::fill() {
  const bool only = m_onlyFeeding->isChecked();
  // Refilters the current outcome and labels the switch. For example, 1,200 records with 900
  // matched read "(900 of 1,200; 300 feed none)".
  m_model->show(&m_outcome.records, only);
  m_onlyFeeding->setText(QString("&Only rows that feed a variable (%1 of %2; %3 feed none)")
                             .arg(count(static_cast<std::size_t>(m_outcome.matched)))
                             .arg(count(m_outcome.records.size()))
                             .arg(count(static_cast<std::size_t>(m_outcome.unmatched))));
  // Sized by the rows on screen, not by every one of tens of thousands.
  m_grid->horizontalHeader()->setResizeContentsPrecision(200);
  m_grid->resizeColumnsToContents();
  // A long list of variables must not push the other columns off screen.
  if (m_grid->columnWidth(kFeeds) > 420) m_grid->setColumnWidth(kFeeds, 420);
}

}  // namespace tessera
