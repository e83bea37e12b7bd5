/*
 * Asks for the configuration password in a loop until the entry matches the stored one or the
 * prompt is cancelled. Answers queued by setNextAnswer() in a process-wide queue are used front
 * first; once it is empty, a masked input dialog is shown instead.
 */
#include "ui/CommonAskForConfigPassword.h"

#include <QInputDialog>
#include <QLineEdit>
#include <deque>

#include "app/AppContext.h"
#include "app/ConfigPassword.h"

namespace tessera {

namespace {
// Shared by every instance, so answers queued for one asker are consumed by whichever asks next.
std::deque<std::optional<std::string>> g_answers;

std::optional<std::string> ask(QWidget* parent) {
  if (!g_answers.empty()) {
    auto a = g_answers.front();
    g_answers.pop_front();
    return a;
  }
  bool ok = false;
  QString typed =
      QInputDialog::getText(parent, "Configuration Password",
                            "Enter the configuration password:", QLineEdit::Password, {}, &ok);
  if (!ok) return std::nullopt;
  return typed.toStdString();
}
}  // namespace

bool CommonAskForConfigPassword::askConfigPassword(const std::string& storedPassword) {
  for (;;) {
    auto typed = ask(m_parent);
    // Cancel ends the loop with false; a wrong entry shows the box and goes round again, drawing
    // on the queue or the dialog.
    if (!typed) return false;
    if (configPasswordMatches(storedPassword, *typed)) return true;
    msgBox("Provided Current Password is invalid", kMbOk | kMbIconExclamation, "Invalid Password");
  }
}

void CommonAskForConfigPassword::setNextAnswer(std::optional<std::string> typed) {
  g_answers.push_back(std::move(typed));
}
void CommonAskForConfigPassword::clearNextAnswers() {
  g_answers.clear();
}

}  // namespace tessera
