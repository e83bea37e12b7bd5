#pragma once
// The "Runs" window: the recent import runs of the run ledger (window,
// service and command line alike) with their counts, newest first, under a
// chart of them (CommonRunsChart: a click on a bar selects its run); a test
// run's values are counted under "Would write", not "Written"; a run's
// detail (per facility: range, last runs before and after, lock date,
// outcome and counts) one double-click or "Details" away; and the report
// of LIMS results that matched no variable one click away ("Unmatched
// Results").
//
// The ledger is only read, off the window's thread (busy pointer, input
// held back). A ledger that does not exist yet or cannot be read empties
// the table and says why in the window's note line; no message box, since
// a fresh installation simply has no runs yet.
//
// The run detail (CommonRunDetail) shows the rows the command line prints
// for "runs show RUN". The unmatched results (CommonUnmatchedView) are
// listed once per LIMS location and test, with the facilities that read
// them, counted over real runs only unless its switch counts test runs.
#include <QDialog>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "ledger/LedgerReports.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace tessera {

class CommonRunsChart;

// The help page of the runs and unmatched windows.
inline constexpr const char* kRunsTopic = "12062";

// Fills `grid` with `table`, the ledger's column names made into headings
// ("refused_lock_date" -> "Refused: Lock Date").
void fillLedgerGrid(QTableWidget* grid, const ledger::LedgerTable& table);

class CommonRunDetail : public QDialog {
  Q_OBJECT
 public:
  CommonRunDetail(const ledger::LedgerRunDetail& detail, QWidget* parent = nullptr);
  QLabel* heading() const { return m_heading; }
  QTableWidget* facilities() const { return m_facilities; }

 private:
  QLabel* m_heading = nullptr;
  QTableWidget* m_facilities = nullptr;
};

class CommonUnmatchedView : public QDialog {
  Q_OBJECT
 public:
  explicit CommonUnmatchedView(std::filesystem::path ledgerFile, QWidget* parent = nullptr);
  // Reads the report (off the window's thread); false with the reason in
  // the note line when the ledger cannot be read.
  bool load();
  QTableWidget* grid() const { return m_grid; }
  QLabel* note() const { return m_note; }
  // Counts test runs too (off: real runs only).
  QCheckBox* testRunsSwitch() const { return m_testRuns; }

 private:
  std::filesystem::path m_file;
  QTableWidget* m_grid = nullptr;
  QLabel* m_note = nullptr;
  QCheckBox* m_testRuns = nullptr;
};

class CommonRunsView : public QDialog {
  Q_OBJECT

 public:
  // `ledgerFile` empty: the ledger of the program's home.
  explicit CommonRunsView(QWidget* parent = nullptr, std::filesystem::path ledgerFile = {});

  // Opens the window over `parent`, loads it and waits until it closes.
  static void showFrom(QWidget* parent);

  // Reads the recent runs; false (table empty, note says why) when the
  // ledger cannot be read.
  bool load();
  // The detail of the selected run (or `run`), loaded and shown modally;
  // false when there is none.
  bool openDetail(std::optional<std::int64_t> run = std::nullopt);
  bool openUnmatched();
  // Selects run `run` in the table (what a click on its bar does); false
  // when it is not listed.
  bool selectRun(std::int64_t run);

  QTableWidget* grid() const { return m_grid; }
  CommonRunsChart* chart() const { return m_chart; }
  QLabel* note() const { return m_note; }
  const std::filesystem::path& ledgerFile() const { return m_file; }

  // Test hook: the next detail or unmatched window opened runs this
  // instead of waiting for a person.
  static void setNextSubwindowInteraction(std::function<void(QDialog&)> interaction);

 private:
  std::filesystem::path m_file;
  QTableWidget* m_grid = nullptr;
  QLabel* m_note = nullptr;
  QPushButton* m_detail = nullptr;
  QPushButton* m_unmatched = nullptr;
  CommonRunsChart* m_chart = nullptr;
};

}  // namespace tessera
