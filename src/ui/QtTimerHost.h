#pragma once
// Delivers KELTimer ticks through the Qt event loop, for the windows that
// watch the service. Ticks run on the window's thread between other
// events; a timer killed (or the host destroyed) ticks no more.
#include <QObject>
#include <map>

#include "service/TimerHost.h"

class QTimer;

namespace tessera {

class QtTimerHost : public QObject, public TimerHost {
 public:
  explicit QtTimerHost(QObject* parent = nullptr) : QObject(parent) {}
  int SetTimer(KELTimer& timer, std::int32_t intervalMs) override;
  void KillTimer(int handle) override;

 private:
  std::map<int, QTimer*> m_timers;
  int m_nextHandle = 1;
};

}  // namespace tessera
