#pragma once
// "Norvik Tessera Connection Configuration": the target connection
// settings (database type, OLE DB provider, data source, and under
// "Advanced Configuration" the customizations and the two time-outs), a
// connection test, and apply/save.
//
// The test builds a connection manager from the form (not the stored
// settings) and opens a root connection on a thread of its own under the
// connect-progress window, which the operator can cancel. Apply runs the
// test first and stores the form only when it succeeds.
#include "ui/ConfigDialog.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace tessera {

class CommonConfigNorvikTessera : public ConfigDialog {
  Q_OBJECT

 public:
  explicit CommonConfigNorvikTessera(QWidget* parent = nullptr);

  // The "connect" command: true when the connection opened.
  bool testConnection();

  QComboBox* dbType() const { return m_dbType; }
  QLineEdit* provider() const { return m_provider; }
  QLineEdit* dataSource() const { return m_dataSource; }
  QLineEdit* customizations() const { return m_customizations; }
  QLineEdit* connectionTimeout() const { return m_connectionTimeout; }
  QLineEdit* commandTimeout() const { return m_commandTimeout; }
  QPushButton* connectButton() const { return m_connect; }

 protected:
  bool apply() override;

 private:
  void load();

  QComboBox* m_dbType = nullptr;
  QLineEdit* m_provider = nullptr;
  QLineEdit* m_dataSource = nullptr;
  QLineEdit* m_customizations = nullptr;
  QLineEdit* m_connectionTimeout = nullptr;
  QLineEdit* m_commandTimeout = nullptr;
  QPushButton* m_connect = nullptr;
};

}  // namespace tessera
