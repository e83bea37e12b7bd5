/*
 * Builds the window that picks which collector this instance is: the constructor lays out the list
 * and the launch button, then load fills the list from a read of the target database run under the
 * connect-progress window. The list and m_versions are kept parallel, entry 0 being the
 * placeholder with id 0 and an empty version, so apply can pass the chosen entry's version to the
 * version check after storing its id. The launch command builds its path from g_programFolder, or
 * the executable's folder when that is empty, plus the stored collector id, and starts that
 * program detached.
 */
#include "ui/CommonConfigCollector.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QProcess>
#include <QPushButton>

#include "app/AppContext.h"
#include "app/KELConfiguration.h"
#include "app/SettingKeys.h"
#include "common/Text.h"
#include "opsdb/TargetServices.h"
#include "platform/AppPaths.h"
#include "run/InterfaceRun.h"
#include "ui/CommonConnectProgress.h"

namespace tessera {

namespace {
constexpr const char* kCollectorIdKey = "COLLECTOR_OPTIONS\\COLLECTOR_ID";
// Shared by every instance; setProgramFolder writes it and collectorProgramPath reads it.
std::string g_programFolder;  // empty: the executable's folder
}  // namespace

void CommonConfigCollector::setProgramFolder(const std::string& folder) {
  g_programFolder = folder;
}

CommonConfigCollector::CommonConfigCollector(QWidget* parent)
    : ConfigDialog("CommonConfigCollector", "Collector Configuration", "12042", parent) {
  auto* form = new QFormLayout;
  m_collectors = new QComboBox(this);
  m_collectors->setObjectName("dbCollector");
  m_collectors->setMinimumContentsLength(36);
  m_collectors->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  form->addRow("&Collector", m_collectors);
  body()->addLayout(form);
  m_launch = new QPushButton("&Launch Collector", this);
  m_launch->setObjectName("btnLaunch");
  m_launch->setAutoDefault(false);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(m_launch);
  body()->addLayout(row);
  body()->addStretch(1);
  setMinimumWidth(480);
  connect(m_launch, &QPushButton::clicked, this, [this] { launchCollector(); });
  load();
}

void CommonConfigCollector::load() {
  m_collectors->clear();
  m_versions.clear();
  // The placeholder and its empty version are added together so that list index i always matches
  // m_versions[i], which apply relies on; every early return below leaves just this one entry.
  m_collectors->addItem(kNotYetAssigned, 0);
  m_versions.emplace_back();
  m_collectors->setCurrentIndex(0);

  const EngineContext ctx = engineContextFromProcess();
  auto settings = StoredTargetConnectionSettings(ctx);
  // The connection is prepared only when stored settings exist; a missing setting and a failed
  // preparation both end in the same box.
  auto attempt = settings ? PrepareTargetConnection(ctx, *settings, true) : std::nullopt;
  if (!attempt) {
    msgBox("Unable to init Norvik Tessera Connection Manager", kMbOk | kMbIconExclamation);
    return;
  }
  activityLog("Connecting to Norvik Tessera server '" + attempt->dataSource + "' ...");
  auto outcome = CommonConnectProgress::runFor<CollectorListOutcome>(
      this, "Connecting",
      "Connecting to Norvik Tessera server '" + QString::fromStdString(attempt->dataSource) +
          "' ...",
      [a = *attempt] { return ReadCollectorList(a); });
  if (!outcome || !outcome->connected) {
    activityLog("Failed to Connect to Norvik Tessera.");
    if (outcome)  // a cancel by the operator needs no box
      msgBox("Error :\r\n" + outcome->errorText, kMbOk | kMbIconExclamation,
             "Failed to connect to Norvik Tessera");
    return;
  }
  activityLog("Connection to Norvik Tessera was established.");
  // Connected but the list could not be read: only the placeholder stays.
  if (outcome->readFailed) {
    refreshFailed();
    return;
  }
  for (const auto& c : outcome->collectors) {
    m_collectors->addItem(QString::fromStdString(c.name),
                          QVariant::fromValue<qlonglong>(c.interfaceId));
    m_versions.push_back(c.luVersion);
  }
  // The stored id is compared as the 16-bit number it is stored as.
  auto stored = text::parseNumber(setting(keys::G2ServerInterfaceId));
  if (!stored) return;
  // Half-way values round to the even neighbour: a stored "12.5" becomes 12 and "13.5" becomes 14.
  const long long id = static_cast<long long>(text::roundHalfEven(*stored));
  // Starting at 1 skips the placeholder; when no collector has the stored id, or the setting is no
  // number, the placeholder stays selected.
  for (int i = 1; i < m_collectors->count(); ++i)
    if (m_collectors->itemData(i).toLongLong() == id) {
      m_collectors->setCurrentIndex(i);
      break;
    }
}

bool CommonConfigCollector::apply() {
  const int index = m_collectors->currentIndex();
  if (index < 0) {
    applyFailed();
    return false;
  }
  // A throwing setSetting is logged and refuses the apply, so neither the version check nor the
  // activity line runs.
  try {
    setSetting(keys::G2ServerInterfaceId,
               std::to_string(m_collectors->itemData(index).toLongLong()));
  } catch (const std::exception& e) {
    writeLog(std::string("Applying the collector failed: ") + e.what(), 1);
    applyFailed();
    return false;
  }
  // Choosing the placeholder passes its empty version string.
  WarnOnCollectorVersion(engineContextFromProcess(), m_versions[static_cast<size_t>(index)]);
  activityLog("This Collector is now designated as : " + m_collectors->currentText().toStdString());
  return true;
}

std::string CommonConfigCollector::collectorProgramPath() {
  // The setting is read only when present; no default is defined for it.
  std::string id;
  // With no configuration, or no such item, the id stays empty and the path ends in
  // "/collector/q".
  if (app().config && app().config->ItemExists(kCollectorIdKey))
    id = app().config->item(kCollectorIdKey);
  // A program, so beside the executable (not in the data folder).
  const std::string folder = g_programFolder.empty()
                                 ? platform::AppPaths::current().executableFolder().string()
                                 : g_programFolder;
  // With the folder "/opt/app" and the id "7" this gives "/opt/app/collector/q7".
  return folder + "/collector/q" + id;
}

bool CommonConfigCollector::launchCollector() {
  writeLog("Starting Collector", 1);
  const std::string path = collectorProgramPath();
  const QFileInfo program(QString::fromStdString(path));
  // The file must exist and be executable before it is started; started detached, the collector
  // keeps running apart from this window.
  if (program.isFile() && program.isExecutable() &&
      QProcess::startDetached(program.absoluteFilePath(), {"VISIBLE"}))
    return true;
  activityLog("Unable to launch " + path + ", program not available");
  return false;
}

}  // namespace tessera
