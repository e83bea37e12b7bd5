#pragma once
// The provider field of the connection windows: an editable list that
// offers the provider names the engine maps to ODBC drivers and the drivers
// registered on this machine (what `odbcinst -q -d` lists), any other text
// still welcome, and under it a line saying which registered driver the
// text maps to, worked out by the same mapping that opens connections.
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace tessera {

class OdbcProviderField {
 public:
  // `names`: the provider names to offer first (the engine's mapped names
  // for the window's kinds of database); the registered drivers follow.
  OdbcProviderField(QWidget* parent, const char* objectName, const QStringList& names,
                    const std::vector<std::string>& registeredDrivers);

  QComboBox* box() const { return m_box; }
  QLineEdit* edit() const;
  QLabel* driverLabel() const { return m_driver; }

  // What `provider` maps to: "ODBC driver: NAME", or why no driver answers.
  static QString driverText(const QString& provider,
                            const std::vector<std::string>& registeredDrivers);

 private:
  void refresh();

  QComboBox* m_box = nullptr;
  QLabel* m_driver = nullptr;
  std::vector<std::string> m_registered;
};

// The drivers the driver manager knows ("" list when it cannot be asked).
std::vector<std::string> registeredOdbcDrivers();

}  // namespace tessera
