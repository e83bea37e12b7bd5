#pragma once
// The chart above the Runs window's table: one stacked bar per recent run,
// oldest at the left, made of its values written (or, for a test run, that
// would be written), unchanged, refused (lock date, approval level or the
// target), its unmatched results and its unreadable values. A test run's
// label says "test"; a failed run's bar is red (a failed run that counted
// nothing gets a red stub, so that it is seen). Clicking a bar reports the
// run's number.
//
// It shows the rows the window read (off its thread) from the run ledger:
// it reads nothing itself.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "ledger/LedgerReports.h"

class QBarSet;
class QChart;
class QChartView;

namespace tessera {

class CommonRunsChart : public QWidget {
  Q_OBJECT

 public:
  // How many of the newest runs are drawn.
  static constexpr int kRunsShown = 30;

  // One run as drawn.
  struct Bar {
    std::int64_t run = 0;
    bool test = false;
    bool failed = false;
    double written = 0, unchanged = 0, refused = 0, unmatched = 0, unreadable = 0;
  };

  explicit CommonRunsChart(QWidget* parent = nullptr);

  // Draws the runs of `table` (the runs query's rows, newest first).
  void show(const ledger::LedgerTable& table);
  // What is drawn, oldest first.
  const std::vector<Bar>& bars() const { return m_bars; }
  // The label under bar `i` ("12", "13 test").
  QString label(int i) const;
  QChartView* view() const { return m_view; }
  // Acts as a click on bar `i` would.
  void clickBar(int i);

 signals:
  void runClicked(qint64 run);

 private:
  QChartView* m_view = nullptr;
  std::vector<Bar> m_bars;
};

}  // namespace tessera
