#pragma once
// What owns and delivers the ticks of KELTimer objects: the thread's event
// loop. The headless service uses TimerLoop; the window can implement the
// same two calls over its own event loop.
//
// A host calls KELTimer::TimerProc(timer) on its own thread, once per due
// tick, never while another tick of the same host is being handled, and
// never for a timer whose handle was killed.
#include <cstdint>

namespace tessera {

class KELTimer;

class TimerHost {
 public:
  virtual ~TimerHost() = default;
  // Starts a repeating timer with the interval in milliseconds (> 0) for
  // `timer`; returns its handle, never 0, or 0 when none can be started.
  virtual int SetTimer(KELTimer& timer, std::int32_t intervalMs) = 0;
  // Stops the timer of that handle; an unknown handle is ignored.
  virtual void KillTimer(int handle) = 0;
};

}  // namespace tessera
