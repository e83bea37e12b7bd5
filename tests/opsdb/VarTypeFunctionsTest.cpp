/*
 * Checks the helpers that read a variable-type code string against marker spellings such as kHour
 * and kDay. They cover whether a code carries a marker, the increment name, kind name, data table
 * and slots per day a code maps to, the daily/text/calculated/second predicates, and
 * VT_TruncateToTimeIncrement. Each test walks a table of cases through one or more helpers.
 * Date-times are doubles built with dt::fromParts and read back with dt::toParts, so an expected
 * slot start can be written as calendar parts.
 */
#include "opsdb/VarTypeFunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/DateTime.h"

namespace tessera::vartype {
namespace {

// A code matches when it contains the whole marker, as "xHNBx" does, or when it is one character
// found inside the marker, as "B" is in kHour. Case matters, so "h" and "hnb" fail. A two-letter
// piece such as "HN" is neither whole nor single, so it fails too. The empty code never matches.
TEST(VarTypeMarker, WholeMarkerOrSingleCharacterInside) {
  struct Case {
    const char* code;
    std::string_view marker;
    bool match;
  } cases[] = {
      {"HNB", kHour, true},         {"xHNBx", kHour, true}, {"H", kHour, true},
      {"B", kHour, true},           {"N", kHour, true},     {"h", kHour, false},
      {"hnb", kHour, false},        {"HN", kHour, false},   {"HB", kHour, false},
      {"", kHour, false},           {"P", kDay, true},      {"P", kParameterKind, true},
      {"8", kSecond, true},         {"8", kTextKind, true}, {"0", kCalculatedKind, true},
      {"Z", kParameterKind, false},
  };
  // Streaming the code and marker names the failing row, since the table holds many codes against
  // the same few markers.
  for (const Case& c : cases)
    EXPECT_EQ(hasMarker(c.code, c.marker), c.match) << c.code << " in " << c.marker;
}

// Every single-character code of the target's layout, the three-letter
// spellings, and codes with no marker.
TEST(VarTypeFunctions, NamesTablesAndIntervals) {
  // One code and the four answers expected from the lookups for it.
  struct Case {
    const char* code;
    const char* increment;
    const char* kind;
    const char* table;
    // Slots in one day for the code's increment: 1440 minutes divided by 15 gives 96, and 86400
    // one-second slots make up a day.
    int intervals;
  } cases[] = {
      {"P", "Day", "Parameter", "DATATBL", 1},
      {"T", "Day", "Text Parameter", "DATATBL", 1},
      {"C", "Day", "Calculated", "DATATBL", 1},
      {"4", "4 Hours", "Parameter", "DATADD4", 6},
      {"E", "4 Hours", "Text Parameter", "DATADD4", 6},
      {"G", "4 Hours", "Calculated", "DATADD4", 6},
      {"H", "Hour", "Parameter", "DATADDH", 24},
      {"B", "Hour", "Text Parameter", "DATADDH", 24},
      {"N", "Hour", "Calculated", "DATADDH", 24},
      {"3", "30 Minutes", "Parameter", "DATADD3", 48},
      {"Q", "30 Minutes", "Text Parameter", "DATADD3", 48},
      {"W", "30 Minutes", "Calculated", "DATADD3", 48},
      {"F", "15 Minutes", "Parameter", "DATADDF", 96},
      {"X", "15 Minutes", "Text Parameter", "DATADDF", 96},
      {"V", "15 Minutes", "Calculated", "DATADDF", 96},
      {"5", "5 Minutes", "Parameter", "DATADD5", 288},
      {"R", "5 Minutes", "Text Parameter", "DATADD5", 288},
      {"Y", "5 Minutes", "Calculated", "DATADD5", 288},
      {"1", "Minute", "Parameter", "DATADD1", 1440},
      {"A", "Minute", "Text Parameter", "DATADD1", 1440},
      {"S", "Minute", "Calculated", "DATADD1", 1440},
      {"9", "Second", "Parameter", "DATADDX", 86400},
      {"8", "Second", "Text Parameter", "DATADDX", 86400},
      {"0", "Second", "Calculated", "DATADDX", 86400},
      // Marker spellings.
      {"PCT", "Day", "Parameter", "DATATBL", 1},
      {"HNB", "Hour", "Parameter", "DATADDH", 24},
      {"TEBQXRA8HNB", "Hour", "Text Parameter", "DATADDH", 24},
      {"CGNWVYS0FVX", "15 Minutes", "Calculated", "DATADDF", 96},
      {"908", "Second", "Parameter", "DATADDX", 86400},
      // Several markers: each answer has its own order.
      {"HNBFVX", "Hour", "Parameter", "DATADDH", 24},
      {"PCT4GE", "Day", "Parameter", "DATADD4", 6},
      {"1SA5YR", "5 Minutes", "Parameter", "DATADD1", 1440},
      {"3WQ908", "30 Minutes", "Parameter", "DATADD3", 48},
      {"TEBQXRA8CGNWVYS0", "Day", "Text Parameter", "DATATBL", 1},
      {"CGNWVYS0P4H3F519", "Day", "Parameter", "DATATBL", 1},
      // No marker.
      {"", "Day", "Parameter", "DATATBL", 1},
      {"Z", "Day", "Parameter", "DATATBL", 1},
      {"h", "Day", "Parameter", "DATATBL", 1},
      {"HF", "Day", "Parameter", "DATATBL", 1},
  };
  // Every code goes through all four lookups. The multi-marker rows show that the lookups check
  // markers in different orders. For "PCT4GE" the increment is Day but the table is DATADD4 with 6
  // slots, and for "1SA5YR" the increment is 5 Minutes but the table is DATADD1. A code with no
  // recognised marker falls back to Day, Parameter, DATATBL and 1.
  for (const Case& c : cases) {
    // Labels every failure with the code, because four expectations share one loop body.
    SCOPED_TRACE(std::string("code \"") + c.code + "\"");
    EXPECT_EQ(incrementName(c.code), c.increment);
    EXPECT_EQ(kindName(c.code), c.kind);
    EXPECT_EQ(dataTable(c.code), c.table);
    EXPECT_EQ(intervalsPerDay(c.code), c.intervals);
  }
}

// The predicates use the same matching rule as hasMarker. A leading stray character, as in "xPCT",
// still matches the whole marker, and "" matches nothing.
TEST(VarTypeFunctions, Tests) {
  EXPECT_TRUE(isDaily("P"));
  EXPECT_TRUE(isDaily("T"));
  EXPECT_TRUE(isDaily("xPCT"));
  EXPECT_FALSE(isDaily("H"));
  EXPECT_FALSE(isDaily(""));
  EXPECT_TRUE(isText("B"));
  EXPECT_TRUE(isText("TEBQXRA8"));
  EXPECT_FALSE(isText("P"));
  EXPECT_TRUE(isCalculated("0"));
  EXPECT_FALSE(isCalculated("9"));
  // "908" and "x908" contain the whole second marker. "90" is neither the whole marker nor a
  // single character of it, so it is rejected below.
  for (const char* code : {"9", "8", "0", "908", "x908"})
    EXPECT_TRUE(isSecondIncrement(code)) << code;
  for (const char* code : {"1", "P", "", "90"}) EXPECT_FALSE(isSecondIncrement(code)) << code;
}

// Each stamp is cut down to the start of the slot it falls in. For a 4-hour code, slots start at
// 0, 4, …, 20, so 23:30 becomes 20:00. For 15 minutes, 10:44:59 becomes 10:30:00. A stamp already
// on a boundary, such as 04:00 or 10:45, is kept unchanged.
TEST(VarTypeFunctions, Truncation) {
  struct Case {
    const char* code;
    // The stamp to truncate, as calendar parts.
    dt::Parts in;
    // The expected slot start, as calendar parts.
    dt::Parts out;
  } cases[] = {
      {"HNB", {2024, 5, 6, 10, 59, 59}, {2024, 5, 6, 10, 0, 0}},
      {"H", {2024, 5, 6, 10, 59, 59}, {2024, 5, 6, 10, 0, 0}},
      {"N", {2024, 5, 6, 0, 0, 0}, {2024, 5, 6, 0, 0, 0}},
      {"4GE", {2024, 5, 6, 23, 30, 0}, {2024, 5, 6, 20, 0, 0}},
      {"E", {2024, 5, 6, 3, 59, 59}, {2024, 5, 6, 0, 0, 0}},
      {"G", {2024, 5, 6, 4, 0, 0}, {2024, 5, 6, 4, 0, 0}},
      {"PCT", {2024, 5, 6, 13, 14, 15}, {2024, 5, 6, 0, 0, 0}},
      {"T", {2024, 2, 29, 23, 59, 59}, {2024, 2, 29, 0, 0, 0}},
      {"3WQ", {2024, 5, 6, 10, 29, 59}, {2024, 5, 6, 10, 0, 0}},
      {"Q", {2024, 5, 6, 10, 30, 0}, {2024, 5, 6, 10, 30, 0}},
      {"FVX", {2024, 5, 6, 10, 44, 59}, {2024, 5, 6, 10, 30, 0}},
      {"X", {2024, 5, 6, 10, 45, 0}, {2024, 5, 6, 10, 45, 0}},
      {"5YR", {2024, 5, 6, 10, 4, 59}, {2024, 5, 6, 10, 0, 0}},
      {"Y", {2024, 5, 6, 23, 59, 59}, {2024, 5, 6, 23, 55, 0}},
      {"1SA", {2024, 5, 6, 10, 0, 59}, {2024, 5, 6, 10, 0, 0}},
      {"908", {2024, 5, 6, 10, 0, 59}, {2024, 5, 6, 10, 0, 59}},
      {"8", {2024, 5, 6, 23, 59, 59}, {2024, 5, 6, 23, 59, 59}},
      // Hour before 15 minutes; 4 hours before day.
      {"HNBFVX", {2024, 5, 6, 10, 59, 59}, {2024, 5, 6, 10, 0, 0}},
      {"PCT4GE", {2024, 5, 6, 23, 30, 0}, {2024, 5, 6, 20, 0, 0}},
      // Before 1900 the count of days is negative; the slot is still right.
      {"H", {1899, 12, 29, 6, 30, 0}, {1899, 12, 29, 6, 0, 0}},
      {"P", {1850, 7, 1, 18, 0, 0}, {1850, 7, 1, 0, 0, 0}},
      // No increment: date zero.
      {"", {2024, 5, 6, 10, 0, 0}, {1899, 12, 30, 0, 0, 0}},
      {"Z", {2024, 5, 6, 10, 0, 0}, {1899, 12, 30, 0, 0, 0}},
  };
  // Comparing the parts gives a readable failure. The second check, against the double from
  // fromParts, also catches a result that prints the same but is off by a fraction of a second.
  for (const Case& c : cases) {
    // Converts the case's parts to a double and truncates it by the code.
    double got = VT_TruncateToTimeIncrement(dt::fromParts(c.in), c.code);
    EXPECT_EQ(dt::toParts(got), c.out)
        << c.code << " " << dt::format(dt::fromParts(c.in), "yyyy-mm-dd hh:nn:ss") << " -> "
        << dt::format(got, "yyyy-mm-dd hh:nn:ss");
    EXPECT_DOUBLE_EQ(got, dt::fromParts(c.out)) << c.code;
  }
  // A code with no increment gives exactly 0.0, date zero, not merely something that prints as it.
  EXPECT_EQ(VT_TruncateToTimeIncrement(dt::fromParts(2024, 5, 6, 10, 0, 0), ""), 0.0);
}

// 86399.6 seconds into the day is within a second of midnight. The stamp is rounded to the next
// midnight before slotting, so both the hour and the day code give the next day's start.
TEST(VarTypeFunctions, TruncationOfOddStamps) {
  // A stamp a fraction of a second before midnight belongs to the next
  // day's first slot, never to the start of its own day.
  double nearMidnight = dt::fromParts(2024, 5, 6) + 86399.6 / 86400.0;
  // Hour code: the near-midnight stamp lands on the next day's first hour slot.
  EXPECT_DOUBLE_EQ(VT_TruncateToTimeIncrement(nearMidnight, "H"), dt::fromParts(2024, 5, 7));
  // Day code: the same stamp lands on the start of the next day.
  EXPECT_DOUBLE_EQ(VT_TruncateToTimeIncrement(nearMidnight, "P"), dt::fromParts(2024, 5, 7));
  // Calendar limits; beyond them date zero, so the writer refuses.
  EXPECT_DOUBLE_EQ(VT_TruncateToTimeIncrement(dt::fromParts(100, 1, 1, 5, 0, 0), "P"),
                   dt::fromParts(100, 1, 1));
  // The last second of year 9999 still truncates normally. Year 10000, year 99, ±1e300, NaN and
  // infinity fall outside the calendar and give 0.0.
  EXPECT_DOUBLE_EQ(VT_TruncateToTimeIncrement(dt::fromParts(9999, 12, 31, 23, 59, 59), "H"),
                   dt::fromParts(9999, 12, 31, 23, 0, 0));
  // Each out-of-range value must give exactly 0.0, which the writer treats as a refusal.
  for (double bad :
       {dt::fromParts(99, 12, 31), dt::fromParts(10000, 1, 1), 1e300, -1e300,
        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    EXPECT_EQ(VT_TruncateToTimeIncrement(bad, "H"), 0.0) << bad;
}

}  // namespace
}  // namespace tessera::vartype
