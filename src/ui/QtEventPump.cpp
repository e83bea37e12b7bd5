#include "ui/QtEventPump.h"

#include <QCoreApplication>

#include "ui/UiThread.h"

namespace tessera {

void QtEventPump::processPendingEvents() {
  // A run on a thread of its own leaves the window's events to the
  // window's thread, which keeps running its loop.
  if (!onWindowThread()) return;
  QCoreApplication::processEvents();
}

}  // namespace tessera
