#include "service/ServiceMode.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "app/KELLoggerTXT.h"
#include "platform/ServiceSignals.h"
#include "platform/Sleep.h"
#include "service/KELTimer.h"
#include "service/TimerLoop.h"

namespace tessera {

namespace {

constexpr const char* kPausedLine =
    "Scheduler stopped on request: no further runs until the service is started again.";
constexpr const char* kEndLine = "Service stop requested. The service ends now.";

// Ends the process when a stop request is not honoured in time. It touches
// nothing of the program's state: the open log file is flushed line by
// line, and the database undoes an unfinished statement when the
// connection drops.
class StopWatchdog {
 public:
  explicit StopWatchdog(double graceSeconds)
      : m_grace(std::chrono::duration<double>(graceSeconds)), m_thread([this] { watch(); }) {}
  ~StopWatchdog() {
    {
      std::lock_guard lock(m_mutex);
      m_done = true;
    }
    m_changed.notify_all();
    m_thread.join();
  }

 private:
  void watch() {
    std::unique_lock lock(m_mutex);
    // The stop request comes from a signal handler, which cannot notify a
    // condition variable: look at it a few times a second.
    while (!m_done && !platform::stopRequested())
      m_changed.wait_for(lock, std::chrono::milliseconds(200));
    if (m_done) return;
    if (m_changed.wait_for(lock, m_grace, [this] { return m_done; })) return;
    std::fputs("<4>tessera-lims: the run did not stop in time after the stop request; ending now\n",
               stderr);
    std::fflush(stderr);
    std::_Exit(0);
  }

  std::chrono::duration<double> m_grace;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_done = false;
  std::thread m_thread;
};

}  // namespace

int RunServiceMode(KELConfiguration& config, KELLoggerTXT& logger, CommonNTSERVICE::RunFunction run,
                   const ServiceModeOptions& options) {
  // A failure at start goes to standard error too, which reaches the
  // journal (as an error: "<3>"), with the log that has the details.
  auto startFailure = [&](const std::string& message) {
    logger.WriteLog(message, 0);
    std::fprintf(stderr, "<3>tessera-lims: %s (details in %s)\n", message.c_str(),
                 logger.currentFileName().c_str());
    std::fflush(stderr);
  };
  if (auto s = platform::installStopSignalHandlers(); !s) startFailure(s.message());
  if (auto s = platform::installPauseSignalHandler(); !s) startFailure(s.message());

  StopWatchdog watchdog(options.stopGraceSeconds);
  TimerLoop loop;
  CommonNTSERVICE form(config, logger, std::move(run));
  form.setCaption(options.caption);
  form.RunNTService(loop);
  // "Stop" takes effect between ticks; a run in progress finishes first.
  loop.setIdleCheck([&] {
    if (!platform::pauseRequested()) return;
    platform::clearPauseRequest();
    form.Stop();
    logger.WriteLog(kPausedLine, 0);
  });
  loop.run();
  logger.WriteLog(kEndLine, 0);
  logger.closeLog();
  return 0;
}

}  // namespace tessera
