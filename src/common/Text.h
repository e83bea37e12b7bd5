#pragma once
// Text and number helpers shared by every folder. Each rule here is the
// one definition the whole program uses:
//  - "numeric text": after trimming blanks, an optional sign, digits with
//    at most one decimal point (at least one digit in all), and an optional
//    exponent ("e" or "E", optional sign, digits). Nothing else: no
//    thousands separators, currency signs or hex forms, so a LIMS value
//    like "1,200" is text, never silently 1200.
//  - rounding to an integer takes halves to the even neighbour (2.5 -> 2,
//    3.5 -> 4), as the settings' numeric conversions require.
//  - numbers print in their shortest form with up to 15 significant digits
//    and no exponent for ordinary magnitudes ("0.5", "12", "1E+20").
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessera::text {

// Removes leading and trailing blanks (spaces and tabs).
std::string trim(std::string_view s);
// ASCII case mapping; bytes of multi-byte UTF-8 characters are left alone.
std::string upper(std::string_view s);
std::string lower(std::string_view s);
bool iequals(std::string_view a, std::string_view b);
bool isBlank(std::string_view s);

bool isNumeric(std::string_view s);
std::optional<double> parseNumber(std::string_view s);

// Nearest integer, halves to even.
double roundHalfEven(double v);
// The numeric text rounded (halves to even) to an integer and clamped to
// [lo, hi]; `fallback` when the text is not numeric.
long long clampedInteger(std::string_view s, long long lo, long long hi, long long fallback);

std::string numberToText(double v);
// "##,###,##0.00"-style: thousands separators and `decimals` decimals.
std::string formatThousands(double v, int decimals);

std::vector<std::string> split(std::string_view s, char sep);
// Splits at every occurrence of a separator text (empty parts kept).
std::vector<std::string> split(std::string_view s, std::string_view sep);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
std::string replaceAll(std::string s, std::string_view from, std::string_view to);
bool startsWith(std::string_view s, std::string_view prefix);

// UTF-8 <-> code points. Bytes that do not form a valid sequence decode to
// U+FFFD each.
std::u32string decodeUtf8(std::string_view s);
void appendUtf8(std::string& out, char32_t cp);
std::string encodeUtf8(std::u32string_view s);
bool endsWith(std::string_view s, std::string_view suffix);

// Text from outside the program (LIMS values, file names, package entries)
// made safe for one line of a terminal or a log: C0 controls, DEL, C1
// controls (U+0080..U+009F) and bytes that are not valid UTF-8 become
// visible escapes, so that a record stays one line and cannot move the
// cursor, set a title or forge a line. CR, LF and TAB become "\r", "\n"
// and "\t"; every other such byte "\xHH" (a C1 control escapes each of
// its two bytes). Everything else, backslashes included, is kept as is.
std::string escapeControl(std::string_view s);
// True when escapeControl(s) would change s (false for plain printable
// ASCII and valid UTF-8 without controls): lets the hot paths skip a copy.
bool needsEscape(std::string_view s);
// Bytes that are not valid UTF-8 replaced by U+FFFD each; for outputs such
// as JSON that must be valid UTF-8 but escape controls themselves.
std::string toValidUtf8(std::string_view s);

}  // namespace tessera::text
