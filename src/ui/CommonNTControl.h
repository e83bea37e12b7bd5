#pragma once
// "Service Status and Control": the state of the program's service in a
// coloured label (green when running, red otherwise), refreshed on a
// timer, with commands to start and stop it.
//
// The service is the one named by OPTIONS\INSTANCE_SERVICE_NAME. Where no
// service manager is reachable the label says so plainly and Start and Stop
// are off. When the service cannot be found or its state not read, the
// window says so in a message box and shows "N/A" on red with the reason
// below it; it still opens. The service manager is asked off the window's thread, so a slow
// answer never freezes the window.
//
// Owns its watcher and the watcher's timer host; `presenter` (not owned)
// shows its message boxes.
#include <QDialog>
#include <memory>
#include <string>

#include "ui/QtServiceViews.h"
#include "ui/QtTimerHost.h"

class QLabel;

namespace tessera {

class KELntSvcWatcher;
class MessageBoxPresenter;

// What the service views say where no service manager is reachable.
std::string noServiceManagerText();

class CommonNTControl : public QDialog {
  Q_OBJECT

 public:
  explicit CommonNTControl(MessageBoxPresenter* presenter, QWidget* parent = nullptr);
  ~CommonNTControl() override;

  QLabel* statusLabel() const { return m_status; }
  QLabel* servicePanel() const { return m_servicePanel; }
  // Why there is no state (empty while there is one).
  QLabel* noteLabel() const { return m_note; }
  KELntSvcWatcher& watcher() const { return *m_watcher; }

 private:
  QtTimerHost m_host;  // outlives the watcher's timers
  QLabel* m_status = nullptr;
  QLabel* m_servicePanel = nullptr;
  QLabel* m_note = nullptr;
  std::unique_ptr<QtStatusLabel> m_label;
  std::unique_ptr<KELntSvcWatcher> m_watcher;
};

}  // namespace tessera
