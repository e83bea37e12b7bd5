#pragma once
// The "Additional Info" settings window: the additional-info map of
// TARGET\AINFO (512 rows of Enabled, Source field, Target field) and its two
// switches, mapping on (ENABLED) and logging the number of fields written
// (LOGNUMBERWRITES).
//
// Source fields are column names of the LIMS result query; target fields
// are columns of the facilities' DATATBL_I. Both cells offer those names in
// a list and accept typing. The target columns are read from the target
// database off the window's thread.
//
// Apply validates first (an enabled row with an empty field, then one
// target field fed by two enabled rows) and stores nothing when either
// fails; otherwise it writes both switches and all 512 rows into the
// configuration store. Messages go through the message-box service.
#include <QDialog>
#include <QStringList>
#include <string>

class QTableWidget;
class QCheckBox;
class QPushButton;

namespace tessera {

class CommonConfigAINFO : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kRows = 512;
  enum Column { kEnabled = 0, kSource, kTarget, kColumnCount };

  explicit CommonConfigAINFO(QWidget* parent = nullptr);

  bool refreshFromConfig();
  bool apply();
  // Reads the DATATBL_I columns of every facility (off the window's
  // thread) into the target picker; false when the target cannot be read.
  bool loadTargetColumns();

  // The names the pickers offer.
  const QStringList& sourceFields() const { return m_sourceFields; }
  const QStringList& targetColumns() const { return m_targetColumns; }

  // The column names of the LIMS result query with the configured sample
  // type column.
  static QStringList querySourceFields();

  QTableWidget* grid() const { return m_grid; }
  QCheckBox* chkEnabled() const { return m_enabled; }
  QCheckBox* chkLogNumberWrites() const { return m_logNumberWrites; }

 private:
  QTableWidget* m_grid = nullptr;
  QCheckBox* m_enabled = nullptr;
  QCheckBox* m_logNumberWrites = nullptr;
  QStringList m_sourceFields;
  QStringList m_targetColumns;
};

}  // namespace tessera
