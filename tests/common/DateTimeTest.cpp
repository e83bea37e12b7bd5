/*
 * Checks the date-time helpers, which hold a moment as a double counting days from 1899-12-30,
 * with the time of day as the fraction. The tests cover building and splitting serial values,
 * formatting with pattern strings, parsing setting dates and free-form dates, and whole-second
 * arithmetic. One test floods the pattern cache with distinct patterns to show it stays within its
 * cap and still serves later calls. The fixed-clock test shows that Clock::now answers a set
 * moment, which advanceSeconds moves. The last test compares formatted fields with what positional
 * printf formats give for the same parts.
 */
#include "common/DateTime.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "common/Clock.h"
#include "common/Variant.h"

namespace dt = tessera::dt;

TEST(DateTime, EpochAndKnownDays) {
  EXPECT_EQ(dt::fromParts(1899, 12, 30), 0.0);
  EXPECT_EQ(dt::fromParts(1900, 1, 1), 2.0);
  EXPECT_EQ(dt::fromParts(2026, 12, 12), 46368.0);
  // Before the epoch the time fraction runs away from zero: the day before counts as -1, and six
  // hours into it make -1.25, not -0.75.
  EXPECT_DOUBLE_EQ(dt::fromParts(1899, 12, 29, 6), -1.25);
  // Splitting -1.25 gives back the same day and hour, so the negative-fraction rule works both
  // ways.
  EXPECT_EQ(dt::toParts(-1.25), (dt::Parts{1899, 12, 29, 6, 0, 0}));
  EXPECT_EQ(dt::toParts(dt::fromParts(2024, 2, 29, 23, 59, 59)),
            (dt::Parts{2024, 2, 29, 23, 59, 59}));
  // fromParts rolls an out-of-range month into the next year instead of refusing it.
  EXPECT_EQ(dt::fromParts(2026, 13, 1), dt::fromParts(2027, 1, 1));
  EXPECT_EQ(dt::weekday(dt::fromParts(2026, 12, 12)), 7);  // a Saturday
}

TEST(DateTime, FormatsEveryPatternInUse) {
  // These cases show the pattern rules. mm means minutes right after an hour field and month
  // elsewhere. nn is always minutes. hh is 24-hour unless AMPM appears. A single letter drops the
  // padding, and literal zeros stay as written.
  double d = dt::fromParts(2026, 3, 7, 14, 5, 9);
  struct Case {
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"mm/dd/yyyy HH:nn:ss", "03/07/2026 14:05:09"},
      {"MM-dd-yyyy HH:mm:ss", "03-07-2026 14:05:09"},
      {"mm_dd_yyyy__hh_nn_ss", "03_07_2026__14_05_09"},
      {"hh:mm:ss", "14:05:09"},
      {"mm-dd-yyyy", "03-07-2026"},
      {"yyyy-mm-dd hh:mm:ss", "2026-03-07 14:05:09"},
      {"dd-mmm-yyyy hh:mm:ss AMPM", "07-Mar-2026 02:05:09 PM"},
      {"yyyy/m/d h:nn", "2026/3/7 14:05"},
      {"yyyy/mm/dd hh:00:00", "2026/03/07 14:00:00"},
  };
  for (auto& c : cases) EXPECT_EQ(dt::format(d, c.pattern), c.expected) << c.pattern;
  // At 00:01 the AMPM form prints hour 12 with AM.
  EXPECT_EQ(dt::format(dt::fromParts(2026, 3, 7, 0, 1, 2), "dd-mmm-yyyy hh:mm:ss AMPM"),
            "07-Mar-2026 12:01:02 AM");
}

TEST(DateTime, PatternCacheStaysBounded) {
  const double d = dt::fromParts(2026, 3, 7, 14, 5, 9);
  // Each prefix makes a pattern not seen before, 5000 in all, so the cache has to drop entries to
  // stay within kMaxCachedPatterns.
  for (int i = 0; i < 5000; ++i) {
    const std::string literal = "#" + std::to_string(i) + " ";
    ASSERT_EQ(dt::format(d, literal + "yyyy-mm-dd"), literal + "2026-03-07");
    ASSERT_LE(dt::cachedPatternCount(), dt::kMaxCachedPatterns);
  }
  // After the flood, a common pattern and a parse still give their results, so dropping entries
  // does not break later calls.
  EXPECT_EQ(dt::format(d, "hh:nn:ss"), "14:05:09");
  EXPECT_EQ(dt::parse("03-07-2026 14:05:09", "MM-dd-yyyy HH:mm:ss"), d);
}

TEST(DateTime, HostDefaultText) {
  // Host default text is month/day/year without padding, followed by a 12-hour time with AM or PM.
  EXPECT_EQ(dt::hostDefaultText(dt::fromParts(2026, 3, 7, 14, 5, 9)), "3/7/2026 2:05:09 PM");
  // At midnight the time part is left out altogether.
  EXPECT_EQ(dt::hostDefaultText(dt::fromParts(2026, 3, 7)), "3/7/2026");
  // A date Variant turns to text in the same host default form.
  EXPECT_EQ(tessera::Variant::dateTime(dt::fromParts(2026, 3, 7)).toText(), "3/7/2026");
}

TEST(DateTime, ParsesSettingDatesAndRejectsNonsense) {
  // Setting dates are month-day-year with a 24-hour time; surrounding spaces are trimmed, and the
  // time may be left out, which means midnight.
  EXPECT_EQ(dt::parseSettingDate("12-11-2026 00:00:00"), dt::fromParts(2026, 12, 11));
  EXPECT_EQ(dt::parseSettingDate(" 02-29-2024 13:14:15 "), dt::fromParts(2024, 2, 29, 13, 14, 15));
  EXPECT_EQ(dt::parseSettingDate("12-11-2026"), dt::fromParts(2026, 12, 11));
  // Unlike fromParts, this parser refuses February 30, month 13, hour 24 and trailing text instead
  // of rolling them over.
  for (const char* bad : {"", "abc", "02-30-2026 00:00:00", "13-01-2026 00:00:00",
                          "12-11-2026 24:00:00", "12-11-2026 00:00:00 junk"})
    EXPECT_FALSE(dt::parseSettingDate(bad).has_value()) << bad;
  // parseAny takes year-first text with milliseconds, the day-monthname form with AM/PM, and
  // whatever hostDefaultText wrote.
  EXPECT_EQ(dt::parseAny("2026-01-02 03:04:05.000"), dt::fromParts(2026, 1, 2, 3, 4, 5));
  EXPECT_EQ(dt::parseAny("07-Mar-2026 02:05:09 PM"), dt::fromParts(2026, 3, 7, 14, 5, 9));
  double d = dt::fromParts(2026, 3, 7, 14, 5, 9);
  EXPECT_EQ(dt::parseAny(dt::hostDefaultText(d)), d);
}

TEST(DateTime, ArithmeticStaysOnWholeSeconds) {
  double d = dt::fromParts(2026, 12, 31, 23, 59, 59);
  // One second after the last second of the year lands exactly on the next midnight under
  // EXPECT_EQ, so no fraction error builds up.
  EXPECT_EQ(dt::addSeconds(d, 1), dt::fromParts(2027, 1, 1));
  EXPECT_EQ(dt::addMinutes(d, -1440), dt::fromParts(2026, 12, 30, 23, 59, 59));
  // From 2026-01-01 00:00:00 to 23:59:59 on December 31 is 365 days less one second, 31535999.
  EXPECT_EQ(dt::secondsBetween(dt::fromParts(2026, 1, 1), d), 365LL * 86400 - 1);
}

TEST(Clock, FixedClockAdvances) {
  // The fixed clock holds now at the given moment while this object lives.
  tessera::ScopedFixedClock clock(dt::fromParts(2026, 12, 12, 23, 59, 59));
  EXPECT_EQ(tessera::Clock::now(), dt::fromParts(2026, 12, 12, 23, 59, 59));
  tessera::Clock::advanceSeconds(2);
  // Two seconds after 23:59:59 crosses midnight into the next day.
  EXPECT_EQ(tessera::Clock::now(), dt::fromParts(2026, 12, 13, 0, 0, 1));
}

TEST(DateTime, FieldsAreWhatPrintfWrote) {
  // Each pattern with the printf format its fields were written with.
  struct {
    const char* pattern;
    // %n$ picks argument n, a POSIX printf extension, so formats with the month first keep the
    // same argument order.
    const char* printf;  // arguments: year, month, day, hour, minute, second
  } patterns[] = {{"mm/dd/yyyy HH:nn:ss", "%2$02d/%3$02d/%1$d %4$02d:%5$02d:%6$02d"},
                  {"yyyy-MM-dd HH:nn:ss", "%d-%02d-%02d %02d:%02d:%02d"},
                  {"m/d/yyyy h:n:s", "%2$d/%3$d/%1$d %4$d:%5$d:%6$d"},
                  {"mm_dd_yyyy__hh_nn_ss", "%2$02d_%3$02d_%1$d__%4$02d_%5$02d_%6$02d"}};
  // The days cover midnight, a leap day, the epoch, a moment before it, and the years 100, 1000
  // and 9999.
  const double days[] = {dt::fromParts(2026, 1, 5),                // midnight
                         dt::fromParts(2026, 12, 31, 23, 59, 59),  // with seconds
                         dt::fromParts(2024, 2, 29, 9, 5, 7),
                         dt::fromParts(1899, 12, 30),
                         dt::fromParts(1899, 12, 29, 6, 0, 1),  // before the epoch
                         dt::fromParts(100, 1, 1, 10, 10, 10),
                         dt::fromParts(1000, 10, 10),
                         dt::fromParts(9999, 12, 31, 23, 59, 59)};
  for (const auto& p : patterns)
    for (double d : days) {
      const dt::Parts t = dt::toParts(d);
      char want[64];
      // The year goes through plain %d, so yyyy for year 100 must print 100, not a padded 0100.
      std::snprintf(want, sizeof want, p.printf, t.year, t.month, t.day, t.hour, t.minute,
                    t.second);
      EXPECT_EQ(dt::format(d, p.pattern), want) << p.pattern << " " << d;
    }
  // Two-digit years, padded as "%02d" pads them.
  EXPECT_EQ(dt::format(dt::fromParts(2005, 3, 4), "dd.mm.yy"), "04.03.05");
  // yy keeps the last two digits, so 2000 prints 00.
  EXPECT_EQ(dt::format(dt::fromParts(2000, 3, 4), "yy"), "00");
}
