#include "opsdb/VarTypeFunctions.h"

#include <array>

#include "common/DateTime.h"

namespace tessera::vartype {

namespace {

// One increment: its marker and everything that follows from it.
struct Increment {
  std::string_view marker;
  std::string_view name;
  std::string_view table;
  int intervals;
};

// The second increment's 86400 slots are its true count, so a slot length
// derived from it is one second. It has no write path: 86400 does not fit
// the 16-bit slot count of the daily-detail writes and no procedure family
// exists for it. Writers must test isSecondIncrement() and refuse the value
// instead of letting it fall into another increment's table.
constexpr Increment kDayInc{kDay, "Day", "DATATBL", 1};
constexpr Increment kFourHoursInc{kFourHours, "4 Hours", "DATADD4", 6};
constexpr Increment kHourInc{kHour, "Hour", "DATADDH", 24};
constexpr Increment kThirtyMinutesInc{kThirtyMinutes, "30 Minutes", "DATADD3", 48};
constexpr Increment kFifteenMinutesInc{kFifteenMinutes, "15 Minutes", "DATADDF", 96};
constexpr Increment kFiveMinutesInc{kFiveMinutes, "5 Minutes", "DATADD5", 288};
constexpr Increment kMinuteInc{kMinute, "Minute", "DATADD1", 1440};
constexpr Increment kSecondInc{kSecond, "Second", "DATADDX", 86400};

// The order in which markers are tried decides a code that holds several;
// each answer tries them in its own order.
constexpr std::array<const Increment*, 8> kNameOrder = {
    &kDayInc,         &kFourHoursInc, &kHourInc,  &kThirtyMinutesInc, &kFifteenMinutesInc,
    &kFiveMinutesInc, &kMinuteInc,    &kSecondInc};
constexpr std::array<const Increment*, 8> kTableOrder = {
    &kHourInc,          &kFifteenMinutesInc, &kMinuteInc, &kFiveMinutesInc,
    &kThirtyMinutesInc, &kFourHoursInc,      &kDayInc,    &kSecondInc};
constexpr std::array<const Increment*, 8> kTruncationOrder = {
    &kFourHoursInc,      &kDayInc,         &kHourInc,   &kThirtyMinutesInc,
    &kFifteenMinutesInc, &kFiveMinutesInc, &kMinuteInc, &kSecondInc};

// Open bounds of the dates the program handles, 1 Jan 100 to 31 Dec 9999
// (before 1900 the time of day lies below the day's number: 1 Jan 100
// 12:00 is -657434.5).
constexpr double kBeforeFirstDate = -657435.0;
constexpr double kAfterLastDate = 2958466.0;

template <size_t N>
const Increment* firstMatch(std::string_view code, const std::array<const Increment*, N>& order) {
  for (const Increment* inc : order)
    if (hasMarker(code, inc->marker)) return inc;
  return nullptr;
}

// Start of the slot of `step` units (of `unit` seconds) holding `secondOfDay`.
double slotStart(double date, int secondOfDay, int unitSeconds, int step) {
  int units = secondOfDay / unitSeconds;
  return dt::addSeconds(date, static_cast<double>(units / step * step) * unitSeconds);
}

}  // namespace

bool hasMarker(std::string_view code, std::string_view marker) {
  if (marker.empty()) return false;
  if (code.find(marker) != std::string_view::npos) return true;
  return code.size() == 1 && marker.find(code.front()) != std::string_view::npos;
}

std::string incrementName(std::string_view code) {
  const Increment* inc = firstMatch(code, kNameOrder);
  return std::string(inc ? inc->name : kDayInc.name);
}

std::string kindName(std::string_view code) {
  if (hasMarker(code, kParameterKind)) return "Parameter";
  if (hasMarker(code, kTextKind)) return "Text Parameter";
  if (hasMarker(code, kCalculatedKind)) return "Calculated";
  return "Parameter";
}

std::string dataTable(std::string_view code) {
  const Increment* inc = firstMatch(code, kTableOrder);
  return std::string(inc ? inc->table : kDayInc.table);
}

int intervalsPerDay(std::string_view code) {
  const Increment* inc = firstMatch(code, kTableOrder);
  return inc ? inc->intervals : 1;
}

double VT_TruncateToTimeIncrement(double dateStamp, std::string_view code) {
  const Increment* inc = firstMatch(code, kTruncationOrder);
  // No increment: date zero, which lies before every lock date, so the
  // writer refuses the value rather than guessing a table for it.
  // A stamp outside the calendar (years 100 to 9999) is refused the same way.
  if (!inc || !(dateStamp > kBeforeFirstDate && dateStamp < kAfterLastDate)) return 0.0;
  // Date-times carry whole seconds; reading the parts from the value
  // rounded to the second keeps the date and the time of day consistent
  // (a stamp a hair before midnight does not land on the wrong day).
  dt::Parts p = dt::toParts(dateStamp);
  double date = dt::fromParts(p.year, p.month, p.day);
  int secondOfDay = p.hour * 3600 + p.minute * 60 + p.second;
  if (inc == &kDayInc) return date;
  if (inc == &kFourHoursInc) return slotStart(date, secondOfDay, 3600, 4);
  if (inc == &kHourInc) return slotStart(date, secondOfDay, 3600, 1);
  if (inc == &kThirtyMinutesInc) return slotStart(date, secondOfDay, 60, 30);
  if (inc == &kFifteenMinutesInc) return slotStart(date, secondOfDay, 60, 15);
  if (inc == &kFiveMinutesInc) return slotStart(date, secondOfDay, 60, 5);
  if (inc == &kMinuteInc) return slotStart(date, secondOfDay, 60, 1);
  return slotStart(date, secondOfDay, 1, 1);
}

}  // namespace tessera::vartype
