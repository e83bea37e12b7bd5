#pragma once
// A repeating timer that raises its Timer event on the owner's event loop.
//
//   KELTimer timer;
//   timer.setHWnd(&loop);              // the TimerHost that delivers ticks
//   timer.setTimerHandler([&] { ... });
//   timer.setInterval(60000);          // milliseconds
//   timer.setEnabled(true);            // starts the host's timer
//
// Rules:
//  - setEnabled kills a running host timer, stores the value, and starts a
//    new one when the value is true, Interval > 0 and an owner is set.
//  - setInterval ignores a negative value; otherwise it stores it and
//    writes Enabled again with its current value (a running timer restarts
//    with the new interval).
//  - Each tick goes through TimerProc, which logs at level 2
//    id + " callback entered.", raises the event, then logs
//    id + " callback exited.".
//  - The id is a new GUID text (without braces) until set.
//  - Destroying the timer kills the host timer.
//
// Ownership: the timer does not own its host; the host must outlive every
// running timer. Failure: a host that cannot start a timer leaves it not
// running (Enabled still reads back as stored); nothing throws.
#include <cstdint>
#include <functional>
#include <string>

namespace tessera {

class TimerHost;

class KELTimer {
 public:
  KELTimer();
  ~KELTimer();
  KELTimer(const KELTimer&) = delete;
  KELTimer& operator=(const KELTimer&) = delete;

  bool Enabled() const { return m_enabled; }
  const std::string& id() const { return m_id; }
  void setId(std::string id) { m_id = std::move(id); }
  void setHWnd(TimerHost* host) { m_host = host; }
  TimerHost* hWnd() const { return m_host; }
  void setEnabled(bool on);
  std::int32_t Interval() const { return m_interval; }
  void setInterval(std::int32_t milliseconds);

  // The Timer event: raised by RaiseTimer. An empty handler does nothing.
  void setTimerHandler(std::function<void()> handler) { m_onTimer = std::move(handler); }
  void RaiseTimer();

  // The one tick routine for every timer, called by the hosts.
  static void TimerProc(KELTimer& timer);

  // Whether a host timer is running for this object.
  bool running() const { return m_handle != 0; }

 private:
  void kill();

  std::int32_t m_interval = 0;
  bool m_enabled = false;
  std::string m_id;
  TimerHost* m_host = nullptr;
  TimerHost* m_runningHost = nullptr;
  int m_handle = 0;
  std::function<void()> m_onTimer;
};

}  // namespace tessera
