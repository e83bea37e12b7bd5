#pragma once
// Paints the lines of the activity list with their TAB-separated fields in
// columns ("Wrote Data 01/10/2026 00:00  WTP1:104", the variable's name,
// the value and its units): each column is as wide as the widest field
// seen in it so far, plus a gap, so a long name never runs into the value
// after it. Lines of a different kind (another first word or number of
// fields) have columns of their own. A line without a TAB is painted as
// the list would paint it.
//
// The list calls measure() for every line it adds (clear() when it is
// emptied); the size hint is then the widest line's, which gives the list
// its horizontal scroll bar. The item texts are not changed.
#include <QFont>
#include <QString>
#include <QStyledItemDelegate>
#include <map>
#include <vector>

namespace tessera {

class ActivityLineDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit ActivityLineDelegate(QObject* parent = nullptr);

  // Widens the columns of `line`'s kind to its fields, in `font`.
  void measure(const QString& line, const QFont& font);
  void clear();
  // Where each field of `line` starts, in pixels from the text's left edge
  // (one entry per field); a single 0 for a line without a TAB.
  std::vector<int> fieldStarts(const QString& line) const;
  // The widest line measured, in pixels.
  int widest() const { return m_widest; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  static QString kindOf(const QStringList& fields);

  std::map<QString, std::vector<int>> m_columns;  // by kind: each column's width
  int m_gap = 0;
  int m_widest = 0;
};

}  // namespace tessera
