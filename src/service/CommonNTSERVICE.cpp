#include "service/CommonNTSERVICE.h"

#include <exception>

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
  if (!s.hourly && s.minutely) return first ? now : now + Instant{60} * s.minutelyMinutes;
  return instantOfLocal(ComputeNextWakeUp(s, base.value_or(localOfInstant(now)), first));
}

CommonNTSERVICE::CommonNTSERVICE(KELConfiguration& config, KELLoggerTXT& logger, RunFunction run)
    : m_config(config), m_logger(logger), m_run(std::move(run)) {
  planNext(Clock::nowInstant(), true);
}

void CommonNTSERVICE::planNext(Instant now, bool first) {
  const ScheduleSettings s = ScheduleSettings::fromConfig(m_config);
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

bool CommonNTSERVICE::TimeToRun() {
  // Instants on both sides: the local clock may jump back or forward.
  const Instant now = Clock::nowInstant();
  if (now < m_nextInstant) return false;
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
  if (!m_config.ReadConfig()) return;
  try {
    applyVerbositySetting(m_config, m_logger);
  } catch (const std::exception& e) {
    m_logger.WriteLog(std::string("Unable to apply the log verbosity: ") + e.what(), 0);
  }

  ++m_runCount;
  try {
    if (m_run) m_run();
  } catch (const std::exception& e) {
    m_logger.WriteLog(std::string("Scheduled run ended with an unexpected error: ") + e.what(), 0);
  } catch (...) {
    m_logger.WriteLog("Scheduled run ended with an unexpected error.", 0);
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
