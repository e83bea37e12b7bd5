#include "ui/QtEventPump.h"

#include <QCoreApplication>

namespace tessera {

void QtEventPump::processPendingEvents() {
  QCoreApplication::processEvents();
}

}  // namespace tessera
