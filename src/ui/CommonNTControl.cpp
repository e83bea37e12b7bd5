/*
 * Builds the service status window: a toolbar of Start, Stop, Help and Close, a large centred
 * status label, a wrapped note label and a status-bar panel. A KELntSvcWatcher, given the dialog's
 * timer host and a QtStatusLabel wrapping the status label, is asked to control the service named
 * in configuration. Its answer picks one of three states: no manager (Start and Stop disabled), a
 * failure (error paint, reason in the note, message box), or success (service name in the panel).
 * Auto-refresh is then requested in every case, and Start and Stop call the watcher directly.
 */
#include "ui/CommonNTControl.h"

#include <QAction>
#include <QLabel>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/AppContext.h"
#include "app/KELConfiguration.h"
#include "app/OperatorInterfaces.h"
#include "app/SettingKeys.h"
#include "service/KELntSvcWatcher.h"
#include "ui/CommonHelp.h"

namespace tessera {

// Joins a fixed sentence with KELntSvcCM::kManagerName in parentheses.
std::string noServiceManagerText() {
  return std::string("No service manager is reachable on this machine (") +
         KELntSvcCM::kManagerName + ")";
}

CommonNTControl::CommonNTControl(MessageBoxPresenter* presenter, QWidget* parent)
    : QDialog(parent) {
  setObjectName("CommonNTControl");
  setWindowTitle("Service Status and Control");
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QToolBar(this);
  bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  QAction* start = bar->addAction(style()->standardIcon(QStyle::SP_MediaPlay), "Start");
  start->setObjectName("tlb_add");
  QAction* stop = bar->addAction(style()->standardIcon(QStyle::SP_MediaStop), "Stop");
  stop->setObjectName("tlb_stop");
  QAction* help = bar->addAction(style()->standardIcon(QStyle::SP_DialogHelpButton), "Help");
  help->setObjectName("tlb_help");
  QAction* close = bar->addAction(style()->standardIcon(QStyle::SP_DialogCloseButton), "Close");
  close->setObjectName("tlb_close");
  layout->addWidget(bar);

  m_status = new QLabel(this);
  m_status->setObjectName("lblStatus");
  m_status->setAlignment(Qt::AlignCenter);
  m_status->setMinimumHeight(48);
  QFont f = m_status->font();
  f.setPointSize(f.pointSize() + 6);
  f.setBold(true);
  m_status->setFont(f);
  layout->addWidget(m_status, 1);
  m_note = new QLabel(this);
  m_note->setObjectName("lblStatusNote");
  m_note->setAlignment(Qt::AlignCenter);
  m_note->setWordWrap(true);
  layout->addWidget(m_note);
  auto* status = new QStatusBar(this);
  m_servicePanel = new QLabel(status);
  status->addWidget(m_servicePanel, 1);
  layout->addWidget(status);
  resize(420, 200);

  // The watcher paints state through this wrapper rather than through the QLabel itself, so
  // m_status must exist before it is made.
  m_label = std::make_unique<QtStatusLabel>(m_status);
  m_watcher = std::make_unique<KELntSvcWatcher>();
  m_watcher->setStatusRunner(qtStatusRunner(this));
  m_watcher->Init(&m_host);
  std::string error;
  const bool controlled =
      m_watcher->InitServiceControl(configValue(keys::InstanceServiceName), m_label.get(), error);
  // The no-manager case is told apart only by comparing the error text with
  // KELntSvcWatcher::kNoManagerMessage; any other failure takes the next branch.
  if (!controlled && error == KELntSvcWatcher::kNoManagerMessage) {
    // Nothing on this machine could start or stop a service (a desktop
    // without systemd, a container): said plainly, not as an error, and
    // Start and Stop are off.
    m_status->setWordWrap(true);
    m_status->setText(QString::fromStdString(noServiceManagerText()));
    start->setEnabled(false);
    stop->setEnabled(false);
  } else if (!controlled) {
    // No state to show: the label says so the way an error state is
    // painted, and why.
    const auto na = KELntSvcWatcher::PaintFor(KELntSvcCM::kStatusFailed);
    m_label->setBackColour(*na.colour);
    m_label->setCaption(na.caption);
    m_note->setText(QString::fromStdString(error));
    MessageBoxRequest r;
    r.prompt = "Failed to Initialize Service Control for the following reason : \r\n" + error;
    r.buttons = kMbOk | kMbIconExclamation;
    // With no presenter the reason still shows in the note label; only the message box is skipped.
    if (presenter) presenter->show(r);
  } else {
    // The panel gets the service name only when control started.
    m_servicePanel->setText(QString::fromStdString(m_watcher->NTserviceNAME()));
  }
  // Without a service name stored this does nothing.
  m_watcher->EnableStatusAutoRefresh(
      KELntSvcWatcher::StatusRefreshSeconds(configValue(keys::RefreshStatusSeconds)));

  connect(start, &QAction::triggered, this, [this] { m_watcher->StartNTservice(); });
  connect(stop, &QAction::triggered, this, [this] { m_watcher->StopNTservice(); });
  connect(help, &QAction::triggered, this, [this] { ShowHelp("12047", this); });
  connect(close, &QAction::triggered, this, &QDialog::accept);
}

// The reset in the body runs before any member or the QDialog base is torn down, so the watcher
// goes while m_label, the labels it paints and m_host still exist.
CommonNTControl::~CommonNTControl() {
  m_watcher.reset();  // its timers stop before the host goes
}

}  // namespace tessera
