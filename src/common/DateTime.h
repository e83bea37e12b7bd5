#pragma once
// Date-times are doubles counting days since 30 December 1899 00:00; the
// fraction is the time of day. Date zero stands for "no date". Negative
// values follow the same convention as the positive ones mirrored at zero:
// the integer part counts days back and the fraction is still the time of
// day (-1.25 is 29 Dec 1899 06:00).
//
// Format patterns are the ones the log, the settings, the SQL literals and
// the file names use. Tokens:
//   yyyy year, mmm month abbreviation (Jan), MM month, mm / m month or
//   minute (minute when it follows an hour token or precedes a seconds
//   token), dd / d day, HH / hh / H / h hour (12-hour when the pattern holds
//   AMPM), nn / n minute, ss / s second, AMPM "AM" or "PM"; any other
//   character is copied.
//
// The host default date-time text (what a date-time turns into where no
// pattern is given) is "m/d/yyyy h:nn:ss AMPM"; a value without a time of
// day prints as the date alone and a value without a date as the time.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessera::dt {

constexpr double kSecond = 1.0 / 86400.0;
constexpr double kMinute = 1.0 / 1440.0;
constexpr double kHour = 1.0 / 24.0;

struct Parts {
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
  bool operator==(const Parts&) const = default;
};

// Builds a date-time; month and day out of range roll over as calendars do.
double fromParts(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
double fromParts(const Parts& p);
// Splits a date-time, rounded to the nearest second.
Parts toParts(double d);

bool isValidDate(int year, int month, int day);
double dateOnly(double d);
// The calendar day of `date` at the time of day of `time`. Built from
// parts: before 30 Dec 1899 a date-time is negative with a positive time
// fraction, where date + time would land on the wrong day and hour.
double combineDateAndTime(double date, double time);
double timeOfDay(double d);
double addSeconds(double d, double seconds);
double addMinutes(double d, double minutes);
double addDays(double d, double days);
// Whole seconds between two date-times (b - a).
long long secondsBetween(double a, double b);
int weekday(double d);  // 1 = Sunday ... 7 = Saturday

std::string format(double d, std::string_view pattern);
// Parsed patterns are kept per thread, at most this many.
inline constexpr std::size_t kMaxCachedPatterns = 64;
// How many parsed patterns this thread keeps now.
std::size_t cachedPatternCount();
// Parses text that follows `pattern` exactly (numbers may have fewer
// digits than the pattern shows). Fails on anything else or an invalid
// calendar date.
std::optional<double> parse(std::string_view text, std::string_view pattern);

// Settings store dates as "MM-dd-yyyy HH:mm:ss"; a date without a time is
// accepted as midnight.
constexpr std::string_view kSettingPattern = "MM-dd-yyyy HH:mm:ss";
std::optional<double> parseSettingDate(std::string_view text);
std::string formatSettingDate(double d);

// The host default text, and a lenient reader for dates written by people
// or databases: the setting form, "mm/dd/yyyy HH:nn:ss", ISO forms with a
// blank or "T", each with or without the time, and the host default text.
std::string hostDefaultText(double d);
std::optional<double> parseAny(std::string_view text);

}  // namespace tessera::dt
