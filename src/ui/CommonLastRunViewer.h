#pragma once
// The "Last Run Dates" window: one row per facility of the target with the
// collector's stored last run (g2_server_run) and who wrote it, beside the
// facility's lock date and how long ago its last run was, so that an
// operator can spot a facility that has stopped importing.
//
// Loading and saving talk to the target database off the window's thread
// (busy pointer, input held back), through the last-run services of the
// importer (ReadLastRunDates, SaveLastRunDates). Saving writes, for every
// row whose last-run cell is not empty, that date with
// CommonLastRunReadWrite, which records this user and workstation as the
// row's changer; a cell that is not a date fails the save while the other
// rows are still written; an empty cell leaves its facility's row as it is.
//
// The main window keeps it open beside itself (not modal) and reloads it
// when a real import ends.
//
// Messages go through the message-box service (app().msgBox), so tests
// answer them through its presenter.
#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

#include "importer/CommonLastRunReadWrite.h"

class QTableWidget;
class QPushButton;
class QLabel;

namespace tessera {

class CommonLastRunViewer : public QDialog {
  Q_OBJECT

 public:
  // The grid's columns, in order.
  enum Column {
    kFacilityName = 0,
    kFacilityId,
    kLastRun,
    kAuditUser,
    kWorkStation,
    kNetUser,
    kIp,
    kLocalPath,
    kLockDate,
    kSinceLastRun,
    kColumnCount
  };

  // One facility as loaded.
  using Row = LastRunDatesRow;

  explicit CommonLastRunViewer(QWidget* parent = nullptr);

  // Reads the facilities and their last runs (off the window's thread) and
  // fills the grid. False (grid empty, message shown) on failure.
  bool load();
  // Writes the grid's last-run cells; shows "Saved successfully" or
  // "Unable to save last run dates". Returns whether every row was saved.
  bool save();

  QTableWidget* grid() const { return m_grid; }

  // "how long ago" text of a last run at `lastRun` seen at `now`.
  static std::string ageText(double lastRun, double now);

 private:
  void fill(const std::vector<Row>& rows);

  QTableWidget* m_grid = nullptr;
  QPushButton* m_save = nullptr;
  QPushButton* m_refresh = nullptr;
  QPushButton* m_close = nullptr;
  QLabel* m_note = nullptr;
};

}  // namespace tessera
