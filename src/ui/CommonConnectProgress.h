#pragma once
// The connect-progress window: a small modal window with a busy bar and a
// Cancel button, shown while database or network work runs on a thread of
// its own, so that the window underneath never freezes.
//
// run() starts `work` on a new thread and shows the window until the work
// ends or the operator cancels. The work must not touch widgets, the
// configuration or the activity list: it gets everything it needs by value
// and hands its result back the same way. After a cancel the work runs to
// its end on its own (a connection attempt ends at its time-out) and its
// result is dropped.
//
// Test hook: setOnShown() runs a function each time the window has been
// shown (a test may cancel it there, or check that events still run).
#include <QDialog>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tessera {

class CommonConnectProgress : public QDialog {
  Q_OBJECT

 public:
  CommonConnectProgress(QWidget* owner, const QString& title, const QString& text);

  // Runs `work` off this thread while the window is shown. True when it
  // finished; false when the operator cancelled first.
  bool run(std::function<void()> work);

  // Runs `work` and answers its result, or nothing after a cancel.
  template <class R>
  static std::optional<R> runFor(QWidget* owner, const QString& title, const QString& text,
                                 std::function<R()> work) {
    auto result = std::make_shared<std::optional<R>>();
    CommonConnectProgress window(owner, title, text);
    if (!window.run([result, work = std::move(work)] { *result = work(); })) return std::nullopt;
    return std::move(*result);
  }

  QPushButton* cancelButton() const { return m_cancel; }

  static void setOnShown(std::function<void(CommonConnectProgress&)> hook);

 private:
  QLabel* m_text = nullptr;
  QProgressBar* m_bar = nullptr;
  QPushButton* m_cancel = nullptr;
};

}  // namespace tessera
