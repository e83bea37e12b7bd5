#pragma once
// Shows the engine's message boxes as Qt message boxes.
//
// The style value is the standard message-box style: the button set in the
// lowest three bits (0 OK, 1 OK/Cancel, 2 Abort/Retry/Ignore, 3 Yes/No/
// Cancel, 4 Yes/No, 5 Retry/Cancel; anything else shows OK), the default
// button in 0x100 (second) or 0x200 (third), the icon in 0x10 (critical),
// 0x20 (question), 0x30 (exclamation), 0x40 (information), and 0x4000 for a
// Help button. The result is the pressed button's code 1..7 (kMsgOk ...
// kMsgNo). The Help button opens the request's help topic (helpFile is the
// help folder, helpContext the topic) and leaves the box open.
//
// Test hook: answers queued with setNextAnswer() are returned in order
// instead of showing a box, so tests of windows that ask questions never
// block. Each hooked request is kept for inspection.
//
// Threads: show() may be called from any thread; the box is shown on the
// window's thread and the caller waits for the answer.
//
// Owns nothing; `parent` (may be null) only places the box over a window.
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <vector>

#include "app/OperatorInterfaces.h"

namespace tessera {

class QtMessageBoxPresenter : public MessageBoxPresenter {
 public:
  // `defaultTitle` is used when a request has no title; empty means the
  // title of the window the box comes from (the open dialog, else the
  // parent's window), or "Norvik Tessera Interface" without one.
  explicit QtMessageBoxPresenter(QWidget* parent = nullptr, QString defaultTitle = {});

  int show(const MessageBoxRequest& request) override;

  // Sets up `box` for `request`: text, title, icon, buttons and the
  // default button.
  void configure(QMessageBox& box, const MessageBoxRequest& request) const;
  // The result code of a pressed standard button; kMsgNone for others.
  static int resultCode(QMessageBox::StandardButton button);
  // The standard buttons of a style's button set, in display order.
  static std::vector<QMessageBox::StandardButton> buttonSet(int style);

  // Test hook (see above).
  static void setNextAnswer(int result);
  static void clearNextAnswers();
  static size_t pendingAnswers();
  // Requests answered from the queue, oldest first.
  static const std::vector<MessageBoxRequest>& hookedRequests();
  static void clearHookedRequests();

 private:
  QPointer<QWidget> m_parent;
  QString m_defaultTitle;
};

}  // namespace tessera
