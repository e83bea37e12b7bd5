#pragma once
// What a variable's type code (vardesc.vartype) says: its kind, its time
// increment, the table its values live in, its slots per day and how a
// time stamp is cut down to the start of its slot.
//
// Marker strings are sets of one-character codes ("HNB" for the hourly
// kinds, "TEBQXRA8" for the text kinds ...). A code matches a marker when
// the code contains the whole marker, or when the code is a single
// character that occurs in the marker; both spellings behave the same
// everywhere. Unrecognised codes never fail: they fall back to "Day",
// "Parameter", DATATBL, 1 slot and a truncation to date zero.
#include <string>
#include <string_view>

namespace tessera::vartype {

// Increment markers.
inline constexpr std::string_view kDay = "PCT";
inline constexpr std::string_view kFourHours = "4GE";
inline constexpr std::string_view kHour = "HNB";
inline constexpr std::string_view kThirtyMinutes = "3WQ";
inline constexpr std::string_view kFifteenMinutes = "FVX";
inline constexpr std::string_view kFiveMinutes = "5YR";
inline constexpr std::string_view kMinute = "1SA";
inline constexpr std::string_view kSecond = "908";
// Kind markers.
inline constexpr std::string_view kParameterKind = "P4H3F519";
inline constexpr std::string_view kTextKind = "TEBQXRA8";
inline constexpr std::string_view kCalculatedKind = "CGNWVYS0";

bool hasMarker(std::string_view code, std::string_view marker);

std::string incrementName(std::string_view code);
std::string kindName(std::string_view code);
std::string dataTable(std::string_view code);  // "DATATBL", "DATADDH", ...
int intervalsPerDay(std::string_view code);
double VT_TruncateToTimeIncrement(double dateStamp, std::string_view code);

inline bool isDaily(std::string_view code) {
  return hasMarker(code, kDay);
}
inline bool isSecondIncrement(std::string_view code) {
  return hasMarker(code, kSecond);
}
inline bool isText(std::string_view code) {
  return hasMarker(code, kTextKind);
}
inline bool isCalculated(std::string_view code) {
  return hasMarker(code, kCalculatedKind);
}

}  // namespace tessera::vartype
