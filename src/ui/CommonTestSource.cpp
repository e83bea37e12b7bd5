#include "ui/CommonTestSource.h"

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <exception>

#include "app/AppContext.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Text.h"
#include "ui/CommonHelp.h"
#include "ui/DateTimeTyping.h"
#include "ui/QtBusyWork.h"

namespace tessera {

namespace {

constexpr const char* kShown = "mm/dd/yyyy HH:nn:ss";

QDateTime toQt(double d) {
  const dt::Parts p = dt::toParts(d);
  return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second), Qt::UTC);
}

double fromQt(const QDateTime& q) {
  return dt::fromParts(q.date().year(), q.date().month(), q.date().day(), q.time().hour(),
                       q.time().minute(), q.time().second());
}

QTableWidgetItem* cell(const std::string& s) {
  auto* item = new QTableWidgetItem(QString::fromStdString(s));
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

std::string pairsText(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<std::string> parts;
  for (const auto& [k, v] : pairs) parts.push_back(k + "=" + v);
  return text::join(parts, "; ");
}

}  // namespace

CommonTestSource::CommonTestSource(QWidget* parent) : QDialog(parent) {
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

  auto* split = new QSplitter(Qt::Vertical, this);
  m_grid = new QTableWidget(0, kColumnCount, split);
  m_grid->setObjectName("grdRecords");
  m_grid->setHorizontalHeaderLabels({"Collected", "Location", "Test", "UD1", "Sample ID", "Result",
                                     "Feeds", "Additional Info", "Into _I Columns"});
  m_grid->setWordWrap(false);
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
  connect(m_close, &QPushButton::clicked, this, &QDialog::accept);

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

bool CommonTestSource::loadFacilities() {
  TestFacilities listed;
  try {
    runEngineWorkOffThread([&] { listed = ListTestFacilities(); });
  } catch (const std::exception& e) {
    listed.error = e.what();
  }
  m_facility->clear();
  if (!listed.ok) {
    msgBox("Unable to read the facilities from Norvik Tessera\r\n" + listed.error,
           kMbOk | kMbIconExclamation);
    return false;
  }
  for (const auto& f : listed.facilities)
    m_facility->addItem(QString::fromStdString(f.name + " (" + f.id + ")"),
                        QString::fromStdString(f.id));
  return true;
}

bool CommonTestSource::read() {
  const QString facility = m_facility->currentData().toString();
  m_grid->setRowCount(0);
  m_outcome = SourceReadOutcome{};
  if (facility.isEmpty()) {
    msgBox("Choose a facility to read", kMbOk | kMbIconExclamation);
    return false;
  }
  const double from = start(), to = end();
  if (to <= from) {
    msgBox("The end of the range must lie after its start", kMbOk | kMbIconExclamation);
    return false;
  }
  try {
    runEngineWorkOffThread(
        [&] { m_outcome = ReadSourceForTest(facility.toStdString(), from, to); });
  } catch (const std::exception& e) {
    m_outcome.ok = false;
    m_outcome.error = e.what();
  }
  m_query->setPlainText(QString::fromStdString(m_outcome.query));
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
  const auto& records = m_outcome.records;
  m_grid->setRowCount(static_cast<int>(records.size()));
  const QBrush unmatched(QColor(255, 236, 214));
  for (int i = 0; i < static_cast<int>(records.size()); ++i) {
    const SourceReadRecord& r = records[static_cast<size_t>(i)];
    m_grid->setItem(i, kCollected, cell(dt::format(r.collected, kShown)));
    m_grid->setItem(i, kLocation, cell(r.location));
    m_grid->setItem(i, kTest, cell(r.test));
    m_grid->setItem(i, kUd1, cell(r.ud1));
    m_grid->setItem(i, kSampleId, cell(r.sampleId));
    m_grid->setItem(i, kResult, cell(r.result));
    m_grid->setItem(
        i, kFeeds,
        cell(r.variables.empty() ? "none: " + r.whyNone : text::join(r.variables, "; ")));
    m_grid->setItem(i, kAdditionalInfo, cell(pairsText(r.additionalInfo)));
    m_grid->setItem(i, kAdditionalInfoColumns, cell(pairsText(r.additionalInfoColumns)));
    if (r.variables.empty())
      for (int c = 0; c < kColumnCount; ++c) m_grid->item(i, c)->setBackground(unmatched);
  }
  m_grid->resizeColumnsToContents();
  // A long list of variables must not push the other columns off screen.
  if (m_grid->columnWidth(kFeeds) > 420) m_grid->setColumnWidth(kFeeds, 420);
}

}  // namespace tessera
