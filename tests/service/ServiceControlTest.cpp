// KELntSvcCM and KELntSvcWatcher against a stand-in systemctl: a small
// script that this test puts first on PATH. It records every call (one
// argument per line, "--" after each call) and answers `show` from a
// state file, with the exit status and error text the test chooses.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "ServiceTestSupport.h"
#include "service/KELntSvcCM.h"
#include "service/KELntSvcWatcher.h"

namespace tessera {
namespace {

namespace fs = std::filesystem;
using servicetest::readFile;
using servicetest::RecordingHost;
using servicetest::writeFile;
using Args = std::vector<std::string>;

constexpr const char* kStandIn = R"(#!/bin/sh
d=$(dirname "$0")
for a in "$@"; do printf '%s\n' "$a"; done >> "$d/calls"
echo -- >> "$d/calls"
[ -f "$d/stderr" ] && cat "$d/stderr" >&2
[ "$1" = show ] && [ -f "$d/state" ] && cat "$d/state"
exit $(cat "$d/exit" 2>/dev/null || echo 0)
)";

class StandInSystemctl : public ::testing::Test {
 protected:
  void SetUp() override {
    m_bin = m_dir.path() / "bin";
    fs::create_directories(m_bin);
    writeFile(m_bin / "systemctl", kStandIn);
    // The script must be executable to be run through a PATH lookup.
    chmod((m_bin / "systemctl").c_str(), 0755);
    const char* path = std::getenv("PATH");
    // getenv returns null when PATH is unset, so an empty string is saved and later restored in
    // that case.
    m_savedPath = path ? path : "";
    setenv("PATH", (m_bin.string() + ":" + m_savedPath).c_str(), 1);
  }
  void TearDown() override { setenv("PATH", m_savedPath.c_str(), 1); }

  // The reply files persist across calls within a test. Removing stderr when no errors are given
  // keeps a previous case's error text from leaking into the next one.
  void answer(const std::string& state, int exitCode = 0, const std::string& errors = {}) {
    writeFile(m_bin / "state", state);
    writeFile(m_bin / "exit", std::to_string(exitCode));
    if (errors.empty())
      fs::remove(m_bin / "stderr");
    else
      writeFile(m_bin / "stderr", errors);
  }
  static std::string state(const std::string& load, const std::string& active,
                           const std::string& freezer = "running") {
    // Builds `show`-style key=value output. For example, state("loaded", "active") ends with
    // "FreezerState=running" because of the default.
    return "LoadState=" + load + "\nActiveState=" + active + "\nFreezerState=" + freezer + "\n";
  }
  // The recorded calls, each as its argument list; clears the record.
  std::vector<Args> calls() {
    // Lines accumulate until a "--" closes a call. Any text after the last "--" is dropped.
    std::vector<Args> out;
    Args current;
    std::istringstream in(readFile(m_bin / "calls"));
    for (std::string line; std::getline(in, line);) {
      if (line == "--") {
        out.push_back(current);
        current.clear();
      } else {
        current.push_back(line);
      }
    }
    // Removing the file makes each calls() report only the calls made since the previous one.
    fs::remove(m_bin / "calls");
    return out;
  }
  // Points PATH at a directory that is never created, so no systemctl can be found at all.
  void hidePath() { setenv("PATH", (m_dir.path() / "empty").c_str(), 1); }

  testsupport::TempDir m_dir;
  fs::path m_bin;
  std::string m_savedPath;
};

// The exact arguments expected for unit "tessera-lims": ".service" is appended and only the three
// properties are requested.
const Args kShow = {"show", "--property=LoadState,ActiveState,FreezerState",
                    "tessera-lims.service"};

TEST_F(StandInSystemctl, StatusTextForEverySystemdState) {
  struct Case {
    std::string state;
    int exitCode;
    std::string errors;
    std::string expected;
  } cases[] = {
      {state("loaded", "active"), 0, "", "Running"},
      {state("loaded", "reloading"), 0, "", "Running"},
      {state("loaded", "inactive"), 0, "", "Stopped"},
      {state("loaded", "failed"), 0, "", "Stopped"},
      {state("loaded", "activating"), 0, "", "Start Pending"},
      {state("loaded", "deactivating"), 0, "", "Stop Pending"},
      {state("loaded", "active", "frozen"), 0, "", "Paused"},
      {state("loaded", "active", "freezing"), 0, "", "Pause Pending"},
      {state("loaded", "active", "thawing"), 0, "", "Continue Pending"},
      {"LoadState=loaded\nActiveState=active\n", 0, "", "Running"},  // a systemd without freezer
      {state("loaded", "maintenance"), 0, "", ""},                   // an unlisted state
      {state("not-found", "inactive"), 0, "", "ERROR: Service not found!"},
      {state("not-found", "active"), 0, "", "Running"},  // unit file removed while it runs
      {"LoadState=loaded\n", 0, "", "ERROR: Unable to get status!"},
      {"", 1,
       "System has not been booted with systemd as init system (PID 1). Can't operate.\n"
       "Failed to connect to bus: Host is down\n",
       "ERROR: Unable to connect to service manager!"},
      {"", 1, "Failed to connect to bus: No such file or directory\n",
       "ERROR: Unable to connect to service manager!"},
      {"", 4, "Access denied\n", "ERROR: Unable to get status!"},
  };
  // calls() clears the record on every pass, so each comparison sees only this case's single call.
  for (const auto& c : cases) {
    answer(c.state, c.exitCode, c.errors);
    EXPECT_EQ(KELntSvcCM("", "tessera-lims").ServiceStatus(), c.expected) << c.state << c.errors;
    EXPECT_EQ(calls(), std::vector<Args>{kShow});
  }
}

TEST_F(StandInSystemctl, CommandsPassTheUnitAsOneArgument) {
  answer(state("loaded", "active"));
  // The surrounding spaces are trimmed and ".service" is appended. The unit still reaches
  // systemctl as a single argument.
  KELntSvcCM cm("", "  site@north-1  ");
  EXPECT_TRUE(cm.vbStartService());
  EXPECT_TRUE(cm.vbStopService());
  EXPECT_TRUE(cm.vbPauseService());
  EXPECT_TRUE(cm.vbContinueService());
  const std::string unit = "site@north-1.service";
  EXPECT_EQ(calls(), (std::vector<Args>{{"start", "--no-block", "--no-ask-password", unit},
                                        {"stop", "--no-block", "--no-ask-password", unit},
                                        {"freeze", "--no-ask-password", unit},
                                        {"thaw", "--no-ask-password", unit}}));
  answer("", 1, "Access denied\n");
  EXPECT_FALSE(cm.vbStartService());
}

TEST_F(StandInSystemctl, NamesThatCannotBeUnitsNeverReachACommand) {
  answer(state("loaded", "active"));
  // The rejected names cover whitespace, shell metacharacters, a path separator, a leading dash, a
  // leading dot, malformed "@" templates, an embedded newline and non-ASCII bytes.
  for (const char* name : {"", "   ", "two words", "x;reboot", "$(id)", "a/b", "-H", ".hidden",
                           "tmpl@", "@x", "a@b@c", "name\nsecond", "\xC3\xA9t\xC3\xA9", "`id`"}) {
    KELntSvcCM cm("", name);
    EXPECT_EQ(cm.ServiceStatus(), "ERROR: Service not found!") << name;
    EXPECT_FALSE(cm.vbStartService()) << name;
  }
  // An empty record proves that no rejected name ran systemctl for either status or start.
  EXPECT_EQ(calls(), std::vector<Args>{});

  struct Case {
    const char* name;
    const char* unit;
  } valid[] = {{"Norvik_Tessera_M70436_Interface", "Norvik_Tessera_M70436_Interface.service"},
               {" tessera-lims ", "tessera-lims.service"},
               {"tessera-lims.service", "tessera-lims.service"},
               {"lims:lab\\x2d1", "lims:lab\\x2d1.service"}};
  // "-" stands in for an empty optional, so a wrongly rejected name shows up as a mismatch. An
  // existing ".service" suffix is not doubled, and a colon or backslash is accepted.
  for (const auto& v : valid) EXPECT_EQ(KELntSvcCM::unitNameFor(v.name).value_or("-"), v.unit);
  // Every character here is allowed, so this name is rejected on length alone.
  EXPECT_FALSE(KELntSvcCM::unitNameFor(std::string(250, 'a')).has_value());
}

TEST_F(StandInSystemctl, NoServiceManagerOrAnotherComputer) {
  hidePath();
  EXPECT_EQ(KELntSvcCM("", "tessera-lims").ServiceStatus(),
            "ERROR: Unable to connect to service manager!");
  TearDown();
  SetUp();
  answer(state("loaded", "active"));
  EXPECT_EQ(KELntSvcCM("remote-host-7", "tessera-lims").ServiceStatus(),
            "ERROR: Unable to connect to service manager!");
  EXPECT_EQ(KELntSvcCM("localhost", "tessera-lims").ServiceStatus(), "Running");
  // Only one call was recorded across both lookups, so the remote host name was refused without
  // running systemctl.
  EXPECT_EQ(calls().size(), 1u);
}

// --- the watcher -------------------------------------------------------------

class Label : public StatusLabel {
 public:
  // Each fake keeps the last value it was given. The "(none)" default distinguishes "never set"
  // from "set to empty".
  void setCaption(const std::string& t) override { caption = t; }
  void setBackColour(std::uint32_t c) override { colour = c; }
  std::string caption = "(none)";
  std::uint32_t colour = 0;
};

class TextBox : public LogTextBox {
 public:
  void setText(const std::string& t) override {
    text = t;
    // writes counts every setText, including ones that repeat the same text.
    ++writes;
  }
  std::string text = "(none)";
  int writes = 0;
};

TEST(KELntSvcWatcherRules, PaintingAndRefreshPeriods) {
  struct Paint {
    const char* status;
    const char* caption;
    std::optional<std::uint32_t> colour;
  } paints[] = {{"Running", "Running", 65280},
                {"Paused", "Paused", 255},
                {"Stopped", "Stopped", 255},
                {"Start Pending", "Start Pending", 255},
                {"Stop Pending", "Stop Pending", 255},
                {"Continue Pending", "Continue Pending", 255},
                {"Pause Pending", "Pause Pending", 255},
                {"ERROR: Service not found!", "N/A", 255},
                {"ERROR: Unable to get status!", "N/A", 255},
                {"", "", std::nullopt}};
  for (const auto& p : paints) {
    // Only Running gets 65280, and every other listed state gets 255. Both error texts show the
    // caption "N/A". An empty status returns an empty caption and no colour.
    const auto got = KELntSvcWatcher::PaintFor(p.status);
    EXPECT_EQ(got.caption, p.caption) << p.status;
    EXPECT_EQ(got.colour, p.colour) << p.status;
  }
  struct Seconds {
    const char* setting;
    int expected;
  } seconds[] = {{"0", 1}, {"500", 99}, {"abc", 99}, {"", 99}, {"5", 5}, {" 2.5 ", 2}, {"-4", 1}};
  for (const auto& s : seconds)
    EXPECT_EQ(KELntSvcWatcher::StatusRefreshSeconds(s.setting), s.expected) << s.setting;
}

TEST(KELntSvcWatcherRules, NewestLineFirst) {
  struct Case {
    std::string tail, expected;
  } cases[] = {
      {"10:00:00 : a\r\n10:00:01 : b\r\n", "10:00:01 : b\r\n10:00:00 : a\r\n"},
      {"ial line\r\n10:00:01 : b\r\n10:00:02 : c", "10:00:02 : c\r\n10:00:01 : b\r\nial line\r\n"},
      {"", ""},
      {"\r\n\r\n", "\r\n\r\n"},
  };
  // Lines are reversed. A tail cut mid-line keeps its partial first line as a line of its own. A
  // final line without "\r\n" gains one, and blank lines are preserved.
  for (const auto& c : cases) EXPECT_EQ(KELntSvcWatcher::NewestFirst(c.tail), c.expected);
}

TEST_F(StandInSystemctl, WatcherInitRulesAndMessages) {
  const fs::path handle = m_dir.path() / "tessera-lims.log_handle";
  Label label;
  std::string error;
  {
    // Without Init, both InitServiceControl and InitLogView fail with the same message.
    KELntSvcWatcher w(handle);
    EXPECT_FALSE(w.InitServiceControl("tessera-lims", &label, error));
    EXPECT_EQ(error, "General Init must be performed before calling InitServiceControl()");
    TextBox box;
    EXPECT_FALSE(w.InitLogView(&box, error));
    EXPECT_EQ(error, "General Init must be performed before calling InitServiceControl()");
  }
  struct Case {
    std::string name, state, errors;
    int exitCode;
    bool ok;
    std::string message, caption;
  } cases[] = {
      {"  ", "", "", 0, false, "Empty service name provided", "(none)"},
      {"tessera-lims", state("not-found", "inactive"), "", 0, false,
       "Service not found (tessera-lims)", "(none)"},
      {" lab one ", "", "", 0, false, "Service not found (lab one)", "(none)"},
      {"tessera-lims", "", "Failed to connect to bus: Host is down\n", 1, false,
       "Unable to connect to service manager", "(none)"},
      {" tessera-lims ", state("loaded", "active", "frozen"), "", 0, true, "", "Paused"},
  };
  for (const auto& c : cases) {
    answer(c.state, c.exitCode, c.errors);
    RecordingHost host;
    KELntSvcWatcher w(handle);
    Label l;
    // Presetting the error shows that a successful InitServiceControl clears it to empty.
    error = "(unchanged)";
    ASSERT_TRUE(w.Init(&host));
    // Names are trimmed before use, as the messages show. " lab one " still contains a space, so
    // it is refused without a lookup and reported as not found.
    EXPECT_EQ(w.InitServiceControl(c.name, &l, error), c.ok) << c.name;
    EXPECT_EQ(error, c.message) << c.name;
    EXPECT_EQ(l.caption, c.caption) << c.name;
    // Without a stored name the status refresh does not start.
    w.EnableStatusAutoRefresh(5);
    EXPECT_EQ(host.runningTimer("SVCCOM_Status_Timer") != nullptr, c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(w.NTserviceNAME(), "tessera-lims");
      EXPECT_EQ(l.colour, 255u);
    }
  }
}

TEST_F(StandInSystemctl, WatcherRefreshesTheStatusOnItsTimerAndStartsTheService) {
  answer(state("loaded", "inactive"));
  RecordingHost host;
  KELntSvcWatcher w(m_dir.path() / "handle");
  Label label;
  std::string error;
  ASSERT_TRUE(w.Init(&host));
  ASSERT_TRUE(w.InitServiceControl("tessera-lims", &label, error));
  EXPECT_EQ(label.caption, "Stopped");
  w.EnableStatusAutoRefresh(3);
  // The setting's seconds are converted to milliseconds, so 3 becomes 3000.
  EXPECT_EQ(host.calls.back(), (RecordingHost::Call{"set", 1, 3000}));
  // Discards the `show` call made by InitServiceControl, so the next check sees only the tick's
  // call.
  calls();

  answer(state("loaded", "active"));
  // Calling the timer procedure directly stands in for one tick. It reruns `show` and repaints the
  // label.
  KELTimer::TimerProc(*host.runningTimer("SVCCOM_Status_Timer"));
  EXPECT_EQ(label.caption, "Running");
  EXPECT_EQ(label.colour, 65280u);
  EXPECT_EQ(calls(), std::vector<Args>{kShow});

  answer(state("loaded", "activating"));
  // Start is followed at once by a status query, so the label already shows the pending state.
  w.StartNTservice();
  EXPECT_EQ(label.caption, "Start Pending");
  EXPECT_EQ(calls(),
            (std::vector<Args>{{"start", "--no-block", "--no-ask-password", "tessera-lims.service"},
                               kShow}));
  w.StopNTservice();
  // Only the verb is checked here. The arguments match the start case above.
  EXPECT_EQ(calls().front().front(), "stop");
}

TEST_F(StandInSystemctl, WatcherShowsTheServiceLogTailNewestFirst) {
  const fs::path handle = m_dir.path() / "tessera-lims.log_handle";
  fs::create_directories(m_dir.path() / "log");
  const fs::path log = m_dir.path() / "log" / "12_12_2026__08_00_00_ntservice.log";
  std::string content;
  for (int i = 0; i < 50; ++i)
    content += "08:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + " : line " +
               std::to_string(i) + "\r\n";
  writeFile(log, content);

  RecordingHost host;
  KELntSvcWatcher w(handle);
  TextBox box;
  std::string error;
  ASSERT_TRUE(w.Init(&host));

  // No handle file yet: empty path, empty view.
  EXPECT_EQ(w.LastLogFilePath(), "");
  ASSERT_TRUE(w.InitLogView(&box, error));
  EXPECT_EQ(box.text, "");

  // Surrounding spaces and the trailing "\r\n" in the handle file are trimmed before the path is
  // used.
  writeFile(handle, "  " + log.string() + " \r\n");
  EXPECT_EQ(w.LastLogFilePath(), log.string());

  // The default tail (1024 bytes) holds the whole file: all of it, newest first.
  w.RefreshLog();
  EXPECT_TRUE(box.text.rfind("08:00:49 : line 49\r\n08:00:48 : line 48\r\n", 0) == 0)
      << box.text.substr(0, 60);
  EXPECT_TRUE(box.text.ends_with("08:00:00 : line 0\r\n"));

  // A 40-byte tail holds the last two lines exactly.
  w.EnableLogAutoRefresh(2, 40);
  // The period is given in seconds and recorded as milliseconds.
  EXPECT_EQ(host.calls.back(), (RecordingHost::Call{"set", 1, 2000}));
  KELTimer::TimerProc(*host.runningTimer("SVCCOM_Log_Timer"));
  EXPECT_EQ(box.text, "08:00:49 : line 49\r\n08:00:48 : line 48\r\n");

  // Five bytes more cut into line 47, which ends up last.
  w.EnableLogAutoRefresh(2, 45);
  KELTimer::TimerProc(*host.runningTimer("SVCCOM_Log_Timer"));
  EXPECT_EQ(box.text, "08:00:49 : line 49\r\n08:00:48 : line 48\r\n 47\r\n");

  fs::remove(log);  // the log vanished: the view empties
  // A missing log file empties the view rather than keeping the old text.
  w.RefreshLog();
  EXPECT_EQ(box.text, "");
}

// The handle file names what the view opens with the operator's rights:
// only an ordinary file directly inside the log folder is accepted.
TEST_F(StandInSystemctl, WatcherOpensOnlyFilesInsideTheLogFolder) {
  const fs::path handle = m_dir.path() / "tessera-lims.log_handle";
  const fs::path logDir = m_dir.path() / "log";
  fs::create_directories(logDir / "sub");
  const fs::path secret = m_dir.path() / "secret.txt";
  writeFile(secret, "operator's private notes\r\n");
  writeFile(logDir / "sub" / "x.log", "nested\r\n");
  writeFile(logDir / "ok.log", "10:00:00 : fine\r\n");
  fs::create_symlink(secret, logDir / "link.log");
  RecordingHost host;
  KELntSvcWatcher w(handle);
  TextBox box;
  std::string error;
  ASSERT_TRUE(w.Init(&host));
  ASSERT_TRUE(w.InitLogView(&box, error));
  // Refused in turn: a file outside the folder, a symlink inside it that points out, a ".." path,
  // a nested subfolder, the folder itself, a relative path and a system file.
  for (const std::string& named :
       {secret.string(), (logDir / "link.log").string(), (logDir / ".." / "secret.txt").string(),
        (logDir / "sub" / "x.log").string(), logDir.string(), std::string("log/ok.log"),
        std::string("/etc/passwd")}) {
    SCOPED_TRACE(named);
    writeFile(handle, named + "\r\n");
    // A refused path reads as empty, the same as a missing handle file.
    EXPECT_EQ(w.LastLogFilePath(), "");
    w.RefreshLog();
    EXPECT_EQ(box.text, "");
  }
  writeFile(handle, (logDir / "ok.log").string() + "\r\n");
  // Control case: a plain file directly inside the log folder is shown.
  w.RefreshLog();
  EXPECT_EQ(box.text, "10:00:00 : fine\r\n");
}

}  // namespace
}  // namespace tessera
