#pragma once
// The service's own control signal, besides the termination signals that
// platform::installStopSignalHandlers turns into a stop request.
//
// The pause request is what the operator's "Stop" command means in service
// mode: no further scheduled runs, the process stays. On this platform it
// is SIGUSR1 (`systemctl kill --signal=SIGUSR1 --kill-whom=main <unit>`).
// The handler only sets a flag; the service loop looks at it between ticks.
#include "platform/Status.h"

namespace tessera::platform {

Status installPauseSignalHandler();
bool pauseRequested();
// Sets the flag as the signal does (safe in a signal handler).
void requestPause();
void clearPauseRequest();

}  // namespace tessera::platform
