/*
 * Builds an editable combo box, with the given provider names first and then each registered
 * driver not already listed (compared ignoring case), and a label beneath it. Every change to the
 * typed text refreshes the label through driverText. driverText runs the engine's
 * provider-to-driver mapping and turns its answer or its error into one line.
 */
#include "ui/OdbcProviderField.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "common/Error.h"
#include "common/Text.h"
#include "source/SourceSettings.h"

namespace tessera {

std::vector<std::string> registeredOdbcDrivers() {
  return RegisteredOdbcDrivers();
}

OdbcProviderField::OdbcProviderField(QWidget* parent, const char* objectName,
                                     const QStringList& names,
                                     const std::vector<std::string>& registeredDrivers)
    : m_registered(registeredDrivers) {
  m_box = new QComboBox(parent);
  m_box->setEditable(true);
  m_box->setInsertPolicy(QComboBox::NoInsert);
  m_box->setObjectName(QString(objectName) + "List");
  m_box->lineEdit()->setObjectName(objectName);
  QStringList items = names;
  for (const auto& d : m_registered) {
    const QString name = QString::fromStdString(d);
    // With names {"SQL Server"} and drivers {"sql server", "PostgreSQL"}, only "PostgreSQL" is
    // added.
    if (!items.contains(name, Qt::CaseInsensitive)) items << name;
  }
  m_box->addItems(items);
  // The registered drivers are told apart from the mapped provider names.
  for (int i = static_cast<int>(names.size()); i < m_box->count(); ++i)
    m_box->setItemData(i, "An ODBC driver registered on this machine", Qt::ToolTipRole);
  // No item is chosen at start, so the field opens empty and shows the no-provider line.
  m_box->setCurrentIndex(-1);
  m_box->setToolTip(
      "A provider name the program maps to an ODBC driver, or the name of a driver registered "
      "on this machine (odbcinst -q -d); any other name is used as typed");
  m_driver = new QLabel(parent);
  m_driver->setObjectName(QString(objectName) + "Driver");
  m_driver->setWordWrap(true);
  m_driver->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Wide enough from the start that a wrapped line takes the height of its
  // text rather than of a narrow column's.
  m_driver->setMinimumWidth(300);
  m_driver->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Holds nothing of this object, which the window may drop before its
  // controls.
  QObject::connect(m_box->lineEdit(), &QLineEdit::textChanged, m_driver,
                   [label = m_driver, registered = m_registered](const QString& typed) {
                     label->setText(driverText(typed, registered));
                   });
  // The signal is connected after the items and index are set, so the label's first text comes
  // from here.
  refresh();
}

QLineEdit* OdbcProviderField::edit() const {
  return m_box->lineEdit();
}

void OdbcProviderField::refresh() {
  m_driver->setText(driverText(m_box->currentText(), m_registered));
}

QString OdbcProviderField::driverText(const QString& provider,
                                      const std::vector<std::string>& registeredDrivers) {
  // Blanks around the text are trimmed first, so text of blanks alone counts as no provider.
  const std::string p = text::trim(provider.toStdString());
  if (p.empty()) return "ODBC driver: none (no provider)";
  try {
    const std::string driver = OdbcDriverForProvider(p, registeredDrivers);
    if (driver.empty())
      return "ODBC driver: the one the connection string names (passed on as written)";
    return "ODBC driver: " + QString::fromStdString(driver);
  } catch (const NumberedError& e) {
    // The engine's reason, without the list of registered drivers: the
    // list above shows them.
    std::string why = e.description();
    if (auto at = why.find(" Registered drivers:"); at != std::string::npos) why.resize(at);
    const std::string lead = "No ODBC driver ";
    const auto named = why.find(" (for provider");
    // The quoted name is cut from just after the lead, quotes kept: a description `No ODBC driver
    // "Foo 18" (for provider bar)` gives `ODBC driver: "Foo 18", not registered on this machine`.
    if (text::startsWith(why, lead + "\"") && named != std::string::npos)
      return "ODBC driver: " +
             QString::fromStdString(why.substr(lead.size(), named - lead.size())) +
             ", not registered on this machine";
    // Other descriptions that already start with the lead are shown as they are, without a second
    // prefix.
    if (text::startsWith(why, "No ODBC driver")) return QString::fromStdString(why);
    return "ODBC driver: " + QString::fromStdString(why);
  } catch (const std::exception& e) {
    return "ODBC driver: " + QString::fromStdString(e.what());
  }
}

}  // namespace tessera
