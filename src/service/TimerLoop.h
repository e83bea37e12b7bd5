#pragma once
// The headless event loop of service mode: one thread waits for the next
// due timer and calls it. Nothing else runs in between, so a tick and the
// work it starts never overlap.
//
// Ticks follow the clock: a timer's ticks fall on the multiples of its
// interval counted from the epoch (every whole minute for a one-minute
// timer), a quarter of a second late at most, so that a wake-up time set to
// a whole minute is reached by the tick of that minute. Each wait is
// measured on the monotonic clock, and the next tick is always the first
// boundary after the previous tick's work has ended:
//  - no drift: every tick is placed on the grid again, whatever the work
//    before it took;
//  - no skipped tick after short work: work that ends before the next
//    boundary leaves that boundary's tick in place;
//  - no pile-up after long work: boundaries that passed during the work are
//    dropped, not delivered in a burst;
//  - a step of the wall clock moves the grid but never makes a wait longer
//    than one interval.
//
// The loop ends when quit() is called (from a tick) or when the process
// is asked to stop (platform::requestStop, which the termination signals
// raise); the wait itself is cut short by the stop request. Requests that
// arrive by other means (a flag set by a signal handler) are looked at by
// the idle check, which runs at least once a second between ticks.
//
// Ownership: timers are registered, not owned; a KELTimer kills its own
// timer when it is destroyed.
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "service/TimerHost.h"

namespace tessera {

class TimerLoop : public TimerHost {
 public:
  enum class EndReason { Quit, StopRequested };

  int SetTimer(KELTimer& timer, std::int32_t intervalMs) override;
  void KillTimer(int handle) override;

  // Delivers ticks until quit() or a stop request. Without running timers
  // it only waits for the stop request.
  EndReason run();
  // Makes run() return after the tick in hand.
  void quit() { m_quit = true; }
  // Called on the loop's thread each time it wakes between ticks.
  void setIdleCheck(std::function<void()> check) { m_idleCheck = std::move(check); }
  size_t runningTimers() const { return m_entries.size(); }

  // Milliseconds from the wall-clock instant `wallNowMs` (since the epoch)
  // to the next tick of a timer with this interval: the next multiple of
  // the interval plus the lateness margin, strictly after `wallNowMs`.
  // Always in 1 .. intervalMs.
  static std::int64_t millisecondsToNextTick(std::int64_t wallNowMs, std::int64_t intervalMs);
  // How late after each boundary a tick is placed (a quarter of the
  // interval for intervals under a second).
  static std::int64_t lateMarginMs(std::int64_t intervalMs);

 private:
  using SteadyTime = std::chrono::steady_clock::time_point;
  struct Entry {
    int handle;
    KELTimer* timer;
    std::int64_t intervalMs;
    SteadyTime due;
  };
  static SteadyTime nextDue(std::int64_t intervalMs);
  Entry* find(int handle);

  std::vector<Entry> m_entries;
  int m_nextHandle = 1;
  bool m_quit = false;
  std::function<void()> m_idleCheck;
};

}  // namespace tessera
