#include "ui/CommonConnectProgress.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <exception>
#include <thread>

#include "app/AppContext.h"

namespace tessera {

namespace {
std::function<void(CommonConnectProgress&)> g_onShown;
}

void CommonConnectProgress::setOnShown(std::function<void(CommonConnectProgress&)> hook) {
  g_onShown = std::move(hook);
}

CommonConnectProgress::CommonConnectProgress(QWidget* owner, const QString& title,
                                             const QString& text)
    : QDialog(owner) {
  setObjectName("CommonConnectProgress");
  setWindowTitle(title);
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  m_text = new QLabel(text, this);
  m_text->setObjectName("lblProgress");
  m_text->setWordWrap(true);
  m_bar = new QProgressBar(this);
  m_bar->setObjectName("prgBusy");
  m_bar->setRange(0, 0);  // busy: no known end
  m_bar->setTextVisible(false);
  m_cancel = new QPushButton("Cancel", this);
  m_cancel->setObjectName("btnCancel");
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_cancel);
  layout->addWidget(m_text);
  layout->addWidget(m_bar);
  layout->addLayout(buttons);
  setMinimumWidth(380);
}

bool CommonConnectProgress::run(std::function<void()> work) {
  // The flag outlives this window: a cancelled work still sets it.
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread([done, work = std::move(work)] {
    try {
      work();
    } catch (const std::exception& e) {
      // The work reports its own failures in its result; this is the
      // thread's edge for anything else.
      writeLog(std::string("Connecting failed: ") + e.what(), 1);
    } catch (...) {
      writeLog("Connecting failed: unknown error", 1);
    }
    done->store(true);
  }).detach();

  // Short work ends before the window would flash up (waiting at most
  // about a frame).
  for (int i = 0; i < 3 && !done->load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (done->load()) return true;

  QTimer poll(this);
  poll.setInterval(15);
  connect(&poll, &QTimer::timeout, this, [this, done] {
    if (done->load()) accept();
  });
  poll.start();
  if (g_onShown)
    QTimer::singleShot(0, this, [this] {
      if (g_onShown) g_onShown(*this);
    });
  const int answer = exec();
  poll.stop();
  return answer == QDialog::Accepted && done->load();
}

}  // namespace tessera
