#pragma once
// The variable picker of "Import For Selected Variables": one row per
// gathered variable (or CSV variable line), from which the operator selects
// the ones to import.
//
// Rows are given by the caller (QtRunDialogs fills them from a gatherer);
// the picker only shows, filters and selects them, so it holds no database
// or matching logic. Columns: "Facility" (the facility's name), the
// facility id, the key (variable id, or line number for CSV variables) and
// a description.
//
// Filtering: a row is visible when the facility filter (cboFacility) is
// "All" or names the row's facility, and the search text (txtSearch) is
// empty or occurs, upper-cased, in the upper-cased row text. The search is
// re-applied shortly after typing stops, so that typing stays responsive.
// "addall" selects every visible row; "removeall" clears the selection;
// clicking a row toggles it.
//
// Result: runModal() answers whether the operator pressed OK;
// selectedRows() lists the selected rows in list order.
//
// Test hook: an interaction queued with setNextInteraction() runs on the
// picker instead of showing it.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QTimer;
class QTreeWidget;

namespace tessera {

class CommonPickVariable : public QDialog {
  Q_OBJECT

 public:
  struct Row {
    std::string facilityId;
    std::string facilityName;
    std::int32_t key = 0;
    std::string description;
  };

  explicit CommonPickVariable(QWidget* parent = nullptr);

  // Fills the list and the facility filter ("All", then each facility's
  // name in the order given).
  void PreLoadVariables(const std::vector<Row>& rows,
                        const std::vector<std::string>& facilityNames);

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

 private:
  std::vector<Row> m_rows;
  bool m_cancelled = true;
  QTreeWidget* m_list = nullptr;
  QComboBox* m_facility = nullptr;
  QLineEdit* m_search = nullptr;
  QTimer* m_searchTimer = nullptr;
};

}  // namespace tessera
