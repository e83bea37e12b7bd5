/*
 * Turns an ISO date argument into the program's date value: it matches the text, checks the
 * calendar date and the time of day, then rebuilds a fixed form for dt::parse; it also words the
 * refusal for a bad argument.
 */
#include "cli/CliDates.h"

#include <regex>

#include "common/DateTime.h"

namespace tessera::cli {

std::optional<double> parseIsoDateTime(std::string_view text) {
  static const std::regex iso(R"((\d{4})-(\d{2})-(\d{2})(?:[ T](\d{2}):(\d{2})(?::(\d{2}))?)?)");
  std::cmatch m;
  if (!std::regex_match(text.data(), text.data() + text.size(), m, iso)) return std::nullopt;
  // Absent time parts count as zero, so "2026-01-05" is midnight.
  auto number = [&](int i) { return m[i].matched ? std::stoi(m[i].str()) : 0; };
  const int hour = number(4), minute = number(5), second = number(6);
  // The regex accepts any two digits, so a month 13 or an hour 24 is refused here.
  if (!dt::isValidDate(number(1), number(2), number(3)) || hour > 23 || minute > 59 || second > 59)
    return std::nullopt;
  const std::string normal = m[1].str() + "-" + m[2].str() + "-" + m[3].str() + " " +
                             std::to_string(hour) + ":" + std::to_string(minute) + ":" +
                             std::to_string(second);
  return dt::parse(normal, "yyyy-MM-dd HH:mm:ss");
}

std::string isoDateRefusal(std::string_view option, std::string_view text) {
  return std::string(option) + ": \"" + std::string(text) + "\" is not a date; expected " +
         kIsoDateForms + " (e.g. 2026-01-05 or \"2026-01-05 08:00\")";
}

}  // namespace tessera::cli
