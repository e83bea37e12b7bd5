#pragma once
// Small time utilities: the target server's clock, and local time against
// UTC.
//
// Server clock. The process keeps one estimate of the target server's
// clock: the server offset (server clock minus local clock, whole seconds,
// 0 until measured) and how long the last measuring query took. Until a
// measurement succeeds, server time equals local time. The estimate is
// written only while a run prepares its date range (before any facility
// thread starts) and only read while facilities import; it is not locked.
//
// Local time and UTC. Offsets come from the host's time-zone rules for the
// date asked about (platform/TimeZone.h), not from one fixed daylight rule,
// so every zone the host knows converts correctly, past rule changes
// included. Where a local reading is ambiguous (the hour skipped or
// repeated when clocks change) it is compared with the change as the clock
// before it shows it: in New York 2007-03-11 02:00 is daylight time,
// 01:59 standard time; 2006-10-29 01:30 is daylight time, 02:00 standard.
//
// "Now" is tessera::Clock's now; while a test fixes that clock, the fixed
// reading is interpreted with the zone's rules like any other date.
//
// Failure: measureServerOffset answers false (after logging the reason)
// and leaves the previous estimate in place; nothing else fails.
#include <optional>

namespace tessera {
class EngineContext;
}
namespace tessera::db {
class Connection;
}

namespace tessera::timeutils {

// Local now plus the server offset.
double serverTimeNow();
// Calls GETSERVERTIME (one output "date_out") on the root connection twice
// and takes the offset from the local time between the two calls. False
// when the call fails or answers Null; the old offset stays.
// Failures are logged through `ctx`.
bool measureServerOffset(const EngineContext& ctx, db::Connection& root);
long long serverOffsetSeconds();
// Seconds between the two calls of the last successful measurement.
long long lastExecutionSeconds();
// Forgets the measurement (offset and execution time back to 0).
void resetServerOffset();

// Seconds east of UTC in effect at `local` (now when omitted), daylight
// saving included.
long long utcOffsetSeconds(std::optional<double> local = std::nullopt);
// `local` (now when omitted) as UTC.
double localToUTC(std::optional<double> local = std::nullopt);
// The computer's current offset in minutes east of UTC, daylight saving
// included (the collector's "interface time-zone offset").
double interfaceTimezoneOffset();

}  // namespace tessera::timeutils
