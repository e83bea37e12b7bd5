#include "ui/QtTimerHost.h"

#include <QTimer>

#include "service/KELTimer.h"

namespace tessera {

int QtTimerHost::SetTimer(KELTimer& timer, std::int32_t intervalMs) {
  if (intervalMs <= 0) return 0;
  const int handle = m_nextHandle++;
  auto* t = new QTimer(this);
  t->setInterval(intervalMs);
  KELTimer* target = &timer;
  connect(t, &QTimer::timeout, this, [this, handle, target] {
    // A tick handler may kill its own timer; look it up each time.
    if (m_timers.count(handle)) KELTimer::TimerProc(*target);
  });
  m_timers[handle] = t;
  t->start();
  return handle;
}

void QtTimerHost::KillTimer(int handle) {
  auto it = m_timers.find(handle);
  if (it == m_timers.end()) return;
  it->second->stop();
  it->second->deleteLater();
  m_timers.erase(it);
}

}  // namespace tessera
