#pragma once
// What the configuration windows share: the toolbar with the keys "check"
// (apply), "save" (apply, then save the configuration file), "help" and
// "close", the standard texts of those commands, and the checks of numeric
// boxes.
//
// Applying changes the settings in memory only; saving also writes the
// file through the shared protected save (which asks for the configuration
// password when the configuration is protected). Closing (the toolbar,
// Escape or the window's frame) after an edit that was not applied asks
// "Apply changes before closing?" (Yes applies and closes, No discards,
// Cancel stays); values applied earlier stay in memory for "Save All".
// Save ends with one box that says what the apply found (a connection
// test's outcome) and whether the file was saved.
//
// Messages go through the program's message-box service (msgBox).
#include <QDialog>
#include <QString>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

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

  // Whether a control differs from what was loaded or last applied (the
  // window's state when it was first shown and after each apply).
  bool hasUnappliedEdits() const;
  // Closes, asking first when hasUnappliedEdits().
  void reject() override;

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

  // An outcome box of apply(): shown at once, except during Save, which
  // holds it for its own closing box.
  void report(const std::string& prompt, int buttons, const std::string& title = {});

  void showEvent(QShowEvent* event) override;

 private:
  std::string m_helpTopic;
  QToolBar* m_toolBar = nullptr;
  QVBoxLayout* m_body = nullptr;
  std::map<QString, QAction*> m_buttons;
  bool m_saving = false;
  std::vector<std::string> m_held;  // boxes held during Save
  bool m_failureHeld = false;
  std::optional<QStringList> m_applied;  // the controls' state when last applied

  QStringList controlState() const;
};

// Gives the labels of several form layouts one width, so that their fields
// line up from one group to the next.
void alignFormLabels(std::initializer_list<QFormLayout*> forms);

// A setting's value, "" when the key was never defined.
std::string setting(std::string_view key);
// Writes a setting; throws when the key was never defined.
void setSetting(std::string_view key, const std::string& value);

}  // namespace tessera
