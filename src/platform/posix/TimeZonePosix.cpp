// Time-zone facts from the C library's view of the zone database
// (localtime_r with tm_gmtoff/tm_isdst; TZ honoured through tzset).
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "common/DateTime.h"
#include "common/Text.h"
#include "platform/TimeZone.h"

namespace tessera::platform {

namespace {

struct InstantFacts {
  int offset = 0;
  bool daylight = false;
};

std::optional<InstantFacts> factsAt(time_t instant) {
  struct tm tmv {};
  if (!localtime_r(&instant, &tmv)) return std::nullopt;
  return InstantFacts{static_cast<int>(tmv.tm_gmtoff), tmv.tm_isdst > 0};
}

// The zone's standard offset near `instant`: the offset of the nearest
// instant (a month apart, up to seven months either way) that is not in
// daylight time. A zone that never leaves daylight time answers its
// current offset.
int baseOffsetNear(time_t instant, const InstantFacts& facts) {
  if (!facts.daylight) return facts.offset;
  constexpr time_t kMonth = 30 * 86400;
  for (int k = 1; k <= 7; ++k) {
    for (int sign : {-1, 1}) {
      auto f = factsAt(instant + sign * k * kMonth);
      if (f && !f->daylight) return f->offset;
    }
  }
  return facts.offset;
}

ZoneOffset zoneOffsetAt(time_t instant, const InstantFacts& facts) {
  return ZoneOffset{facts.offset, baseOffsetNear(instant, facts), facts.daylight};
}

std::string stripZoneinfoPrefix(std::string name) {
  auto p = name.find("zoneinfo/");
  if (p != std::string::npos) name = name.substr(p + 9);
  return name;
}

}  // namespace

ZoneOffset offsetAtLocal(double localDateTime) {
  tzset();
  // The wall-clock reading as seconds on a clock without offset.
  dt::Parts p = dt::toParts(localDateTime);
  struct tm wall {};
  wall.tm_year = p.year - 1900;
  wall.tm_mon = p.month - 1;
  wall.tm_mday = p.day;
  wall.tm_hour = p.hour;
  wall.tm_min = p.minute;
  wall.tm_sec = p.second;
  time_t reading = timegm(&wall);

  // The offset in force a day before the reading is the offset "before the
  // change" if a change lies near the reading. Reading the wall clock with
  // it and asking which offset applies at that instant answers a skipped
  // hour with the new offset and a repeated hour with the old one, and an
  // ordinary time with the one offset it has.
  auto before = factsAt(reading - 86400);
  if (!before) return offsetNow();
  time_t instant = reading - before->offset;
  auto at = factsAt(instant);
  if (!at) return offsetNow();
  return zoneOffsetAt(instant, *at);
}

ZoneOffset offsetNow() {
  tzset();
  time_t now = time(nullptr);
  auto f = factsAt(now);
  if (!f) return ZoneOffset{};
  return zoneOffsetAt(now, *f);
}

std::string timeZoneName() {
  tzset();
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    std::string name = tz;
    if (name.front() == ':') name.erase(0, 1);
    name = stripZoneinfoPrefix(name);
    if (!name.empty()) return name;
  }
  {
    std::ifstream in("/etc/timezone");
    std::string line;
    if (in && std::getline(in, line)) {
      line = text::trim(line);
      if (!line.empty()) return line;
    }
  }
  char buf[4096];
  ssize_t n = readlink("/etc/localtime", buf, sizeof buf - 1);
  if (n > 0) {
    std::string target(buf, static_cast<size_t>(n));
    if (target.find("zoneinfo/") != std::string::npos) return stripZoneinfoPrefix(target);
  }
  if (tzname[0] && *tzname[0]) return tzname[0];
  return "UTC";
}

}  // namespace tessera::platform
