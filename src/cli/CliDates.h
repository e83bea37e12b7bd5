#pragma once
// Dates on the command line (--from, --to, --since, why's TIME) are ISO
// dates only, so that "05/01/2026" is never read as one day or another:
// YYYY-MM-DD, optionally followed by a blank or "T" and HH:MM or HH:MM:SS
// (local time). Date settings keep their stored form; this is only for
// arguments.
#include <optional>
#include <string>
#include <string_view>

namespace tessera::cli {

inline constexpr const char* kIsoDateForms =
    "YYYY-MM-DD, YYYY-MM-DD HH:MM[:SS] or YYYY-MM-DDTHH:MM[:SS]";

// The date-time, or nothing when `text` is not one of the forms above or
// not a real calendar date and time of day.
std::optional<double> parseIsoDateTime(std::string_view text);

// The refusal for an argument that is not an ISO date, naming the option:
// "--from: \"05/01/2026\" is not a date; expected YYYY-MM-DD, ...".
std::string isoDateRefusal(std::string_view option, std::string_view text);

}  // namespace tessera::cli
