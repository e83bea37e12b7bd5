#pragma once
// The "Source Read Test" window: reads the LIMS records of one facility
// and date range exactly as an import would (the same query, settings and
// additional-info fields) and shows each with what it would feed: the
// variables it matches ("WTP1:104 Finished Free Chlorine"), or why it
// matches none. Nothing is written to the target, the last runs or the
// ledger.
//
// Listing the facilities runs off the window's thread (busy pointer, input
// held back). Reading does too, under a small progress window with a
// Cancel button ("dlgReadProgress": records matched of those loaded);
// meanwhile this window takes no input (clicks on it are dropped, never
// replayed afterwards). Cancel stops the read between records and leaves
// the table empty. The lines the reader writes to the activity list
// appear there when it is done. A target or source that cannot be read is
// shown in a message box and leaves the table empty.
//
// The table is a model over the records read, so that tens of thousands
// fill it at once; "Only rows that feed a variable" (chkOnlyFeeding) hides
// the others, and the switch and the summary count both kinds.
//
// The caller loads the additional-info map first (the menu command does),
// so that the records carry the mapped fields.
#include <QDialog>
#include <functional>

#include "app/EngineContext.h"
#include "importer/CommonAINFOnavigator.h"
#include "run/SourceReadTest.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace tessera {

// The window's help page.
inline constexpr const char* kSourceReadTestTopic = "12061";

class CommonTestSource : public QDialog {
  Q_OBJECT

 public:
  enum Column {
    kCollected = 0,
    kLocation,
    kTest,
    kUd1,
    kSampleId,
    kResult,
    kFeeds,
    kAdditionalInfo,
    kAdditionalInfoColumns,
    kColumnCount
  };

  explicit CommonTestSource(QWidget* parent = nullptr);

  // Fills the facility list from the collector's variables. False (message
  // shown) when the target cannot be read.
  bool loadFacilities();
  // Reads the chosen facility and range and fills the table. False
  // (message shown, table empty) on failure.
  bool read();

  // The range read (local date-times); the start defaults to the start of
  // yesterday, the end to now.
  void setRange(double start, double end);
  double start() const;
  double end() const;

  QComboBox* facilities() const { return m_facility; }
  QTableView* grid() const { return m_grid; }
  // The text of a cell of the table as shown (after the filter).
  QString cellText(int row, int column) const;
  int rowsShown() const;
  QCheckBox* onlyFeedingSwitch() const { return m_onlyFeeding; }
  QLabel* summary() const { return m_summary; }
  QPlainTextEdit* queryText() const { return m_query; }
  QPushButton* readButton() const { return m_read; }
  const SourceReadOutcome& outcome() const { return m_outcome; }

  // Test hook: runs once the progress window of the next read is shown,
  // before the read starts (a test may click or press Cancel there).
  static void setOnReading(std::function<void(CommonTestSource&, QDialog& progress)> hook);

 private:
  class RecordModel;
  void fill();
  // Runs `work` off this thread under the progress window.
  void waitWithProgress(const std::function<void()>& work, SourceReadProgress& progress);

  QComboBox* m_facility = nullptr;
  QDateTimeEdit* m_start = nullptr;
  QDateTimeEdit* m_end = nullptr;
  QPushButton* m_read = nullptr;
  QPushButton* m_close = nullptr;
  QLabel* m_summary = nullptr;
  QCheckBox* m_onlyFeeding = nullptr;
  QTableView* m_grid = nullptr;
  RecordModel* m_model = nullptr;
  QPlainTextEdit* m_query = nullptr;
  SourceReadOutcome m_outcome;
  // What the test reads with: the process as the view opened, and the
  // additional-info map then (the records carry the fields it names).
  EngineContext m_ctx;
  CommonAINFOnavigator m_ainfo;
};

}  // namespace tessera
