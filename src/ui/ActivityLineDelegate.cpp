/*
 * Lays out the list's TAB-separated lines in aligned columns. measure() grows per-kind column
 * widths and the widest-line total, and fieldStarts() turns those widths into x offsets. paint()
 * draws the item's background through the style and then each field at its offset, and sizeHint()
 * widens every item to the widest measured line. The widths are shared state, so a kind aligns
 * only after measure() has seen its lines; a kind never measured gets columns of zero width, one
 * gap apart.
 */
#include "ui/ActivityLineDelegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace tessera {

namespace {

// Room around the text, as the list's own items have it.
constexpr int kTextMargin = 3;

}  // namespace

ActivityLineDelegate::ActivityLineDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// The kind is the first field up to its first space, a slash and the field count: "Wrote Data
// 01/10/2026 00:00", "WTP1:104" and a third field give "Wrote/3". With no space, indexOf gives -1
// and left(-1) returns the whole first field. split() always yields at least one element, so
// front() has something to read.
QString ActivityLineDelegate::kindOf(const QStringList& fields) {
  const QString& first = fields.front();
  return first.left(first.indexOf(' ')) + '/' + QString::number(fields.size());
}

void ActivityLineDelegate::measure(const QString& line, const QFont& font) {
  const QFontMetrics fm(font);
  // The gap is set again on every call, so it follows the font of the last measured line.
  m_gap = fm.horizontalAdvance(QStringLiteral("  "));
  if (!line.contains('\t')) {
    m_widest = std::max(m_widest, fm.horizontalAdvance(line));
    return;
  }
  const QStringList fields = line.split('\t');
  // operator[] creates an empty width list the first time a kind is seen.
  std::vector<int>& widths = m_columns[kindOf(fields)];
  // The field count is part of the kind, so this only sizes the list on a kind's first line;
  // afterwards widths only grow.
  if (widths.size() < static_cast<size_t>(fields.size()))
    widths.resize(static_cast<size_t>(fields.size()), 0);
  int total = 0;
  for (int i = 0; i < fields.size(); ++i) {
    int& w = widths[static_cast<size_t>(i)];
    w = std::max(w, fm.horizontalAdvance(fields[i]));
    // Widths 50, 80 and 30 with a gap of 8 give 50+8+80+8+30 = 176; no gap follows the last
    // column.
    total += w + (i + 1 < fields.size() ? m_gap : 0);
  }
  m_widest = std::max(m_widest, total);
}

void ActivityLineDelegate::clear() {
  m_columns.clear();
  m_widest = 0;
}

std::vector<int> ActivityLineDelegate::fieldStarts(const QString& line) const {
  if (!line.contains('\t')) return {0};
  const QStringList fields = line.split('\t');
  std::vector<int> starts;
  auto it = m_columns.find(kindOf(fields));
  int x = 0;
  for (int i = 0; i < fields.size(); ++i) {
    starts.push_back(x);
    // A kind or column never measured counts as zero wide, so its fields still step right by the
    // gap.
    const int w = it != m_columns.end() && static_cast<size_t>(i) < it->second.size()
                      ? it->second[static_cast<size_t>(i)]
                      : 0;
    // Widths 50 and 80 with a gap of 8 give starts 0, 58 and 146.
    x += w + m_gap;
  }
  return starts;
}

void ActivityLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  const QString line = index.data(Qt::DisplayRole).toString();
  if (!line.contains('\t')) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const QString whole = opt.text;
  // The text is cleared so that drawControl paints background, selection and focus but no text
  // over the columns.
  opt.text.clear();
  const QWidget* widget = opt.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  // Background, selection and focus as for any item; the text by columns.
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
  const QStringList fields = whole.split('\t');
  const std::vector<int> starts = fieldStarts(whole);
  painter->save();
  painter->setFont(opt.font);
  const bool selected = opt.state & QStyle::State_Selected;
  // Selected rows use the highlighted-text colour and disabled items the disabled group, so the
  // columns match the style's own text.
  painter->setPen(
      opt.palette.color(opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled,
                        selected ? QPalette::HighlightedText : QPalette::Text));
  const QRect r = opt.rect.adjusted(kTextMargin, 0, -kTextMargin, 0);
  for (int i = 0; i < fields.size(); ++i) {
    QRect cell = r;
    // Each cell runs from its column start to the item's right edge, and TextSingleLine keeps a
    // field on one line.
    cell.setLeft(r.left() + starts[static_cast<size_t>(i)]);
    painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, fields[i]);
  }
  painter->restore();
}

QSize ActivityLineDelegate::sizeHint(const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  // Every line as wide as the widest: the list's lines are of one size, and
  // the scroll bar reaches the end of the longest.
  size.setWidth(std::max(size.width(), m_widest + 2 * kTextMargin + 4));
  return size;
}

}  // namespace tessera
