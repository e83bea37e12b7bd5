#pragma once
// "Advanced Configuration": the general options (log verbosity and
// retention, service name, refresh intervals, reconnection attempts,
// encryption and password protection of the configuration), the
// performance switches, and the CSV output, CSV input and Nimbo upload
// settings with the login test and the operation (plant) lookup.
//
// Apply runs the checks in a fixed order: the CSV combinations and the
// maximum rows are checked first and refuse the whole apply; after them
// each value is stored, a number that is out of range is clamped and a
// text that is no number is reported and reset to the stored value.
// Switching the configuration password protection on asks for a new
// configuration password; switching it off asks for the current one.
//
// The login test and the operation lookup talk to the cloud on a thread of
// their own under the connect-progress window; their boxes are shown when
// the work is done.
#include <QString>
#include <map>
#include <string>

#include "csvcloud/CloudLookups.h"
#include "ui/ConfigDialog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace tessera {

class CommonConfigAdvanced : public ConfigDialog {
  Q_OBJECT

 public:
  explicit CommonConfigAdvanced(QWidget* parent = nullptr);

  // The cloud buttons: "Test Login" applies, then logs in and says how it
  // went; "Load Operations" applies, then fills the plant list.
  bool testLogin();
  bool loadOperations();

  // A control by its object name (txtKeepLogsFor, chkCsvOutput, ...).
  template <class W>
  W* control(const char* name) const {
    return findChild<W*>(name);
  }
  QTabWidget* tabs() const { return m_tabs; }

 protected:
  bool apply() override;

 private:
  void load();
  bool passesFirstChecks();
  void applyNumbers();
  void applyFlags();
  void applyConfigPassword();
  void applyPollWait();
  void applyCsvTexts();
  QLineEdit* box(const char* name) const;
  QCheckBox* check(const char* name) const;

  QTabWidget* m_tabs = nullptr;
  QComboBox* m_verbosity = nullptr;
  QComboBox* m_plant = nullptr;
  QRadioButton* m_overwrite = nullptr;
  QRadioButton* m_append = nullptr;
  // What the last load of the operations found: the names the plant list
  // shows and their references.
  CloudLookupState m_cloudLookups;
};

}  // namespace tessera
