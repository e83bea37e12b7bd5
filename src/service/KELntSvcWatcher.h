#pragma once
// Watches the service from the interactive mode: paints its state into a
// status label on a timer, shows the tail of its current log file (newest
// line first) on another timer, and starts or stops it.
//
//   KELntSvcWatcher w;
//   w.Init(&host);                                  // the window's TimerHost
//   if (!w.InitServiceControl(name, &label, error)) ... show error
//   w.EnableStatusAutoRefresh(StatusRefreshSeconds(setting));
//
// Rules:
//  - Init must come first; InitServiceControl and InitLogView answer
//    "General Init must be performed before calling InitServiceControl()"
//    otherwise.
//  - InitServiceControl trims the name ("Empty service name provided" when
//    nothing is left), asks the state once, and refuses "Unable to connect
//    to service manager" or "Service not found (<name>)"; on success it
//    keeps the name and the label and paints the state.
//  - Painting: a text containing "ERROR:" paints the label red and shows
//    "N/A"; "Running" paints it green; the other listed states red; any
//    other text is shown without changing the colour.
//  - The log file is the one named on the first line of the log-handle
//    file, which the service's log writer keeps up to date. RefreshLog
//    reads its last `tail size` bytes (the whole file when shorter), splits
//    them at CR LF and shows the lines newest first, each followed by
//    CR LF; a line cut by the tail ends up last. No handle file or no
//    readable log: the text box is emptied.
//  - Timer ticks swallow every error.
//  - The service manager can be slow to answer (systemctl waits for its
//    time-out when systemd hangs). Every question to it goes through the
//    status runner: `now` where the answer is needed before going on
//    (InitServiceControl, start and stop), `later` for the status refresh,
//    whose answer is painted when it comes; a refresh is not asked again
//    while one is still out. The default runner asks at once on the
//    calling thread; the windows ask off their thread.
//
// Ownership: the watcher owns its KELntSvcCM and its two timers (stopped
// when it is destroyed); the label, the text box and the host belong to the
// window and must outlive the watcher.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "service/KELTimer.h"
#include "service/KELntSvcCM.h"
#include "service/ServiceViews.h"

namespace tessera {

class TimerHost;

class KELntSvcWatcher {
 public:
  static constexpr const char* kStatusTimerId = "SVCCOM_Status_Timer";
  static constexpr const char* kLogTimerId = "SVCCOM_Log_Timer";
  static constexpr std::int32_t kInitialTailBytes = 1024;
  // InitServiceControl's message when no service manager answers.
  static constexpr const char* kNoManagerMessage = "Unable to connect to service manager";

  // `logHandleFile` empty: the running program's own (AppPaths).
  // `logFolder` empty: the program's log folder, "log" beside the handle
  // file. Only log files directly inside it are shown or opened.
  explicit KELntSvcWatcher(std::filesystem::path logHandleFile = {},
                           std::filesystem::path logFolder = {});
  ~KELntSvcWatcher();
  KELntSvcWatcher(const KELntSvcWatcher&) = delete;
  KELntSvcWatcher& operator=(const KELntSvcWatcher&) = delete;

  // The current log file of the service, trimmed; empty on any error and
  // when the handle names anything but an ordinary file directly inside the
  // log folder (a link, another folder, a relative path).
  std::string LastLogFilePath() const;
  void RefreshLog();
  bool InitLogView(LogTextBox* textBox, std::string& errorMessage);
  bool InitServiceControl(const std::string& serviceName, StatusLabel* label,
                          std::string& errorMessage);
  const std::string& NTserviceNAME() const { return m_serviceName; }
  bool Init(TimerHost* owner);
  void EnableStatusAutoRefresh(int seconds);
  void EnableLogAutoRefresh(int seconds, int tailBytes);
  void StartNTservice();
  void StopNTservice();

  // How the service manager is asked (see above). `now(ask)` runs `ask`
  // and returns its answer. `later(ask, done)` runs `ask` and calls `done`
  // with the answer on the watcher's thread, never after the watcher is
  // gone. `ask` touches nothing of the watcher.
  struct StatusRunner {
    std::function<std::string(const std::function<std::string()>& ask)> now;
    std::function<void(std::function<std::string()> ask,
                       std::function<void(const std::string&)> done)>
        later;
  };
  void setStatusRunner(StatusRunner runner);

  // Asks the state and paints the label when the answer comes (at once
  // with the default runner); nothing while an earlier question is out.
  void RefreshStatus();
  bool statusQueryPending() const { return m_statusPending; }
  // How a state text is painted (caption and, when it changes, colour).
  struct Paint {
    std::string caption;
    std::optional<std::uint32_t> colour;
  };
  static Paint PaintFor(const std::string& statusText);
  // The newest-first view of a log tail.
  static std::string NewestFirst(const std::string& tail);
  // The status refresh period of the control window from
  // OPTIONS\REFRESH_STATUS_SECONDS: numeric values rounded and held to
  // 1..99, anything else 99.
  static int StatusRefreshSeconds(const std::string& setting);

  bool initialised() const { return m_initialised; }
  std::int32_t tailBytes() const { return m_tailBytes; }
  const KELTimer& statusTimer() const { return m_statusTimer; }
  const KELTimer& logTimer() const { return m_logTimer; }

 private:
  void paint(const std::string& statusText);
  void onStatusTimer();
  void onLogTimer();
  // Logs a timer's failure at level 1, once until it changes: the timers
  // tick every few seconds and a lasting fault would fill the log.
  void noteTimerError(const std::string& line);
  std::string m_lastTimerError;

  std::filesystem::path m_handleFile;
  std::filesystem::path m_logFolder;
  bool m_initialised = false;
  std::string m_serviceName;
  std::unique_ptr<KELntSvcCM> m_cm;
  StatusLabel* m_label = nullptr;
  LogTextBox* m_textBox = nullptr;
  std::int32_t m_tailBytes = kInitialTailBytes;
  KELTimer m_statusTimer;
  KELTimer m_logTimer;
  StatusRunner m_runner;
  bool m_statusPending = false;
};

}  // namespace tessera
