#pragma once
// What the configuration windows share: the toolbar with the keys "check"
// (apply), "save" (apply, then save the configuration file), "help" and
// "close", the standard texts of those commands, and the checks of numeric
// boxes.
//
// Applying changes the settings in memory only; saving also writes the
// file through the shared protected save (which asks for the configuration
// password when the configuration is protected). Closing discards what was
// not applied; values applied earlier stay in memory for "Save All".
//
// Messages go through the program's message-box service (msgBox).
#include <QDialog>
#include <QString>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>

class QAction;
class QFormLayout;
class QLineEdit;
class QToolBar;
class QVBoxLayout;

namespace tessera {

class ConfigDialog : public QDialog {
  Q_OBJECT

 public:
  // The toolbar action of a key ("check", "save", "help", "close").
  QAction* toolButton(const QString& key) const;

  // The toolbar commands, for the window's buttons and for tests.
  bool applyCommand();
  bool saveCommand();
  void helpCommand();

 protected:
  ConfigDialog(const QString& objectName, const QString& caption, const std::string& helpTopic,
               QWidget* parent);

  // Writes the window into the settings; shows its own messages. True when
  // the settings were applied.
  virtual bool apply() = 0;

  // The layout below the toolbar where the window puts its controls.
  QVBoxLayout* body() const { return m_body; }

  // Reads a numeric box for `key`: its integer value clamped to lo..hi, or,
  // when the text is not numeric, the box "Validation failed" ("Invalid
  // value provided for '" + key + "'. Will use previous value."), the box
  // reset to the stored value, and nothing.
  static std::optional<long long> clampedField(QLineEdit* box, std::string_view key, long long lo,
                                               long long hi);
  static void invalidValue(QLineEdit* box, std::string_view key);

  // "Unable to apply settings", "Failed to refresh UI from CONFIG".
  static void applyFailed();
  static void refreshFailed();

 private:
  std::string m_helpTopic;
  QToolBar* m_toolBar = nullptr;
  QVBoxLayout* m_body = nullptr;
  std::map<QString, QAction*> m_buttons;
};

// Gives the labels of several form layouts one width, so that their fields
// line up from one group to the next.
void alignFormLabels(std::initializer_list<QFormLayout*> forms);

// A setting's value, "" when the key was never defined.
std::string setting(std::string_view key);
// Writes a setting; throws when the key was never defined.
void setSetting(std::string_view key, const std::string& value);

}  // namespace tessera
