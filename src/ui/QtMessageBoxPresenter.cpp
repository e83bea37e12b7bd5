#include "ui/QtMessageBoxPresenter.h"

#include <QApplication>
#include <QPushButton>
#include <deque>

#include "ui/CommonHelp.h"
#include "ui/UiThread.h"

namespace tessera {

namespace {

std::deque<int> g_nextAnswers;
std::vector<MessageBoxRequest> g_hookedRequests;

constexpr int kButtonSetMask = 0x7;
constexpr int kIconMask = 0x70;
constexpr int kDefaultButtonMask = 0x300;

QMessageBox::Icon iconFor(int style) {
  switch (style & kIconMask) {
    case kMbIconCritical:
      return QMessageBox::Critical;
    case kMbIconQuestion:
      return QMessageBox::Question;
    case kMbIconExclamation:
      return QMessageBox::Warning;
    case kMbIconInformation:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

// A box without a title of its own is about the window it comes from: the
// dialog the operator is in, else the presenter's window; the program's
// name only when there is neither.
QString contextTitle(QWidget* parent) {
  QWidget* from = QApplication::activeModalWidget();
  if (!from && parent) from = parent->window();
  if (!from) from = QApplication::activeWindow();
  if (from && !from->windowTitle().isEmpty()) return from->windowTitle();
  return "Norvik Tessera Interface";
}

}  // namespace

QtMessageBoxPresenter::QtMessageBoxPresenter(QWidget* parent, QString defaultTitle)
    : m_parent(parent), m_defaultTitle(std::move(defaultTitle)) {}

std::vector<QMessageBox::StandardButton> QtMessageBoxPresenter::buttonSet(int style) {
  using B = QMessageBox::StandardButton;
  switch (style & kButtonSetMask) {
    case kMbOkCancel:
      return {B::Ok, B::Cancel};
    case kMbAbortRetryIgnore:
      return {B::Abort, B::Retry, B::Ignore};
    case kMbYesNoCancel:
      return {B::Yes, B::No, B::Cancel};
    case kMbYesNo:
      return {B::Yes, B::No};
    case kMbRetryCancel:
      return {B::Retry, B::Cancel};
    default:
      return {B::Ok};
  }
}

int QtMessageBoxPresenter::resultCode(QMessageBox::StandardButton button) {
  switch (button) {
    case QMessageBox::Ok:
      return kMsgOk;
    case QMessageBox::Cancel:
      return kMsgCancel;
    case QMessageBox::Abort:
      return kMsgAbort;
    case QMessageBox::Retry:
      return kMsgRetry;
    case QMessageBox::Ignore:
      return kMsgIgnore;
    case QMessageBox::Yes:
      return kMsgYes;
    case QMessageBox::No:
      return kMsgNo;
    default:
      return kMsgNone;
  }
}

void QtMessageBoxPresenter::configure(QMessageBox& box, const MessageBoxRequest& request) const {
  box.setText(QString::fromStdString(request.prompt));
  QString title = request.title ? QString::fromStdString(*request.title) : m_defaultTitle;
  if (title.isEmpty()) title = contextTitle(m_parent);
  box.setWindowTitle(title);
  box.setIcon(iconFor(request.buttons));

  auto buttons = buttonSet(request.buttons);
  QMessageBox::StandardButtons flags;
  for (auto b : buttons) flags |= b;
  if ((request.buttons & kMbHelpButton) && request.helpFile && request.helpContext)
    flags |= QMessageBox::Help;
  box.setStandardButtons(flags);

  size_t defaultIndex = static_cast<size_t>((request.buttons & kDefaultButtonMask) >> 8);
  if (defaultIndex >= buttons.size()) defaultIndex = 0;
  box.setDefaultButton(buttons[defaultIndex]);
  // Escape and the close button are left to Qt: Cancel where there is
  // one, the only button, or the one No-like button.
}

int QtMessageBoxPresenter::show(const MessageBoxRequest& request) {
  // A run on a thread of its own asks through the window's thread, where
  // the box is made and the answer hooks live.
  if (!onWindowThread()) return onUiThread([&] { return show(request); });
  if (!g_nextAnswers.empty()) {
    int answer = g_nextAnswers.front();
    g_nextAnswers.pop_front();
    g_hookedRequests.push_back(request);
    return answer;
  }

  QMessageBox box(m_parent);
  configure(box, request);
  for (;;) {
    box.exec();
    auto pressed = box.standardButton(box.clickedButton());
    if (pressed == QMessageBox::Help) {
      ShowHelp(std::to_string(*request.helpContext), &box, *request.helpFile);
      continue;  // the box stays until a real answer
    }
    int code = resultCode(pressed);
    if (code != kMsgNone) return code;
    // Closed without any answer (no escape button applies): the default.
    return resultCode(box.standardButton(box.defaultButton()));
  }
}

void QtMessageBoxPresenter::setNextAnswer(int result) {
  g_nextAnswers.push_back(result);
}
void QtMessageBoxPresenter::clearNextAnswers() {
  g_nextAnswers.clear();
}
size_t QtMessageBoxPresenter::pendingAnswers() {
  return g_nextAnswers.size();
}
const std::vector<MessageBoxRequest>& QtMessageBoxPresenter::hookedRequests() {
  return g_hookedRequests;
}
void QtMessageBoxPresenter::clearHookedRequests() {
  g_hookedRequests.clear();
}

}  // namespace tessera
