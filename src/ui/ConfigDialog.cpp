/*
 * Shared base of the configuration windows: the constructor builds the four toolbar actions and
 * the body layout, and each subclass fills body() and implements apply(). applyCommand() runs
 * apply() and, on success, stores a snapshot of every editable control (controlState()); the first
 * snapshot is taken when the window is first shown. reject() compares the live state with that
 * snapshot to decide whether to ask before closing. saveCommand() sets m_saving so that report()
 * collects apply()'s outcome boxes in m_held, then shows them together with the save result in one
 * box.
 */
#include "ui/ConfigDialog.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <cmath>

#include "app/AppContext.h"
#include "app/KELConfiguration.h"
#include "app/SharedServices.h"
#include "common/Text.h"
#include "ui/CommonHelp.h"

namespace tessera {

std::string setting(std::string_view key) {
  return configValue(key);
}

void setSetting(std::string_view key, const std::string& value) {
  app().config->setItem(key, value);
}

// Two passes: the first finds the widest label hint across all the forms, the second gives every
// label that width as its minimum; rows whose label item holds no widget are skipped.
void alignFormLabels(std::initializer_list<QFormLayout*> forms) {
  int width = 0;
  for (QFormLayout* f : forms)
    for (int row = 0; row < f->rowCount(); ++row)
      if (QLayoutItem* item = f->itemAt(row, QFormLayout::LabelRole))
        if (QWidget* label = item->widget()) width = std::max(width, label->sizeHint().width());
  for (QFormLayout* f : forms)
    for (int row = 0; row < f->rowCount(); ++row)
      if (QLayoutItem* item = f->itemAt(row, QFormLayout::LabelRole))
        if (QWidget* label = item->widget()) label->setMinimumWidth(width);
}

ConfigDialog::ConfigDialog(const QString& objectName, const QString& caption,
                           const std::string& helpTopic, QWidget* parent)
    : QDialog(parent), m_helpTopic(helpTopic) {
  setObjectName(objectName);
  setWindowTitle(caption);
  setModal(true);
  auto* outer = new QVBoxLayout(this);
  m_toolBar = new QToolBar(this);
  m_toolBar->setObjectName("myToolBar");
  m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  struct Button {
    const char* key;
    const char* caption;
    QStyle::StandardPixmap icon;
  };
  // Each key becomes the action's object name with a "tlb_" prefix (for example "tlb_save") and
  // its entry in m_buttons.
  const Button buttons[] = {
      {"check", "Apply", QStyle::SP_DialogApplyButton},
      {"save", "Save", QStyle::SP_DialogSaveButton},
      {"help", "Help", QStyle::SP_DialogHelpButton},
      {"close", "Close", QStyle::SP_DialogCloseButton},
  };
  for (const auto& b : buttons) {
    QAction* a = m_toolBar->addAction(style()->standardIcon(b.icon), b.caption);
    a->setObjectName(QString("tlb_") + b.key);
    m_buttons[b.key] = a;
  }
  connect(m_buttons["check"], &QAction::triggered, this, [this] { applyCommand(); });
  connect(m_buttons["save"], &QAction::triggered, this, [this] { saveCommand(); });
  connect(m_buttons["help"], &QAction::triggered, this, [this] { helpCommand(); });
  // Close goes through reject(), so it gets the same unapplied-edits question as Escape and the
  // window frame.
  connect(m_buttons["close"], &QAction::triggered, this, &QDialog::reject);
  outer->addWidget(m_toolBar);
  m_body = new QVBoxLayout;
  outer->addLayout(m_body, 1);
}

QAction* ConfigDialog::toolButton(const QString& key) const {
  auto it = m_buttons.find(key);
  // An unknown key gives nullptr.
  return it == m_buttons.end() ? nullptr : it->second;
}

// An exception from apply() is logged and shown as "Unable to apply settings"; the snapshot is
// taken only when apply() returns true, so a failed apply leaves the edits counted as unapplied.
bool ConfigDialog::applyCommand() {
  bool applied = false;
  try {
    applied = apply();
  } catch (const std::exception& e) {
    writeLog(std::string("Applying the settings failed: ") + e.what(), 1);
    applyFailed();
    return false;
  }
  if (applied) m_applied = controlState();
  return applied;
}

bool ConfigDialog::saveCommand() {
  m_saving = true;
  m_held.clear();
  m_failureHeld = false;
  const bool applied = applyCommand();
  m_saving = false;
  // The held boxes are moved out and m_held cleared, because a moved-from vector has no guaranteed
  // contents.
  std::vector<std::string> lines = std::move(m_held);
  m_held.clear();
  bool saved = false;
  if (applied) {
    saved = SaveConfiguration();
    // With nothing held, the save result gets its own plain box and no title.
    if (lines.empty()) {
      if (saved)
        msgBox("Saved successfully", kMbOk | kMbIconInformation);
      else
        msgBox("Unable to save configuration", kMbOk | kMbIconExclamation);
      return saved;
    }
    lines.push_back(saved ? "Saved successfully" : "Unable to save configuration");
  } else {
    if (lines.empty()) return false;  // the window said why itself
    lines.push_back("Nothing was saved.");
  }
  // One box for what the apply found and what the save did.
  msgBox(text::join(lines, "\r\n\r\n"),
         kMbOk | (saved && !m_failureHeld ? kMbIconInformation : kMbIconExclamation),
         windowTitle().toStdString());
  return saved;
}

// Outside Save the box is shown at once; during Save only its text is kept, and any box whose
// masked button value differs from kMbIconInformation marks the closing box as a warning.
void ConfigDialog::report(const std::string& prompt, int buttons, const std::string& title) {
  if (!m_saving) {
    msgBox(prompt, buttons, title);
    return;
  }
  m_held.push_back(prompt);
  if ((buttons & 0x70) != kMbIconInformation) m_failureHeld = true;
}

// Each entry is "objectName=value" in findChildren order, so two states are equal only when every
// control holds the same value; read-only line and text edits and non-checkable buttons are left
// out, and tables and lists add one entry per item with its text and check state.
QStringList ConfigDialog::controlState() const {
  QStringList state;
  for (const QWidget* w : findChildren<QWidget*>()) {
    const QString name = w->objectName() + "=";
    if (auto* e = qobject_cast<const QLineEdit*>(w)) {
      if (!e->isReadOnly()) state << name + e->text();
    } else if (auto* c = qobject_cast<const QComboBox*>(w)) {
      state << name + QString::number(c->currentIndex()) + ":" + c->currentText();
    } else if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
      if (b->isCheckable()) state << name + (b->isChecked() ? "1" : "0");
    } else if (auto* s = qobject_cast<const QAbstractSpinBox*>(w)) {
      state << name + s->text();
    } else if (auto* p = qobject_cast<const QPlainTextEdit*>(w)) {
      if (!p->isReadOnly()) state << name + p->toPlainText();
    } else if (auto* t = qobject_cast<const QTableWidget*>(w)) {
      for (int r = 0; r < t->rowCount(); ++r)
        for (int col = 0; col < t->columnCount(); ++col)
          if (const QTableWidgetItem* item = t->item(r, col))
            state << name + QString::number(r) + "," + QString::number(col) + ":" + item->text() +
                         ":" + QString::number(item->checkState());
    } else if (auto* l = qobject_cast<const QListWidget*>(w)) {
      for (int r = 0; r < l->count(); ++r)
        state << name + l->item(r)->text() + ":" + QString::number(l->item(r)->checkState());
    }
  }
  return state;
}

bool ConfigDialog::hasUnappliedEdits() const {
  // Before the first show or apply there is no snapshot, so this is false.
  return m_applied && *m_applied != controlState();
}

void ConfigDialog::showEvent(QShowEvent* event) {
  // What the window loaded is what the operator starts editing from.
  if (!m_applied) m_applied = controlState();
  QDialog::showEvent(event);
}

void ConfigDialog::reject() {
  // A hidden window closes without asking; Yes with a failed apply and Cancel both keep the window
  // open, and only No closes without applying.
  if (isVisible() && hasUnappliedEdits()) {
    const int answer = msgBox("Apply changes before closing?", kMbYesNoCancel | kMbIconQuestion,
                              windowTitle().toStdString());
    if (answer == kMsgYes) {
      if (!applyCommand()) return;  // the apply said why; the window stays
    } else if (answer != kMsgNo) {
      return;
    }
  }
  QDialog::reject();
}

void ConfigDialog::helpCommand() {
  // A topic without a page says "Unable to display help".
  ShowHelp(m_helpTopic, this);
}

void ConfigDialog::applyFailed() {
  msgBox("Unable to apply settings", kMbOk | kMbIconExclamation);
}

void ConfigDialog::refreshFailed() {
  msgBox("Failed to refresh UI from CONFIG", kMbOk | kMbIconExclamation);
}

// The box is reset to the stored setting, which is "" when the key was never defined.
void ConfigDialog::invalidValue(QLineEdit* box, std::string_view key) {
  msgBox("Invalid value provided for '" + std::string(key) + "'. Will use previous value.",
         kMbOk | kMbIconExclamation, "Validation failed");
  box->setText(QString::fromStdString(setting(key)));
}

std::optional<long long> ConfigDialog::clampedField(QLineEdit* box, std::string_view key,
                                                    long long lo, long long hi) {
  const std::string typed = box->text().toStdString();
  auto n = text::parseNumber(typed);
  if (!text::isNumeric(typed) || !n || !std::isfinite(*n)) {
    invalidValue(box, key);
    return std::nullopt;
  }
  // Parsed values are limited to ±1e15 so the cast stays within long long's range, rounded with
  // text::roundHalfEven, then clamped; for example "5000" with lo 1 and hi 3600 gives 3600, and
  // "abc" gives the validation box and nothing.
  long long v = static_cast<long long>(text::roundHalfEven(std::max(-1e15, std::min(1e15, *n))));
  return std::max(lo, std::min(hi, v));
}

}  // namespace tessera
