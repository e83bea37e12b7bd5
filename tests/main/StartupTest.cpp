// Start-up of the real executable in service mode, and the start-up steps
// driven directly where a case needs a prepared configuration.
#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/AppContext.h"
#include "app/ProgramEntryPoint.h"
#include "app/SettingKeys.h"

namespace fs = std::filesystem;
using tessera::ProgramEntryPoint;

namespace {

// Makes a fresh directory under /tmp per test: mkdtemp replaces the six X's in the writable array
// in place, and the destructor removes the directory with all it holds, logs and configuration
// included.
struct TempHome {
  fs::path dir;
  TempHome() {
    char tmpl[] = "/tmp/tessera-startup-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  ~TempHome() { fs::remove_all(dir); }
};

// Reads the log file whose name sorts last in byte order and returns an empty string when the log
// folder is empty; directory_iterator throws if the folder does not exist at all.
std::string newestLog(const fs::path& home) {
  fs::path newest;
  for (auto& e : fs::directory_iterator(home / "log"))
    if (newest.empty() || e.path().filename() > newest.filename()) newest = e.path();
  return newest.empty() ? std::string() : tessera::testsupport::readFile(newest);
}

// Service mode keeps running its schedule: the start-up is over long before
// the stop request that `timeout` sends after a second; the status is then
// the service's own answer to that request.
// Standard error goes to `errors` when given.
// `env`: more NAME=value words for its environment.
int runService(const fs::path& home, const std::string& arg, std::string* errors = nullptr,
               const std::string& env = {}) {
  // Standard error is sent to a file inside the home and removed once read, so the directory
  // listing in the decrypt test sees only what the service itself left there.
  const fs::path err = home / "service-stderr.txt";
  // The extra env words come first and act as shell assignments for timeout; offscreen lets the
  // executable start with no display; timeout sends TERM after 1 second, KILL 20 seconds later if
  // it still runs, and --preserve-status passes on the service's own exit status instead of 124.
  std::string cmd = env + " TESSERA_LIMS_HOME='" + home.string() +
                    "' QT_QPA_PLATFORM=offscreen timeout --preserve-status -s TERM -k 20 1 '" +
                    TESSERA_LIMS_EXE + "' " + arg + " >/dev/null 2>" +
                    (errors ? "'" + err.string() + "'" : std::string("/dev/null"));
  int status = std::system(cmd.c_str());
  if (errors) {
    *errors = tessera::testsupport::readFile(err);
    fs::remove(err);
  }
  // std::system returns a wait status: a normal exit gives its code, death by a signal (such as
  // the KILL) gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Strips the "hh:mm:ss : " stamps so lines can be compared.
std::vector<std::string> messages(const std::string& log) {
  std::vector<std::string> out;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    // Log lines end in CR LF and getline splits on LF only, so the CR is dropped before the stamp
    // is cut.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Eleven is the length of "hh:mm:ss : ": "12:34:56 : Default configuration..." becomes
    // "Default configuration..."; a line of eleven characters or fewer is kept whole.
    out.push_back(line.size() > 11 ? line.substr(11) : line);
  }
  return out;
}

}  // namespace

// Service mode needs exactly one argument equal to NTSERVICE in any letter case; a second word, a
// slash, or the word inside a longer argument all give interactive mode.
TEST(Startup, CommandLineSelectsServiceModeOnlyForTheSingleWord) {
  struct {
    std::vector<std::string> args;
    bool service;
  } cases[] = {{{"NTSERVICE"}, true},       {{"ntService"}, true},       {{}, false},
               {{"NTSERVICE", "x"}, false}, {{"x", "NTSERVICE"}, false}, {{"NTSERVICE x"}, false},
               {{"/NTSERVICE"}, false}};
  for (auto& c : cases)
    EXPECT_EQ(ProgramEntryPoint::isServiceCommandLine(c.args), c.service)
        << ::testing::PrintToString(c.args);
}

TEST(Startup, ServiceModeOnFreshFolderWritesHeaderAndDefaultConfiguration) {
  TempHome home;
  // The exit status is not checked here: only the log and the files the start-up left matter.
  runService(home.dir, "NTSERVICE");
  auto lines = messages(newestLog(home.dir));
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[0], "Norvik Tessera Direct Server-Side Interface to LIMS");
  EXPECT_EQ(lines[1], std::string("Norvik_Tessera_M70436_Interface version 8.0.2 (Build ") +
                          tessera::ApplicationFacts::buildId() + ")");
  EXPECT_EQ(lines[2], std::string("Build Numbers : ") + tessera::ApplicationFacts::buildId() +
                          " (Application)  65 (Type) 149 (Platform)");
  EXPECT_EQ(lines[3], "ID: 70436");
  // rfind from position 0 is a starts-with test; the rest of that line depends on the machine.
  EXPECT_EQ(lines[4].rfind("Running on ", 0), 0u);
  EXPECT_EQ(lines[5],
            "Configuration file does not exist at " + (home.dir / "tessera-lims.xml").string());
  EXPECT_EQ(lines[6], "Attempting to create a default configuration file...");
  EXPECT_EQ(lines[7], "Default configuration file successfully created.");
  EXPECT_TRUE(fs::exists(home.dir / "tessera-lims.log_handle"));
  std::string xml = tessera::testsupport::readFile(home.dir / "tessera-lims.xml");
  EXPECT_NE(xml.find("<LOG_VERBOSITY>0</LOG_VERBOSITY>"), std::string::npos);
  // Readable by the home's group (the operators), never by others.
  EXPECT_EQ(fs::status(home.dir / "tessera-lims.xml").permissions() & fs::perms::others_all,
            fs::perms::none);
}

TEST(Startup, UnreadableConfigurationEndsWithTheLoggedBoxAndKeepsTheFile) {
  TempHome home;
  const std::string broken = "<kelconfigurationxml><spec/></oops>";
  { std::ofstream(home.dir / "tessera-lims.xml") << broken; }
  std::string errors;
  // Any non-zero status passes; the text on standard error and in the log says why.
  EXPECT_NE(runService(home.dir, "NTSERVICE", &errors), 0);
  // The journal gets one line: the file, where in it, and the log.
  EXPECT_NE(errors.find("tessera-lims: unable to read configuration at " +
                        (home.dir / "tessera-lims.xml").string() +
                        ": Start-end tags mismatch at line 1, column 31"),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("(details in " + (home.dir / "log").string()), std::string::npos) << errors;
  std::string log = newestLog(home.dir);
  EXPECT_NE(log.find("PROMPT= Unable to read configuration at " +
                     (home.dir / "tessera-lims.xml").string()),
            std::string::npos);
  EXPECT_NE(log.find("TITLE= Unable to start Norvik_Tessera_M70436_Interface"), std::string::npos);
  // The unreadable file is left byte for byte, not replaced by defaults.
  EXPECT_EQ(tessera::testsupport::readFile(home.dir / "tessera-lims.xml"), broken);
}

// An encrypted configuration that the key given cannot open: the service
// does not start (on defaults or otherwise), says which file and which key,
// and leaves the file as it is.
TEST(Startup, ServiceRefusesAConfigurationItCannotDecrypt) {
  TempHome home;
  const fs::path file = home.dir / "tessera-lims.xml";
  // The key variable is removed so the CLI seals the file without it; the service below is then
  // given a key that differs from that.
  const std::string setEncrypted = "env -u TESSERA_LIMS_CONFIG_KEY TESSERA_LIMS_HOME='" +
                                   home.dir.string() + "' '" + TESSERA_CLI_EXE +
                                   "' config set 'OPTIONS\\ENCRYPT_PROTECT_CONFIG' YES "
                                   ">/dev/null 2>&1";
  ASSERT_EQ(std::system(setEncrypted.c_str()), 0);
  const std::string sealed = tessera::testsupport::readFile(file);
  ASSERT_NE(sealed.find("encrypted=\"True\""), std::string::npos);

  std::string errors;
  EXPECT_NE(runService(home.dir, "NTSERVICE", &errors, "TESSERA_LIMS_CONFIG_KEY=not-the-key"), 0);
  EXPECT_NE(errors.find("tessera-lims: unable to read configuration at " + file.string()),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("TESSERA_LIMS_CONFIG_KEY"), std::string::npos) << errors;
  EXPECT_EQ(tessera::testsupport::readFile(file), sealed);
  // No file whose name contains "undecryptable" may appear in the home: the sealed file is neither
  // moved nor copied aside.
  for (const auto& e : fs::directory_iterator(home.dir))
    EXPECT_EQ(e.path().filename().string().find("undecryptable"), std::string::npos) << e.path();
}

// Out-of-range values are clamped (verbosity 12 becomes 9, keeping logs 3 days becomes 7) and only
// the exact upper-case YES turns a CSV flag on, so "yes" leaves output off.
TEST(Startup, LogSettingsAreClampedAndCsvFlagsNeedExactYes) {
  TempHome home;
  // This first run only serves to write the default configuration that is then edited.
  runService(home.dir, "NTSERVICE");  // creates the default file
  std::string xml = tessera::testsupport::readFile(home.dir / "tessera-lims.xml");
  // For "<E>old</E>" the text from the opening tag up to the closing tag is replaced, keeping
  // "</E>"; for "<E />" the replaced length is the element's size plus 4, e.g. 13 + 4 = 17
  // characters for "<LOG_VERBOSITY />".
  auto set = [&](const std::string& element, const std::string& value) {
    auto open = xml.find("<" + element + ">");
    auto selfClosing = xml.find("<" + element + " />");
    if (open != std::string::npos) {
      auto close = xml.find("</" + element + ">", open);
      xml.replace(open, close - open, "<" + element + ">" + value);
    } else {
      ASSERT_NE(selfClosing, std::string::npos) << element;
      xml.replace(selfClosing, element.size() + 4,
                  "<" + element + ">" + value + "</" + element + ">");
    }
  };
  set("LOG_VERBOSITY", "12");
  set("KEEP_LOGS_FOR", "3");
  set("CSV_OUTPUT", "yes");
  set("CSV_INPUT", "YES");
  { std::ofstream(home.dir / "tessera-lims.xml") << xml; }

  // The start-up runs in this process and fills the global context, so it is reset before, and
  // again at the end so later tests in the same process start from defaults without the home
  // variable.
  tessera::app() = tessera::AppContext{};
  setenv("TESSERA_LIMS_HOME", home.dir.c_str(), 1);
  ProgramEntryPoint entry;
  // The same TESSERA_LIMS_HOME that runService gives the child process is set above, so this
  // in-process start reads the edited file.
  ASSERT_TRUE(entry.start({"NTSERVICE"}, tessera::platform::AppPaths::current()));
  EXPECT_EQ(entry.config().item(tessera::keys::LogVerbosity), "9");
  EXPECT_EQ(entry.config().item(tessera::keys::KeepLogsFor), "7");
  EXPECT_EQ(entry.logger().Verbosity(), 9);
  EXPECT_FALSE(tessera::app().csv.output);
  EXPECT_TRUE(tessera::app().csv.input);
  // Verbosity 9 writes the process facts.
  std::string log = newestLog(home.dir);
  EXPECT_NE(log.find("[Log Verbosity is set to 9, Log Date is "), std::string::npos);
  EXPECT_NE(log.find("will be removed after they are older than 7 days."), std::string::npos);
  EXPECT_NE(log.find("EXENAME="), std::string::npos);
  tessera::app() = tessera::AppContext{};
  unsetenv("TESSERA_LIMS_HOME");
}

// --help and --version are read before the window system starts: they work
// with no display and no platform plugin chosen, and print to standard output.
TEST(Startup, HelpAndVersionNeedNoDisplay) {
  struct {
    const char* program;
    const char* arg;
    std::vector<std::string> expected;
  } cases[] = {
      {TESSERA_LIMS_EXE, "--version", {"tessera-lims 8.0.2 (build ", "interface type 70436\n"}},
      {TESSERA_CLI_EXE, "--version", {"tessera-lims-cli 8.0.2 (build ", "interface type 70436\n"}},
      {TESSERA_LIMS_EXE, "--help", {"tessera-lims NTSERVICE", "tessera-lims --version"}},
  };
  for (const auto& c : cases) {
    // Unsetting the display variables leaves the programs no window system to reach; 2>&1 merges
    // both streams into what popen reads.
    const std::string cmd = std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '") +
                            c.program + "' " + c.arg + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    // pclose returns the shell's wait status, checked the same way as std::system's.
    const int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd << "\n" << out;
    for (const auto& part : c.expected)
      EXPECT_NE(out.find(part), std::string::npos) << cmd << "\n" << out;
  }
}
