/*
 * Turns SIGUSR1 into a pause flag that the service's idle check polls and clears; the handler only
 * stores to the atomic flag.
 */
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "service/ServiceSignals.h"

namespace tessera {

namespace {

std::atomic<bool> g_pause{false};

extern "C" void onPauseSignal(int) {
  g_pause.store(true);
}

}  // namespace

platform::Status installPauseSignalHandler() {
  struct sigaction action {};
  action.sa_handler = onPauseSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART resumes system calls the signal interrupts instead of failing them with EINTR.
  action.sa_flags = SA_RESTART;
  if (sigaction(SIGUSR1, &action, nullptr) != 0)
    return platform::Status::failure(std::string("cannot install signal handler: ") +
                                     std::strerror(errno));
  return platform::Status::success();
}

bool pauseRequested() {
  return g_pause.load();
}
void requestPause() {
  g_pause.store(true);
}
// Service mode clears the flag before it stops the scheduler, so a SIGUSR1 that arrives meanwhile
// is kept for a later check.
void clearPauseRequest() {
  g_pause.store(false);
}

}  // namespace tessera
