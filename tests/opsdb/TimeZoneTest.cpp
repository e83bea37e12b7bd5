// Offsets from UTC under fixed zones (TZ): the daylight edges of North
// America and south-east Australia, and zones whose rules differ from
// theirs, where only the host's rules give the right hour.
#include <stdlib.h>
#include <time.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/Clock.h"
#include "common/DateTime.h"
#include "opsdb/TimeUtils.h"
#include "platform/TimeZone.h"
#include "support/ScopedTimeZone.h"

namespace tessera::timeutils {
namespace {

using testsupport::ScopedTimeZone;

constexpr int kH = 3600;

struct Case {
  const char* zone;
  dt::Parts local;
  int offset;  // seconds east, daylight included
  bool daylight;
  int base;
};

std::string describe(const Case& c) {
  return std::string(c.zone) + " " + dt::format(dt::fromParts(c.local), "yyyy-mm-dd hh:nn:ss");
}

TEST(TimeZone, OffsetsAtLocalTimes) {
  const Case cases[] = {
      // New York since 2007: second Sunday of March 02:00 to first Sunday of
      // November 02:00.
      {"America/New_York", {2007, 3, 11, 1, 59, 0}, -5 * kH, false, -5 * kH},
      {"America/New_York", {2007, 3, 11, 2, 0, 0}, -4 * kH, true, -5 * kH},
      {"America/New_York", {2007, 3, 11, 2, 30, 0}, -4 * kH, true, -5 * kH},   // skipped hour
      {"America/New_York", {2007, 11, 4, 1, 59, 59}, -4 * kH, true, -5 * kH},  // repeated hour
      {"America/New_York", {2007, 11, 4, 2, 0, 0}, -5 * kH, false, -5 * kH},
      // Before 2007: first Sunday of April to last Sunday of October.
      {"America/New_York", {2006, 4, 2, 1, 59, 59}, -5 * kH, false, -5 * kH},
      {"America/New_York", {2006, 4, 2, 2, 0, 0}, -4 * kH, true, -5 * kH},
      {"America/New_York", {2006, 10, 29, 1, 30, 0}, -4 * kH, true, -5 * kH},
      {"America/New_York", {2006, 10, 29, 2, 0, 0}, -5 * kH, false, -5 * kH},
      {"America/New_York", {2006, 3, 20, 12, 0, 0}, -5 * kH, false, -5 * kH},
      {"America/New_York", {2024, 7, 1, 12, 0, 0}, -4 * kH, true, -5 * kH},
      // Adelaide (+9:30): the first Sunday of April (2 April 2017) is still
      // daylight time at midnight, the day after is not; daylight time from
      // the first Sunday of October.
      {"Australia/Adelaide", {2017, 4, 2, 0, 0, 0}, 37800, true, 34200},
      {"Australia/Adelaide", {2017, 4, 3, 0, 0, 0}, 34200, false, 34200},
      {"Australia/Adelaide", {2017, 1, 15, 12, 0, 0}, 37800, true, 34200},
      {"Australia/Adelaide", {2017, 7, 1, 12, 0, 0}, 34200, false, 34200},
      {"Australia/Adelaide", {2016, 10, 1, 12, 0, 0}, 34200, false, 34200},
      {"Australia/Adelaide", {2016, 10, 2, 12, 0, 0}, 37800, true, 34200},
      // Sydney (+10): the same edges in 2023; before 2008 daylight time
      // ended in March, which a fixed April rule gets wrong.
      {"Australia/Sydney", {2023, 4, 2, 0, 0, 0}, 11 * kH, true, 10 * kH},
      {"Australia/Sydney", {2023, 4, 3, 0, 0, 0}, 10 * kH, false, 10 * kH},
      {"Australia/Sydney", {2005, 3, 31, 12, 0, 0}, 10 * kH, false, 10 * kH},
      // Berlin: last Sunday of March 02:00 to last Sunday of October 03:00.
      // A North American rule would call 20 March and 1 November daylight
      // time.
      {"Europe/Berlin", {2024, 3, 20, 12, 0, 0}, kH, false, kH},
      {"Europe/Berlin", {2024, 3, 31, 1, 59, 59}, kH, false, kH},
      {"Europe/Berlin", {2024, 3, 31, 2, 30, 0}, 2 * kH, true, kH},
      {"Europe/Berlin", {2024, 10, 27, 2, 30, 0}, 2 * kH, true, kH},
      {"Europe/Berlin", {2024, 10, 27, 3, 0, 0}, kH, false, kH},
      {"Europe/Berlin", {2024, 11, 1, 12, 0, 0}, kH, false, kH},
      // No daylight time at all.
      {"UTC", {2024, 7, 1, 12, 0, 0}, 0, false, 0},
      {"Asia/Kolkata", {2024, 7, 1, 12, 0, 0}, 19800, false, 19800},
  };
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.zone);
    double local = dt::fromParts(c.local);
    platform::ZoneOffset z = platform::offsetAtLocal(local);
    EXPECT_EQ(z.utcOffsetSeconds, c.offset) << describe(c);
    EXPECT_EQ(z.daylight, c.daylight) << describe(c);
    EXPECT_EQ(z.baseOffsetSeconds, c.base) << describe(c);
    EXPECT_EQ(utcOffsetSeconds(local), c.offset) << describe(c);
    EXPECT_DOUBLE_EQ(localToUTC(local), dt::addSeconds(local, -c.offset)) << describe(c);
  }
}

TEST(TimeZone, LocalToUtcAroundTheChange) {
  ScopedTimeZone zone("America/New_York");
  // 01:59 is standard time; 02:00 does not exist that day and counts as
  // daylight time (06:00 UTC); 03:00 daylight time is 07:00 UTC.
  EXPECT_EQ(dt::toParts(localToUTC(dt::fromParts(2007, 3, 11, 1, 59, 0))),
            (dt::Parts{2007, 3, 11, 6, 59, 0}));
  EXPECT_EQ(dt::toParts(localToUTC(dt::fromParts(2007, 3, 11, 2, 0, 0))),
            (dt::Parts{2007, 3, 11, 6, 0, 0}));
  EXPECT_EQ(dt::toParts(localToUTC(dt::fromParts(2007, 3, 11, 3, 0, 0))),
            (dt::Parts{2007, 3, 11, 7, 0, 0}));
  EXPECT_EQ(dt::toParts(localToUTC(dt::fromParts(2006, 10, 29, 1, 30, 0))),
            (dt::Parts{2006, 10, 29, 5, 30, 0}));
  EXPECT_EQ(dt::toParts(localToUTC(dt::fromParts(2006, 10, 29, 2, 0, 0))),
            (dt::Parts{2006, 10, 29, 7, 0, 0}));
}

TEST(TimeZone, NowFollowsTheFixedClock) {
  struct NowCase {
    const char* zone;
    dt::Parts now;
    double minutes;
  } cases[] = {
      {"Europe/Berlin", {2024, 7, 1, 12, 0, 0}, 120},
      {"Europe/Berlin", {2024, 1, 1, 12, 0, 0}, 60},
      {"America/New_York", {2024, 7, 1, 12, 0, 0}, -240},
      {"Australia/Adelaide", {2024, 1, 1, 12, 0, 0}, 630},
  };
  for (const NowCase& c : cases) {
    ScopedTimeZone zone(c.zone);
    ScopedFixedClock clock(dt::fromParts(c.now));
    EXPECT_DOUBLE_EQ(interfaceTimezoneOffset(), c.minutes) << c.zone;
    EXPECT_EQ(utcOffsetSeconds(), static_cast<long long>(c.minutes * 60)) << c.zone;
    EXPECT_DOUBLE_EQ(localToUTC(), dt::addMinutes(dt::fromParts(c.now), -c.minutes)) << c.zone;
  }
}

TEST(TimeZone, NowOfTheRealClock) {
  ScopedTimeZone zone("UTC");
  EXPECT_EQ(interfaceTimezoneOffset(), 0.0);
  EXPECT_EQ(platform::offsetNow().utcOffsetSeconds, 0);
  ScopedTimeZone kolkata("Asia/Kolkata");
  EXPECT_EQ(interfaceTimezoneOffset(), 330.0);
}

TEST(TimeZone, Names) {
  {
    ScopedTimeZone zone("Europe/Berlin");
    EXPECT_EQ(platform::timeZoneName(), "Europe/Berlin");
  }
  {
    ScopedTimeZone zone(":America/New_York");
    EXPECT_EQ(platform::timeZoneName(), "America/New_York");
  }
  {
    ScopedTimeZone zone("/usr/share/zoneinfo/Australia/Adelaide");
    EXPECT_EQ(platform::timeZoneName(), "Australia/Adelaide");
  }
}

TEST(ServerClock, UnmeasuredServerTimeIsLocalTime) {
  resetServerOffset();
  ScopedFixedClock clock(dt::fromParts(2024, 7, 1, 12, 0, 0));
  EXPECT_EQ(serverOffsetSeconds(), 0);
  EXPECT_DOUBLE_EQ(serverTimeNow(), dt::fromParts(2024, 7, 1, 12, 0, 0));
}

}  // namespace
}  // namespace tessera::timeutils
