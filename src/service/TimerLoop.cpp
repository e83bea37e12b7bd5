#include "service/TimerLoop.h"

#include <algorithm>

#include "platform/Sleep.h"
#include "service/KELTimer.h"

namespace tessera {

std::int64_t TimerLoop::lateMarginMs(std::int64_t intervalMs) {
  return std::min<std::int64_t>(250, intervalMs / 4);
}

std::int64_t TimerLoop::millisecondsToNextTick(std::int64_t wallNowMs, std::int64_t intervalMs) {
  if (intervalMs < 1) intervalMs = 1;
  const std::int64_t margin = lateMarginMs(intervalMs);
  // Ticks sit at k * interval + margin; find the first one after now
  // (floor division, so instants before the epoch work too).
  const std::int64_t shifted = wallNowMs - margin;
  std::int64_t k = shifted / intervalMs;
  if (shifted % intervalMs != 0 && shifted < 0) --k;
  const std::int64_t next = (k + 1) * intervalMs + margin;
  return next - wallNowMs;
}

TimerLoop::SteadyTime TimerLoop::nextDue(std::int64_t intervalMs) {
  using namespace std::chrono;
  // Read both clocks together: the wall clock places the grid, the
  // monotonic clock measures the wait.
  const SteadyTime steadyNow = steady_clock::now();
  const auto wallNowMs =
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return steadyNow + milliseconds(millisecondsToNextTick(wallNowMs, intervalMs));
}

int TimerLoop::SetTimer(KELTimer& timer, std::int32_t intervalMs) {
  if (intervalMs <= 0) return 0;
  const int handle = m_nextHandle++;
  if (m_nextHandle <= 0) m_nextHandle = 1;
  m_entries.push_back({handle, &timer, intervalMs, nextDue(intervalMs)});
  return handle;
}

void TimerLoop::KillTimer(int handle) {
  std::erase_if(m_entries, [handle](const Entry& e) { return e.handle == handle; });
}

TimerLoop::Entry* TimerLoop::find(int handle) {
  for (auto& e : m_entries)
    if (e.handle == handle) return &e;
  return nullptr;
}

TimerLoop::EndReason TimerLoop::run() {
  using namespace std::chrono;
  m_quit = false;
  // The longest single wait, so that the idle check runs often enough.
  constexpr double kMaxWaitSeconds = 1.0;
  for (;;) {
    if (platform::stopRequested()) return EndReason::StopRequested;
    if (m_idleCheck) m_idleCheck();
    if (m_quit) {
      m_quit = false;
      return EndReason::Quit;
    }
    if (m_entries.empty()) {
      platform::sleepSeconds(kMaxWaitSeconds);
      continue;
    }
    const auto earliest =
        std::min_element(m_entries.begin(), m_entries.end(),
                         [](const Entry& a, const Entry& b) { return a.due < b.due; });
    const auto wait = earliest->due - steady_clock::now();
    if (wait > steady_clock::duration::zero()) {
      platform::sleepSeconds(std::min(duration<double>(wait).count(), kMaxWaitSeconds));
      continue;  // look again: the stop request may have ended the wait
    }
    const int handle = earliest->handle;
    KELTimer* timer = earliest->timer;
    KELTimer::TimerProc(*timer);
    // The tick may have killed or restarted timers (its own included); a
    // timer still running under the same handle is placed on the grid
    // again from the time its work ended.
    if (Entry* e = find(handle)) e->due = nextDue(e->intervalMs);
  }
}

}  // namespace tessera
