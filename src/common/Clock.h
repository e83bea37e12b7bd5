#pragma once
// The wall clock, in local time as a date-time (days since 30 Dec 1899).
// Tests fix it with ScopedFixedClock; everything that needs "now" asks
// here so that day changes, schedules and computed defaults can be tested.
namespace tessera {

class Clock {
 public:
  // Local wall-clock time now, to the second.
  static double now();
  // Fixes the clock at `localTime` until release(); advance() moves it.
  static void fix(double localTime);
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
