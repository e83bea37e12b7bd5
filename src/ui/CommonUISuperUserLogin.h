#pragma once
// The super-user login asked before an interactive import when imports are
// password protected.
//
// The operator types a Norvik Tessera user name and password. OK with
// either field empty shows "Access Denied - Invalid Username or Password"
// and stays open. Otherwise checkSuperUser decides on the open root
// connection; a refusal is shown with its text (loginMessage) through the
// message-box service and the dialog stays open for another try. An
// accepted login closes it: CancelPressed() is then false and user() the
// name as typed. Cancel (or closing) leaves CancelPressed() true.
//
// The connection belongs to the caller and stays open; it is asked off the
// window's thread (busy pointer) while the caller waits for the dialog.
//
// Test hook: an interaction queued with setNextInteraction() runs on the
// dialog instead of showing it (it may type and press OK several times,
// then Cancel); runModal() answers as the dialog was left.
#include <QDialog>
#include <functional>
#include <string>

class QLineEdit;

namespace tessera::db {
class Connection;
}

namespace tessera {

class CommonUISuperUserLogin : public QDialog {
  Q_OBJECT

 public:
  CommonUISuperUserLogin(db::Connection& cnn, QWidget* parent = nullptr);

  // Shows the dialog modally (or runs the queued interaction); true when
  // a super user logged in.
  bool runModal();
  bool CancelPressed() const { return m_cancelPressed; }
  std::string user() const;

  QLineEdit* userField() const { return m_user; }
  QLineEdit* passwordField() const { return m_password; }
  void pressOk();
  void pressCancel();

  static void setNextInteraction(std::function<void(CommonUISuperUserLogin&)> interaction);
  static void clearNextInteractions();

 private:
  db::Connection& m_cnn;
  bool m_cancelPressed = true;
  QLineEdit* m_user = nullptr;
  QLineEdit* m_password = nullptr;
};

}  // namespace tessera
