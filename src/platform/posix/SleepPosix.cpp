#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/Sleep.h"

namespace tessera::platform {

namespace {

// The stop request is a flag plus an eventfd that a wait polls on: writing
// to it is allowed in a signal handler, where a condition variable is not.
std::atomic<bool> g_stop{false};

int createWakeFd() {
  return eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}
// Created during static initialisation, before any handler can run.
const int g_wakeFd = createWakeFd();

void drainWakeFd() {
  if (g_wakeFd < 0) return;
  std::uint64_t value = 0;
  while (read(g_wakeFd, &value, sizeof value) > 0) {
  }
}

extern "C" void onStopSignal(int) {
  int savedErrno = errno;
  requestStop();
  errno = savedErrno;
}

}  // namespace

bool sleepSeconds(double seconds) {
  using Clock = std::chrono::steady_clock;
  if (g_stop.load()) return false;
  if (!(seconds > 0)) return true;

  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(seconds));
  for (;;) {
    if (g_stop.load()) return false;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return true;
    // Without an eventfd, wake now and then to look at the flag.
    int timeoutMs = static_cast<int>(std::min<long long>(left.count(), g_wakeFd < 0 ? 50 : 60000));
    if (g_wakeFd >= 0) {
      pollfd pfd{g_wakeFd, POLLIN, 0};
      poll(&pfd, 1, timeoutMs);  // EINTR and wake-ups both re-check the flag
    } else {
      usleep(static_cast<useconds_t>(timeoutMs) * 1000);
    }
  }
}

void requestStop() {
  g_stop.store(true);
  if (g_wakeFd >= 0) {
    std::uint64_t one = 1;
    ssize_t ignored = write(g_wakeFd, &one, sizeof one);
    (void)ignored;
  }
}

bool stopRequested() {
  return g_stop.load();
}

void clearStopRequest() {
  g_stop.store(false);
  drainWakeFd();
}

Status installStopSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT}) {
    if (sigaction(sig, &action, nullptr) != 0) {
      return Status::failure(std::string("cannot install signal handler: ") + std::strerror(errno));
    }
  }
  return Status::success();
}

}  // namespace tessera::platform
