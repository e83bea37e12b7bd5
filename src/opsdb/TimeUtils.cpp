/*
 * Keeps one process-wide estimate of the target server's clock in two file-scope values.
 * measureServerOffset writes them, serverTimeNow applies them, and resetServerOffset clears them.
 * It also converts between local time and UTC using the platform's zone offset for a given local
 * reading, for Clock's fixed reading under test, or for the host's current instant.
 */
#include "opsdb/TimeUtils.h"

#include <exception>
#include <string>

#include "app/EngineContext.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Error.h"
#include "db/Command.h"
#include "db/Connection.h"
#include "platform/TimeZone.h"

namespace tessera::timeutils {

namespace {

// Plain globals with no locking, shared by every thread in the process.
long long g_serverOffsetSeconds = 0;
long long g_lastExecutionSeconds = 0;

// Chooses the moment to evaluate: the given local reading, else the fixed clock's reading, else
// the host's current instant.
platform::ZoneOffset zoneAt(std::optional<double> local) {
  if (local) return platform::offsetAtLocal(*local);
  // With a fixed clock "now" is the fixed reading, not the host's instant.
  if (Clock::isFixed()) return platform::offsetAtLocal(Clock::now());
  return platform::offsetNow();
}

}  // namespace

double serverTimeNow() {
  return dt::addSeconds(Clock::now(), static_cast<double>(g_serverOffsetSeconds));
}

bool measureServerOffset(const EngineContext& ctx, db::Connection& root) {
  try {
    db::Command cmd(root, "GETSERVERTIME",
                    {{"date_out", db::ParamType::Date, db::ParamDirection::Out}});
    // The first call pays for preparing the statement; the second, made
    // right after t1, is the one whose answer is compared with t1.
    cmd.execute();
    // The server's answer is produced during the second call, so t1 is taken immediately before
    // it.
    double t1 = Clock::now();
    cmd.execute();
    double t2 = Clock::now();
    const Variant& out = cmd.value("date_out");
    if (out.isNull() || out.isEmpty()) {
      ctx.writeLog("GETSERVERTIME returned no date; the server offset stays " +
                       std::to_string(g_serverOffsetSeconds) + " s.",
                   1);
      return false;
    }
    g_lastExecutionSeconds = dt::secondsBetween(t1, t2);
    // For example, with t1 at 10:00:00 local and a server answer of 10:00:05, the offset is 5 and
    // serverTimeNow reads 5 seconds ahead of the local clock.
    g_serverOffsetSeconds = dt::secondsBetween(t1, out.toDate());
    return true;
  } catch (const NumberedError& e) {
    ctx.writeLog("GETSERVERTIME failed: " + std::to_string(e.number()) + " - " + e.description(),
                 1);
  } catch (const std::exception& e) {
    ctx.writeLog(std::string("GETSERVERTIME failed: ") + e.what(), 1);
  }
  return false;
}

long long serverOffsetSeconds() {
  return g_serverOffsetSeconds;
}
long long lastExecutionSeconds() {
  return g_lastExecutionSeconds;
}

void resetServerOffset() {
  g_serverOffsetSeconds = 0;
  g_lastExecutionSeconds = 0;
}

long long utcOffsetSeconds(std::optional<double> local) {
  return zoneAt(local).utcOffsetSeconds;
}

double localToUTC(std::optional<double> local) {
  // For example, 12:00 local at an offset of +3600 seconds gives 11:00 UTC.
  double when = local ? *local : Clock::now();
  return dt::addSeconds(when, -static_cast<double>(utcOffsetSeconds(local)));
}

double interfaceTimezoneOffset() {
  // Converts seconds to minutes, for example -18000 gives -300.
  return zoneAt(std::nullopt).utcOffsetSeconds / 60.0;
}

}  // namespace tessera::timeutils
