// The scheduler on a fixed clock: wake-up rules, which ticks run, and what
// a run does and logs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>

#include "ServiceTestSupport.h"
#include "app/AppContext.h"
#include "app/SettingKeys.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "platform/ServiceSignals.h"
#include "platform/Sleep.h"
#include "service/CommonNTSERVICE.h"
#include "service/ServiceMode.h"
#include "service/TimerLoop.h"
#include "support/ScopedTimeZone.h"

namespace tessera {
namespace {

using servicetest::AppFixture;
using servicetest::RecordingHost;

// 12 Dec 2026 at the given time; day offsets roll into the next days.
double at(int h, int mi, int s = 0, int dayOffset = 0) {
  // Negative offsets work too: the wall-clock test uses -2 and -1 for the 10th and 11th.
  return dt::fromParts(2026, 12, 12 + dayOffset, h, mi, s);
}
// Times are compared through this string form so that a mismatch prints as a readable date.
std::string show(double d) {
  return dt::format(d, "yyyy-MM-dd HH:nn:ss");
}

// Each helper sets only the fields of one mode, and the other fields keep the ScheduleSettings
// defaults. The defaults are what make the config-reading test's default case equal daily(0, 1).
ScheduleSettings daily(int h, int m) {
  ScheduleSettings s;
  s.dailyHour = h;
  s.dailyMinute = m;
  return s;
}
ScheduleSettings hourly(int m) {
  ScheduleSettings s;
  s.hourly = true;
  s.hourlyMinute = m;
  return s;
}
ScheduleSettings minutely(int n) {
  ScheduleSettings s;
  s.minutely = true;
  s.minutelyMinutes = n;
  return s;
}

// With first true, the wake-up may lie in the past, which means it is due now. Example: daily
// 00:01 seen at 08:00 gives today's 00:01. After a run (first false), the next wake-up is later
// than now: tomorrow 00:01.
TEST(ScheduleRules, NextWakeUp) {
  // Both flags are set, and the result still follows the hourly minute: 10:45 leads to 11:30.
  ScheduleSettings both = hourly(30);
  both.minutely = true;
  struct Case {
    const char* what;
    ScheduleSettings schedule;
    double now;
    bool first;
    double expected;
  } cases[] = {
      {"daily 00:01 at 08:00, first: today, already past", daily(0, 1), at(8, 0), true, at(0, 1)},
      {"daily 00:01 after a run: tomorrow", daily(0, 1), at(8, 0), false, at(0, 1, 0, 1)},
      {"daily 23:00 at 08:00, first: tonight", daily(23, 0), at(8, 0), true, at(23, 0)},
      {"daily 23:00 after its run: tomorrow", daily(23, 0), at(23, 0, 40), false, at(23, 0, 0, 1)},
      {"hourly :30 at 10:45, first: 10:30, past", hourly(30), at(10, 45), true, at(10, 30)},
      {"hourly :30 run at 10:45: 11:30", hourly(30), at(10, 45), false, at(11, 30)},
      {"hourly :30 at 10:15, first: 10:30", hourly(30), at(10, 15), true, at(10, 30)},
      {"hourly :58 fired late at 11:00:30: 12:58", hourly(58), at(11, 0, 30), false, at(12, 58)},
      {"hourly :30 fired at 23:30: next day 00:30", hourly(30), at(23, 30, 5), false,
       at(0, 30, 0, 1)},
      {"every 10 min, first: now", minutely(10), at(10, 0, 37), true, at(10, 0, 37)},
      {"every 10 min after a run: now + 10", minutely(10), at(10, 0, 37), false, at(10, 10, 37)},
      {"every 0 min: now, a run at every tick", minutely(0), at(10, 0, 37), false, at(10, 0, 37)},
      {"every 1440 min: a day later", minutely(1440), at(10, 0), false, at(10, 0, 0, 1)},
      {"hourly and minutely both: hourly wins", both, at(10, 45), false, at(11, 30)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(show(ComputeNextWakeUp(c.schedule, c.now, c.first)), show(c.expected)) << c.what;
}

// The cases show the parsing rules. Only the exact text "YES" turns a mode on. Numbers are
// clamped: hourly minute 75 becomes 59, daily hour 30 becomes 23, daily minute -1 becomes 0, and a
// period of 5000 becomes 1440 or -3 becomes 0. Unreadable text falls back to the default: 10 for
// the period, 00:01 for the daily time.
TEST(ScheduleRules, SettingsReadFromTheConfiguration) {
  struct Case {
    std::vector<std::pair<std::string_view, std::string>> values;
    ScheduleSettings expected;
  } cases[] = {
      {{}, daily(0, 1)},                               // the defaults: daily at 00:01
      {{{keys::ScheduleDaily, "NO"}}, daily(0, 1)},    // neither hourly nor minutely: daily anyway
      {{{keys::ScheduleHourly, "yes"}}, daily(0, 1)},  // "YES" is compared exactly
      {{{keys::ScheduleHourly, "YES"}, {keys::ScheduleHourlyMinute, "75"}}, hourly(59)},
      {{{keys::ScheduleMinutely, "YES"}, {keys::ScheduleMinutelyMinute, "abc"}}, minutely(10)},
      {{{keys::ScheduleMinutely, "YES"}, {keys::ScheduleMinutelyMinute, "5000"}}, minutely(1440)},
      {{{keys::ScheduleMinutely, "YES"}, {keys::ScheduleMinutelyMinute, "-3"}}, minutely(0)},
      {{{keys::ScheduleDailyHour, "x"}, {keys::ScheduleDailyMinute, "y"}}, daily(0, 1)},
      {{{keys::ScheduleDailyHour, "30"}, {keys::ScheduleDailyMinute, "-1"}}, daily(23, 0)},
  };
  for (const auto& c : cases) {
    // A new fixture for each case, so settings saved by one case cannot reach the next.
    AppFixture g;
    for (auto& [k, v] : c.values) g.config.setItem(k, v);
    const auto s = ScheduleSettings::fromConfig(g.config);
    const auto& e = c.expected;
    // All six fields are compared in one tie, so a failure shows the whole set at once.
    EXPECT_EQ(std::tie(s.hourly, s.minutely, s.dailyHour, s.dailyMinute, s.hourlyMinute,
                       s.minutelyMinutes),
              std::tie(e.hourly, e.minutely, e.dailyHour, e.dailyMinute, e.hourlyMinute,
                       e.minutelyMinutes))
        << ::testing::PrintToString(c.values.empty() ? std::string("defaults")
                                                     : c.values.front().second);
  }
}

// The form created at `start`, its timer on a recording host, with a run
// function that counts runs and lets the clock pass while it "works".
class Scheduler : public ::testing::Test {
 protected:
  // start is used once per case. The clock is fixed at `when`, the schedule saved, and the form
  // built and started. RunNTService itself performs the first run when the first wake-up is
  // already due, which is why runs can be 1 right after start.
  void start(double when, const std::vector<std::pair<std::string_view, std::string>>& schedule) {
    m_clock.emplace(when);
    f.save(schedule);
    // The run counts itself, calls the optional hook, then moves the clock on by runMinutes, so a
    // long run ends later than its tick.
    form = std::make_unique<CommonNTSERVICE>(f.config, f.logger, [this] {
      ++runs;
      if (during) during();
      Clock::advanceSeconds(runMinutes * 60.0);
    });
    form->RunNTService(host);
  }
  // Moves the clock to `when` and delivers one tick the way a host does.
  void tickAt(double when) {
    // The clock is set before the timer procedure runs, so the scheduler sees the new time when it
    // decides whether to run.
    Clock::fix(when);
    KELTimer* t = host.runningTimer(CommonNTSERVICE::kTimerId);
    // A stopped or never-enabled timer has no entry on the host, so the tick cannot be delivered
    // and the test stops here.
    ASSERT_NE(t, nullptr) << "the scheduler timer is not running";
    KELTimer::TimerProc(*t);
  }
  void TearDown() override {
    // The form goes first, while the fixed clock is still in place. The stop flag is cleared so a
    // stop requested by one test does not end the next. The case loops also call this by hand to
    // reset between cases.
    form.reset();
    m_clock.reset();
    platform::clearStopRequest();
  }

  AppFixture f;
  RecordingHost host;
  std::unique_ptr<CommonNTSERVICE> form;
  int runs = 0;
  double runMinutes = 0;
  std::function<void()> during;

 private:
  // Held in an optional so each start can replace the fixed clock. emplace destroys the old one
  // before the new one is made.
  std::optional<ScopedFixedClock> m_clock;
};

TEST_F(Scheduler, WhichTicksRun) {
  using V = std::vector<std::pair<std::string_view, std::string>>;
  const V dailyAt0001 = {{keys::ScheduleDailyHour, "0"}, {keys::ScheduleDailyMinute, "1"}};
  const V dailyAt2300 = {{keys::ScheduleDailyHour, "23"}, {keys::ScheduleDailyMinute, "0"}};
  const V hourlyAt30 = {{keys::ScheduleHourly, "YES"}, {keys::ScheduleHourlyMinute, "30"}};
  const V hourlyAt58 = {{keys::ScheduleHourly, "YES"}, {keys::ScheduleHourlyMinute, "58"}};
  const V every10 = {{keys::ScheduleMinutely, "YES"}, {keys::ScheduleMinutelyMinute, "10"}};
  const V every0 = {{keys::ScheduleMinutely, "YES"}, {keys::ScheduleMinutelyMinute, "0"}};
  const V hourlyAndMinutely = {{keys::ScheduleHourly, "YES"},
                               {keys::ScheduleHourlyMinute, "30"},
                               {keys::ScheduleMinutely, "YES"},
                               {keys::ScheduleMinutelyMinute, "1"}};
  // runs is whether this tick starts a run. nextAfter is the planned wake-up after the tick.
  struct Tick {
    double at;
    bool runs;
    double nextAfter;
    double runMinutes = 0;  // how long the run started by this tick takes
  };
  struct Case {
    const char* what;
    V schedule;
    double start;
    bool runsAtStart;
    double nextAfterStart;
    std::vector<Tick> ticks;
    // How long the run done at start takes. In the 25-minute case, the start run leaves the clock
    // at 10:25. The missed 10:10 wake-up is not run twice: the 10:26 tick runs once and plans
    // 10:36.
    double startRunMinutes = 0;
  } cases[] = {
      {"daily 00:01 started 08:00: at once, then tomorrow",
       dailyAt0001,
       at(8, 0),
       true,
       at(0, 1, 0, 1),
       {{at(8, 1), false, at(0, 1, 0, 1)},
        {at(0, 0, 0, 1), false, at(0, 1, 0, 1)},
        {at(0, 1, 0, 1), true, at(0, 1, 0, 2)}}},
      {"daily 23:00 started 08:00: first at the 23:00 tick",
       dailyAt2300,
       at(8, 0),
       false,
       at(23, 0),
       {{at(22, 59), false, at(23, 0)},
        {at(23, 0), true, at(23, 0, 0, 1)},
        {at(23, 1), false, at(23, 0, 0, 1)}}},
      {"hourly :30 started 10:45: at once, next 11:30",
       hourlyAt30,
       at(10, 45),
       true,
       at(11, 30),
       {{at(11, 29), false, at(11, 30)}, {at(11, 30), true, at(12, 30)}}},
      {"hourly :30 started 10:15: first at 10:30",
       hourlyAt30,
       at(10, 15),
       false,
       at(10, 30),
       {{at(10, 16), false, at(10, 30)}, {at(10, 30), true, at(11, 30)}}},
      {"every 10 min, a 25-minute run: next run at the first tick after it",
       every10,
       at(10, 0),
       true,
       at(10, 10),
       {{at(10, 26), true, at(10, 36)}, {at(10, 27), false, at(10, 36)}},
       25},
      {"every 0 min: a run at every tick",
       every0,
       at(10, 0),
       true,
       at(10, 0),
       {{at(10, 1), true, at(10, 1)}, {at(10, 2), true, at(10, 2)}}},
      {"hourly :58 whose run fires late at 11:00:30: the 11:58 slot is skipped",
       hourlyAt58,
       at(10, 50),
       false,
       at(10, 58),
       {{at(11, 0, 30), true, at(12, 58)},
        {at(11, 58), false, at(12, 58)},
        {at(12, 58), true, at(13, 58)}}},
      {"hourly and minutely both YES: hourly",
       hourlyAndMinutely,
       at(10, 45),
       true,
       at(11, 30),
       {{at(10, 46), false, at(11, 30)}, {at(11, 30), true, at(12, 30)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Fixture members are shared across the cases, so state is cleared by hand before each one.
    TearDown();
    runs = 0;
    // Set before start because the start-up run reads runMinutes through the run function.
    runMinutes = c.startRunMinutes;
    start(c.start, c.schedule);
    EXPECT_EQ(runs, c.runsAtStart ? 1 : 0);
    EXPECT_EQ(show(form->NextWakeUp()), show(c.nextAfterStart));
    for (const auto& t : c.ticks) {
      SCOPED_TRACE(show(t.at));
      const int before = runs;
      runMinutes = t.runMinutes;
      tickAt(t.at);
      EXPECT_EQ(runs - before, t.runs ? 1 : 0);
      EXPECT_EQ(show(form->NextWakeUp()), show(t.nextAfter));
    }
    // Reset the saved schedule for the next case.
    f.save({{keys::ScheduleHourly, "NO"}, {keys::ScheduleMinutely, "NO"}});
  }
}

using testsupport::ScopedTimeZone;

// A fixed time zone with daylight saving (central Europe's rules as a
// POSIX TZ text, so no zone database is needed) for the clock-change cases.
// 2026 in central Europe: clocks go forward on 29 March at 02:00 (to
// 03:00) and back on 25 October at 03:00 (to 02:00, so 02:00-02:59 comes
// twice). Ticks are delivered at instants; the wake-up is shown as the
// local clock will read it.
TEST_F(Scheduler, ClockChangesRunEachSlotOnceAndNoneIsLost) {
  // In the repeated hour a local time alone is ambiguous, so this test fixes instants and shows
  // local times.
  ScopedTimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
  using V = std::vector<std::pair<std::string_view, std::string>>;
  auto local = [](int mo, int d, int h, int mi) { return dt::fromParts(2026, mo, d, h, mi, 0); };
  // Where a local time comes twice, instantOfLocal gives its first occurrence. The assertion two
  // lines down checks this: one hour later the clock shows 02:30 again.
  auto first = [&](int mo, int d, int h, int mi) { return instantOfLocal(local(mo, d, h, mi)); };
  const Instant autumnFirst0230 = first(10, 25, 2, 30);
  const Instant autumnSecond0230 = autumnFirst0230 + 3600;
  ASSERT_EQ(show(localOfInstant(autumnSecond0230)), "2026-10-25 02:30:00");
  struct Tick {
    Instant at;
    bool runs;
    double nextShown;
  };
  // Worked spring case: 02:30 on 29 March does not exist, so the daily slot falls on 03:00. Worked
  // autumn case: every 10 minutes from 02:50 summer time gives 03:00 summer time, which is 02:00
  // winter time.
  struct Case {
    const char* what;
    V schedule;
    double start;
    double nextAfterStart;
    std::vector<Tick> ticks;
  } cases[] = {
      {"spring: a daily time in the skipped hour runs at the first minute after it",
       {{keys::ScheduleDailyHour, "2"}, {keys::ScheduleDailyMinute, "30"}},
       local(3, 29, 1, 0),
       local(3, 29, 3, 0),
       {{first(3, 29, 1, 59), false, local(3, 29, 3, 0)},
        {first(3, 29, 3, 0), true, local(3, 30, 2, 30)}}},
      {"spring: the hourly slot after the gap is not lost",
       {{keys::ScheduleHourly, "YES"}, {keys::ScheduleHourlyMinute, "30"}},
       local(3, 29, 1, 15),
       local(3, 29, 1, 30),
       {{first(3, 29, 1, 30), true, local(3, 29, 3, 0)},
        {first(3, 29, 3, 0), true, local(3, 29, 3, 30)},
        {first(3, 29, 3, 30), true, local(3, 29, 4, 30)}}},
      {"autumn: a daily time that comes twice runs once, at its first occurrence",
       {{keys::ScheduleDailyHour, "2"}, {keys::ScheduleDailyMinute, "30"}},
       local(10, 25, 1, 0),
       local(10, 25, 2, 30),
       {{autumnFirst0230 - 60, false, local(10, 25, 2, 30)},
        {autumnFirst0230, true, local(10, 26, 2, 30)},
        {autumnSecond0230, false, local(10, 26, 2, 30)}}},
      {"autumn: an hourly slot that comes twice runs once",
       {{keys::ScheduleHourly, "YES"}, {keys::ScheduleHourlyMinute, "30"}},
       local(10, 25, 1, 15),
       local(10, 25, 1, 30),
       {{first(10, 25, 1, 30), true, local(10, 25, 2, 30)},
        {autumnFirst0230, true, local(10, 25, 3, 30)},
        {autumnSecond0230, false, local(10, 25, 3, 30)},
        {first(10, 25, 3, 30), true, local(10, 25, 4, 30)}}},
      {"autumn: every 10 minutes counts real minutes through the repeated hour",
       {{keys::ScheduleMinutely, "YES"}, {keys::ScheduleMinutelyMinute, "10"}},
       local(10, 25, 2, 50),
       local(10, 25, 2, 0),  // 03:00 summer time is 02:00 winter time
       {{autumnFirst0230 + 30 * 60, true, local(10, 25, 2, 10)},
        {autumnFirst0230 + 40 * 60, true, local(10, 25, 2, 20)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    runs = 0;
    runMinutes = 0;
    start(c.start, c.schedule);
    // The start itself runs only where the first wake-up is already due.
    EXPECT_EQ(show(form->NextWakeUp()), show(c.nextAfterStart));
    for (const auto& t : c.ticks) {
      SCOPED_TRACE(show(localOfInstant(t.at)));
      const int before = runs;
      // Ticks are set as instants, not through tickAt's local time, because a local time in the
      // repeated hour could stand for either instant.
      Clock::fixInstant(t.at);
      KELTimer* timer = host.runningTimer(CommonNTSERVICE::kTimerId);
      ASSERT_NE(timer, nullptr);
      KELTimer::TimerProc(*timer);
      EXPECT_EQ(runs - before, t.runs ? 1 : 0);
      EXPECT_EQ(show(form->NextWakeUp()), show(t.nextShown));
    }
    f.save({{keys::ScheduleHourly, "NO"}, {keys::ScheduleMinutely, "NO"}});
  }
}

// The wall clock stepped by hand, an NTP correction or a VM restored from a
// snapshot. A step back must not hold the runs until the clock reaches the
// wake-up planned before it; a step forward runs once and carries on from
// the new time, without catching up on the periods it jumped over.
TEST_F(Scheduler, WallClockStepsReplanFromTheCurrentTime) {
  using V = std::vector<std::pair<std::string_view, std::string>>;
  const V every1 = {{keys::ScheduleMinutely, "YES"}, {keys::ScheduleMinutelyMinute, "1"}};
  const V every10 = {{keys::ScheduleMinutely, "YES"}, {keys::ScheduleMinutelyMinute, "10"}};
  const V hourlyAt30 = {{keys::ScheduleHourly, "YES"}, {keys::ScheduleHourlyMinute, "30"}};
  const V dailyAt2300 = {{keys::ScheduleDailyHour, "23"}, {keys::ScheduleDailyMinute, "0"}};
  struct Tick {
    double at;
    bool runs;
    double nextAfter;
  };
  // The worked numbers show the rules. After a step back, a wake-up that is more than one period
  // ahead is replanned from the tick that sees it. Example: every 10 minutes, the clock goes back
  // to 18:12 and the run is planned at 18:22. A step back of 30 seconds, or one landing just
  // before a slot that has already run, keeps the planned wake-up.
  struct Case {
    const char* what;
    V schedule;
    double start;
    std::vector<Tick> ticks;
  } cases[] = {
      {"every minute, back one hour after the 19:09 run: runs again from 18:11",
       every1,
       at(19, 0),
       {{at(19, 9), true, at(19, 10)},
        {at(18, 10), false, at(18, 11)},
        {at(18, 11), true, at(18, 12)},
        {at(18, 12), true, at(18, 13)}}},
      {"every 10 minutes, back one hour: ten minutes from the tick that finds it",
       every10,
       at(19, 0),
       {{at(19, 10), true, at(19, 20)},
        {at(18, 12), false, at(18, 22)},
        {at(18, 21), false, at(18, 22)},
        {at(18, 22), true, at(18, 32)}}},
      {"every minute, back 30 seconds within the minute: nothing changes",
       every1,
       at(19, 0),
       {{at(19, 9, 40), true, at(19, 10)},
        {at(19, 9, 10), false, at(19, 10)},
        {at(19, 10), true, at(19, 11)}}},
      {"hourly :30, back to before the last run: the next slot from now",
       hourlyAt30,
       at(10, 15),
       {{at(10, 30), true, at(11, 30)},
        {at(8, 50), false, at(9, 30)},
        {at(9, 30), true, at(10, 30)},
        {at(10, 30), true, at(11, 30)}}},
      {"hourly :30, back ten minutes after its run: the slot is not repeated",
       hourlyAt30,
       at(10, 15),
       {{at(10, 30), true, at(11, 30)},
        {at(10, 25), false, at(11, 30)},
        {at(10, 30), false, at(11, 30)}}},
      {"daily 23:00, back two days: a day from now, not three",
       dailyAt2300,
       at(8, 0),
       {{at(23, 0), true, at(23, 0, 0, 1)},
        {at(22, 0, 0, -2), false, at(23, 0, 0, -1)},
        {at(23, 0, 0, -1), true, at(23, 0, 0, 0)}}},
      {"daily 23:00, back an hour before the first run: today's 23:00 stays",
       dailyAt2300,
       at(8, 0),
       {{at(7, 0), false, at(23, 0)}, {at(23, 0), true, at(23, 0, 0, 1)}}},
      {"every minute, forward three hours: one run, then every minute from there",
       every1,
       at(10, 0),
       {{at(10, 1), true, at(10, 2)},
        {at(13, 1), true, at(13, 2)},
        {at(13, 1, 30), false, at(13, 2)},
        {at(13, 2), true, at(13, 3)}}},
      {"hourly :30, forward four hours: one run, next slot from the new time",
       hourlyAt30,
       at(10, 15),
       {{at(10, 30), true, at(11, 30)},
        {at(15, 10), true, at(16, 30)},
        {at(15, 11), false, at(16, 30)},
        {at(15, 30), false, at(16, 30)},
        {at(16, 30), true, at(17, 30)}}},
  };
  // Each case starts fresh. A run may happen at start, and runs are counted per tick against the
  // value before it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    runs = 0;
    runMinutes = 0;
    start(c.start, c.schedule);
    for (const auto& t : c.ticks) {
      SCOPED_TRACE(show(t.at));
      const int before = runs;
      tickAt(t.at);
      EXPECT_EQ(runs - before, t.runs ? 1 : 0);
      EXPECT_EQ(show(form->NextWakeUp()), show(t.nextAfter));
    }
    f.save({{keys::ScheduleHourly, "NO"}, {keys::ScheduleMinutely, "NO"}});
  }
}

TEST_F(Scheduler, StepBackIsLoggedOnceAsAWarning) {
  // The clock goes back from 19:09 to 18:10, and then a second tick at 18:10:30 follows. Only the
  // first tick logs the step. The line ends with the new wake-up in month/day/year form.
  start(at(19, 0), {{keys::ScheduleMinutely, "YES"},
                    {keys::ScheduleMinutelyMinute, "1"},
                    {keys::LogVerbosity, "1"}});
  tickAt(at(19, 9));
  tickAt(at(18, 10));
  tickAt(at(18, 10, 30));
  int lines = 0;
  for (const auto& l : f.log())
    if (l.rfind(CommonNTSERVICE::kClockStepLine, 0) == 0) {
      ++lines;
      EXPECT_EQ(l, std::string(CommonNTSERVICE::kClockStepLine) + "12/12/2026 18:11:00");
    }
  EXPECT_EQ(lines, 1);
}

// The ticks fall on whole minutes (TimerLoop's grid) whatever second the
// service started at. Every period counts from the minute of the tick that
// fired, so the second run comes one period after the first, not one tick
// later: every run k falls on the first tick of the minute k periods after
// the first run's minute.
TEST_F(Scheduler, MinutelyPeriodHoldsFromTheFirstRunOn) {
  // startSecond places the service start off the minute grid. runSeconds pushes each tick's work
  // past the tick, so the next grid tick comes later than a fixed interval would.
  struct Case {
    int periodMinutes;
    int startSecond;
    int runSeconds;  // how long each run takes
  } cases[] = {{1, 0, 0},   {1, 37, 0},    {1, 59, 0}, {1, 20, 30},
               {10, 37, 0}, {10, 12, 150}, {5, 30, 20}};
  ScopedFixedClock clock(at(10, 0));
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "every " << c.periodMinutes << " min, started at second "
                                      << c.startSecond << ", runs of " << c.runSeconds << " s");
    TearDown();
    std::vector<Instant> runsAt;
    const Instant first = instantOfLocal(at(10, 0, c.startSecond));
    // Milliseconds are tracked here because the fixed clock holds whole seconds, while the tick
    // grid is computed in milliseconds.
    std::int64_t nowMs = first * 1000;  // the loop's own time, finer than the clock's
    Clock::fixInstant(first);
    f.save({{keys::ScheduleMinutely, "YES"},
            {keys::ScheduleMinutelyMinute, std::to_string(c.periodMinutes)}});
    // Each run records when it began, then moves both the loop's own time and the clock by its
    // length.
    form = std::make_unique<CommonNTSERVICE>(f.config, f.logger, [&] {
      runsAt.push_back(Clock::nowInstant());
      nowMs += c.runSeconds * 1000;
      Clock::fixInstant(nowMs / 1000);
    });
    form->RunNTService(host);
    // Deliver ticks where the loop would: the first tick of its grid after
    // the previous tick's work ended.
    while (runsAt.size() < 5) {
      // Each tick falls where TimerLoop puts it: the next point on its grid after the previous
      // work ended. The assertion below stops the loop if runs never reach five within a day.
      nowMs += TimerLoop::millisecondsToNextTick(nowMs, CommonNTSERVICE::kTickIntervalMs);
      Clock::fixInstant(nowMs / 1000);
      KELTimer* timer = host.runningTimer(CommonNTSERVICE::kTimerId);
      ASSERT_NE(timer, nullptr);
      KELTimer::TimerProc(*timer);
      ASSERT_LT(nowMs / 1000 - first, 3600 * 24);
    }
    // Example: period 10, start at 10:00:37. firstMinute is 10:00:00, so runs 1 and 2 must fall at
    // 10:10:00 and 10:20:00. Run 0 is the start run at its own second, so checks begin at k = 1.
    const Instant firstMinute = first - first % 60;
    for (size_t k = 1; k < runsAt.size(); ++k)
      EXPECT_EQ(show(localOfInstant(runsAt[k])),
                show(localOfInstant(firstMinute + static_cast<Instant>(k) * 60 * c.periodMinutes)))
          << "run " << k;
  }
}

TEST_F(Scheduler, TimerIsTheMinuteTimerEnabledAfterTheFirstTick) {
  // The hook reads the timer during the start-up run. It is still off there and is switched on
  // only after that run.
  bool enabledDuringFirstRun = true;
  during = [&] { enabledDuringFirstRun = form->MyMinuteTimer()->Enabled(); };
  start(at(8, 0), {});
  EXPECT_FALSE(enabledDuringFirstRun);
  KELTimer* t = form->MyMinuteTimer();
  EXPECT_EQ(t->id(), "NTService_Scheduler");
  EXPECT_EQ(t->Interval(), 60000);
  EXPECT_TRUE(t->Enabled());
  // The host saw exactly one call, setting timer 1 to 60000 ms.
  EXPECT_EQ(host.calls, (std::vector<RecordingHost::Call>{{"set", 1, 60000}}));

  // Stop takes the timer off the host but does not set the process-wide stop flag.
  form->Stop();  // the form's "Stop": no further ticks, nothing else ends
  EXPECT_FALSE(t->Enabled());
  EXPECT_EQ(host.running.size(), 0u);
  EXPECT_FALSE(platform::stopRequested());
}

TEST_F(Scheduler, RunReReadsTheFileAppliesVerbosityAndLogsTheWakeUp) {
  // The default schedule, daily 00:01, is already past at 08:00, so start runs once. The run reads
  // verbosity 3 from the file and logs the next wake-up, tomorrow at 00:01.
  start(at(8, 0), {{keys::LogVerbosity, "3"}});
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(f.logger.Verbosity(), 3);
  const auto lines = f.log();
  EXPECT_TRUE(servicetest::hasLineStartingWith(
      lines, "[Log Verbosity is set to 3, Log Date is 12-12-2026]"));
  EXPECT_TRUE(servicetest::hasLineStartingWith(
      lines, "Going to Sleep mode. Will next wake up at : 12/13/2026 00:01:00"));
}

TEST_F(Scheduler, TickDuringARunIsDropped) {
  int nestedRuns = -1;
  double nextBefore = 0;
  start(at(8, 0), {{keys::ScheduleMinutely, "YES"}, {keys::ScheduleMinutelyMinute, "0"}});
  // The hook is set only after start, so only the tick at 08:01 calls it. A tick delivered during
  // that run must neither start a run nor move the wake-up. That leaves runs at 2: the start run
  // and the tick's run.
  during = [&] {
    nextBefore = form->NextWakeUp();
    const int before = runs;
    EXPECT_TRUE(form->Busy());
    form->MyMinuteTimer_Timer();  // a tick let in while the run turns the loop
    nestedRuns = runs - before;
    EXPECT_EQ(form->NextWakeUp(), nextBefore);
  };
  tickAt(at(8, 1));
  EXPECT_EQ(nestedRuns, 0);
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(form->Busy());
}

// What a log listener (the service's journal) hears at levels 0 and 1.
struct HeardLines : LogListener {
  // Only levels 0 and 1 are kept, each prefixed with its level, so tests can check both text and
  // level.
  void lineLogged(const std::string& text, int level) override {
    if (level <= 1) lines.push_back(std::to_string(level) + " " + text);
  }
  void messageBoxAsked(const std::string&, int, const std::string&) override {}
  std::vector<std::string> lines;
};

TEST_F(Scheduler, UnreadableConfigurationSkipsTheRunButMovesTheWakeUpOn) {
  // The hourly :30 wake-up is still ahead at 08:00, so nothing runs at start.
  start(at(8, 0), {{keys::ScheduleHourly, "YES"}, {keys::ScheduleHourlyMinute, "30"}});
  EXPECT_EQ(runs, 0);
  HeardLines heard;
  app().logListener = &heard;
  const std::string good = servicetest::readFile(f.config.path());
  servicetest::writeFile(f.config.path(), "<kelconfigurationxml><data>broken");
  // With the file broken, the 08:30 tick runs nothing and logs one level-0 line, yet still moves
  // the wake-up to 09:30. Once the file is restored, that tick runs.
  tickAt(at(8, 30));
  app().logListener = nullptr;
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(show(form->NextWakeUp()), show(at(9, 30)));
  EXPECT_FALSE(form->Busy());
  ASSERT_EQ(heard.lines.size(), 1u);
  EXPECT_EQ(heard.lines[0].rfind("0 Unable to read configuration at " + f.config.path() + ": ", 0),
            0u)
      << heard.lines[0];

  servicetest::writeFile(f.config.path(), good);
  tickAt(at(9, 30));
  EXPECT_EQ(runs, 1);
}

TEST_F(Scheduler, ScheduleChangedInTheFileCountsFromTheWakeUpAfterTheNextRun) {
  start(at(8, 0), {});  // daily 00:01: runs at once, next tomorrow 00:01
  ASSERT_EQ(runs, 1);
  f.editFile({{keys::ScheduleHourly, "YES"}, {keys::ScheduleHourlyMinute, "30"}});
  // The edit is not seen before the next due run: the wake-up stays tomorrow's 00:01.
  tickAt(at(8, 30));
  EXPECT_EQ(runs, 1);  // the new schedule is not read before the next run
  tickAt(at(0, 1, 0, 1));
  EXPECT_EQ(runs, 2);
  // That run reads the new hourly schedule, but its own next wake-up is planned with the old one.
  // Only the run after that plans 01:30.
  EXPECT_EQ(show(form->NextWakeUp()), show(at(0, 1, 0, 2)));  // computed with the old schedule
  tickAt(at(0, 1, 0, 2));
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(show(form->NextWakeUp()), show(at(1, 30, 0, 2)));  // now hourly
}

TEST_F(Scheduler, FailingRunIsLoggedAndTheScheduleGoesOn) {
  // A run that throws is reported at level 0, once, to the listener and to the log file. The form
  // is no longer busy, and a wake-up is still planned.
  during = [] { throw std::runtime_error("lost"); };
  HeardLines heard;
  app().logListener = &heard;
  start(at(8, 0), {});
  app().logListener = nullptr;
  EXPECT_EQ(heard.lines,
            std::vector<std::string>{"0 Scheduled run ended with an unexpected error: lost"});
  EXPECT_FALSE(form->Busy());
  const auto lines = f.log();
  EXPECT_TRUE(servicetest::hasLineStartingWith(
      lines, "Scheduled run ended with an unexpected error: lost"));
  EXPECT_TRUE(
      servicetest::hasLineStartingWith(lines, "Going to Sleep mode. Will next wake up at : "));
}

TEST_F(Scheduler, StopRequestedDuringTheFirstRunLeavesTheTimerOffAndLogsNoWakeUp) {
  // A stop requested during the start-up run leaves the timer off, and no wake-up line is logged.
  during = [] { platform::requestStop(); };
  start(at(8, 0), {});
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(form->MyMinuteTimer()->Enabled());
  EXPECT_FALSE(servicetest::hasLineStartingWith(f.log(), "Going to Sleep mode."));
}

TEST(ServiceMode, EndsAfterTheRunInWhichTheStopWasRequested) {
  AppFixture f;
  ScopedFixedClock clock(at(8, 0));
  int runs = 0;
  // The run requests a stop. Service mode then ends after that one run with status 0, and its last
  // log line says so.
  const int rc = RunServiceMode(f.config, f.logger, [&] {
    ++runs;
    platform::requestStop();  // what SIGTERM does during a run
  });
  platform::clearStopRequest();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(runs, 1);
  const auto lines = f.log();
  EXPECT_FALSE(servicetest::hasLineStartingWith(lines, "Going to Sleep mode."));
  EXPECT_EQ(lines.back(), "Service stop requested. The service ends now.");
}

}  // namespace
}  // namespace tessera
