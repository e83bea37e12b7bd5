#pragma once
// The dialogs of an interactive Interface Run, with Qt: the super-user
// login, the two forms of the date range dialog and the variable pickers
// (target variables and CSV variable lines).
//
// When the date range dialog opens, the target server's clock is measured
// over a root connection of its own (the measurement stamps the rows the
// run writes); the time-zone-aware form also reads the collector zone's
// name there. Neither failing stops the dialog: the server clock then
// stays as it was and the zone shows its id.
//
// With CSV input on (CSV\CSV_INPUT "YES") the date dialog opens no target
// connection at all.
//
// Threads: every method may be called from the thread an import runs on;
// the dialogs are shown on the window's thread and the caller waits, while
// the date dialog's target work stays on the calling thread (or, called on
// the window's thread, runs off it with the busy pointer).
//
// Owns nothing; `parent` places the dialogs over the main window and
// `presenter` shows their refusals (both may be null).
#include <memory>
#include <optional>
#include <string>

#include "run/RunDialogs.h"

class QWidget;

namespace tessera {

class CommonVarGathererCSV;
class MessageBoxPresenter;

class QtRunDialogs : public RunDialogs {
 public:
  explicit QtRunDialogs(QWidget* parent = nullptr, MessageBoxPresenter* presenter = nullptr);

  std::optional<std::string> superUserLogin(db::Connection& cnn) override;
  std::optional<DateRange> pickDateRange() override;
  std::optional<DateRange> pickDateRangeUTC(int collectorTimeZoneId, double collectorOffsetMinutes,
                                            double interfaceOffsetMinutes) override;
  // A new gatherer with the picked variables (ADHOCAddVariable in list
  // order) and the collector data, facility names and additional-info map
  // of `all`; nullptr on cancel.
  std::unique_ptr<CommonVarGatherer> pickVariables(const CommonVarGatherer& all) override;
  // The CSV lines picked (CommonVarGathererCSV::Select); nullptr on cancel.
  std::unique_ptr<CommonVarGathererCSV> pickCsvVariables(const CommonVarGathererCSV& all);

  // Whether the date dialog measures the server clock when it opens (on
  // by default; tests without a target turn it off).
  void setMeasureServerClock(bool on) { m_measureServerClock = on; }
  // The next runs are test runs: the date dialog says that nothing will be
  // written.
  void setTestMode(bool on) { m_testMode = on; }

 private:
  // Opens a root connection for the date dialog; empty zone name when the
  // lookup is not wanted or fails.
  std::string prepareDateWindow(std::optional<int> collectorZoneId);
  std::unique_ptr<CommonVarGatherer> pickVariablesHere(const CommonVarGatherer& all);
  std::unique_ptr<CommonVarGathererCSV> pickCsvVariablesHere(const CommonVarGathererCSV& all);

  QWidget* m_parent;
  MessageBoxPresenter* m_presenter;
  bool m_measureServerClock = true;
  bool m_testMode = false;
};

}  // namespace tessera
