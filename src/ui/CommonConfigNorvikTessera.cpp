#include "ui/CommonConfigNorvikTessera.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "app/AppContext.h"
#include "app/KELConfiguration.h"
#include "app/SettingKeys.h"
#include "common/Text.h"
#include "opsdb/TargetServices.h"
#include "ui/CommonConnectProgress.h"

namespace tessera {

namespace {

QLineEdit* lineEdit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  return e;
}

long timeoutOr(const QLineEdit* box, long fallback) {
  return static_cast<long>(
      text::clampedInteger(box->text().toStdString(), -2147483647LL, 2147483647LL, fallback));
}

}  // namespace

CommonConfigNorvikTessera::CommonConfigNorvikTessera(QWidget* parent)
    : ConfigDialog("CommonConfigNorvikTessera", "Norvik Tessera Connection Configuration", "12037",
                   parent) {
  auto* connection = new QGroupBox("Connection", this);
  connection->setObjectName("fraConnection");
  auto* main = new QFormLayout(connection);
  m_dbType = new QComboBox(connection);
  m_dbType->setObjectName("cboDbType");
  m_dbType->addItems({"Oracle", "Microsoft SQL Server"});
  m_provider = lineEdit(connection, "txtProvider");
  m_dataSource = lineEdit(connection, "txtDataSource");
  main->addRow("&Database Type", m_dbType);
  main->addRow("OLE DB &Provider", m_provider);
  main->addRow("Data &Source", m_dataSource);
  body()->addWidget(connection);

  auto* advanced = new QGroupBox("Advanced Configuration", this);
  advanced->setObjectName("fraAdvanced");
  auto* adv = new QFormLayout(advanced);
  m_customizations = lineEdit(advanced, "txtCustomizations");
  m_connectionTimeout = lineEdit(advanced, "txtConnectionTimeout");
  m_commandTimeout = lineEdit(advanced, "txtCommandTimeout");
  adv->addRow("C&ustomizations", m_customizations);
  adv->addRow("Connection &Timeout in Seconds", m_connectionTimeout);
  adv->addRow("Co&mmand Timeout in Seconds", m_commandTimeout);
  body()->addWidget(advanced);
  alignFormLabels({main, adv});

  m_connect = new QPushButton("&Test Connection", this);
  m_connect->setObjectName("btnConnect");
  m_connect->setAutoDefault(false);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(m_connect);
  body()->addLayout(row);
  body()->addStretch(1);
  setMinimumWidth(520);

  connect(m_connect, &QPushButton::clicked, this, [this] { testConnection(); });
  connect(m_dbType, &QComboBox::activated, this, [this](int index) {
    m_provider->setText(m_dbType->itemText(index) == "Oracle" ? "OraOLEDB.Oracle" : "SQLNCLI");
  });
  load();
}

void CommonConfigNorvikTessera::load() {
  try {
    KELConfiguration& cfg = *app().config;
    m_dbType->setCurrentIndex(text::trim(cfg.item(keys::TargetDbType)) == "1" ? 0 : 1);
    m_provider->setText(QString::fromStdString(cfg.item(keys::TargetProvider)));
    m_dataSource->setText(QString::fromStdString(cfg.item(keys::TargetDataSource)));
    m_customizations->setText(QString::fromStdString(cfg.item(keys::TargetCustomizations)));
    const std::string cnn = cfg.item(keys::TargetTimeout);
    const std::string cmd = cfg.item(keys::TargetCommandTimeout);
    m_connectionTimeout->setText(QString::fromStdString(text::isNumeric(cnn) ? cnn : "15"));
    m_commandTimeout->setText(QString::fromStdString(text::isNumeric(cmd) ? cmd : "30"));
  } catch (const std::exception& e) {
    writeLog(std::string("Refreshing the Norvik Tessera settings failed: ") + e.what(), 1);
    refreshFailed();
  }
}

bool CommonConfigNorvikTessera::testConnection() {
  TargetConnectionSettings s;
  s.dbType = m_dbType->currentText() == "Oracle" ? 1 : 2;
  s.provider = m_provider->text().toStdString();
  s.dataSource = m_dataSource->text().toStdString();
  s.customization = m_customizations->text().toStdString();
  s.connectionTimeout = timeoutOr(m_connectionTimeout, 15);
  s.commandTimeout = timeoutOr(m_commandTimeout, 30);
  auto attempt = PrepareTargetConnection(s);
  if (!attempt) {
    msgBox("Connection Init Failed", kMbOk | kMbIconExclamation, "Connection test failed");
    return false;
  }
  auto outcome = CommonConnectProgress::runFor<TargetConnectionOutcome>(
      this, "Connecting",
      "Connecting to Norvik Tessera server '" + QString::fromStdString(attempt->dataSource) +
          "' ...",
      [a = *attempt] { return TryTargetConnection(a); });
  if (!outcome) return false;  // cancelled by the operator
  if (!outcome->connected) {
    msgBox("Connection Error :\r\n" + outcome->errorText, kMbOk | kMbIconExclamation,
           "Connection test failed");
    return false;
  }
  msgBox("Connection to Norvik Tessera was successful.", kMbOk | kMbIconInformation,
         "Connection successful");
  return true;
}

bool CommonConfigNorvikTessera::apply() {
  if (!testConnection()) {
    applyFailed();
    return false;
  }
  setSetting(keys::TargetDbType, m_dbType->currentText() == "Oracle" ? "1" : "2");
  setSetting(keys::TargetProvider, text::trim(m_provider->text().toStdString()));
  setSetting(keys::TargetDataSource, text::trim(m_dataSource->text().toStdString()));
  setSetting(keys::TargetCustomizations, text::trim(m_customizations->text().toStdString()));
  if (auto v = clampedField(m_connectionTimeout, keys::TargetTimeout, 1, 99)) {
    setSetting(keys::TargetTimeout, std::to_string(*v));
    m_connectionTimeout->setText(QString::number(*v));
  }
  if (auto v = clampedField(m_commandTimeout, keys::TargetCommandTimeout, 1, 99)) {
    setSetting(keys::TargetCommandTimeout, std::to_string(*v));
    m_commandTimeout->setText(QString::number(*v));
  }
  return true;
}

}  // namespace tessera
