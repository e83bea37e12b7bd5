#include "service/KELTimer.h"

#include "app/AppContext.h"
#include "service/KELguid.h"
#include "service/TimerHost.h"

namespace tessera {

KELTimer::KELTimer() : m_id(KELguid::GetNewGUID()) {}

KELTimer::~KELTimer() {
  kill();
}

void KELTimer::kill() {
  if (m_handle != 0 && m_runningHost) m_runningHost->KillTimer(m_handle);
  m_handle = 0;
  m_runningHost = nullptr;
}

void KELTimer::setEnabled(bool on) {
  kill();
  m_enabled = on;
  if (on && m_interval > 0 && m_host) {
    m_handle = m_host->SetTimer(*this, m_interval);
    if (m_handle != 0) m_runningHost = m_host;
  }
}

void KELTimer::setInterval(std::int32_t milliseconds) {
  if (milliseconds < 0) return;
  m_interval = milliseconds;
  setEnabled(m_enabled);
}

void KELTimer::RaiseTimer() {
  // A copy, so that a handler that replaces itself finishes safely.
  auto handler = m_onTimer;
  if (handler) handler();
}

void KELTimer::TimerProc(KELTimer& timer) {
  // The id is copied first: the handler may change it, or destroy the timer.
  const std::string id = timer.m_id;
  writeLog(id + " callback entered.", 2);
  timer.RaiseTimer();
  writeLog(id + " callback exited.", 2);
}

}  // namespace tessera
