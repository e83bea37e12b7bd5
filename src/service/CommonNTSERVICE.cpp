#include "service/CommonNTSERVICE.h"

#include <exception>

#include "app/AppContext.h"
#include "app/KELConfiguration.h"
#include "app/KELLoggerTXT.h"
#include "app/LogSettings.h"
#include "app/SettingKeys.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Text.h"
#include "platform/Sleep.h"
#include "service/KELTimer.h"

namespace tessera {

namespace {

std::string itemOr(const KELConfiguration& cfg, std::string_view key, std::string fallback) {
  try {
    return cfg.item(key);
  } catch (const std::exception&) {
    return fallback;
  }
}

int number(const KELConfiguration& cfg, std::string_view key, long long lo, long long hi,
           long long notNumeric) {
  return static_cast<int>(text::clampedInteger(itemOr(cfg, key, {}), lo, hi, notNumeric));
}

// A failure of the scheduler itself, for the service's journal (the log
// has it already).
void tellListener(const std::string& failure) {
  if (app().logListener) app().logListener->lineLogged(failure, 0);
}

}  // namespace

ScheduleSettings ScheduleSettings::fromConfig(const KELConfiguration& cfg) {
  ScheduleSettings s;
  s.hourly = itemOr(cfg, keys::ScheduleHourly, "NO") == "YES";
  s.minutely = itemOr(cfg, keys::ScheduleMinutely, "NO") == "YES";
  s.dailyHour = number(cfg, keys::ScheduleDailyHour, 0, 23, 0);
  s.dailyMinute = number(cfg, keys::ScheduleDailyMinute, 0, 59, 1);
  s.hourlyMinute = number(cfg, keys::ScheduleHourlyMinute, 0, 59, 1);
  s.minutelyMinutes = number(cfg, keys::ScheduleMinutelyMinute, 0, 1440, 10);
  return s;
}

double ComputeNextWakeUp(const ScheduleSettings& s, double now, bool first) {
  const double today = dt::dateOnly(now);
  if (s.hourly) {
    const double next = dt::addMinutes(today, dt::toParts(now).hour * 60 + s.hourlyMinute);
    return first ? next : dt::addMinutes(next, 60);
  }
  if (s.minutely) return first ? now : dt::addMinutes(now, s.minutelyMinutes);
  const double next = dt::addMinutes(today, s.dailyHour * 60 + s.dailyMinute);
  return first ? next : dt::addDays(next, 1);
}

Instant ComputeNextWakeUpInstant(const ScheduleSettings& s, Instant now, bool first,
                                 std::optional<double> base) {
  if (!s.hourly && s.minutely) {
    if (first) return now;
    // Ticks fall on whole minutes. Counted from the firing moment itself, a
    // first run at 10:00:37 would plan 10:01:37, which the 10:01 tick misses,
    // and the second run would come at 10:02.
    const Instant minute = now - (((now % 60) + 60) % 60);
    return minute + Instant{60} * s.minutelyMinutes;
  }
  return instantOfLocal(ComputeNextWakeUp(s, base.value_or(localOfInstant(now)), first));
}

Instant SchedulePeriodSeconds(const ScheduleSettings& s) {
  if (s.hourly) return 3600;
  if (s.minutely) return Instant{60} * s.minutelyMinutes;
  return 86400;
}

CommonNTSERVICE::CommonNTSERVICE(KELConfiguration& config, KELLoggerTXT& logger, RunFunction run)
    : m_config(config), m_logger(logger), m_run(std::move(run)) {
  m_lastWake = Clock::nowInstant();
  planNext(m_lastWake, true);
}

void CommonNTSERVICE::planNext(Instant now, bool first) {
  const ScheduleSettings s = ScheduleSettings::fromConfig(m_config);
  m_plannedWith = s;
  // A slot that the clock skipped fired at the first instant after the gap;
  // the slot after it counts from the skipped slot, not from that instant,
  // so that the slot following the gap is not lost as well.
  std::optional<double> base;
  if (!first && m_nextWallSlot != 0 &&
      dt::secondsBetween(localOfInstant(instantOfLocal(m_nextWallSlot)), m_nextWallSlot) != 0)
    base = m_nextWallSlot;
  const bool minutely = !s.hourly && s.minutely;
  m_nextWallSlot = minutely ? 0 : ComputeNextWakeUp(s, base.value_or(localOfInstant(now)), first);
  m_nextInstant = ComputeNextWakeUpInstant(s, now, first, base);
  m_nextWakeUp = localOfInstant(m_nextInstant);
}

CommonNTSERVICE::~CommonNTSERVICE() = default;

void CommonNTSERVICE::RunNTService(TimerHost& host) {
  m_timer = std::make_unique<KELTimer>();
  m_timer->setHWnd(&host);
  m_timer->setInterval(kTickIntervalMs);
  m_timer->setId(kTimerId);
  m_timer->setTimerHandler([this] { MyMinuteTimer_Timer(); });
  MyMinuteTimer_Timer();
  // A stop asked for during the first run leaves the timer off.
  if (!platform::stopRequested()) m_timer->setEnabled(true);
}

void CommonNTSERVICE::replanAfterStepBack(Instant now) {
  // Instants keep clock changes of the time zone out of this; what is left
  // is the wall clock itself being set (an NTP correction, a restored VM).
  // Set back, it leaves the planned wake-up up to the size of the step
  // ahead: plan again as a tick firing now would, with the schedule the
  // plan was made with, and never later than planned.
  if (now >= m_lastWake && m_nextInstant - now <= SchedulePeriodSeconds(m_plannedWith)) return;
  const Instant replanned = ComputeNextWakeUpInstant(m_plannedWith, now, false);
  if (replanned >= m_nextInstant) return;
  const bool minutely = !m_plannedWith.hourly && m_plannedWith.minutely;
  m_nextWallSlot = minutely ? 0 : ComputeNextWakeUp(m_plannedWith, localOfInstant(now), false);
  m_nextInstant = replanned;
  m_nextWakeUp = localOfInstant(m_nextInstant);
  m_lastWake = now;
  m_logger.WriteLog(std::string(kClockStepLine) + dt::format(m_nextWakeUp, "mm/dd/yyyy HH:nn:ss"),
                    1);
}

bool CommonNTSERVICE::TimeToRun() {
  // Instants on both sides: the local clock may jump back or forward.
  const Instant now = Clock::nowInstant();
  replanAfterStepBack(now);
  if (now < m_nextInstant) return false;
  // A step forward lands here once: the next wake-up counts from now, not
  // from the periods that were jumped over.
  m_lastWake = now;
  planNext(now, false);
  return true;
}

void CommonNTSERVICE::MyMinuteTimer_Timer() {
  if (m_busy) return;
  m_busy = true;
  struct ClearBusy {
    bool& flag;
    ~ClearBusy() { flag = false; }
  } clearBusy{m_busy};

  if (!TimeToRun()) return;
  if (!m_config.ReadConfig()) {
    // The store has logged why; the journal hears of it too.
    const std::string why = m_config.readFailure();
    tellListener("Unable to read configuration at " + m_config.path() +
                 (why.empty() ? "" : ": " + why) + "; no run at this wake-up");
    return;
  }
  try {
    applyVerbositySetting(m_config, m_logger);
  } catch (const std::exception& e) {
    m_logger.WriteLog(std::string("Unable to apply the log verbosity: ") + e.what(), 0);
  }

  ++m_runCount;
  try {
    if (m_run) m_run();
  } catch (const std::exception& e) {
    const std::string line =
        std::string("Scheduled run ended with an unexpected error: ") + e.what();
    m_logger.WriteLog(line, 0);
    tellListener(line);
  } catch (...) {
    m_logger.WriteLog("Scheduled run ended with an unexpected error.", 0);
    tellListener("Scheduled run ended with an unexpected error.");
  }

  if (platform::stopRequested()) return;
  m_logger.WriteLog(std::string(kSleepLine) + dt::format(m_nextWakeUp, "mm/dd/yyyy HH:nn:ss"), 0);
}

void CommonNTSERVICE::Stop() {
  if (m_timer) m_timer->setEnabled(false);
}

void CommonNTSERVICE::End() {
  platform::requestStop();
}

}  // namespace tessera
