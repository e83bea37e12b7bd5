/*
 * Drives the interactive view of the service. Init binds both timers to the window's host,
 * InitServiceControl checks the service once and keeps a KELntSvcCM for it, and the timer handlers
 * then call RefreshStatus and RefreshLog. Each query or command runs on a copy of that KELntSvcCM
 * through the status runner. State texts are painted into the label through PaintFor, and the log
 * view shows the tail of the checked log file, newest line first.
 */
#include "service/KELntSvcWatcher.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <fstream>
#include <vector>

#include "app/AppContext.h"
#include "common/Error.h"
#include "common/Text.h"
#include "platform/AppPaths.h"

namespace tessera {

namespace {

constexpr const char* kInitFirst =
    "General Init must be performed before calling InitServiceControl()";

// Builds the error message for an escaped exception. A NumberedError gives its number and
// description, and anything else gives 0 and what(): a std::runtime_error("disk full") becomes
// "{Unhandled Exception} : 0 - disk full".
std::string unhandled(const std::exception& e) {
  long number = 0;
  std::string description = e.what();
  if (auto* n = dynamic_cast<const NumberedError*>(&e)) {
    number = n->number();
    description = n->description();
  }
  return "{Unhandled Exception} : " + std::to_string(number) + " - " + description;
}

}  // namespace

KELntSvcWatcher::KELntSvcWatcher(std::filesystem::path logHandleFile,
                                 std::filesystem::path logFolder)
    : m_handleFile(std::move(logHandleFile)), m_logFolder(std::move(logFolder)) {
  // The log folder comes from AppPaths only together with the handle file. A given handle file
  // with no folder falls through to the "log" folder beside it below.
  if (m_handleFile.empty()) {
    m_handleFile = platform::AppPaths::current().logHandleFile();
    if (m_logFolder.empty()) m_logFolder = platform::AppPaths::current().logFolder();
  }
  // The program's layout: the log folder "log" beside the handle file.
  if (m_logFolder.empty()) m_logFolder = m_handleFile.parent_path() / "log";
  m_statusTimer.setId(kStatusTimerId);
  m_logTimer.setId(kLogTimerId);
  m_statusTimer.setTimerHandler([this] { onStatusTimer(); });
  m_logTimer.setTimerHandler([this] { onLogTimer(); });
  // Fills both runner halves with the defaults, so m_runner.now and m_runner.later can be called
  // from here on.
  setStatusRunner({});
}

void KELntSvcWatcher::setStatusRunner(StatusRunner runner) {
  if (!runner.now) runner.now = [](const std::function<std::string()>& ask) { return ask(); };
  if (!runner.later)
    runner.later = [](std::function<std::string()> ask,
                      std::function<void(const std::string&)> done) { done(ask()); };
  m_runner = std::move(runner);
}

KELntSvcWatcher::~KELntSvcWatcher() {
  m_statusTimer.setEnabled(false);
  m_logTimer.setEnabled(false);
}

bool KELntSvcWatcher::Init(TimerHost* owner) {
  m_statusTimer.setHWnd(owner);
  m_logTimer.setHWnd(owner);
  // Only records the host, and no timer starts until an Enable call. Always answers true.
  m_initialised = true;
  return true;
}

bool KELntSvcWatcher::InitServiceControl(const std::string& serviceName, StatusLabel* label,
                                         std::string& errorMessage) {
  try {
    if (!m_initialised) {
      errorMessage = kInitFirst;
      return false;
    }
    const std::string name = text::trim(serviceName);
    if (name.empty()) {
      errorMessage = "Empty service name provided";
      return false;
    }
    // The new manager is kept only on success, so a refused name leaves an earlier service, label
    // and manager in place.
    auto cm = std::make_unique<KELntSvcCM>("", name);
    const std::string status = m_runner.now([query = *cm] { return query.ServiceStatus(); });
    if (status == KELntSvcCM::kNoManager) {
      errorMessage = kNoManagerMessage;
      return false;
    }
    if (status == KELntSvcCM::kNotFound) {
      errorMessage = "Service not found (" + name + ")";
      return false;
    }
    m_cm = std::move(cm);
    m_serviceName = name;
    m_label = label;
    paint(status);
    errorMessage.clear();
    return true;
  } catch (const std::exception& e) {
    errorMessage = unhandled(e);
    return false;
  }
}

bool KELntSvcWatcher::InitLogView(LogTextBox* textBox, std::string& errorMessage) {
  try {
    if (!m_initialised) {
      errorMessage = kInitFirst;
      return false;
    }
    m_textBox = textBox;
    // A running log timer is stopped and not restarted here; EnableLogAutoRefresh starts it again.
    m_logTimer.setEnabled(false);
    if (m_textBox) m_textBox->setText({});
    RefreshLog();
    return true;
  } catch (const std::exception& e) {
    errorMessage = unhandled(e);
    return false;
  }
}

void KELntSvcWatcher::EnableStatusAutoRefresh(int seconds) {
  if (!m_initialised || m_serviceName.empty()) return;
  // Seconds are held to 0..2147483 so that the product fits in 32 bits. 5 gives 5000 ms and a
  // negative value gives 0; an interval of 0 leaves the timer stopped even after setEnabled(true).
  m_statusTimer.setInterval(
      static_cast<std::int32_t>(std::clamp(seconds, 0, INT32_MAX / 1000) * 1000));
  m_statusTimer.setEnabled(true);
}

void KELntSvcWatcher::EnableLogAutoRefresh(int seconds, int tailBytes) {
  if (!m_initialised) return;
  // Stored unchecked; a value of 0 or less makes RefreshLog show an empty view.
  m_tailBytes = tailBytes;
  m_logTimer.setInterval(
      static_cast<std::int32_t>(std::clamp(seconds, 0, INT32_MAX / 1000) * 1000));
  m_logTimer.setEnabled(true);
}

void KELntSvcWatcher::StartNTservice() {
  if (!m_initialised || m_serviceName.empty() || !m_cm) return;
  // The command's own answer is dropped, and the status refresh below shows what happened.
  m_runner.now([cm = *m_cm] {
    cm.vbStartService();
    return std::string();
  });
  RefreshStatus();
}

void KELntSvcWatcher::StopNTservice() {
  if (!m_initialised || m_serviceName.empty() || !m_cm) return;
  m_runner.now([cm = *m_cm] {
    cm.vbStopService();
    return std::string();
  });
  RefreshStatus();
}

void KELntSvcWatcher::RefreshStatus() {
  if (!m_cm || m_statusPending) return;
  // Cleared by done. With the default runner that happens before later returns, so the next call
  // can ask again at once.
  m_statusPending = true;
  // The question works on a copy: the watcher may be gone before it ends.
  m_runner.later([query = *m_cm] { return query.ServiceStatus(); },
                 [this](const std::string& status) {
                   m_statusPending = false;
                   paint(status);
                 });
}

KELntSvcWatcher::Paint KELntSvcWatcher::PaintFor(const std::string& status) {
  // Checked first, so "ERROR: Service not found!" shows "N/A" in red rather than its own text.
  if (status.find("ERROR:") != std::string::npos) return {"N/A", kColourRed};
  if (status == KELntSvcCM::kRunning) return {status, kColourGreen};
  for (const char* red :
       {KELntSvcCM::kStopped, KELntSvcCM::kStartPending, KELntSvcCM::kStopPending,
        KELntSvcCM::kContinuePending, KELntSvcCM::kPausePending, KELntSvcCM::kPaused})
    if (status == red) return {status, kColourRed};
  return {status, std::nullopt};
}

void KELntSvcWatcher::paint(const std::string& statusText) {
  if (!m_label) return;
  const Paint p = PaintFor(statusText);
  if (p.colour) m_label->setBackColour(*p.colour);
  m_label->setCaption(p.caption);
}

int KELntSvcWatcher::StatusRefreshSeconds(const std::string& setting) {
  return static_cast<int>(text::clampedInteger(setting, 1, 99, 99));
}

std::string KELntSvcWatcher::LastLogFilePath() const {
  try {
    std::ifstream in(m_handleFile, std::ios::binary);
    if (!in) return {};
    std::string line;
    std::getline(in, line);
    // A handle file written with CR LF leaves a CR after getline, and it is dropped before
    // trimming.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string path = text::trim(line);
    if (path.empty()) return {};
    // The handle file can be written by others than the operator who reads
    // it: only an ordinary file directly inside the log folder is opened,
    // never a link or a path that leads elsewhere.
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path file(path);
    // symlink_status does not follow links, so a link to a file fails is_regular_file.
    if (!file.is_absolute() || !fs::is_regular_file(fs::symlink_status(file, ec)) || ec) return {};
    const fs::path folder = fs::canonical(m_logFolder, ec);
    if (ec) return {};
    // Comparing canonical folders accepts /x/log/../log/a.txt for the log folder /x/log, and
    // refuses /x/log/sub/a.txt.
    const fs::path parent = fs::canonical(file.parent_path(), ec);
    if (ec || parent != folder) return {};
    return path;
  } catch (const std::exception&) {
    return {};
  }
}

std::string KELntSvcWatcher::NewestFirst(const std::string& tail) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = tail.find("\r\n", start);
    if (end == std::string::npos) {
      // What follows the last CR LF is a line still being written; nothing
      // there means the file ended with a complete line.
      if (start < tail.size()) lines.push_back(tail.substr(start));
      break;
    }
    lines.push_back(tail.substr(start, end - start));
    start = end + 2;
  }
  std::string out;
  // For example "a\r\nb\r\nc" gives "c\r\nb\r\na\r\n", and an empty tail gives an empty text.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) out += *it + "\r\n";
  return out;
}

void KELntSvcWatcher::RefreshLog() {
  std::string view;
  const std::string path = LastLogFilePath();
  if (!path.empty() && m_tailBytes > 0) {
    // Opening at the end makes tellg the file size. With 5000 bytes and a tail of 1024 the read
    // starts at 3976, while a 300-byte file is read whole.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (in) {
      const std::streamoff size = in.tellg();
      const std::streamoff want = std::min<std::streamoff>(size, m_tailBytes);
      std::string tail(static_cast<size_t>(std::max<std::streamoff>(want, 0)), '\0');
      in.seekg(size - want);
      // A failed read keeps the view empty, so the text box is cleared rather than left showing
      // old lines.
      if (in.read(tail.data(), want)) view = NewestFirst(tail);
    }
  }
  if (m_textBox) m_textBox->setText(view);
  processPendingEvents();
}

// Timer callbacks: nothing may escape into the timer host.
void KELntSvcWatcher::onStatusTimer() {
  try {
    // Status ticks do nothing until InitServiceControl has kept a service name.
    if (m_initialised && !m_serviceName.empty()) RefreshStatus();
  } catch (const std::exception& e) {
    noteTimerError(std::string("Refreshing the service status failed: ") + e.what());
  } catch (...) {
    noteTimerError("Refreshing the service status failed: unknown error");
  }
}

void KELntSvcWatcher::onLogTimer() {
  try {
    if (m_initialised) RefreshLog();
  } catch (const std::exception& e) {
    noteTimerError(std::string("Refreshing the service log view failed: ") + e.what());
  } catch (...) {
    noteTimerError("Refreshing the service log view failed: unknown error");
  }
}

void KELntSvcWatcher::noteTimerError(const std::string& line) {
  // Only a repeat of the very last line is skipped, so two faults that alternate are each logged
  // every time.
  if (line == m_lastTimerError) return;
  m_lastTimerError = line;
  writeLog(text::escapeControl(line), 1);
}

}  // namespace tessera
