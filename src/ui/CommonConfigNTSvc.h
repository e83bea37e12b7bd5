#pragma once
// "Automated Import Configuration": the schedule of the service (daily at,
// hourly at, or every N minutes), the start of a facility's first
// automated run, the shift added to each start, whether a recalculation is
// requested after each run, and the Real/Test choice.
//
// Apply checks each number and clamps it to its range; a box that holds no
// number is reported ("Validation failed") and reset to the stored value,
// while the other values are still applied.
#include "ui/ConfigDialog.h"

class QDateTime;
class QDateTimeEdit;
class QLineEdit;
class QRadioButton;

namespace tessera {

class CommonConfigNTSvc : public ConfigDialog {
  Q_OBJECT

 public:
  explicit CommonConfigNTSvc(QWidget* parent = nullptr);

  QRadioButton* daily() const { return m_daily; }
  QRadioButton* hourly() const { return m_hourly; }
  QRadioButton* minutely() const { return m_minutely; }
  QLineEdit* dailyHour() const { return m_dailyHour; }
  QLineEdit* dailyMinute() const { return m_dailyMinute; }
  QLineEdit* hourlyMinute() const { return m_hourlyMinute; }
  QLineEdit* minutelyMinute() const { return m_minutelyMinute; }
  QDateTimeEdit* startDate() const { return m_startDate; }
  QLineEdit* shift() const { return m_shift; }
  QRadioButton* submitCalc() const { return m_submitCalc; }
  QRadioButton* noCalc() const { return m_noCalc; }
  QRadioButton* real() const { return m_real; }
  QRadioButton* test() const { return m_test; }

 protected:
  bool apply() override;

 private:
  void load();

  QRadioButton *m_daily = nullptr, *m_hourly = nullptr, *m_minutely = nullptr;
  QLineEdit *m_dailyHour = nullptr, *m_dailyMinute = nullptr, *m_hourlyMinute = nullptr,
            *m_minutelyMinute = nullptr, *m_shift = nullptr;
  QDateTimeEdit* m_startDate = nullptr;
  QRadioButton *m_submitCalc = nullptr, *m_noCalc = nullptr;
  QRadioButton *m_real = nullptr, *m_test = nullptr;
};

// A date-time of the program (days since 30 December 1899) as a QDateTime
// and back.
QDateTime toQDateTime(double date);
double fromQDateTime(const QDateTime& value);

}  // namespace tessera
