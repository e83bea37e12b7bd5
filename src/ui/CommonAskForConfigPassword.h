#pragma once
// Asks for the configuration password before a protected save. Only the
// stored password is accepted (configPasswordMatches: its salted hash, or
// the password as an older file holds it); a wrong one is refused
// with "Provided Current Password is invalid" (titled "Invalid Password")
// and the operator may try again or cancel.
//
// Test hook: answers queued with setNextAnswer() are taken in order instead
// of showing the dialog (nullopt stands for Cancel).
#include <optional>
#include <string>

#include "app/SharedServices.h"

class QWidget;

namespace tessera {

class CommonAskForConfigPassword : public ConfigPasswordAsker {
 public:
  explicit CommonAskForConfigPassword(QWidget* parent = nullptr) : m_parent(parent) {}
  bool askConfigPassword(const std::string& storedPassword) override;

  static void setNextAnswer(std::optional<std::string> typed);
  static void clearNextAnswers();

 private:
  QWidget* m_parent;
};

}  // namespace tessera
