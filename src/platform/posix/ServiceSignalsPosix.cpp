/*
 * Turns SIGUSR1 into a process-wide pause flag that the program polls; the same flag can also be
 * set or cleared directly.
 */
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/ServiceSignals.h"

namespace tessera::platform {

namespace {

std::atomic<bool> g_pause{false};

extern "C" void onPauseSignal(int) {
  g_pause.store(true);
}

}  // namespace

Status installPauseSignalHandler() {
  struct sigaction action {};
  action.sa_handler = onPauseSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART makes system calls interrupted by the signal resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  if (sigaction(SIGUSR1, &action, nullptr) != 0)
    return Status::failure(std::string("cannot install signal handler: ") + std::strerror(errno));
  return Status::success();
}

bool pauseRequested() {
  return g_pause.load();
}
void requestPause() {
  g_pause.store(true);
}
void clearPauseRequest() {
  g_pause.store(false);
}

}  // namespace tessera::platform
