#pragma once
// "Service Activity View": the tail of the service's current log file,
// newest line first, refreshed on a timer, with the service's state as
// text in the status bar.
//
// The log file is the one the service's log-handle file names; without it
// the view stays empty. Where the service manager or the service cannot be
// reached, a note in the status bar says so and the log is shown all the
// same (the log view failing is reported in a message box). New lines
// come in at the top: the view follows them while the operator is at the
// top and otherwise keeps the lines in view. The service manager is asked
// off the window's thread.
//
// Owns its watcher and the watcher's timer host.
#include <QDialog>
#include <memory>

#include "ui/QtServiceViews.h"
#include "ui/QtTimerHost.h"

class QLabel;
class QPlainTextEdit;

namespace tessera {

class KELntSvcWatcher;
class MessageBoxPresenter;

class CommonNTActivity : public QDialog {
  Q_OBJECT

 public:
  explicit CommonNTActivity(MessageBoxPresenter* presenter, QWidget* parent = nullptr);
  ~CommonNTActivity() override;

  QPlainTextEdit* logBox() const { return m_log; }
  QLabel* servicePanel() const { return m_servicePanel; }
  QLabel* statePanel() const { return m_statePanel; }
  KELntSvcWatcher& watcher() const { return *m_watcher; }

 private:
  QtTimerHost m_host;
  QLabel* m_hiddenStatus = nullptr;
  QLabel* m_servicePanel = nullptr;
  QLabel* m_statePanel = nullptr;
  QPlainTextEdit* m_log = nullptr;
  std::unique_ptr<QtStatusLabel> m_label;
  std::unique_ptr<QtLogTextBox> m_box;
  std::unique_ptr<KELntSvcWatcher> m_watcher;
};

}  // namespace tessera
