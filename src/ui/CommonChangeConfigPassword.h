#pragma once
// The dialog that changes the configuration password: the current
// password, the new one and its repetition. The current password must
// match the stored one (configPasswordMatches; "Provided Current Password
// is invalid"),
// the two new ones must be equal ("New passwords do not match.") and the
// new one at least 5 characters long ("Password must be at least 5
// characters long."); each refusal is a box titled "Unable to change
// password" and leaves the dialog open.
//
// Test hook: interactions queued with setNextInteraction() are taken in
// order instead of showing the dialog (nullopt stands for Cancel); each is
// checked as if typed, and a refused one takes the next.
#include <QDialog>
#include <optional>
#include <string>

class QLineEdit;

namespace tessera {

class CommonChangeConfigPassword : public QDialog {
  Q_OBJECT

 public:
  struct Typed {
    std::string current;
    std::string newPassword;
    std::string repeated;
  };

  CommonChangeConfigPassword(std::string storedPassword, QWidget* parent = nullptr);

  // The new password, or nothing when the operator cancelled.
  static std::optional<std::string> ask(const std::string& storedPassword, QWidget* parent);

  // The checks in order; true when `typed` is accepted (boxes otherwise).
  static bool check(const Typed& typed, const std::string& storedPassword);

  static void setNextInteraction(std::optional<Typed> typed);
  static void clearNextInteractions();

  QLineEdit* current() const { return m_current; }
  QLineEdit* newPassword() const { return m_new; }
  QLineEdit* repeated() const { return m_repeated; }

  void accept() override;

 private:
  std::string m_stored;
  QLineEdit* m_current = nullptr;
  QLineEdit* m_new = nullptr;
  QLineEdit* m_repeated = nullptr;
};

}  // namespace tessera
