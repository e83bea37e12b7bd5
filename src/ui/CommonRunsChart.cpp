/*
 * Turns the rows of a runs ledger query into a stacked bar chart, one bar per run, keeping the
 * drawn runs in m_bars. show() rebuilds the whole chart on each call and swaps it into the view;
 * each of the five parts is a QBarSet with one value per bar, plus a sixth set for failed-run
 * stubs. A click on any set reaches clickBar with the bar index, which emits the run number.
 */
#include "ui/CommonRunsChart.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QStackedBarSeries>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <string>

#include "common/Text.h"

namespace tessera {

namespace {

const QColor kFailed(204, 30, 30);

// The cell of `column` in `row` of the runs query; Null when absent.
const Variant& cellOf(const ledger::LedgerTable& t, const std::vector<Variant>& row,
                      const char* column) {
  static const Variant none = Variant::null();
  for (size_t i = 0; i < t.columns.size() && i < row.size(); ++i)
    if (t.columns[i] == column) return row[i];
  return none;
}

double number(const ledger::LedgerTable& t, const std::vector<Variant>& row, const char* column) {
  // Absent or non-numeric cells count as 0.
  return cellOf(t, row, column).toNumber(0);
}

}  // namespace

CommonRunsChart::CommonRunsChart(QWidget* parent) : QWidget(parent) {
  setObjectName("chtRuns");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_view = new QChartView(this);
  m_view->setObjectName("chtRunsView");
  m_view->setRenderHint(QPainter::Antialiasing);
  m_view->setMinimumHeight(200);
  layout->addWidget(m_view);
  // Starts with an empty table so the view has a chart and axes before any data.
  show(ledger::LedgerTable{});
}

QString CommonRunsChart::label(int i) const {
  const Bar& b = m_bars[static_cast<size_t>(i)];
  return QString::number(b.run) + (b.test ? " test" : "");
}

void CommonRunsChart::show(const ledger::LedgerTable& table) {
  m_bars.clear();
  // Only the first kRunsShown rows, the newest, are drawn, and counting k down puts the oldest of
  // them first: with 40 rows, row 29 becomes the leftmost bar and row 0 the rightmost.
  const size_t n = std::min(table.rows.size(), static_cast<size_t>(kRunsShown));
  // The rows come newest first; the chart reads left to right in time.
  for (size_t k = n; k-- > 0;) {
    const auto& row = table.rows[k];
    Bar b;
    b.run = static_cast<std::int64_t>(number(table, row, "run"));
    b.test = number(table, row, "test") != 0;
    const std::string outcome = cellOf(table, row, "outcome").toText();
    // A run counts as failed when its outcome text begins with "failed" or "upload failed".
    b.failed = text::startsWith(outcome, "failed") || text::startsWith(outcome, "upload failed");
    b.written = number(table, row, "written");
    b.unchanged = number(table, row, "unchanged");
    // The three refusal columns are summed into one part.
    b.refused = number(table, row, "refused_lock_date") + number(table, row, "refused_approval") +
                number(table, row, "refused_target");
    b.unmatched = number(table, row, "unmatched");
    b.unreadable = number(table, row, "unreadable");
    m_bars.push_back(b);
  }

  auto* chart = new QChart;
  chart->setAnimationOptions(QChart::NoAnimation);
  chart->legend()->setAlignment(Qt::AlignRight);
  chart->setMargins(QMargins(4, 4, 4, 4));
  auto* series = new QStackedBarSeries;
  struct Part {
    const char* name;
    QColor color;
    double Bar::*value;
  };
  const Part parts[] = {
      {"Written / would write", QColor(46, 125, 50), &Bar::written},
      {"Unchanged", QColor(144, 164, 174), &Bar::unchanged},
      {"Refused", QColor(239, 108, 0), &Bar::refused},
      {"Unmatched", QColor(251, 192, 45), &Bar::unmatched},
      {"Unreadable", QColor(123, 31, 162), &Bar::unreadable},
  };
  // The tallest stacked total sets both the y range and the stub height.
  double highest = 0;
  for (const Bar& b : m_bars)
    highest = std::max(highest, b.written + b.unchanged + b.refused + b.unmatched + b.unreadable);
  QStringList labels;
  for (int i = 0; i < static_cast<int>(m_bars.size()); ++i) labels << label(i);
  for (const Part& p : parts) {
    auto* set = new QBarSet(p.name);
    set->setColor(p.color);
    set->setBorderColor(p.color);
    // A failed run's bar is red throughout.
    set->setSelectedColor(kFailed);
    for (const Bar& b : m_bars) *set << b.*p.value;
    // Calling selectBar with index i in each set is what turns the whole stack of bar i red.
    for (int i = 0; i < static_cast<int>(m_bars.size()); ++i)
      if (m_bars[static_cast<size_t>(i)].failed) set->selectBar(i);
    series->append(set);
  }
  // A failed run that counted nothing still shows, as a red stub.
  auto* failed = new QBarSet("Failed run");
  failed->setColor(kFailed);
  failed->setBorderColor(kFailed);
  for (const Bar& b : m_bars) {
    // A failed run whose five parts sum to 0 gets a stub of 4% of the tallest bar, at least 1:
    // with a tallest of 500 the stub is 20; every other run gets 0 here.
    const bool empty = b.written + b.unchanged + b.refused + b.unmatched + b.unreadable == 0;
    *failed << (b.failed && empty ? std::max(1.0, highest * 0.04) : 0.0);
  }
  series->append(failed);
  // The click index is a position in m_bars, since every set holds one value per bar in that
  // order.
  connect(series, &QStackedBarSeries::clicked, this,
          [this](int index, QBarSet*) { clickBar(index); });
  chart->addSeries(series);

  auto* x = new QBarCategoryAxis;
  // With no runs a single empty category keeps the axis valid.
  x->append(labels.isEmpty() ? QStringList{QString()} : labels);
  x->setLabelsAngle(labels.size() > 12 ? -60 : 0);
  chart->addAxis(x, Qt::AlignBottom);
  series->attachAxis(x);
  auto* y = new QValueAxis;
  y->setLabelFormat("%d");
  y->setMin(0);
  // At least 1 so an empty chart still has a range, with 5% headroom before rounding to nice
  // numbers.
  y->setMax(std::max(1.0, highest * 1.05));
  y->applyNiceNumbers();
  chart->addAxis(y, Qt::AlignLeft);
  series->attachAxis(y);

  QChart* old = m_view->chart();
  m_view->setChart(chart);
  // The view owned the chart it showed before: it is ours to drop now.
  delete old;
}

void CommonRunsChart::clickBar(int i) {
  // An out-of-range index, including any index while nothing is drawn, emits nothing.
  if (i < 0 || i >= static_cast<int>(m_bars.size())) return;
  emit runClicked(m_bars[static_cast<size_t>(i)].run);
}

}  // namespace tessera
