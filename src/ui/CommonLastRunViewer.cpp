/*
 * Builds the "Last Run Dates" grid: one row per facility, showing the collector's stored last run,
 * who wrote it, the facility's lock date and the age of the run. load() runs readRows() through
 * runBusyOffThread, turns any exception into a numbered Failure, and then fills the grid on the
 * window's thread. save() first collects the edited Last Run cells on the window's thread, then
 * writes them off-thread through CommonLastRunReadWrite, and reloads the grid after a full
 * success. Both reads and writes use the collector id taken from settings.
 */
#include "ui/CommonLastRunViewer.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <exception>
#include <memory>
#include <optional>

#include "app/AppContext.h"
#include "app/SettingKeys.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Error.h"
#include "common/Text.h"
#include "db/Connection.h"
#include "db/DbError.h"
#include "importer/CommonLastRunReadWrite.h"
#include "opsdb/ConnectionManager.h"
#include "opsdb/TargetServices.h"
#include "ui/CommonRunsView.h"
#include "ui/QtBusyWork.h"

namespace tessera {

namespace {

constexpr const char* kReadFailed = "Unable to read last run dates from Norvik Tessera";
constexpr const char* kSaved = "Saved successfully";
constexpr const char* kSaveFailed = "Unable to save last run dates";
constexpr const char* kDateShown = "mm/dd/yyyy HH:nn:ss";

// A failure of the work, as the operator is told it.
struct Failure {
  // Starts at the generic database error number. Only a NumberedError replaces it with its own
  // number.
  long number = db::kGenericErrorNumber;
  std::string description;
};

// Turns any exception into what the message box shows. A NumberedError keeps its number and
// description; any other exception gets the generic number and its what() text.
Failure failureOf(const std::exception& e) {
  Failure f;
  if (auto* n = dynamic_cast<const NumberedError*>(&e)) {
    f.number = n->number();
    f.description = n->description();
  } else {
    f.description = e.what();
  }
  return f;
}

// Reports the first error the connection recorded. When it recorded none, a generic "could not be
// opened" error is thrown instead.
[[noreturn]] void throwOpenFailure(const db::Connection& cnn) {
  if (!cnn.errors().empty())
    throw NumberedError(cnn.errors().front().number, cnn.errors().front().description);
  throw NumberedError(db::kGenericErrorNumber, "The connection could not be opened");
}

std::int32_t collectorId() {
  // Stored as a 16-bit integer in the window, as the collector id is.
  auto n = text::parseNumber(configValue(keys::G2ServerInterfaceId));
  // A setting that is empty or not a number gives id 0.
  return n ? static_cast<std::int16_t>(*n) : 0;
}

// The facility's lock date; nullopt when it has none or cannot be read
// (the window only shows it).
std::optional<double> readLockDate(ConnectionManager& manager, const std::string& facility) {
  try {
    db::Connection cnn;
    manager.ConfigCnn4FACILITY(cnn, facility);
    // A facility database that cannot be opened means no lock date, not a failure of the whole
    // load.
    if (!cnn.open()) return std::nullopt;
    db::Recordset rs = cnn.query("Select curvalue from Settings Where Setting = 'LockDate'");
    std::optional<double> out;
    if (!rs.eof()) {
      const Variant v = rs.field(0);
      double d = 0;
      // A real date value is taken as it is. A text value is parsed, and text that does not parse,
      // or parses to 0, counts as having no lock date.
      if (v.isDateTime())
        out = v.toDate();
      else if (!v.isNull() && (d = dt::parseAny(v.toText()).value_or(0)) != 0)
        out = d;
    }
    cnn.close();
    return out;
  } catch (const std::exception& e) {
    writeLog("Reading the lock date of facility " + facility + " failed: " + e.what(), 1);
    return std::nullopt;
  }
}

// Every facility of the target with its stored last run. Runs off the
// window's thread: no widgets, no log.
std::vector<CommonLastRunViewer::Row> readRows() {
  auto manager = makeConnectionManager();
  if (!InitConnectionManager(*manager))
    throw NumberedError(db::kGenericErrorNumber,
                        "Unable to init Norvik Tessera Connection Manager");
  db::Connection root;
  manager->ConfigCnn4VIZEDER(root);
  if (!root.open()) throwOpenFailure(root);
  std::vector<CommonLastRunViewer::Row> rows;
  {
    db::Recordset rs;
    // When the limit setting names a facility, only that facility is listed. It is compared in
    // upper case against the upper-cased filename.
    const std::string limit = configValue(keys::NoiuLimitFacility);
    if (!limit.empty())
      rs = root.query(
          "Select upper(filename),name from Facility where upper(filename) = ? order by "
          "upper(filename)",
          {Variant(text::upper(limit))});
    else
      rs = root.query("Select upper(filename),name from Facility order by upper(filename)");
    for (; !rs.eof(); rs.moveNext()) {
      CommonLastRunViewer::Row r;
      // Ids are trimmed and upper-cased so they match the limit and the keys used to read and
      // write the last run.
      r.id = text::upper(text::trim(rs.field(0).toText()));
      r.name = rs.field(1).toText();
      rows.push_back(std::move(r));
    }
  }
  CommonLastRunReadWrite rw;
  rw.setInterfaceID(collectorId());
  for (auto& r : rows) {
    double lastRun = 0;
    // When the read fails, the row keeps hasRun false and shows "never". A stored value of 0 also
    // counts as no run.
    if (rw.ReadLastRunInfo(r.id, root, lastRun)) {
      r.hasRun = lastRun != 0;
      r.lastRun = lastRun;
      r.auditUser = rw.AuditUser();
      r.workStation = rw.WorkStation();
      r.netUser = rw.NetUser();
      r.ip = rw.IP();
      r.localPath = rw.LocalPath();
    }
    if (auto lock = readLockDate(*manager, r.id)) {
      r.hasLockDate = true;
      r.lockDate = *lock;
    }
  }
  root.close();
  return rows;
}

// Cells are read-only unless `editable` is set. fill() makes only the Last Run column editable.
QTableWidgetItem* cell(const std::string& text, bool editable = false) {
  auto* item = new QTableWidgetItem(QString::fromStdString(text));
  if (!editable) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

}  // namespace

// Splits the elapsed seconds into days, hours and minutes, and shows the two largest units,
// dropping seconds. For example, 90061 seconds gives 1 day, 3661 % 86400 / 3600 = 1 hour, and the
// text "1 day 1 hour ago". 59 seconds gives "0 minutes ago". A run after `now` gives "in the
// future".
std::string CommonLastRunViewer::ageText(double lastRun, double now) {
  const long long seconds = dt::secondsBetween(lastRun, now);
  if (seconds < 0) return "in the future";
  const long long days = seconds / 86400, hours = (seconds % 86400) / 3600,
                  minutes = (seconds % 3600) / 60;
  auto unit = [](long long n, const char* one) {
    return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
  };
  if (days > 0) return unit(days, "day") + " " + unit(hours, "hour") + " ago";
  if (hours > 0) return unit(hours, "hour") + " " + unit(minutes, "minute") + " ago";
  return unit(minutes, "minute") + " ago";
}

CommonLastRunViewer::CommonLastRunViewer(QWidget* parent) : QDialog(parent) {
  setObjectName("CommonLastRunViewer");
  setWindowTitle("Last Run Dates");
  resize(1000, 420);

  auto* layout = new QVBoxLayout(this);
  // The grid starts with no rows. It stays empty until load() is called, by the Refresh button or
  // by the window's owner.
  m_grid = new QTableWidget(0, kColumnCount, this);
  m_grid->setObjectName("grdLastRun");
  m_grid->setHorizontalHeaderLabels({"Facility Name", "Facility ID", "Last Run", "Audit User",
                                     "Workstation", "Network User", "IP", "Local Path", "Lock Date",
                                     "Since Last Run"});
  m_grid->horizontalHeader()->setStretchLastSection(true);
  m_grid->verticalHeader()->setVisible(false);
  m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  layout->addWidget(m_grid, 1);

  m_note = new QLabel(
      "Edit a Last Run cell (mm/dd/yyyy hh:mm:ss) and Save to change where the next scheduled "
      "import of that facility starts. An empty cell leaves the facility as it is.",
      this);
  m_note->setObjectName("lblNote");
  m_note->setWordWrap(true);
  layout->addWidget(m_note);

  auto* buttons = new QHBoxLayout;
  m_refresh = new QPushButton("&Refresh", this);
  m_refresh->setObjectName("btnRefresh");
  m_save = new QPushButton("&Save", this);
  m_save->setObjectName("btnSave");
  m_close = new QPushButton("&Close", this);
  m_close->setObjectName("btnClose");
  auto* runs = new QPushButton("R&uns...", this);
  runs->setObjectName("btnRuns");
  buttons->addWidget(m_refresh);
  buttons->addWidget(runs);
  buttons->addStretch(1);
  buttons->addWidget(m_save);
  buttons->addWidget(m_close);
  layout->addLayout(buttons);
  connect(m_refresh, &QPushButton::clicked, this, [this] { load(); });
  connect(m_save, &QPushButton::clicked, this, [this] { save(); });
  connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
  connect(runs, &QPushButton::clicked, this, [this] { CommonRunsView::showFrom(this); });
}

// Errors thrown by readRows are caught inside the work, so they cross back as a Failure value. The
// outer catch takes anything thrown while running the work itself. On failure the grid is emptied,
// so old rows are not shown or saved as if they were current.
bool CommonLastRunViewer::load() {
  std::vector<Row> rows;
  std::optional<Failure> failure;
  try {
    runBusyOffThread([&] {
      try {
        rows = readRows();
      } catch (const std::exception& e) {
        failure = failureOf(e);
      }
    });
  } catch (const std::exception& e) {
    failure = failureOf(e);
  }
  if (failure) {
    m_grid->setRowCount(0);
    msgBox(std::string(kReadFailed) + "\r\n" + std::to_string(failure->number) + " - " +
               failure->description,
           kMbOk | kMbIconExclamation);
    return false;
  }
  fill(rows);
  return true;
}

void CommonLastRunViewer::fill(const std::vector<Row>& rows) {
  // Now is taken once, so every row's age is measured against the same moment.
  const double now = Clock::now();
  // Clearing first throws away the old items, so every cell below is created fresh.
  m_grid->setRowCount(0);
  m_grid->setRowCount(static_cast<int>(rows.size()));
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    const Row& r = rows[static_cast<size_t>(i)];
    m_grid->setItem(i, kFacilityName, cell(r.name));
    m_grid->setItem(i, kFacilityId, cell(r.id));
    // A facility without a run gets an empty Last Run cell. save() skips empty cells, so such a
    // facility is left as it is unless the operator types a date.
    m_grid->setItem(i, kLastRun, cell(r.hasRun ? dt::format(r.lastRun, kDateShown) : "", true));
    m_grid->setItem(i, kAuditUser, cell(r.auditUser));
    m_grid->setItem(i, kWorkStation, cell(r.workStation));
    m_grid->setItem(i, kNetUser, cell(r.netUser));
    m_grid->setItem(i, kIp, cell(r.ip));
    m_grid->setItem(i, kLocalPath, cell(r.localPath));
    m_grid->setItem(i, kLockDate, cell(r.hasLockDate ? dt::format(r.lockDate, kDateShown) : ""));
    m_grid->setItem(i, kSinceLastRun, cell(r.hasRun ? ageText(r.lastRun, now) : "never"));
  }
  m_grid->resizeColumnsToContents();
}

bool CommonLastRunViewer::save() {
  struct Edit {
    std::string facility;
    double date;
  };
  std::vector<Edit> edits;
  bool ok = true;
  // Edits are gathered here on the window's thread, because the work below runs off it and must
  // not touch widgets.
  for (int i = 0; i < m_grid->rowCount(); ++i) {
    auto* id = m_grid->item(i, kFacilityId);
    auto* last = m_grid->item(i, kLastRun);
    if (!id || !last) continue;
    const std::string textValue = text::trim(last->text().toStdString());
    if (textValue.empty()) continue;
    auto date = dt::parseAny(textValue);
    if (!date) {
      ok = false;  // this row is skipped; the others are still written
      continue;
    }
    edits.push_back({id->text().toStdString(), *date});
  }
  bool written = true;
  try {
    runBusyOffThread([&] {
      auto manager = makeConnectionManager();
      if (!InitConnectionManager(*manager)) {
        written = false;
        return;
      }
      db::Connection root;
      manager->ConfigCnn4VIZEDER(root);
      if (!root.open()) {
        // When the target cannot be opened, the save fails only if there was something to write.
        written = edits.empty();
        return;
      }
      CommonLastRunReadWrite rw;
      rw.setInterfaceID(collectorId());
      for (const Edit& e : edits)
        if (!rw.SetLastRunDate(e.facility, e.date, root)) written = false;
      root.close();
    });
  } catch (const std::exception&) {
    written = false;
  }
  ok = ok && written;
  msgBox(ok ? kSaved : kSaveFailed, kMbOk | (ok ? kMbIconInformation : kMbIconExclamation));
  // The reload shows the stored dates in the display format, with their new ages.
  if (ok) load();  // show what is stored now, with its age
  return ok;
}

}  // namespace tessera
