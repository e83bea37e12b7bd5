/*
 * Shows the unit conversion slots and the master switch from the configuration store in a fixed
 * grid and writes them back. The constructor creates every cell of every row, then calls
 * refreshFromConfig. Both refreshFromConfig and apply walk rows 0..kSlots-1 as slots 1..kSlots and
 * rely on each cell existing. OK closes the dialog only when apply succeeds, Apply writes without
 * closing, and Cancel writes nothing.
 */
#include "ui/CommonConfigUnits.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <exception>
#include <stdexcept>

#include "app/AppContext.h"
#include "app/KELConfiguration.h"
#include "app/SettingKeys.h"
#include "app/SettingsCatalogue.h"
#include "common/Text.h"
#include "ui/CommonHelp.h"

namespace tessera {

// Compilation fails if the grid's row count differs from the slot count known to the key helpers.
static_assert(CommonConfigUnits::kSlots == kUnitSlotCount);

namespace {

constexpr const char* kRefreshFailed = "Failed to refresh UI from CONFIG";
constexpr const char* kApplyFailed = "Unable to apply settings";
constexpr const char* kHelpTopic = "12053";

// The order of the items is fixed: index 0 is multiplication, 1 is F to C and 2 is C to F,
// matching the "-1" and "-2" codes used in refreshFromConfig and apply.
QComboBox* conversionBox(QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->addItems(
      {CommonConfigUnits::kMultiplication, CommonConfigUnits::kFtoC, CommonConfigUnits::kCtoF});
  return box;
}

}  // namespace

CommonConfigUnits::CommonConfigUnits(QWidget* parent) : QDialog(parent) {
  setObjectName("CommonConfigUnits");
  setWindowTitle("Units Configuration");
  resize(720, 520);
  auto* layout = new QVBoxLayout(this);

  auto* master = new QGroupBox("Unit conversion", this);
  auto* masterLayout = new QHBoxLayout(master);
  m_optEnabled = new QRadioButton("Enabled", master);
  m_optEnabled->setObjectName("optEnabled");
  m_optDisabled = new QRadioButton("Disabled", master);
  m_optDisabled->setObjectName("optDisabled");
  masterLayout->addWidget(m_optEnabled);
  masterLayout->addWidget(m_optDisabled);
  masterLayout->addStretch(1);
  layout->addWidget(master);

  m_grid = new QTableWidget(kSlots, kColumnCount, this);
  m_grid->setObjectName("grdUnits");
  m_grid->setHorizontalHeaderLabels({"Enabled", "From unit", "Conversion", "Factor", "To unit"});
  m_grid->horizontalHeader()->setStretchLastSection(true);
  for (int row = 0; row < kSlots; ++row) {
    auto* check = new QTableWidgetItem;
    // No ItemIsEditable flag, so only the check state of this column can change.
    check->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    check->setCheckState(Qt::Unchecked);
    m_grid->setItem(row, kEnabled, check);
    m_grid->setItem(row, kFromUnit, new QTableWidgetItem);
    // A cell widget rather than an item; refreshFromConfig and apply reach it through cellWidget
    // and a static_cast.
    m_grid->setCellWidget(row, kConversion, conversionBox(m_grid));
    m_grid->setItem(row, kFactor, new QTableWidgetItem);
    m_grid->setItem(row, kToUnit, new QTableWidgetItem);
  }
  m_grid->setColumnWidth(kConversion, 140);
  layout->addWidget(m_grid, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                           QDialogButtonBox::Apply | QDialogButtonBox::Help,
                                       this);
  buttons->setObjectName("buttons");
  buttons->button(QDialogButtonBox::Ok)->setObjectName("btnOK");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("btnCancel");
  buttons->button(QDialogButtonBox::Apply)->setObjectName("btnApply");
  buttons->button(QDialogButtonBox::Help)->setObjectName("btnHelp");
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    // When apply fails, the dialog stays open with the operator's edits.
    if (apply()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this,
          [this] { apply(); });
  // A missing page says "Unable to display help".
  connect(buttons, &QDialogButtonBox::helpRequested, this, [this] { ShowHelp(kHelpTopic, this); });

  // If this fails, the message is shown and the dialog still opens, with rows filled up to the
  // failing slot.
  refreshFromConfig();
}

bool CommonConfigUnits::refreshFromConfig() {
  try {
    KELConfiguration* cfg = app().config;
    if (!cfg) throw std::runtime_error("no configuration");
    // Only the exact text "TRUE" selects Enabled; "true" or "1" shows Disabled. The same rule
    // applies to each slot's ENABLED value.
    const bool on = cfg->item(keys::UnitConvertEnabled) == "TRUE";
    m_optEnabled->setChecked(on);
    m_optDisabled->setChecked(!on);
    for (int row = 0; row < kSlots; ++row) {
      // Slots are numbered from 1, so row 0 is slot 1.
      const int n = row + 1;
      m_grid->item(row, kEnabled)
          ->setCheckState(cfg->item(keys::unitSlot(n, "ENABLED")) == "TRUE" ? Qt::Checked
                                                                            : Qt::Unchecked);
      m_grid->item(row, kFromUnit)
          ->setText(QString::fromStdString(cfg->item(keys::unitSlot(n, "FROMUNIT"))));
      m_grid->item(row, kToUnit)
          ->setText(QString::fromStdString(cfg->item(keys::unitSlot(n, "TOUNIT"))));
      const std::string factor = cfg->item(keys::unitSlot(n, "FACTOR"));
      auto* box = static_cast<QComboBox*>(m_grid->cellWidget(row, kConversion));
      // Trimmed only for the comparison. For example, " -1 " selects F to C, while "2.5 " is shown
      // in the Factor column with its space.
      const std::string f = text::trim(factor);
      if (f == "-1") {
        box->setCurrentIndex(1);
        m_grid->item(row, kFactor)->setText({});
      } else if (f == "-2") {
        box->setCurrentIndex(2);
        m_grid->item(row, kFactor)->setText({});
      } else {
        box->setCurrentIndex(0);
        // Any other value, including an empty or non-numeric one, shows as Multiplication with the
        // raw text.
        m_grid->item(row, kFactor)->setText(QString::fromStdString(factor));
      }
    }
    return true;
  } catch (const std::exception&) {
    msgBox(kRefreshFailed, kMbOk | kMbIconExclamation);
    return false;
  }
}

bool CommonConfigUnits::apply() {
  try {
    KELConfiguration* cfg = app().config;
    if (!cfg) throw std::runtime_error("no configuration");
    // Values are written one at a time, so an exception partway through leaves the earlier keys
    // already set in the store.
    cfg->setItem(keys::UnitConvertEnabled, m_optEnabled->isChecked() ? "TRUE" : "FALSE");
    for (int row = 0; row < kSlots; ++row) {
      const int n = row + 1;
      cfg->setItem(keys::unitSlot(n, "ENABLED"),
                   m_grid->item(row, kEnabled)->checkState() == Qt::Checked ? "TRUE" : "FALSE");
      cfg->setItem(keys::unitSlot(n, "FROMUNIT"),
                   text::trim(m_grid->item(row, kFromUnit)->text().toStdString()));
      cfg->setItem(keys::unitSlot(n, "TOUNIT"),
                   text::trim(m_grid->item(row, kToUnit)->text().toStdString()));
      // For kinds 1 and 2 the Factor cell is ignored. For Multiplication, its text is written
      // untrimmed and is not checked to be a number.
      const int kind =
          static_cast<QComboBox*>(m_grid->cellWidget(row, kConversion))->currentIndex();
      cfg->setItem(keys::unitSlot(n, "FACTOR"),
                   kind == 1   ? std::string("-1")
                   : kind == 2 ? std::string("-2")
                               : m_grid->item(row, kFactor)->text().toStdString());
    }
    return true;
  } catch (const std::exception&) {
    msgBox(kApplyFailed, kMbOk | kMbIconExclamation);
    return false;
  }
}

}  // namespace tessera
