#pragma once
// Shared by the service tests: a log writer and configuration in a private
// folder, and a TimerHost that records what it is asked and lets the test
// deliver ticks itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/AppContext.h"
#include "app/KELConfiguration.h"
#include "app/KELLoggerTXT.h"
#include "app/SettingsCatalogue.h"
#include "service/KELTimer.h"
#include "service/TimerHost.h"
#include "support/TestSupport.h"

namespace tessera::servicetest {

namespace fs = std::filesystem;

using testsupport::readFile;
using testsupport::writeFile;

// Every log line of the folder's files, oldest file first, without the
// "hh:mm:ss : " stamp.
inline std::vector<std::string> logMessages(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == ".log") files.push_back(e.path());
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    return fs::last_write_time(a) < fs::last_write_time(b);
  });
  std::vector<std::string> out;
  for (const auto& f : files) {
    std::istringstream in(readFile(f));
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      out.push_back(line.size() > 11 ? line.substr(11) : line);
    }
  }
  return out;
}

inline bool hasLineStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0) return true;
  return false;
}

// A log writer and a saved configuration with every setting defined, the
// process context pointing at both.
class AppFixture {
 public:
  AppFixture() {
    logger.setLogPath((dir.path() / "log").string());
    logger.setBufferLength(1);
    logger.setVerbosity(9);
    logger.setEnabled(true);
    config.setLogHandler(&logger);
    config.setPath((dir.path() / "tessera-lims.xml").string());
    defineAllSettings(config);
    app() = AppContext{};
    app().logger = &logger;
    app().config = &config;
    app().serviceMode = true;
  }
  ~AppFixture() { app() = AppContext{}; }

  // Sets values and saves them, as an operator editing the file would.
  void save(const std::vector<std::pair<std::string_view, std::string>>& values) {
    for (auto& [k, v] : values) config.setItem(k, v);
    EXPECT_TRUE(config.SaveConfig());
  }
  // Changes the file only, as an operator editing it while the service
  // runs; the store in memory keeps what it read last.
  void editFile(const std::vector<std::pair<std::string_view, std::string>>& values) {
    KELConfiguration other;
    other.setPath(config.path());
    defineAllSettings(other);
    ASSERT_TRUE(other.ReadConfig());
    for (auto& [k, v] : values) other.setItem(k, v);
    ASSERT_TRUE(other.SaveConfig());
  }
  std::vector<std::string> log() const { return logMessages(dir.path() / "log"); }

  testsupport::TempDir dir;
  KELLoggerTXT logger;
  KELConfiguration config;
};

// A TimerHost that starts nothing: it records each SetTimer / KillTimer and
// keeps the running timers so the test can tick them.
class RecordingHost : public TimerHost {
 public:
  struct Call {
    std::string what;  // "set" or "kill"
    int handle;
    std::int32_t intervalMs;
    bool operator==(const Call&) const = default;
  };
  int SetTimer(KELTimer& timer, std::int32_t intervalMs) override {
    const int handle = m_next++;
    calls.push_back({"set", handle, intervalMs});
    running.push_back({handle, &timer});
    return handle;
  }
  void KillTimer(int handle) override {
    calls.push_back({"kill", handle, 0});
    std::erase_if(running, [handle](const auto& r) { return r.first == handle; });
  }
  KELTimer* runningTimer(const std::string& id) const {
    for (auto& [h, t] : running)
      if (t->id() == id) return t;
    return nullptr;
  }

  std::vector<Call> calls;
  std::vector<std::pair<int, KELTimer*>> running;

 private:
  int m_next = 1;
};

}  // namespace tessera::servicetest
