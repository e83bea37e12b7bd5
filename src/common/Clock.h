#pragma once
// The wall clock, in local time as a date-time (days since 30 Dec 1899).
// Tests fix it with ScopedFixedClock; everything that needs "now" asks
// here so that day changes, schedules and computed defaults can be tested.
#include <cstdint>

namespace tessera {

// Seconds since 1970-01-01 00:00 UTC: one instant, whatever the local
// clock shows then.
using Instant = std::int64_t;

// The local wall-clock reading of an instant (host time zone, TZ honoured).
double localOfInstant(Instant t);
// The first instant whose local reading is `local`: in the hour repeated
// when clocks go back, its first occurrence; in the hour skipped when they
// go forward, which no instant shows, the first instant after the gap.
Instant instantOfLocal(double local);

class Clock {
 public:
  // Local wall-clock time now, to the second.
  static double now();
  // The present instant (for a clock fixed at a local time, the first
  // instant showing it).
  static Instant nowInstant();
  // Fixes the clock at `localTime` until release(); advance() moves it.
  static void fix(double localTime);
  // Fixes the clock at an instant: now() is then its local reading, and
  // advanceSeconds() moves the instant, across clock changes too.
  static void fixInstant(Instant t);
  static void advanceSeconds(double seconds);
  static void release();
  static bool isFixed();
};

class ScopedFixedClock {
 public:
  explicit ScopedFixedClock(double localTime) { Clock::fix(localTime); }
  ~ScopedFixedClock() { Clock::release(); }
  ScopedFixedClock(const ScopedFixedClock&) = delete;
  ScopedFixedClock& operator=(const ScopedFixedClock&) = delete;
};

}  // namespace tessera
