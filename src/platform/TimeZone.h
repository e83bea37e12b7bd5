#pragma once
// The host's time zone: the offset from UTC in effect at a local wall-clock
// time or now, whether daylight time applies then, the zone's base
// (standard) offset, and the zone's name. The rules come from the host's
// time-zone database and honour the TZ environment variable; a change of
// TZ takes effect at the next call.
//
// A local wall-clock reading does not always name one instant: the hour
// skipped when clocks go forward does not exist, and the hour repeated
// when they go back exists twice. Both are settled the way daylight rules
// are written ("daylight time starts at 02:00", "ends at 02:00"): the
// reading is compared with the change as shown by the clock before it.
// A reading in the skipped hour is therefore already after the change
// (New York 2007-03-11 02:30 is daylight time), and a reading in the
// repeated hour is still before it (New York 2006-10-29 01:30 is daylight
// time; 02:00 is standard time).
//
// Nothing here fails: a date the host cannot convert (far outside the
// range of the system's time type) is answered with the current offset.
#include <string>

namespace tessera::platform {

struct ZoneOffset {
  int utcOffsetSeconds = 0;   // east of UTC, daylight saving included
  int baseOffsetSeconds = 0;  // east of UTC, the zone's standard time
  bool daylight = false;      // daylight (summer) time applies
};

// At a local wall-clock date-time (days since 30 Dec 1899).
ZoneOffset offsetAtLocal(double localDateTime);
// At the present instant (the real clock, not tessera::Clock).
ZoneOffset offsetNow();
// The zone's name: the IANA name when the host says it ("Europe/Berlin",
// from TZ or the system's zone setting), else the standard-time
// abbreviation ("EST"), else "UTC".
std::string timeZoneName();

}  // namespace tessera::platform
