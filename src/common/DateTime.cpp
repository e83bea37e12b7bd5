/*
 * Converts date-time doubles to and from calendar parts by way of linear seconds since 30 Dec
 * 1899, and formats and parses them with patterns. All part conversions pass through
 * toLinearSeconds and fromLinearSeconds, so the mirrored negative convention is handled in one
 * place. Patterns are tokenized once per thread into Token lists held in a bounded cache. format,
 * parse and the setting and lenient readers all read that cache through tokensOf.
 */
#include "common/DateTime.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/Text.h"

namespace tessera::dt {

namespace {

// Days from 1970-01-01 for a proleptic Gregorian date (H. Hinnant's algorithm).
constexpr long long daysFromCivil(long long y, unsigned m, unsigned d) {
  // January and February count as months 13 and 14 of the previous year, so the leap day falls at
  // the end of the counted year. Eras are 400-year blocks, floored for negative years.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year: (153 * mp + 2) / 5 gives the days before month mp, where March is
  // 0. For May, mp is 2 and (306 + 2) / 5 = 61, which is 31 + 30.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Inverse of daysFromCivil: splits the day count into an era, a year of era and a day of the
// March-based year, then finds the month from that day.
void civilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long yy = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp 0 to 9 are March to December, and 10 and 11 are January and February, which belong to the
  // next calendar year; hence the `m <= 2` added to y.
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

// Negative, since 1899 precedes 1970. Adding it turns 1899-based days into 1970-based ones, and
// subtracting it does the reverse.
constexpr long long kEpochOffset = daysFromCivil(1899, 12, 30);  // days 1970 -> 1899

// Linear seconds since the 1899 epoch, mapping the mirrored negative
// convention onto a straight line.
long long toLinearSeconds(double d) {
  // For -1.25: ip is -1 and frac is 0.25, giving -86400 + 21600 = -64800 seconds, which is 29 Dec
  // 1899 06:00 on a straight line.
  double ip = std::trunc(d);
  double frac = std::fabs(d - ip);
  long long secs = std::llround(frac * 86400.0);
  return static_cast<long long>(ip) * 86400 + secs;
}

double fromLinearSeconds(long long s) {
  // Floors the division so rem stays 0 to 86399. For s = -64800, days is -((64800 + 86399) /
  // 86400) = -1 and rem is 21600, which gives back -1.25.
  long long days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
  long long rem = s - days * 86400;  // 0..86399
  if (days >= 0) return static_cast<double>(days) + rem / 86400.0;
  return static_cast<double>(days) - rem / 86400.0;
}

const std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

enum class Tok { Lit, Year4, MonAbbr, Month, Minute, Day, Hour, Second, AmPm };
struct Token {
  Tok kind;
  // For Year4, width holds the raw run length, and 2 or fewer means a two-digit year.
  int width;  // 2 = zero padded, 1 = as is
  std::string lit;
};

// Splits a pattern into runs of one character. AMPM is matched first as a whole word, so its
// letters never become fields. Lower-case m is tagged "m" so that the pass below can tell it from
// M, and only lower-case m may become a minute.
std::vector<Token> tokenize(std::string_view p) {
  std::vector<Token> out;
  size_t i = 0;
  auto run = [&](char c) {
    size_t n = 0;
    while (i + n < p.size() && p[i + n] == c) ++n;
    return n;
  };
  while (i < p.size()) {
    char c = p[i];
    if (p.substr(i, 4) == "AMPM") {
      out.push_back({Tok::AmPm, 0, {}});
      i += 4;
      continue;
    }
    size_t n = run(c);
    switch (c) {
      case 'y':
        out.push_back({Tok::Year4, static_cast<int>(n), {}});
        break;
      case 'M':
        out.push_back({n >= 3 ? Tok::MonAbbr : Tok::Month, n >= 2 ? 2 : 1, {}});
        break;
      case 'm':
        out.push_back({n >= 3 ? Tok::MonAbbr : Tok::Month, n >= 2 ? 2 : 1, "m"});
        break;
      case 'd':
        out.push_back({Tok::Day, n >= 2 ? 2 : 1, {}});
        break;
      case 'h':
      case 'H':
        out.push_back({Tok::Hour, n >= 2 ? 2 : 1, {}});
        break;
      case 'n':
        out.push_back({Tok::Minute, n >= 2 ? 2 : 1, {}});
        break;
      case 's':
        out.push_back({Tok::Second, n >= 2 ? 2 : 1, {}});
        break;
      default:
        out.push_back({Tok::Lit, 0, std::string(n, c)});
    }
    i += n;
  }
  // A lower-case m right after an hour, or right before seconds, is a minute.
  int lastField = -1;
  for (size_t k = 0; k < out.size(); ++k) {
    if (out[k].kind == Tok::Lit) continue;
    if (out[k].kind == Tok::Month && out[k].lit == "m") {
      bool afterHour = lastField >= 0 && out[lastField].kind == Tok::Hour;
      bool beforeSecond = false;
      for (size_t j = k + 1; j < out.size(); ++j) {
        if (out[j].kind == Tok::Lit) continue;
        beforeSecond = out[j].kind == Tok::Second;
        break;
      }
      if (afterHour || beforeSecond) out[k].kind = Tok::Minute;
    }
    lastField = static_cast<int>(k);
  }
  // Drops the "m" tag once it has been used, so field tokens carry no text.
  for (auto& t : out)
    if (t.kind != Tok::Lit) t.lit.clear();
  return out;
}

std::unordered_map<std::string, std::vector<Token>>& patternCache() {
  // Kept per thread, so no locking is needed, and a reference from tokensOf is tied to the thread
  // that asked for it.
  thread_local std::unordered_map<std::string, std::vector<Token>> cache;
  return cache;
}

// The few patterns in use are parsed once each; formatting sits on hot
// paths (every written value's log line). The cache is bounded: when it is
// full it starts afresh, so any number of distinct patterns costs at most
// kMaxCachedPatterns entries. The reference is used only until the caller
// asks for the next pattern.
const std::vector<Token>& tokensOf(std::string_view pattern) {
  auto& cache = patternCache();
  auto it = cache.find(std::string(pattern));
  if (it == cache.end()) {
    // Clearing ends the life of every reference handed out earlier. format and parse each hold
    // theirs only within one call.
    if (cache.size() >= kMaxCachedPatterns) cache.clear();
    it = cache.emplace(std::string(pattern), tokenize(pattern)).first;
  }
  return it->second;
}

bool hasAmPm(const std::vector<Token>& toks) {
  for (auto& t : toks)
    if (t.kind == Tok::AmPm) return true;
  return false;
}

// As printf's "%02d" (width 2 and up) or "%d": a field per value of every
// log line's time, so without printf's format parsing.
void appendNum(std::string& out, int v, int width) {
  char buf[16];
  char* p = buf;
  // Pads only 0 to 9: with width 2, 7 gives "07" and 12 gives "12", and negative values are never
  // padded.
  if (width >= 2 && v >= 0 && v < 10) *p++ = '0';
  p = std::to_chars(p, buf + sizeof buf, v).ptr;
  out.append(buf, p);
}

}  // namespace

bool isValidDate(int y, int m, int d) {
  if (m < 1 || m > 12 || d < 1) return false;
  static const int dim[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int max = dim[m - 1];
  // Gregorian rule: 1900 has 28 days in February and 2000 has 29.
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) max = 29;
  return d <= max;
}

double fromParts(int year, int month, int day, int hour, int minute, int second) {
  // Roll months over first, then let the day count absorb the rest.
  long long y = year + (month - 1) / 12;
  int m = (month - 1) % 12;
  if (m < 0) {
    m += 12;
    --y;
  }
  long long days = daysFromCivil(y, static_cast<unsigned>(m + 1), 1) + (day - 1) - kEpochOffset;
  // Working in seconds lets overflowing hours, minutes and seconds carry into days before the
  // mirrored conversion.
  long long secs = days * 86400 + static_cast<long long>(hour) * 3600 + minute * 60LL + second;
  return fromLinearSeconds(secs);
}

double fromParts(const Parts& p) {
  return fromParts(p.year, p.month, p.day, p.hour, p.minute, p.second);
}

Parts toParts(double d) {
  // The only rounding, to the nearest second, happens inside toLinearSeconds.
  long long s = toLinearSeconds(d);
  long long days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
  long long rem = s - days * 86400;
  Parts p;
  civilFromDays(days + kEpochOffset, p.year, p.month, p.day);
  p.hour = static_cast<int>(rem / 3600);
  p.minute = static_cast<int>(rem % 3600 / 60);
  p.second = static_cast<int>(rem % 60);
  return p;
}

double dateOnly(double d) {
  Parts p = toParts(d);
  return fromParts(p.year, p.month, p.day);
}

double combineDateAndTime(double date, double time) {
  const Parts d = toParts(date);
  const Parts t = toParts(time);
  return fromParts(d.year, d.month, d.day, t.hour, t.minute, t.second);
}

double timeOfDay(double d) {
  Parts p = toParts(d);
  return (p.hour * 3600 + p.minute * 60 + p.second) / 86400.0;
}

double addSeconds(double d, double seconds) {
  // Linear seconds let a sum cross zero correctly, where adding fractions to a negative date-time
  // would shift the time of day the wrong way. The step is rounded to a whole second.
  return fromLinearSeconds(toLinearSeconds(d) + std::llround(seconds));
}
double addMinutes(double d, double minutes) {
  return addSeconds(d, minutes * 60.0);
}
double addDays(double d, double days) {
  return addSeconds(d, days * 86400.0);
}

long long secondsBetween(double a, double b) {
  return toLinearSeconds(b) - toLinearSeconds(a);
}

int weekday(double d) {
  long long s = toLinearSeconds(d);
  // Floored days with day 0 a Saturday: (0 + 13) % 7 = 6 gives 7, day 1 gives Sunday (1), and day
  // -1 gives Friday (6).
  long long days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
  // 30 Dec 1899 was a Saturday (7).
  long long w = ((days % 7) + 7 + 6) % 7;
  return static_cast<int>(w) + 1;
}

std::size_t cachedPatternCount() {
  return patternCache().size();
}

std::string format(double d, std::string_view pattern) {
  Parts p = toParts(d);
  const auto& toks = tokensOf(pattern);
  // A single AMPM token switches every hour token in the pattern to the 12-hour clock.
  bool twelve = hasAmPm(toks);
  std::string out;
  for (auto& t : toks) {
    switch (t.kind) {
      case Tok::Lit:
        out += t.lit;
        break;
      case Tok::Year4:
        // A run of one or two y's prints the last two digits padded. Longer runs print the whole
        // year unpadded.
        if (t.width <= 2)
          appendNum(out, p.year % 100, 2);
        else
          appendNum(out, p.year, 1);
        break;
      case Tok::MonAbbr:
        out += kMonths[p.month - 1];
        break;
      case Tok::Month:
        appendNum(out, p.month, t.width);
        break;
      case Tok::Minute:
        appendNum(out, p.minute, t.width);
        break;
      case Tok::Day:
        appendNum(out, p.day, t.width);
        break;
      case Tok::Hour: {
        int h = p.hour;
        // Hour 0 prints as 12 and hour 13 as 1.
        if (twelve) h = h % 12 == 0 ? 12 : h % 12;
        appendNum(out, h, t.width);
        break;
      }
      case Tok::Second:
        appendNum(out, p.second, t.width);
        break;
      case Tok::AmPm:
        out += p.hour < 12 ? "AM" : "PM";
        break;
    }
  }
  return out;
}

std::optional<double> parse(std::string_view text, std::string_view pattern) {
  const auto& toks = tokensOf(pattern);
  Parts p;
  // Fields the pattern lacks keep the epoch day and midnight, so a time-only pattern gives a value
  // with no date.
  p.year = 1899;
  p.month = 12;
  p.day = 30;
  bool pm = false, sawAmPm = false;
  size_t i = 0;
  // Reads at least one and at most maxDigits digits, so "3/7/2025" matches "m/d/yyyy" and also
  // "mm/dd/yyyy".
  auto readNum = [&](int maxDigits, int& out) {
    size_t start = i;
    int v = 0;
    while (i < text.size() && i - start < static_cast<size_t>(maxDigits) && text[i] >= '0' &&
           text[i] <= '9') {
      v = v * 10 + (text[i] - '0');
      ++i;
    }
    if (i == start) return false;
    out = v;
    return true;
  };
  for (auto& t : toks) {
    switch (t.kind) {
      case Tok::Lit:
        for (char c : t.lit) {
          if (i >= text.size() || text[i] != c) return std::nullopt;
          ++i;
        }
        break;
      case Tok::Year4:
        if (!readNum(4, p.year)) return std::nullopt;
        // Two-digit years pivot at 30: "29" becomes 2029 and "30" becomes 1930.
        if (t.width <= 2) p.year += p.year < 30 ? 2000 : 1900;
        break;
      case Tok::MonAbbr: {
        bool found = false;
        for (int m = 0; m < 12 && !found; ++m) {
          // Month abbreviations match case-insensitively and need three characters left in the
          // text.
          if (text.size() - i >= 3 && text::iequals(text.substr(i, 3), kMonths[m])) {
            p.month = m + 1;
            i += 3;
            found = true;
          }
        }
        if (!found) return std::nullopt;
        break;
      }
      case Tok::Month:
        if (!readNum(2, p.month)) return std::nullopt;
        break;
      case Tok::Minute:
        if (!readNum(2, p.minute)) return std::nullopt;
        break;
      case Tok::Day:
        if (!readNum(2, p.day)) return std::nullopt;
        break;
      case Tok::Hour:
        if (!readNum(2, p.hour)) return std::nullopt;
        break;
      case Tok::Second:
        if (!readNum(2, p.second)) return std::nullopt;
        break;
      case Tok::AmPm:
        if (text.size() - i < 2) return std::nullopt;
        if (text::iequals(text.substr(i, 2), "PM"))
          pm = true;
        else if (!text::iequals(text.substr(i, 2), "AM"))
          return std::nullopt;
        sawAmPm = true;
        i += 2;
        break;
    }
  }
  // Trailing text fails the whole parse.
  if (i != text.size()) return std::nullopt;
  if (sawAmPm) {
    // With AMPM the hour must be 1 to 12. 12 AM becomes 0, 12 PM stays 12, and 1 PM becomes 13.
    if (p.hour < 1 || p.hour > 12) return std::nullopt;
    p.hour = p.hour % 12 + (pm ? 12 : 0);
  }
  // Checked here because fromParts would otherwise roll an invalid date such as 31 April over into
  // May.
  if (!isValidDate(p.year, p.month, p.day) || p.hour > 23 || p.minute > 59 || p.second > 59)
    return std::nullopt;
  return fromParts(p);
}

std::optional<double> parseSettingDate(std::string_view in) {
  std::string t = text::trim(in);
  // Tried with seconds, then without them, then as a date alone, which yields midnight.
  if (auto v = parse(t, kSettingPattern)) return v;
  if (auto v = parse(t, "MM-dd-yyyy HH:mm")) return v;
  return parse(t, "MM-dd-yyyy");
}

std::string formatSettingDate(double d) {
  return format(d, kSettingPattern);
}

std::string hostDefaultText(double d) {
  Parts p = toParts(d);
  // Midnight counts as no time and the epoch day counts as no date, so 0 prints as "12/30/1899".
  bool hasTime = p.hour || p.minute || p.second;
  bool hasDate = !(p.year == 1899 && p.month == 12 && p.day == 30);
  if (!hasTime) return format(d, "m/d/yyyy");
  if (!hasDate) return format(d, "h:nn:ss AMPM");
  return format(d, "m/d/yyyy h:nn:ss AMPM");
}

std::optional<double> parseAny(std::string_view in) {
  std::string t = text::trim(in);
  // parse must consume the whole text, so each pattern fits distinct shapes, and the first that
  // fits wins. In a slashed date with no year first, the month is read first.
  static const char* patterns[] = {
      "MM-dd-yyyy HH:mm:ss", "MM-dd-yyyy HH:mm",    "MM-dd-yyyy",
      "yyyy-mm-dd hh:nn:ss", "yyyy-mm-ddThh:nn:ss", "yyyy-mm-dd hh:nn",
      "yyyy-mm-dd",          "mm/dd/yyyy HH:nn:ss", "m/d/yyyy h:nn:ss AMPM",
      "m/d/yyyy h:nn AMPM",  "m/d/yyyy HH:nn",      "m/d/yyyy",
      "yyyy/mm/dd hh:nn:ss", "yyyy/m/d h:nn",       "dd-mmm-yyyy hh:nn:ss AMPM"};
  for (auto p : patterns)
    if (auto v = parse(t, p)) return v;
  // Database text with fractional seconds ("2026-01-02 03:04:05.000").
  if (auto dot = t.find('.'); dot != std::string::npos && dot >= 19)
    if (auto v = parse(t.substr(0, dot), "yyyy-mm-dd hh:nn:ss")) return v;
  return std::nullopt;
}

}  // namespace tessera::dt
