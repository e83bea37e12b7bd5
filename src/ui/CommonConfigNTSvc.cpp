/*
 * Edits the automated import settings: load reads them into three mutually exclusive schedule
 * options with their number boxes, a start date with a shift, and two yes/no choices, and apply
 * writes them all back. toQDateTime and fromQDateTime move dates between the settings' double form
 * and QDateTime through their year-to-second parts. Each number goes through clampedField against
 * its range, and the store helper writes an accepted value both to the setting and back into its
 * box, so the window shows what was saved. Apply never refuses; a number that yields no value just
 * leaves its setting as it was.
 */
#include "ui/CommonConfigNTSvc.h"

#include <QButtonGroup>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/AppContext.h"
#include "app/KELConfiguration.h"
#include "app/SettingKeys.h"
#include "common/DateTime.h"
#include "common/Text.h"
#include "ui/DateTimeTyping.h"

namespace tessera {

// The two conversions exchange only year-to-second parts, so they carry nothing finer than a
// second.
QDateTime toQDateTime(double date) {
  const dt::Parts p = dt::toParts(date);
  return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second));
}

double fromQDateTime(const QDateTime& v) {
  return dt::fromParts(v.date().year(), v.date().month(), v.date().day(), v.time().hour(),
                       v.time().minute(), v.time().second());
}

namespace {

QLineEdit* numberBox(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setMaximumWidth(70);
  return e;
}

// Adding the button to the group makes it exclusive with the group's other buttons; each box below
// has its own group, so the schedule, calculation and mode choices do not affect each other.
QRadioButton* radio(QWidget* parent, QButtonGroup* group, const char* name, const char* caption) {
  auto* r = new QRadioButton(caption, parent);
  r->setObjectName(name);
  group->addButton(r);
  return r;
}

// The stored number as shown: its integer value, or `fallback`.
QString storedNumber(std::string_view key, long long fallback, long long atMost) {
  // The clamp spans the whole long long range, so in practice only a text that is no number takes
  // the fallback; atMost then caps it, e.g. a stored "2000" with atMost 1440 shows "1440" and a
  // stored "abc" with fallback 10 shows "10".
  const long long v =
      text::clampedInteger(setting(key), -9223372036854775807LL, 9223372036854775807LL, fallback);
  return QString::number(std::min(v, atMost));
}

}  // namespace

CommonConfigNTSvc::CommonConfigNTSvc(QWidget* parent)
    : ConfigDialog("CommonConfigNTSvc", "Automated Import Configuration", "12044", parent) {
  auto* schedule = new QGroupBox("Schedule", this);
  auto* grid = new QGridLayout(schedule);
  auto* kinds = new QButtonGroup(schedule);
  m_daily = radio(schedule, kinds, "optDaily", "&Daily at");
  m_hourly = radio(schedule, kinds, "optHourly", "&Hourly at");
  m_minutely = radio(schedule, kinds, "optMinutely", "&Minutely, every");
  m_dailyHour = numberBox(schedule, "txtDailyHour");
  m_dailyMinute = numberBox(schedule, "txtDailyMinute");
  m_hourlyMinute = numberBox(schedule, "txtHourlyMinute");
  m_minutelyMinute = numberBox(schedule, "txtMinutelyMinute");
  grid->addWidget(m_daily, 0, 0);
  grid->addWidget(m_dailyHour, 0, 1);
  grid->addWidget(new QLabel("hour (0-23)", schedule), 0, 2);
  grid->addWidget(m_dailyMinute, 0, 3);
  grid->addWidget(new QLabel("minute (0-59)", schedule), 0, 4);
  grid->addWidget(m_hourly, 1, 0);
  grid->addWidget(m_hourlyMinute, 1, 3);
  grid->addWidget(new QLabel("minute past each hour (0-59)", schedule), 1, 4);
  grid->addWidget(m_minutely, 2, 0);
  grid->addWidget(m_minutelyMinute, 2, 3);
  grid->addWidget(new QLabel("minutes (0-1440)", schedule), 2, 4);
  grid->setColumnStretch(5, 1);
  body()->addWidget(schedule);

  auto* start = new QGroupBox("Start of the Import", this);
  auto* sg = new QGridLayout(start);
  m_startDate = new QDateTimeEdit(start);
  m_startDate->setObjectName("dtStartDate");
  // Shown as every date of the window is; stored in the settings form.
  m_startDate->setDisplayFormat("MM/dd/yyyy HH:mm:ss");
  m_startDate->setCalendarPopup(true);
  enableDateTyping(m_startDate);
  m_shift = numberBox(start, "txtStartDateShift");
  auto* startLabel = new QLabel("Default &start date for a facility's first run", start);
  startLabel->setBuddy(m_startDate);
  auto* shiftLabel = new QLabel("Start date shi&ft in minutes (-86400 to 86400)", start);
  shiftLabel->setBuddy(m_shift);
  sg->addWidget(startLabel, 0, 0);
  sg->addWidget(m_startDate, 0, 1);
  sg->addWidget(shiftLabel, 1, 0);
  sg->addWidget(m_shift, 1, 1, Qt::AlignLeft);
  sg->setColumnStretch(2, 1);
  body()->addWidget(start);

  auto* calc = new QGroupBox("Calculation Requests", this);
  auto* cl = new QVBoxLayout(calc);
  auto* calcs = new QButtonGroup(calc);
  m_submitCalc =
      radio(calc, calcs, "optSubmitCalc",
            "Submit Request to re-calculate ALL calculated variables within each facility");
  m_noCalc = radio(calc, calcs, "optNoCalc", "Do not submit request");
  cl->addWidget(m_submitCalc);
  cl->addWidget(m_noCalc);
  body()->addWidget(calc);

  auto* mode = new QGroupBox("Operation Mode", this);
  auto* ml = new QVBoxLayout(mode);
  auto* modes = new QButtonGroup(mode);
  m_real = radio(mode, modes, "optReal", "&Real");
  m_test = radio(mode, modes, "optTest", "&Test (Norvik Tessera is NEVER modified)");
  ml->addWidget(m_real);
  ml->addWidget(m_test);
  body()->addWidget(mode);
  body()->addStretch(1);
  setMinimumWidth(620);
  // Each schedule's boxes follow its option button.
  setTabOrder(m_daily, m_dailyHour);
  setTabOrder(m_dailyHour, m_dailyMinute);
  setTabOrder(m_dailyMinute, m_hourly);
  setTabOrder(m_hourly, m_hourlyMinute);
  setTabOrder(m_hourlyMinute, m_minutely);
  setTabOrder(m_minutely, m_minutelyMinute);
  setTabOrder(m_minutelyMinute, m_startDate);
  load();
}

void CommonConfigNTSvc::load() {
  try {
    KELConfiguration& cfg = *app().config;
    // Daily wins over hourly, and minutely is chosen whenever neither is "YES", whatever the
    // minutely setting holds, so exactly one option is checked.
    if (cfg.item(keys::ScheduleDaily) == "YES")
      m_daily->setChecked(true);
    else if (cfg.item(keys::ScheduleHourly) == "YES")
      m_hourly->setChecked(true);
    else
      m_minutely->setChecked(true);
    // Passing the largest value as atMost means no cap; only the minutely interval is capped, at
    // 1440.
    const long long big = 9223372036854775807LL;
    m_dailyHour->setText(storedNumber(keys::ScheduleDailyHour, 0, big));
    m_dailyMinute->setText(storedNumber(keys::ScheduleDailyMinute, 1, big));
    m_hourlyMinute->setText(storedNumber(keys::ScheduleHourlyMinute, 1, big));
    m_minutelyMinute->setText(storedNumber(keys::ScheduleMinutelyMinute, 10, 1440));
    auto start = dt::parseSettingDate(cfg.item(keys::DefaultLastRun));
    // A missing or unreadable date falls back to midnight of 1 January 2000.
    m_startDate->setDateTime(toQDateTime(start ? *start : dt::dateOnly(dt::fromParts(2000, 1, 1))));
    // The shift is shown as stored, without the number check the schedule boxes get.
    m_shift->setText(QString::fromStdString(cfg.item(keys::StartDateShiftMinute)));
    (cfg.item(keys::SubmitCalcRequest) == "YES" ? m_submitCalc : m_noCalc)->setChecked(true);
    (cfg.item(keys::RealOperationMode) == "YES" ? m_real : m_test)->setChecked(true);
  } catch (const std::exception& e) {
    // An exception part way leaves the controls filled up to that point.
    writeLog(std::string("Refreshing the service settings failed: ") + e.what(), 1);
    refreshFailed();
  }
}

bool CommonConfigNTSvc::apply() {
  auto store = [](QLineEdit* box, std::string_view key, long long value) {
    setSetting(key, std::to_string(value));
    box->setText(QString::number(value));
  };
  // When clampedField yields no value, neither the setting nor the box is written.
  if (auto v = clampedField(m_dailyHour, keys::ScheduleDailyHour, 0, 23))
    store(m_dailyHour, keys::ScheduleDailyHour, *v);
  // The start date is always written, in the settings form rather than the window's display form.
  setSetting(keys::DefaultLastRun, dt::formatSettingDate(fromQDateTime(m_startDate->dateTime())));
  if (auto v = clampedField(m_dailyMinute, keys::ScheduleDailyMinute, 0, 59))
    store(m_dailyMinute, keys::ScheduleDailyMinute, *v);
  if (auto v = clampedField(m_hourlyMinute, keys::ScheduleHourlyMinute, 0, 59))
    store(m_hourlyMinute, keys::ScheduleHourlyMinute, *v);
  // A negative interval falls back to the default of 10 minutes.
  if (auto v = clampedField(m_minutelyMinute, keys::ScheduleMinutelyMinute, -1, 1440))
    store(m_minutelyMinute, keys::ScheduleMinutelyMinute, *v < 0 ? 10 : *v);
  if (auto v = clampedField(m_shift, keys::StartDateShiftMinute, -86400, 86400))
    store(m_shift, keys::StartDateShiftMinute, *v);
  // All three flags are written on every apply, so with the exclusive group exactly one is "YES",
  // matching the precedence load reads them with.
  setSetting(keys::ScheduleDaily, m_daily->isChecked() ? "YES" : "NO");
  setSetting(keys::ScheduleHourly, m_hourly->isChecked() ? "YES" : "NO");
  setSetting(keys::ScheduleMinutely, m_minutely->isChecked() ? "YES" : "NO");
  setSetting(keys::SubmitCalcRequest, m_submitCalc->isChecked() ? "YES" : "NO");
  setSetting(keys::RealOperationMode, m_real->isChecked() ? "YES" : "NO");
  return true;
}

}  // namespace tessera
