#pragma once
// "Norvik Tessera Connection Configuration": the target connection
// settings (database type, OLE DB provider, data source, the schema
// password, and under "Advanced Configuration" the customizations and the
// two time-outs), a connection test, and apply/save.
//
// The provider offers the names the engine maps and the ODBC drivers
// registered on this machine, and says under it which driver the text maps
// to. Choosing a database type fills the provider only when it is empty or
// still holds the previous type's default.
//
// The schema password (NORVIKTESSERA\SCHEMA_PASSWORD, stored as typed, as
// `tessera-lims-cli config set` stores it) is never shown: the field stays
// empty, "(unchanged)", and only a typed password is tested and stored.
// A password file beside the program takes precedence over it; the field's
// tooltip says which one is in force.
//
// The test builds a connection manager from the form (not the stored
// settings) and opens a root connection on a thread of its own under the
// connect-progress window, which the operator can cancel. Apply runs the
// test first and stores the form only when it succeeds.
#include <string>
#include <vector>

#include "ui/ConfigDialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tessera {

class OdbcProviderField;

class CommonConfigNorvikTessera : public ConfigDialog {
  Q_OBJECT

 public:
  explicit CommonConfigNorvikTessera(QWidget* parent = nullptr);
  ~CommonConfigNorvikTessera() override;

  // The "connect" command: true when the connection opened.
  bool testConnection();

  QComboBox* dbType() const { return m_dbType; }
  QLineEdit* provider() const;
  QComboBox* providerChoices() const;
  QLabel* providerDriver() const;
  QLineEdit* dataSource() const { return m_dataSource; }
  QLineEdit* schemaPassword() const { return m_schemaPassword; }
  QLineEdit* customizations() const { return m_customizations; }
  QLineEdit* connectionTimeout() const { return m_connectionTimeout; }
  QLineEdit* commandTimeout() const { return m_commandTimeout; }
  QPushButton* connectButton() const { return m_connect; }

 protected:
  bool apply() override;

 private:
  void load();
  void chooseDbType(int index);
  void describePassword();

  QComboBox* m_dbType = nullptr;
  int m_dbTypeShown = -1;
  OdbcProviderField* m_provider = nullptr;
  QLineEdit* m_dataSource = nullptr;
  QLineEdit* m_schemaPassword = nullptr;
  QLineEdit* m_customizations = nullptr;
  QLineEdit* m_connectionTimeout = nullptr;
  QLineEdit* m_commandTimeout = nullptr;
  QPushButton* m_connect = nullptr;
};

}  // namespace tessera
