/*
 * Asks for a super user's name and password and checks them against the given connection before
 * closing. pressOk runs checkSuperUser off the window's thread and accepts only an Accepted
 * result; any other result clears the password, shows loginMessage's text and keeps the dialog
 * open. runModal shows the dialog or runs the next queued test interaction, and answers true only
 * after an accepted login.
 */
#include "ui/CommonUISuperUserLogin.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <deque>

#include "app/AppContext.h"
#include "run/SuperUserLogin.h"
#include "ui/QtBusyWork.h"

namespace tessera {

namespace {
// Test interactions shared by every dialog of the process, taken first in, first out by runModal.
std::deque<std::function<void(CommonUISuperUserLogin&)>> g_interactions;
}

CommonUISuperUserLogin::CommonUISuperUserLogin(db::Connection& cnn, QWidget* parent)
    : QDialog(parent), m_cnn(cnn) {
  setObjectName("CommonUISuperUserLogin");
  setWindowTitle("Norvik Tessera Super User Login");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Enter the credentials of a Norvik Tessera super user.", this));
  auto* form = new QFormLayout;
  m_user = new QLineEdit(this);
  m_user->setObjectName("txtUser");
  m_password = new QLineEdit(this);
  m_password->setObjectName("txtPassword");
  m_password->setEchoMode(QLineEdit::Password);
  form->addRow("User Name", m_user);
  form->addRow("Password", m_password);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("btnOK");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("btnCancel");
  connect(buttons, &QDialogButtonBox::accepted, this, &CommonUISuperUserLogin::pressOk);
  connect(buttons, &QDialogButtonBox::rejected, this, &CommonUISuperUserLogin::pressCancel);
  layout->addWidget(buttons);
}

std::string CommonUISuperUserLogin::user() const {
  return m_user->text().toStdString();
}

void CommonUISuperUserLogin::pressOk() {
  const std::string user = m_user->text().toStdString();
  const std::string password = m_password->text().toStdString();
  LoginCheck result;
  // The target is asked off the window's thread, with the busy pointer, so
  // a slow server never freezes the window.
  if (!user.empty() && !password.empty())
    runBusyOffThread([&] { result = checkSuperUser(m_cnn, user, password); });
  if (result.result != LoginResult::Accepted) {
    // The typed password is never kept after a refusal.
    m_password->clear();
    msgBox(loginMessage(result), kMbOk | kMbIconExclamation);
    return;
  }
  m_cancelPressed = false;
  accept();
}

void CommonUISuperUserLogin::pressCancel() {
  m_cancelPressed = true;
  reject();
}

bool CommonUISuperUserLogin::runModal() {
  // Cancel is assumed first, so closing from the title bar or an interaction that presses nothing
  // answers false.
  m_cancelPressed = true;
  if (!g_interactions.empty()) {
    auto interaction = std::move(g_interactions.front());
    g_interactions.pop_front();
    interaction(*this);
  } else {
    exec();
  }
  return !m_cancelPressed;
}

void CommonUISuperUserLogin::setNextInteraction(
    std::function<void(CommonUISuperUserLogin&)> interaction) {
  g_interactions.push_back(std::move(interaction));
}
void CommonUISuperUserLogin::clearNextInteractions() {
  g_interactions.clear();
}

}  // namespace tessera
