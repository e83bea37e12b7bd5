#pragma once
// Lets the window's pending events run while the engine works on the one
// thread (between reconnection attempts, during long imports).
#include "app/OperatorInterfaces.h"

namespace tessera {

class QtEventPump : public EventPump {
 public:
  void processPendingEvents() override;
};

}  // namespace tessera
