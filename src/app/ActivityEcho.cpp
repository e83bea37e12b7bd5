#include "app/ActivityEcho.h"

#include <chrono>

#include "app/AppContext.h"
#include "app/KELLoggerTXT.h"

namespace tessera {

ActivityEcho::ActivityEcho(std::ostream& out) : m_out(out) {
  m_thread = std::thread([this] { flusher(); });
}

ActivityEcho::~ActivityEcho() {
  // Lines logged after the echo ended (while the program shuts down) go
  // to the log only.
  if (app().activity == this) app().activity = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  m_thread.join();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_out.flush();
}

void ActivityEcho::appendActivity(const std::string& line) {
  // A terminal shows the line; it must not act on it (set its title, clear
  // the screen, start a line of its own).
  std::string whole = lineNeedsEscape(line) ? escapedLine(line) : std::string();
  if (whole.empty()) {
    whole.reserve(line.size() + 1);
    whole += line;
  }
  whole += '\n';
  std::lock_guard<std::mutex> lock(m_mutex);
  m_out.write(whole.data(), static_cast<std::streamsize>(whole.size()));
  m_pending = true;
}

void ActivityEcho::flushActivity() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_out.flush();
  m_pending = false;
}

void ActivityEcho::flusher() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_stop) {
    m_wake.wait_for(lock, std::chrono::seconds(1));
    if (m_pending) {
      m_out.flush();
      m_pending = false;
    }
  }
}

}  // namespace tessera
