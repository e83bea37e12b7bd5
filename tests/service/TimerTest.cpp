// KELTimer's start and stop rules, the tick routine, the service loop's
// clock-aligned deadlines, and GUID texts.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "ServiceTestSupport.h"
#include "platform/Sleep.h"
#include "service/KELTimer.h"
#include "service/KELguid.h"
#include "service/TimerLoop.h"

namespace tessera {
namespace {

using servicetest::RecordingHost;
using Calls = std::vector<RecordingHost::Call>;

TEST(TimerLoop, NextTickFallsOnTheIntervalGridJustAfterTheBoundary) {
  struct Case {
    std::int64_t wallNowMs, intervalMs, expected;
  } cases[] = {
      {0, 60000, 250},      // on a minute boundary: this minute's tick is 250 ms later
      {250, 60000, 60000},  // exactly on a tick: the next minute's
      {249, 60000, 1},      // a millisecond before a tick
      {59999, 60000, 251},  // just before the next minute
      {1'765'584'037'123, 60000, 23'127},  // 00:00:37.123 of some minute -> next minute + 0.25 s
      {-1, 60000, 251},                    // before the epoch, the same grid
      {1000, 1000, 250},                   // one-second timer: 250 ms past each second
      {100, 40, 30},                       // short intervals: a quarter of the interval late
      {5, 0, 1},                           // an interval below 1 ms counts as 1
  };
  for (const auto& c : cases)
    EXPECT_EQ(TimerLoop::millisecondsToNextTick(c.wallNowMs, c.intervalMs), c.expected)
        << c.wallNowMs << " / " << c.intervalMs;
}

TEST(KELTimer, StartsAndStopsItsHostTimerByTheRules) {
  RecordingHost host;
  auto timer = std::make_unique<KELTimer>();
  timer->setHWnd(&host);

  timer->setEnabled(true);  // no interval yet: nothing starts
  EXPECT_TRUE(timer->Enabled());
  EXPECT_EQ(host.calls, Calls{});

  timer->setInterval(60000);  // enabled: starts now
  EXPECT_EQ(host.calls, (Calls{{"set", 1, 60000}}));

  timer->setInterval(-5);  // ignored
  EXPECT_EQ(timer->Interval(), 60000);
  EXPECT_EQ(host.calls.size(), 1u);

  timer->setInterval(1000);  // restarts with the new interval
  EXPECT_EQ(host.calls, (Calls{{"set", 1, 60000}, {"kill", 1, 0}, {"set", 2, 1000}}));

  timer->setEnabled(true);  // writing Enabled again restarts too
  EXPECT_EQ(host.calls.back(), (RecordingHost::Call{"set", 3, 1000}));

  timer->setEnabled(false);
  EXPECT_EQ(host.calls.back(), (RecordingHost::Call{"kill", 3, 0}));
  EXPECT_FALSE(timer->running());

  timer->setInterval(0);  // disabled with no interval: nothing to do
  timer->setEnabled(true);
  EXPECT_FALSE(timer->running());
  timer->setInterval(500);
  ASSERT_TRUE(timer->running());
  timer.reset();  // destroying a running timer kills it
  EXPECT_EQ(host.calls.back(), (RecordingHost::Call{"kill", 4, 0}));
  EXPECT_TRUE(host.running.empty());
}

TEST(KELTimer, WithoutAnOwnerNothingStarts) {
  KELTimer timer;
  timer.setInterval(1000);
  timer.setEnabled(true);
  EXPECT_TRUE(timer.Enabled());
  EXPECT_FALSE(timer.running());
}

TEST(KELTimer, TickRaisesTheEventBetweenTwoLevelTwoLines) {
  servicetest::AppFixture f;
  KELTimer timer;
  timer.setId("T1");
  std::vector<std::string> seen;
  timer.setTimerHandler([&] { seen.push_back("event"); });
  KELTimer::TimerProc(timer);
  EXPECT_EQ(seen.size(), 1u);
  auto lines = f.log();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "T1 callback entered.");
  EXPECT_EQ(lines.back(), "T1 callback exited.");

  f.logger.setVerbosity(1);
  KELTimer::TimerProc(timer);
  EXPECT_EQ(f.log().size(), lines.size());
  EXPECT_EQ(seen.size(), 2u);
}

TEST(KELTimer, IdIsANewGuidUntilSet) {
  KELTimer a, b;
  EXPECT_EQ(a.id().size(), 36u);
  EXPECT_NE(a.id(), b.id());
}

TEST(KELguid, NewGuidTexts) {
  const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string g = KELguid::GetNewGUID();
    EXPECT_TRUE(std::regex_match(g, form)) << g;
    seen.insert(g);
  }
  EXPECT_EQ(seen.size(), 200u);
  const std::string braced = KELguid::GetNewGUIDWithBraces();
  EXPECT_EQ(braced.size(), 38u);
  EXPECT_EQ(braced.front(), '{');
  EXPECT_EQ(braced.back(), '}');
}

// The loop itself, with millisecond timers so that it needs no waiting
// worth speaking of; the assertions are about order and counts only.
TEST(TimerLoop, DeliversTicksUntilQuitAndForgetsKilledTimers) {
  TimerLoop loop;
  KELTimer a, b;
  int aTicks = 0, bTicks = 0;
  a.setHWnd(&loop);
  b.setHWnd(&loop);
  a.setTimerHandler([&] {
    if (++aTicks == 3) loop.quit();
  });
  b.setTimerHandler([&] {
    ++bTicks;
    b.setEnabled(false);  // a timer may stop itself from its own tick
  });
  a.setInterval(2);
  b.setInterval(1);
  a.setEnabled(true);
  b.setEnabled(true);
  EXPECT_EQ(loop.run(), TimerLoop::EndReason::Quit);
  EXPECT_EQ(aTicks, 3);
  EXPECT_EQ(bTicks, 1);
  EXPECT_EQ(loop.runningTimers(), 1u);
}

TEST(TimerLoop, StopRequestEndsTheLoopAndATimerMayBeDestroyedInItsTick) {
  TimerLoop loop;
  auto t = std::make_unique<KELTimer>();
  int idleChecks = 0;
  loop.setIdleCheck([&] { ++idleChecks; });
  t->setHWnd(&loop);
  t->setTimerHandler([&] {
    t.reset();
    platform::requestStop();
  });
  t->setInterval(1);
  t->setEnabled(true);
  EXPECT_EQ(loop.run(), TimerLoop::EndReason::StopRequested);
  platform::clearStopRequest();
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(loop.runningTimers(), 0u);
  EXPECT_GE(idleChecks, 1);
}

}  // namespace
}  // namespace tessera
