/*
 * Builds the "Service Activity View" dialog: a toolbar, a read-only, fixed-width, unwrapped log
 * box and a two-panel status bar, all driven by a KELntSvcWatcher. The watcher is given a status
 * runner and this dialog's timer host, then the service control (reported through a hidden status
 * label whose captions go to the state panel) and then the log view. When the log view is ready,
 * the log refreshes itself at intervals and sizes taken from settings. Failures to control the
 * service only leave a note, while a failed log view or a log that cannot be opened is shown
 * through the presenter when one is given.
 */
#include "ui/CommonNTActivity.h"

#include <QAction>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/AppContext.h"
#include "app/KELConfiguration.h"
#include "app/OperatorInterfaces.h"
#include "app/SettingKeys.h"
#include "common/Text.h"
#include "service/KELntSvcWatcher.h"
#include "ui/CommonHelp.h"
#include "ui/CommonNTControl.h"

namespace tessera {

namespace {
constexpr const char* kNoLogToOpen =
    "There is no log to open: the service has not named a log file yet (its log-handle file "
    "is missing or names no log file in the log folder).";

// A whole number from a setting; `fallback` when it holds none.
int integerSetting(std::string_view key, int fallback) {
  // For example, a missing or non-numeric RefreshLogSeconds gives 2, the default passed by the
  // constructor.
  auto n = text::parseNumber(configValue(key));
  return n ? static_cast<int>(*n) : fallback;
}
}  // namespace

CommonNTActivity::CommonNTActivity(MessageBoxPresenter* presenter, QWidget* parent)
    : QDialog(parent) {
  setObjectName("CommonNTActivity");
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QToolBar(this);
  bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  QAction* refresh = bar->addAction(style()->standardIcon(QStyle::SP_BrowserReload), "Refresh");
  refresh->setObjectName("tlb_refresh");
  QAction* open = bar->addAction(style()->standardIcon(QStyle::SP_FileIcon), "Open Log");
  open->setObjectName("tlb_order");
  QAction* help = bar->addAction(style()->standardIcon(QStyle::SP_DialogHelpButton), "Help");
  help->setObjectName("tlb_help");
  QAction* close = bar->addAction(style()->standardIcon(QStyle::SP_DialogCloseButton), "Close");
  close->setObjectName("tlb_close");
  layout->addWidget(bar);

  m_log = new QPlainTextEdit(this);
  m_log->setObjectName("txtLog");
  m_log->setReadOnly(true);
  m_log->setLineWrapMode(QPlainTextEdit::NoWrap);
  m_log->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  layout->addWidget(m_log, 1);
  m_hiddenStatus = new QLabel(this);
  m_hiddenStatus->setVisible(false);
  auto* status = new QStatusBar(this);
  m_servicePanel = new QLabel(status);
  m_statePanel = new QLabel(status);
  status->addWidget(m_servicePanel, 1);
  status->addWidget(m_statePanel, 1);
  layout->addWidget(status);
  resize(820, 520);

  // The caption label works on a hidden QLabel. Its captions are copied into the visible state
  // panel instead.
  m_label = std::make_unique<QtStatusLabel>(m_hiddenStatus);
  m_label->onCaption([this](const QString& text) { m_statePanel->setText(text); });
  m_box = std::make_unique<QtLogTextBox>(m_log);
  m_watcher = std::make_unique<KELntSvcWatcher>();

  const std::string name = text::trim(configValue(keys::InstanceServiceName));
  setWindowTitle(QString::fromStdString("Service Activity View for '" + name + "'"));
  // With no presenter, failures are not shown at all.
  auto fail = [presenter](const std::string& prompt) {
    MessageBoxRequest r;
    r.prompt = prompt;
    r.buttons = kMbOk | kMbIconExclamation;
    if (presenter) presenter->show(r);
  };
  m_watcher->setStatusRunner(qtStatusRunner(this));
  m_watcher->Init(&m_host);
  std::string error;
  // The service's name appears in the service panel only when service control starts.
  if (!m_watcher->InitServiceControl(name, m_label.get(), error)) {
    // The log is worth showing without the service manager too (the
    // service may run where this window cannot control it): a note, no box.
    m_statePanel->setText(QString::fromStdString(error == KELntSvcWatcher::kNoManagerMessage
                                                     ? noServiceManagerText()
                                                     : "Service control unavailable: " + error));
  } else {
    m_servicePanel->setText(QString::fromStdString(m_watcher->NTserviceNAME()));
  }
  // Automatic refresh is switched on only when the log view was set up. After a failure the log
  // stays as it is until Refresh is used.
  if (!m_watcher->InitLogView(m_box.get(), error))
    fail("Failed to Initialize Log View for the following reason : \r\n" + error);
  else
    m_watcher->EnableLogAutoRefresh(integerSetting(keys::RefreshLogSeconds, 2),
                                    integerSetting(keys::RefreshLogSize, 4096));

  connect(refresh, &QAction::triggered, this, [this] { m_watcher->RefreshLog(); });
  // The log opens with the desktop's handler or in a text window; when
  // there is none to open the operator is told why.
  connect(open, &QAction::triggered, this, [this, presenter] {
    const std::string path = m_watcher->LastLogFilePath();
    std::string why;
    // An empty path means the service has not named a log file. A non-empty path that OpenTextFile
    // cannot read gets its own message, with control characters in the path escaped.
    if (path.empty())
      why = kNoLogToOpen;
    else if (!OpenTextFile(path, this))
      why = "Unable to read the log file " + text::escapeControl(path) + ".";
    if (why.empty() || !presenter) return;
    MessageBoxRequest r;
    r.prompt = why;
    r.buttons = kMbOk | kMbIconExclamation;
    r.title = "Open Log";
    presenter->show(r);
  });
  connect(help, &QAction::triggered, this, [this] { ShowHelp("12049", this); });
  connect(close, &QAction::triggered, this, &QDialog::accept);
}

// The watcher is released first, while the log box, status label and timer host it was given still
// exist.
CommonNTActivity::~CommonNTActivity() {
  m_watcher.reset();
}

}  // namespace tessera
