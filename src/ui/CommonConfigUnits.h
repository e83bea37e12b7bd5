#pragma once
// The units settings window: the 100 conversion slots of
// TARGET\UNITCONVERT, one grid row each (Enabled, From unit, Conversion,
// Factor, To unit), and the master switch as two option buttons.
//
// Loading shows FACTOR "-1" as "Degrees F to C", "-2" as "Degrees C to F"
// and anything else as "Multiplication" with the factor in the Factor
// column. Applying writes every slot back into the configuration store
// (saved to the file with "Save All Configuration"): ENABLED "TRUE" or
// "FALSE", FROMUNIT and TOUNIT trimmed, FACTOR "-1", "-2" or the Factor
// cell's text.
//
// Messages go through the message-box service (app().msgBox).
#include <QDialog>

class QTableWidget;
class QRadioButton;
class QPushButton;

namespace tessera {

class CommonConfigUnits : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kSlots = 100;
  enum Column { kEnabled = 0, kFromUnit, kConversion, kFactor, kToUnit, kColumnCount };
  static constexpr const char* kMultiplication = "Multiplication";
  static constexpr const char* kFtoC = "Degrees F to C";
  static constexpr const char* kCtoF = "Degrees C to F";

  explicit CommonConfigUnits(QWidget* parent = nullptr);

  // Fills the window from the configuration; false (message shown) when it
  // cannot be read.
  bool refreshFromConfig();
  // Writes the window into the configuration; false (message shown) on
  // failure.
  bool apply();

  QTableWidget* grid() const { return m_grid; }
  QRadioButton* optEnabled() const { return m_optEnabled; }
  QRadioButton* optDisabled() const { return m_optDisabled; }

 private:
  QTableWidget* m_grid = nullptr;
  QRadioButton* m_optEnabled = nullptr;
  QRadioButton* m_optDisabled = nullptr;
};

}  // namespace tessera
