#pragma once
// The variable picker of "Import For Selected Variables": one row per
// gathered variable, from which the operator selects the ones to import.
//
// Columns: "Facility" (the facility's name), the facility id, the variable
// id, the variable as the run's log lines name it ("WTP1:104 Finished Free
// Chlorine"), then the details read from the target's vardesc: the five
// LIMS keys, units, decimal places ("Not Fixed" for 9999), type, location
// path, number, name and description. PreLoadVariables(gatherer) fills the
// rows at once and reads the details off the window's thread, one query per
// facility (ReadVariableDetails); a facility that cannot be reached keeps
// its rows without details and "Unable to init Norvik Tessera Connection
// Manager" is shown once.
//
// Filtering: a row is visible when the facility filter (cboFacility) is
// "All" or names the row's facility, and the search text (txtSearch, grey
// prompt "Search") is empty or "Search", or occurs, upper-cased, in the
// upper-cased text of the row's columns. The search is re-applied shortly
// after typing stops, so that typing stays responsive. "addall" selects
// every visible row; "removeall" clears the selection of every row;
// clicking a row toggles it.
//
// Result: runModal() answers whether the operator pressed OK;
// selectedRows() lists the selected rows in list order, ResultVarGatherer
// makes the gatherer of the run from them.
//
// CommonPickVariableCSV is the same picker over the lines of the CSV
// variable file (CSV input mode): its detail columns are the line's fields.
//
// Test hook: an interaction queued with setNextInteraction() runs on the
// picker instead of showing it.
#include <QDialog>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QTimer;
class QTreeWidget;

namespace tessera {

class CommonVarGatherer;
class CommonVarGathererCSV;

class CommonPickVariable : public QDialog {
  Q_OBJECT

 public:
  struct Row {
    std::string facilityId;
    std::string facilityName;
    std::int32_t key = 0;
    std::string description;  // the variable as the log names it
    std::vector<std::string> details;
  };
  // The fixed columns before the details.
  enum Column { kFacility = 0, kFacilityId, kKey, kVariable, kFirstDetail };

  explicit CommonPickVariable(QWidget* parent = nullptr);

  // Fills the list and the facility filter ("All", then each facility's
  // name in the order given).
  void PreLoadVariables(const std::vector<Row>& rows,
                        const std::vector<std::string>& facilityNames);
  // Rows from the gatherer with their details from the target (off the
  // window's thread). False when some details could not be read (shown).
  bool PreLoadVariables(const CommonVarGatherer& gatherer);
  // A new gatherer holding the selected variables, in list order, with the
  // collector data, facility names and additional-info map of `all`.
  std::unique_ptr<CommonVarGatherer> ResultVarGatherer(const CommonVarGatherer& all) const;

  bool runModal();
  bool WasCancelled() const { return m_cancelled; }
  std::vector<Row> selectedRows() const;

  // Controls and commands, for tests.
  QTreeWidget* list() const { return m_list; }
  QComboBox* facilityFilter() const { return m_facility; }
  QLineEdit* searchBox() const { return m_search; }
  void applyFilter();
  void addAll();
  void removeAll();
  void pressOk();
  void pressCancel();
  // Rows now visible.
  int visibleRows() const;

  static void setNextInteraction(std::function<void(CommonPickVariable&)> interaction);
  static void clearNextInteractions();

 protected:
  CommonPickVariable(const QString& keyHeading, const QStringList& detailHeadings, QWidget* parent);

 private:
  std::vector<Row> m_rows;
  bool m_cancelled = true;
  QTreeWidget* m_list = nullptr;
  QComboBox* m_facility = nullptr;
  QLineEdit* m_search = nullptr;
  QTimer* m_searchTimer = nullptr;
};

class CommonPickVariableCSV : public CommonPickVariable {
  Q_OBJECT

 public:
  explicit CommonPickVariableCSV(QWidget* parent = nullptr);
  // One row per line of the file: key the line's position, details its
  // six fields.
  void PreLoadVariables(const CommonVarGathererCSV& gatherer);
  // The selected lines (CommonVarGathererCSV::Select).
  std::unique_ptr<CommonVarGathererCSV> ResultVarGatherer(const CommonVarGathererCSV& all) const;
};

}  // namespace tessera
