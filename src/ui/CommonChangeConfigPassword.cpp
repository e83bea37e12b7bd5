/*
 * Provides the password-change dialog and the static check() that both its OK button and the
 * queued test interactions go through. ask() replays queued Typed entries from a process-wide
 * queue when any are waiting, and otherwise runs the dialog modally. The new password is returned
 * only after check() has accepted it; every refusal shows its box.
 */
#include "ui/CommonChangeConfigPassword.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>
#include <deque>

#include "app/AppContext.h"
#include "app/ConfigPassword.h"
#include "common/Text.h"

namespace tessera {

namespace {
std::deque<std::optional<CommonChangeConfigPassword::Typed>> g_next;

// The object names let the fields be found by name; the dialog owns each box through its parent.
QLineEdit* passwordBox(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setEchoMode(QLineEdit::Password);
  return e;
}
}  // namespace

void CommonChangeConfigPassword::setNextInteraction(std::optional<Typed> typed) {
  g_next.push_back(std::move(typed));
}
void CommonChangeConfigPassword::clearNextInteractions() {
  g_next.clear();
}

CommonChangeConfigPassword::CommonChangeConfigPassword(std::string storedPassword, QWidget* parent)
    : QDialog(parent), m_stored(std::move(storedPassword)) {
  setObjectName("CommonChangeConfigPassword");
  setWindowTitle("Change Configuration Password");
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  m_current = passwordBox(this, "txtCurrentPassword");
  m_new = passwordBox(this, "txtNewPassword");
  m_repeated = passwordBox(this, "txtRepeatPassword");
  form->addRow("&Current password:", m_current);
  form->addRow("&New password:", m_new);
  form->addRow("&Repeat new password:", m_repeated);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  setMinimumWidth(380);
}

// The first failing rule is the only one reported: a wrong current password with mismatched new
// ones shows just the current-password box.
bool CommonChangeConfigPassword::check(const Typed& t, const std::string& stored) {
  const char* refusal = nullptr;
  if (!configPasswordMatches(stored, t.current))
    refusal = "Provided Current Password is invalid";
  else if (t.newPassword != t.repeated)
    refusal = "New passwords do not match.";
  else if (text::decodeUtf8(t.newPassword).size() < 5)
    refusal = "Password must be at least 5 characters long.";
  if (!refusal) return true;
  msgBox(refusal, kMbOk | kMbIconExclamation, "Unable to change password");
  return false;
}

// The dialog closes only when check() passes; a refusal leaves it open with what was typed.
void CommonChangeConfigPassword::accept() {
  if (check({m_current->text().toStdString(), m_new->text().toStdString(),
             m_repeated->text().toStdString()},
            m_stored))
    QDialog::accept();
}

std::optional<std::string> CommonChangeConfigPassword::ask(const std::string& stored,
                                                           QWidget* parent) {
  if (!g_next.empty()) {
    // Once the queue holds anything, the dialog is not shown for this call, even if every queued
    // entry is refused.
    while (!g_next.empty()) {
      auto typed = g_next.front();
      g_next.pop_front();
      if (!typed) return std::nullopt;
      if (check(*typed, stored)) return typed->newPassword;
    }
    return std::nullopt;  // the queued answers ran out: as if cancelled
  }
  CommonChangeConfigPassword dialog(stored, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // Reaching Accepted means accept() has run check(), so the new-password box holds an accepted
  // value.
  return dialog.newPassword()->text().toStdString();
}

}  // namespace tessera
