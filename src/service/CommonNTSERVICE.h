#pragma once
// The service form: the scheduler of unattended runs.
//
//   CommonNTSERVICE form(config, logger, [] { InterfaceRun().ImportAll(false); });
//   form.RunNTService(loop);   // one tick at once, then a tick each minute
//   loop.run();
//
// Creating the form computes the first wake-up (which may lie in the past:
// the first tick then runs at once). Each tick of MyMinuteTimer:
//  1. returns at once while a tick is being handled (busy flag: the tick
//     is dropped, not queued);
//  2. time-to-run test: when now >= the next wake-up, the next wake-up is
//     computed from now and the schedule held before this run, and the tick
//     goes on; otherwise it ends. A wall clock found earlier than the last
//     wake-up (or a wake-up planned more than one period ahead) was set
//     back: the next wake-up is planned again from now, as a firing tick
//     would plan it, and logged at level 1. A clock set forward runs once
//     and counts on from the new time;
//  3. re-reads the configuration file; when that fails, no run (the next
//     wake-up has already moved on);
//  4. applies OPTIONS\LOG_VERBOSITY to the log writer (rounded and clamped
//     to 0..9, 0 when not numeric) and logs the verbosity line;
//  5. runs one unattended Interface Run (test mode off) through the run
//     function given at construction;
//  6. logs "Going to Sleep mode. Will next wake up at : " and the next
//     wake-up as "mm/dd/yyyy HH:nn:ss" at level 0 (not when the process is
//     being stopped: there is no next wake-up then).
//
// The schedule (OPTIONS\AUTOMATED_IMPORT\SCHEDULE\...): HOURLY "YES" runs
// each hour at HOURLY_MINUTE; else MINUTELY "YES" runs every
// MINUTELY_MINUTE minutes from the minute of the last firing tick; else daily at
// DAILY_HOUR:DAILY_MINUTE (whatever DAILY says). "YES" is compared exactly.
//
// Ownership: the form owns its timer; the configuration store and the log
// writer belong to start-up. Failure: nothing here throws; a run function
// that throws is logged and the schedule goes on.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/Clock.h"

namespace tessera {

class KELConfiguration;
class KELLoggerTXT;
class KELTimer;
class TimerHost;

// The schedule settings as numbers. Values out of range are held to the
// ranges the configuration window enforces (hour 0..23, minute 0..59,
// interval 0..1440); a value that is not numeric counts as the window shows
// it: 0 for the hour, 1 for minutes, 10 for the interval.
struct ScheduleSettings {
  bool hourly = false;
  bool minutely = false;
  int dailyHour = 0;
  int dailyMinute = 1;
  int hourlyMinute = 1;
  int minutelyMinutes = 10;

  static ScheduleSettings fromConfig(const KELConfiguration& cfg);
};

// The next wake-up for the local date-time `now`. The first computation
// gives this hour's / today's slot (or now for minutely), which may be in
// the past; later ones add an hour, a day or the interval.
double ComputeNextWakeUp(const ScheduleSettings& schedule, double now, bool first);

// The next wake-up as an instant, so that clock changes cannot shift it.
// Daily and hourly slots are wall-clock times (ComputeNextWakeUp of the
// local reading of `now`, or of `base` when given) taken at their first
// occurrence: a time repeated when clocks go back runs once, and a time
// skipped when they go forward runs at the first instant after the gap.
// The minutely rule counts real minutes from the whole minute of `now` (the
// minute of the tick that fired): N minutes later, so that the tick of that
// minute runs it.
Instant ComputeNextWakeUpInstant(const ScheduleSettings& schedule, Instant now, bool first,
                                 std::optional<double> base = std::nullopt);

// One period of the schedule in seconds: an hour, N minutes or a day.
Instant SchedulePeriodSeconds(const ScheduleSettings& schedule);

class CommonNTSERVICE {
 public:
  using RunFunction = std::function<void()>;
  static constexpr std::int32_t kTickIntervalMs = 60000;
  static constexpr const char* kTimerId = "NTService_Scheduler";
  static constexpr const char* kSleepLine = "Going to Sleep mode. Will next wake up at : ";
  // Logged (level 1) when a tick finds the wall clock set back and the next
  // wake-up is planned again from the current time.
  static constexpr const char* kClockStepLine = "The clock was set back. Will next wake up at : ";

  // Loading the form: the first computation of the next wake-up.
  CommonNTSERVICE(KELConfiguration& config, KELLoggerTXT& logger, RunFunction run);
  ~CommonNTSERVICE();
  CommonNTSERVICE(const CommonNTSERVICE&) = delete;
  CommonNTSERVICE& operator=(const CommonNTSERVICE&) = delete;

  void setCaption(std::string caption) { m_caption = std::move(caption); }
  const std::string& caption() const { return m_caption; }

  // Creates MyMinuteTimer on `host` (interval one minute, id
  // "NTService_Scheduler"), handles one tick at once, then enables it.
  void RunNTService(TimerHost& host);
  // The tick handler (see the header comment).
  void MyMinuteTimer_Timer();
  // The time-to-run test; moves the next wake-up on when it answers true.
  bool TimeToRun();

  // "Stop": disables the timer; no further runs, the process stays.
  void Stop();
  // "end": ends the service at once (asks the process to stop).
  void End();

  // The next wake-up as the local clock will show it.
  double NextWakeUp() const { return m_nextWakeUp; }
  bool Busy() const { return m_busy; }
  KELTimer* MyMinuteTimer() const { return m_timer.get(); }
  // Runs started since the form was created.
  long runCount() const { return m_runCount; }

 private:
  void planNext(Instant now, bool first);
  void replanAfterStepBack(Instant now);

  KELConfiguration& m_config;
  KELLoggerTXT& m_logger;
  RunFunction m_run;
  std::string m_caption;
  double m_nextWakeUp = 0;         // local reading of m_nextInstant, for the log
  Instant m_nextInstant = 0;       // what ticks are compared with
  double m_nextWallSlot = 0;       // the wall-clock slot it stands for
  Instant m_lastWake = 0;          // the last firing tick (or the form's creation)
  ScheduleSettings m_plannedWith;  // the schedule m_nextInstant was planned with
  bool m_busy = false;
  long m_runCount = 0;
  std::unique_ptr<KELTimer> m_timer;
};

}  // namespace tessera
