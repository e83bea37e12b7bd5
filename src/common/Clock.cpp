#include "common/Clock.h"

#include <ctime>

#include "common/DateTime.h"

namespace tessera {

namespace {
bool g_fixed = false;
double g_fixedTime = 0;
}  // namespace

double Clock::now() {
  if (g_fixed) return g_fixedTime;
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return dt::fromParts(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                       tm.tm_sec);
}

void Clock::fix(double localTime) {
  g_fixed = true;
  g_fixedTime = localTime;
}

void Clock::advanceSeconds(double seconds) {
  g_fixedTime = dt::addSeconds(g_fixedTime, seconds);
}
void Clock::release() {
  g_fixed = false;
}
bool Clock::isFixed() {
  return g_fixed;
}

}  // namespace tessera
