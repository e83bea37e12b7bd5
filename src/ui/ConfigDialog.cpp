#include "ui/ConfigDialog.h"

#include <QAction>
#include <QFormLayout>
#include <QLineEdit>
#include <QStyle>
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
  connect(m_buttons["close"], &QAction::triggered, this, &QDialog::reject);
  outer->addWidget(m_toolBar);
  m_body = new QVBoxLayout;
  outer->addLayout(m_body, 1);
}

QAction* ConfigDialog::toolButton(const QString& key) const {
  auto it = m_buttons.find(key);
  return it == m_buttons.end() ? nullptr : it->second;
}

bool ConfigDialog::applyCommand() {
  try {
    return apply();
  } catch (...) {
    applyFailed();
    return false;
  }
}

bool ConfigDialog::saveCommand() {
  if (!applyCommand()) return false;
  if (SaveConfiguration()) {
    msgBox("Saved successfully", kMbOk | kMbIconInformation);
    return true;
  }
  msgBox("Unable to save configuration", kMbOk | kMbIconExclamation);
  return false;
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
  long long v = static_cast<long long>(text::roundHalfEven(std::max(-1e15, std::min(1e15, *n))));
  return std::max(lo, std::min(hi, v));
}

}  // namespace tessera
