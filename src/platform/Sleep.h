#pragma once
// Waiting that a shutdown can cut short.
//
// The program waits on its one thread (between reconnection attempts, for
// example). A process-wide stop request ends every such wait at once and
// makes later waits return immediately, until clearStopRequest(). The
// request can come from another thread or from a signal handler:
// requestStop() is async-signal-safe.
#include "platform/Status.h"

namespace tessera::platform {

// Waits `seconds` (fractions allowed; zero or less returns at once).
// Returns true when the whole time passed, false when a stop was
// requested before or during the wait.
bool sleepSeconds(double seconds);

// Asks every current and later wait to end. Safe in a signal handler.
void requestStop();
bool stopRequested();
// Withdraws the stop request (a new run may wait again).
void clearStopRequest();

// Makes the termination signals (SIGTERM, SIGINT on this platform) request
// a stop instead of ending the process.
Status installStopSignalHandlers();

}  // namespace tessera::platform
