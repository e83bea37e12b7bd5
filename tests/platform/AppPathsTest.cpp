/*
 * Checks how AppPaths derives its folders and files from an executable path, an optional home
 * folder and a program name. fromFacts is pure and reads no environment, while current() reads the
 * real executable and TESSERA_LIMS_HOME. ScopedEnv sets or clears a variable for one block and
 * puts the old value back afterwards. The same file also checks command-line joining, process and
 * thread ids, and display detection.
 */
#include "platform/AppPaths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Process.h"

namespace fs = std::filesystem;
using tessera::platform::AppPaths;

namespace {

// Sets or unsets an environment variable for one test, restoring it after.
class ScopedEnv {
 public:
  // Saves the old value before changing it, so the destructor can restore it. A null value unsets
  // the variable instead of setting it empty.
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    if (const char* old = getenv(name)) m_old = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // Restores the saved value, or unsets the variable if it had none. This keeps later tests
  // independent of this one.
  ~ScopedEnv() {
    if (m_old)
      setenv(m_name.c_str(), m_old->c_str(), 1);
    else
      unsetenv(m_name.c_str());
  }

 private:
  // Copied, because the caller's name pointer need not outlive this object.
  std::string m_name;
  // Empty when the variable was unset at construction, which differs from an empty value.
  std::optional<std::string> m_old;
};

}  // namespace

// With no home or an empty home, data lives beside the executable. A home is normalised: a
// trailing slash is dropped, "./" is removed, and a relative home becomes absolute against the
// current folder. Password files are searched in the data folder's parent first, then the data
// folder itself; "/" has no parent, so it is the only entry. The program name, not the
// executable's own name, drives the config and log-handle file names.
TEST(AppPaths, FolderRulesFromFacts) {
  const fs::path cwd = fs::current_path();
  struct Case {
    const char* exe;
    std::optional<std::string> home;
    const char* program;
    fs::path data;
    const char* exeBase;
    std::vector<fs::path> passwordFolders;
  } cases[] = {
      {"/opt/tl/bin/tessera-lims",
       std::nullopt,
       "tessera-lims",
       "/opt/tl/bin",
       "tessera-lims",
       {"/opt/tl", "/opt/tl/bin"}},
      // An empty home is no home.
      {"/opt/tl/bin/tessera-lims",
       std::string(""),
       "tessera-lims",
       "/opt/tl/bin",
       "tessera-lims",
       {"/opt/tl", "/opt/tl/bin"}},
      {"/usr/bin/tessera-lims",
       std::string("/var/lib/tessera-lims/"),
       "tessera-lims",
       "/var/lib/tessera-lims",
       "tessera-lims",
       {"/var/lib", "/var/lib/tessera-lims"}},
      {"/usr/bin/tessera-lims",
       std::string("data/./x"),
       "tessera-lims",
       cwd / "data/x",
       "tessera-lims",
       {cwd / "data", cwd / "data/x"}},
      // The companion tool shares the main program's files.
      {"/opt/tl/tessera-lims-cli",
       std::nullopt,
       "tessera-lims",
       "/opt/tl",
       "tessera-lims-cli",
       {"/opt", "/opt/tl"}},
      {"/opt/tl/Other.Name.exe",
       std::nullopt,
       "other",
       "/opt/tl",
       "Other.Name",
       {"/opt", "/opt/tl"}},
      // The root has no parent to search first.
      {"/usr/bin/tessera-lims", std::string("/"), "tessera-lims", "/", "tessera-lims", {"/"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.exe) + " home=" + c.home.value_or("<unset>"));
    // Builds the paths from the case's facts alone, without reading the environment.
    auto p = AppPaths::fromFacts(c.exe, c.home, c.program);
    EXPECT_EQ(p.dataFolder(), c.data);
    // True only for a home that is set and not empty.
    EXPECT_EQ(p.homeFromEnvironment(), c.home && !c.home->empty());
    EXPECT_EQ(p.executableBaseName(), c.exeBase);
    EXPECT_EQ(p.executableFolder(), fs::path(c.exe).parent_path());
    // Config, log, log handle and help all hang off the data folder.
    EXPECT_EQ(p.configFile(), c.data / (std::string(c.program) + ".xml"));
    EXPECT_EQ(p.logFolder(), c.data / "log");
    EXPECT_EQ(p.logHandleFile(), c.data / (std::string(c.program) + ".log_handle"));
    EXPECT_EQ(p.helpFolder(), c.data / "help");
    EXPECT_EQ(p.passwordFileFolders(), c.passwordFolders);
  }
}

// With no program name, config uses the main program's name even when the companion tool is the
// executable.
TEST(AppPaths, DefaultProgramNameIsTheMainProgram) {
  auto p = AppPaths::fromFacts("/opt/tl/tessera-lims-cli", std::nullopt);
  EXPECT_EQ(p.configFile(), fs::path("/opt/tl/tessera-lims.xml"));
}

// With the variable unset, data lives beside this test binary. Once it is set, data and config
// move there, but the executable folder stays where the binary is.
TEST(AppPaths, CurrentProcessHonoursTesseraLimsHome) {
  const fs::path exe = tessera::platform::executablePath();
  ASSERT_FALSE(exe.empty());
  {
    ScopedEnv env("TESSERA_LIMS_HOME", nullptr);
    auto p = AppPaths::current();
    EXPECT_EQ(p.executableFolder(), exe.parent_path());
    EXPECT_EQ(p.executableBaseName(), "platform_tests");
    EXPECT_EQ(p.dataFolder(), exe.parent_path());
    EXPECT_FALSE(p.homeFromEnvironment());
  }
  {
    ScopedEnv env("TESSERA_LIMS_HOME", "/srv/tessera-data");
    auto p = AppPaths::current("tessera-lims");
    EXPECT_EQ(p.dataFolder(), fs::path("/srv/tessera-data"));
    EXPECT_EQ(p.configFile(), fs::path("/srv/tessera-data/tessera-lims.xml"));
    EXPECT_EQ(p.executableFolder(), exe.parent_path());
  }
}

// Arguments are joined with single blanks. One holding a blank, or an empty one, is wrapped in
// quotes, and quotes inside an argument are doubled. Each argument therefore stays one unit when
// the text is read back.
TEST(ProcessFacts, CommandLineKeepsArgumentsRecognisable) {
  using tessera::platform::joinCommandLine;
  struct {
    std::vector<std::string> args;
    const char* text;
  } cases[] = {
      {{}, ""},
      {{"NTSERVICE"}, "NTSERVICE"},
      {{"ntservice", "extra"}, "ntservice extra"},
      // One argument with a blank must not read as two.
      {{"NTSERVICE extra"}, "\"NTSERVICE extra\""},
      {{""}, "\"\""},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(joinCommandLine(c.args), c.text);
}

// On this platform the main thread's id equals the process id.
TEST(ProcessFacts, CommandLineAndIds) {
  // The test runner starts this binary without arguments unless a filter
  // is given; either way the program name itself is never part of it.
  EXPECT_EQ(tessera::platform::commandLineText().find("platform_tests"), std::string::npos);
  EXPECT_GT(tessera::platform::processId(), 0);
  EXPECT_EQ(tessera::platform::currentThreadId(), tessera::platform::processId())
      << "the main thread's id is the process id on this platform";
  {
    // With neither display variable set, hasDisplay is false.
    ScopedEnv d("DISPLAY", nullptr), w("WAYLAND_DISPLAY", nullptr);
    EXPECT_FALSE(tessera::platform::hasDisplay());
  }
  {
    // An empty DISPLAY does not count, but a set WAYLAND_DISPLAY does. With a display, the run is
    // not unattended.
    ScopedEnv d("DISPLAY", ""), w("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_TRUE(tessera::platform::hasDisplay());
    EXPECT_FALSE(tessera::platform::isUnattended());
  }
}
