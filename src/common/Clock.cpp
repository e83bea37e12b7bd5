/*
 * Converts between instants and local wall-clock readings through the C library's localtime_r and
 * mktime, and answers Clock's "now" from either the system time or a fixed value. The fixed state
 * lives in file-level variables shared by every Clock call. g_fixedByInstant picks whether
 * g_fixedInstant or g_fixedTime is the source, and the other form is derived on demand. release()
 * only clears g_fixed, so the stored value stays until the next fix.
 */
#include "common/Clock.h"

#include <ctime>

#include "common/DateTime.h"

namespace tessera {

namespace {
bool g_fixed = false;
bool g_fixedByInstant = false;
double g_fixedTime = 0;
Instant g_fixedInstant = 0;
}  // namespace

double localOfInstant(Instant instant) {
  std::time_t t = static_cast<std::time_t>(instant);
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
  return dt::fromParts(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                       tm.tm_sec);
}

Instant instantOfLocal(double local) {
  const dt::Parts p = dt::toParts(local);
  // Whole seconds on both sides, as the scheduler compares them.
  auto shows = [&](Instant t) { return dt::secondsBetween(localOfInstant(t), local) == 0; };
  bool found = false;
  Instant best = 0, any = 0;
  // mktime is tried with DST off and then on. In the repeated hour both guesses can show the
  // reading, and the smaller instant is its first occurrence.
  for (int isdst : {0, 1}) {
    std::tm tm{};
    tm.tm_year = p.year - 1900;
    tm.tm_mon = p.month - 1;
    tm.tm_mday = p.day;
    tm.tm_hour = p.hour;
    tm.tm_min = p.minute;
    tm.tm_sec = p.second;
    tm.tm_isdst = isdst;
    const Instant t = static_cast<Instant>(std::mktime(&tm));
    // any keeps the last guess as the anchor for the search below when neither guess shows the
    // reading.
    any = t;
    if (shows(t) && (!found || t < best)) {
      best = t;
      found = true;
    }
  }
  if (found) return best;
  // Skipped by a change of the clock: the first instant whose reading lies
  // beyond it. Readings rise monotonically within a few hours of a change.
  Instant lo = any - 4 * 3600, hi = any + 4 * 3600;
  while (lo < hi) {
    const Instant mid = lo + (hi - lo) / 2;
    if (dt::secondsBetween(local, localOfInstant(mid)) >= 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

double Clock::now() {
  if (g_fixed) return g_fixedByInstant ? localOfInstant(g_fixedInstant) : g_fixedTime;
  return localOfInstant(static_cast<Instant>(std::time(nullptr)));
}

Instant Clock::nowInstant() {
  if (g_fixed) return g_fixedByInstant ? g_fixedInstant : instantOfLocal(g_fixedTime);
  return static_cast<Instant>(std::time(nullptr));
}

void Clock::fix(double localTime) {
  g_fixed = true;
  g_fixedByInstant = false;
  g_fixedTime = localTime;
}

void Clock::fixInstant(Instant t) {
  g_fixed = true;
  g_fixedByInstant = true;
  g_fixedInstant = t;
}

void Clock::advanceSeconds(double seconds) {
  // Moves whichever form the clock was fixed by. Instant mode truncates `seconds` toward zero,
  // while local mode rounds them through addSeconds.
  if (g_fixedByInstant)
    g_fixedInstant += static_cast<Instant>(seconds);
  else
    g_fixedTime = dt::addSeconds(g_fixedTime, seconds);
}
void Clock::release() {
  g_fixed = false;
}
bool Clock::isFixed() {
  return g_fixed;
}

}  // namespace tessera
