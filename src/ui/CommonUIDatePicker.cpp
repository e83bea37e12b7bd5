/*
 * Implements the date-range dialog. Shortcut names turn into ranges through shortcutRange,
 * computed against now in the selected zone (referenceNow), and setPicked fills both pickers and
 * refreshes the UTC labels through toUtc. The constructor builds the plain form and applyLastRange
 * fills it; init switches to the zone-aware form and applies the last range again, now in the
 * collector zone. pressOk checks the order, stores the UTC results, and records the range in a
 * file-level LastRange shared by every dialog of the process. runModal either shows the dialog or
 * runs the next queued test interaction.
 */
#include "ui/CommonUIDatePicker.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeZone>
#include <QVBoxLayout>
#include <deque>
#include <regex>

#include "app/AppContext.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Text.h"
#include "opsdb/TimeUtils.h"
#include "ui/CommonHelp.h"
#include "ui/DateTimeTyping.h"
#include "ui/QtMessageBoxPresenter.h"

namespace tessera {

namespace {

// Queued test interactions, shared by every dialog of the process; runModal takes them first in,
// first out.
std::deque<std::function<void(CommonUIDatePicker&)>> g_interactions;

constexpr const char* kCaption = "Select Date Range to Import";
constexpr const char* kTestCaption = "Test Import \u2014 nothing will be written";

// The range the operator took last in this session (OK pressed): the
// shortcut when one was chosen (computed anew from now), else the two
// values as picked, and the zone they were meant in.
struct LastRange {
  bool set = false;
  int shortcut = -1;
  double start = 0, end = 0;
  int zone = -1;  // -1: the plain form
};
// Outlives each dialog, so the next one opens with it; forgetLastRange resets it to unset.
LastRange g_last;
constexpr const char* kLabelFormat = "mm/dd/yyyy HH:nn:ss";
constexpr const char* kPickerFormat = "MM/dd/yyyy HH:mm:ss";
constexpr const char* kStartAfterEnd =
    "The start date and time must not be after the end date and time.";

// Cuts to midnight of the same date; hour and minute below cut to the start of the hour and of the
// minute.
double day(double t) {
  dt::Parts p = dt::toParts(t);
  return dt::fromParts(p.year, p.month, p.day);
}
double hour(double t) {
  dt::Parts p = dt::toParts(t);
  return dt::fromParts(p.year, p.month, p.day, p.hour);
}
double minute(double t) {
  dt::Parts p = dt::toParts(t);
  return dt::fromParts(p.year, p.month, p.day, p.hour, p.minute);
}
// The 1st of a month counted from `year`/`month`, `delta` months on.
double firstOfMonth(int year, int month, int delta) {
  // Months are counted as one running index so a delta crosses years: 2024, month 1, delta -1
  // gives index 24287, that is year 2023 and month index 11, so 1 December 2023.
  int index = year * 12 + (month - 1) + delta;
  int y = index / 12;
  int m = index % 12;
  // Integer division truncates toward zero, so only a negative index needs this step back into
  // 0..11.
  if (m < 0) {
    m += 12;
    --y;
  }
  return dt::fromParts(y, m + 1, 1);
}

// The pickers hold wall-clock values of the selected zone; Qt's UTC spec
// keeps them free of the host's daylight-saving gaps.
QDateTime toQt(double d) {
  dt::Parts p = dt::toParts(d);
  return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second), Qt::UTC);
}
double fromQt(const QDateTime& q) {
  QDate d = q.date();
  QTime t = q.time();
  return dt::fromParts(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

}  // namespace

const std::vector<std::string>& CommonUIDatePicker::shortcutNames() {
  // Built once; the order is part of the contract, since kDefaultShortcut and the remembered
  // shortcut are indexes into this list.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n = {
        "LAST HOUR",     "TODAY",         "YESTERDAY",    "YESTERDAY AND TODAY", "LAST 7 DAYS",
        "LAST MONTH",    "MONTH TO DATE", "LAST QUATER",  "QUATER TO DATE",      "LAST YEAR",
        "YEAR TO DATE",  "LAST 30 DAYS",  "LAST 45 DAYS", "LAST 60 DAYS",        "LAST 90 DAYS",
        "LAST 120 DAYS", "LAST 180 DAYS"};
    // Adds 18 names such as "30 DAYS 3 DAYS AGO", which shortcutRange matches by pattern, not by
    // name.
    for (int days : {30, 45, 60, 90, 120, 180})
      for (int ago : {3, 5, 7})
        n.push_back(std::to_string(days) + " DAYS " + std::to_string(ago) + " DAYS AGO");
    n.push_back("ALL");
    return n;
  }();
  return names;
}

std::optional<DateRange> CommonUIDatePicker::shortcutRange(const std::string& name, double now) {
  const std::string s = text::upper(text::trim(name));
  const dt::Parts p = dt::toParts(now);
  // Here now - 1 is one day earlier, as YESTERDAY uses it. Most ranges end at midnight today;
  // TODAY, YESTERDAY AND TODAY and ALL end at the current minute.
  const double today = day(now);
  if (s == "LAST HOUR") return DateRange{hour(now) - dt::kHour, hour(now)};
  if (s == "TODAY") return DateRange{today, minute(now)};
  if (s == "YESTERDAY") return DateRange{day(now - 1), today};
  if (s == "YESTERDAY AND TODAY") return DateRange{day(now - 1), minute(now)};
  if (s == "LAST MONTH")
    return DateRange{firstOfMonth(p.year, p.month, -1), firstOfMonth(p.year, p.month, 0)};
  if (s == "MONTH TO DATE") return DateRange{firstOfMonth(p.year, p.month, 0), today};
  // First month of the current quarter: month 5 gives ((4)/3)*3+1 = 4, April.
  const int quarterMonth = ((p.month - 1) / 3) * 3 + 1;
  if (s == "LAST QUATER" || s == "LAST QUARTER") {
    // Ends at the start of the quarter's last day, not at the next quarter.
    double thisQuarter = dt::fromParts(p.year, quarterMonth, 1);
    return DateRange{firstOfMonth(p.year, quarterMonth, -3), thisQuarter - 1};
  }
  if (s == "QUATER TO DATE" || s == "QUARTER TO DATE")
    return DateRange{dt::fromParts(p.year, quarterMonth, 1), today};
  if (s == "LAST YEAR")
    return DateRange{dt::fromParts(p.year - 1, 1, 1), dt::fromParts(p.year, 1, 1)};
  if (s == "YEAR TO DATE") return DateRange{dt::fromParts(p.year, 1, 1), today};
  if (s == "ALL") return DateRange{dt::fromParts(1970, 1, 1), minute(now)};

  // Names not matched above fall to these patterns, so any day count of up to five digits works,
  // not only the listed ones.
  static const std::regex lastDays(R"(LAST (\d{1,5}) DAYS)");
  static const std::regex daysAgo(R"((\d{1,5}) DAYS (\d{1,5}) DAYS AGO)");
  std::smatch m;
  if (std::regex_match(s, m, lastDays)) {
    int n = std::stoi(m[1]);
    // With now at 20 June 10:15, LAST 7 DAYS runs from 13 June 00:00 to 20 June 00:00.
    return DateRange{day(now - n), today};
  }
  if (std::regex_match(s, m, daysAgo)) {
    int n = std::stoi(m[1]);
    int ago = std::stoi(m[2]);
    // Both ends move back by `ago` days: at 20 June 10:15, "30 DAYS 7 DAYS AGO" runs from 14 May
    // 00:00 to 13 June 00:00.
    return DateRange{day(now - n) - ago, today - ago};
  }
  return std::nullopt;
}

CommonUIDatePicker::CommonUIDatePicker(MessageBoxPresenter* presenter, QWidget* parent)
    : QDialog(parent), m_presenter(presenter) {
  if (!m_presenter) {
    m_ownPresenter = std::make_unique<QtMessageBoxPresenter>(this);
    m_presenter = m_ownPresenter.get();
  }
  setObjectName("CommonUIDatePicker");
  setWindowTitle(kCaption);
  setModal(true);

  auto* layout = new QVBoxLayout(this);

  auto* form = new QFormLayout;
  m_shortcuts = new QComboBox(this);
  m_shortcuts->setObjectName("cboRelDateSetting");
  // Shown spelt right; the item keeps the name as the system has it.
  for (const auto& n : shortcutNames()) {
    QString shown = QString::fromStdString(n);
    shown.replace("QUATER", "QUARTER");
    // onShortcutChosen reads the item data, so shortcutRange gets the list's own name, not the
    // shown text.
    m_shortcuts->addItem(shown, QString::fromStdString(n));
  }
  form->addRow("Set Using Start and End Date Shortcuts", m_shortcuts);

  m_zones = new QComboBox(this);
  m_zones->setObjectName("cboTimeZone");
  m_zoneLabel = new QLabel("Time Zone", this);
  form->addRow(m_zoneLabel, m_zones);

  for (QDateTimeEdit** edit : {&m_dtStart, &m_dtEnd}) {
    *edit = new QDateTimeEdit(this);
    (*edit)->setDisplayFormat(kPickerFormat);
    (*edit)->setCalendarPopup(true);
    (*edit)->setTimeSpec(Qt::UTC);
    enableDateTyping(*edit);
  }
  m_dtStart->setObjectName("dtStart");
  m_dtEnd->setObjectName("dtEnd");
  form->addRow("Start Date and Time", m_dtStart);
  form->addRow("End Date and Time", m_dtEnd);

  m_utcStart = new QLabel(this);
  m_utcStart->setObjectName("UTC_Start");
  m_utcEnd = new QLabel(this);
  m_utcEnd->setObjectName("UTC_End");
  m_utcStartCaption = new QLabel("UTC Start", this);
  m_utcEndCaption = new QLabel("UTC End", this);
  form->addRow(m_utcStartCaption, m_utcStart);
  form->addRow(m_utcEndCaption, m_utcEnd);
  layout->addLayout(form);

  // One row of buttons: Enter is OK, Escape Cancel.
  auto* buttons = new QDialogButtonBox(
      QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
  buttons->setObjectName("btnBox");
  m_okButton = buttons->button(QDialogButtonBox::Ok);
  m_okButton->setObjectName("btnOK");
  m_okButton->setDefault(true);
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("btnCancel");
  buttons->button(QDialogButtonBox::Help)->setObjectName("btnHelp");
  connect(buttons, &QDialogButtonBox::accepted, this, &CommonUIDatePicker::pressOk);
  connect(buttons, &QDialogButtonBox::rejected, this, &CommonUIDatePicker::pressCancel);
  connect(buttons, &QDialogButtonBox::helpRequested, this, [this] { ShowHelp("12058", this); });
  layout->addWidget(buttons);

  // The plain form shows no zone.
  for (QWidget* w : std::initializer_list<QWidget*>{m_zoneLabel, m_zones, m_utcStart, m_utcEnd,
                                                    m_utcStartCaption, m_utcEndCaption})
    w->setVisible(false);

  // activated fires only on the operator's choice, not on setCurrentIndex, which is why
  // applyLastRange calls onShortcutChosen itself.
  connect(m_shortcuts, &QComboBox::activated, this, &CommonUIDatePicker::onShortcutChosen);
  connect(m_zones, &QComboBox::currentIndexChanged, this, &CommonUIDatePicker::refreshUtcLabels);
  connect(m_dtStart, &QDateTimeEdit::dateTimeChanged, this, &CommonUIDatePicker::refreshUtcLabels);
  connect(m_dtEnd, &QDateTimeEdit::dateTimeChanged, this, &CommonUIDatePicker::refreshUtcLabels);
  // Dates edited by hand are no longer the shortcut's: the box shows none
  // (a shortcut fills the pickers with their signals held back).
  for (QDateTimeEdit* edit : {m_dtStart, m_dtEnd})
    connect(edit, &QDateTimeEdit::dateTimeChanged, this,
            [this] { m_shortcuts->setCurrentIndex(-1); });

  // The form is still plain and the zone box empty here, so a shortcut is computed in local time;
  // init applies the range again once the zones exist.
  applyLastRange();
}

void CommonUIDatePicker::applyLastRange() {
  // The zone is set before the shortcut is applied because referenceNow reads it; signals are held
  // so only the later setPicked refreshes the labels.
  if (g_last.set && m_utcForm && g_last.zone >= 0) {
    QSignalBlocker block(m_zones);
    m_zones->setCurrentIndex(g_last.zone);
  }
  // A range last edited by hand (no shortcut) comes back as the same two values, not recomputed.
  if (g_last.set && g_last.shortcut < 0) {
    m_shortcuts->setCurrentIndex(-1);
    setPicked(g_last.start, g_last.end);
    return;
  }
  // A remembered shortcut is recomputed from the present time, so "TODAY" taken yesterday opens as
  // today.
  const int shortcut = g_last.set ? g_last.shortcut : kDefaultShortcut;
  m_shortcuts->setCurrentIndex(shortcut);
  onShortcutChosen(shortcut);
}

void CommonUIDatePicker::setTestMode(bool on) {
  setWindowTitle(on ? QString::fromUtf8(kTestCaption) : QString(kCaption));
}

void CommonUIDatePicker::forgetLastRange() {
  g_last = LastRange{};
}

void CommonUIDatePicker::init(int collectorTimeZoneId, double collectorOffsetMinutes,
                              double interfaceOffsetMinutes, const std::string& collectorZoneName) {
  m_utcForm = true;
  m_collectorZoneId = collectorTimeZoneId;
  m_collectorOffset = collectorOffsetMinutes;
  m_interfaceOffset = interfaceOffsetMinutes;
  {
    QSignalBlocker block(m_zones);
    m_zones->clear();
    // Items are added in the order of the Zone enum, since currentIndex is compared with ZoneUTC
    // and ZoneCollector, and any other index takes the computer's zone.
    m_zones->addItem("UTC [Greenwich Mean Time]");
    m_zones->addItem(QString::fromStdString("Collector [" + collectorZoneName + "]"));
    m_zones->addItem("Interface [" + QString::fromUtf8(QTimeZone::systemTimeZoneId()) + "]");
    m_zones->setCurrentIndex(ZoneCollector);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{m_zoneLabel, m_zones, m_utcStart, m_utcEnd,
                                                    m_utcStartCaption, m_utcEndCaption})
    w->setVisible(true);
  applyLastRange();
}

double CommonUIDatePicker::referenceNow() const {
  // Clock::now() is taken as local time: ZoneUTC converts it, ZoneCollector converts it and adds
  // the collector offset, and the computer's zone keeps it.
  const double local = Clock::now();
  if (!m_utcForm) return local;
  switch (m_zones->currentIndex()) {
    case ZoneUTC:
      return timeutils::localToUTC(local);
    case ZoneCollector:
      return dt::addMinutes(timeutils::localToUTC(local), m_collectorOffset);
    default:
      return local;
  }
}

double CommonUIDatePicker::toUtc(double picked) const {
  // The inverse of referenceNow's shift: a picked 10:00 with a collector offset of -300 minutes
  // gives 15:00 UTC.
  if (!m_utcForm) return picked;
  switch (m_zones->currentIndex()) {
    case ZoneUTC:
      return picked;
    case ZoneCollector:
      return dt::addMinutes(picked, -m_collectorOffset);
    default:
      return timeutils::localToUTC(picked);
  }
}

void CommonUIDatePicker::onShortcutChosen(int index) {
  // An empty box (index -1) leaves the pickers alone.
  if (index < 0) return;
  auto range = shortcutRange(m_shortcuts->itemData(index).toString().toStdString(), referenceNow());
  if (!range) return;  // unknown text: the pickers stay as they are
  setPicked(range->start, range->end);
}

void CommonUIDatePicker::setPicked(double start, double end) {
  {
    // Blocking both pickers keeps the hand-edit handler from clearing the shortcut box, and the
    // labels are refreshed once below instead of twice.
    QSignalBlocker a(m_dtStart), b(m_dtEnd);
    m_dtStart->setDateTime(toQt(start));
    m_dtEnd->setDateTime(toQt(end));
  }
  refreshUtcLabels();
}

double CommonUIDatePicker::pickedStart() const {
  return fromQt(m_dtStart->dateTime());
}
double CommonUIDatePicker::pickedEnd() const {
  return fromQt(m_dtEnd->dateTime());
}

void CommonUIDatePicker::refreshUtcLabels() {
  m_utcStart->setText(QString::fromStdString(dt::format(toUtc(pickedStart()), kLabelFormat)));
  m_utcEnd->setText(QString::fromStdString(dt::format(toUtc(pickedEnd()), kLabelFormat)));
}

void CommonUIDatePicker::pressOk() {
  const double start = pickedStart();
  const double end = pickedEnd();
  // Compared as picked, before any zone conversion; equal values pass.
  if (start > end) {
    MessageBoxRequest r;
    r.prompt = kStartAfterEnd;
    r.buttons = kMbOk | kMbIconExclamation;
    r.title = kCaption;
    m_presenter->show(r);
    return;
  }
  // The results are the label texts read back, so whole seconds.
  const std::string pattern = kLabelFormat;
  m_start = dt::parse(dt::format(toUtc(start), pattern), pattern).value_or(0);
  // A text that fails to parse back gives 0.
  m_end = dt::parse(dt::format(toUtc(end), pattern), pattern).value_or(0);
  m_cancelled = false;
  // The picked values, not the UTC ones, are remembered with the zone index, so the next dialog
  // shows them in the same zone; the shortcut index is -1 after a hand edit.
  g_last.set = true;
  g_last.shortcut = m_shortcuts->currentIndex();
  g_last.start = start;
  g_last.end = end;
  g_last.zone = m_utcForm ? m_zones->currentIndex() : -1;
  accept();
}

void CommonUIDatePicker::pressCancel() {
  m_cancelled = true;
  // A cancel zeroes both results even when an earlier OK had set them.
  m_start = 0;
  m_end = 0;
  reject();
}

bool CommonUIDatePicker::runModal() {
  // Cancelled is assumed first, so an interaction that presses nothing, or a dialog closed from
  // its title bar, answers false.
  m_cancelled = true;
  if (!g_interactions.empty()) {
    auto interaction = std::move(g_interactions.front());
    g_interactions.pop_front();
    interaction(*this);
    return !m_cancelled;
  }
  exec();
  return !m_cancelled;
}

void CommonUIDatePicker::setNextInteraction(std::function<void(CommonUIDatePicker&)> interaction) {
  g_interactions.push_back(std::move(interaction));
}
void CommonUIDatePicker::clearNextInteractions() {
  g_interactions.clear();
}

}  // namespace tessera
