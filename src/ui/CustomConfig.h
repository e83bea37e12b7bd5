#pragma once
// "Source Configuration": the LIMS source settings (section M70436) with
// the three connection templates, the comment-writer switch, a connection
// test built from the fields (run on a thread of its own under the
// connect-progress window) and the applied connection string, shown masked
// unless the operator chooses to expose the password.
//
// The rules (filling, templates, applying) are those of
// source/SourceSettings.h; this window only maps them onto its controls.
// The provider offers the engine's mapped names and the ODBC drivers
// registered on this machine and says which driver it maps to; "Browse"
// chooses the data source file (a SQLite LIMS) through QtFileDialog.
//
// Test hook: setConnectionStringViewer() replaces the window that shows
// the applied connection string.
#include <functional>
#include <string>

#include "source/SourceSettings.h"
#include "ui/ConfigDialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tessera {

class OdbcProviderField;

class CustomConfig : public ConfigDialog {
  Q_OBJECT

 public:
  explicit CustomConfig(QWidget* parent = nullptr);
  ~CustomConfig() override;

  // "Test Connection": true when the connection opened.
  bool testConnection();
  // "View Applied Connection String".
  void viewConnectionString();
  // "Browse": the data source from a file chooser; false when cancelled.
  bool browseDataSource();

  // The form as the controls hold it, and the controls set from a form.
  SourceSettingsForm form() const;
  void showForm(const SourceSettingsForm& form);

  static void setConnectionStringViewer(std::function<void(const std::string&)> viewer);
  // The window "View Applied Connection String" shows: the string whole,
  // wrapped and selectable.
  static QDialog* connectionStringBox(QWidget* parent, const std::string& connectionString);

  QComboBox* templates() const { return m_templates; }
  QComboBox* dbType() const { return m_dbType; }
  QLineEdit* provider() const;
  QComboBox* providerChoices() const;
  QLabel* providerDriver() const;
  QPushButton* browseButton() const { return m_browse; }
  QLineEdit* dataSource() const { return m_dataSource; }
  QLineEdit* database() const { return m_database; }
  QLineEdit* username() const { return m_username; }
  QLineEdit* password() const { return m_password; }
  QLineEdit* connectionTimeout() const { return m_connectionTimeout; }
  QLineEdit* commandTimeout() const { return m_commandTimeout; }
  QLineEdit* customization() const { return m_customization; }
  QLineEdit* tableOwner() const { return m_tableOwner; }
  QRadioButton* sampleType() const { return m_sampleType; }
  QRadioButton* sampleStudy() const { return m_sampleStudy; }
  QRadioButton* matrix() const { return m_matrix; }
  QRadioButton* sampleDateOnly() const { return m_dateOnly; }
  QRadioButton* sampleDateAndTime() const { return m_dateAndTime; }
  QRadioButton* selectUpdate() const { return m_update; }
  QRadioButton* selectComplete() const { return m_complete; }
  QRadioButton* selectBoth() const { return m_both; }
  QRadioButton* commentsEnabled() const { return m_commentsOn; }
  QRadioButton* commentsDisabled() const { return m_commentsOff; }
  QPushButton* testButton() const { return m_test; }
  QPushButton* viewButton() const { return m_view; }

 protected:
  bool apply() override;

 private:
  void chooseTemplate(int index);
  void chooseDbType(int index);

  QComboBox* m_templates = nullptr;
  int m_templateShown = -1;
  int m_builtInFrom = -1;
  QComboBox* m_dbType = nullptr;
  int m_dbTypeShown = -1;
  OdbcProviderField* m_provider = nullptr;
  QPushButton* m_browse = nullptr;
  QLineEdit* m_dataSource = nullptr;
  QLineEdit* m_database = nullptr;
  QLineEdit* m_username = nullptr;
  QLineEdit* m_password = nullptr;
  QLineEdit* m_connectionTimeout = nullptr;
  QLineEdit* m_commandTimeout = nullptr;
  QLineEdit* m_customization = nullptr;
  QLineEdit* m_tableOwner = nullptr;
  QRadioButton *m_sampleType = nullptr, *m_sampleStudy = nullptr, *m_matrix = nullptr;
  QRadioButton *m_dateOnly = nullptr, *m_dateAndTime = nullptr;
  QRadioButton *m_update = nullptr, *m_complete = nullptr, *m_both = nullptr;
  QRadioButton *m_commentsOn = nullptr, *m_commentsOff = nullptr;
  QPushButton* m_test = nullptr;
  QPushButton* m_view = nullptr;
};

}  // namespace tessera
