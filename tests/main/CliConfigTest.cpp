// The command line tool's `config` commands as an operator uses them, in a
// home folder of their own: every password survives `config set` and a
// reload exactly, a value the file cannot hold is refused with a non-zero
// exit, switching encryption on encrypts in that same save, and the tool
// never takes over the log-handle file that the service's activity view
// follows.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "support/TestSupport.h"

namespace tessera {
namespace {

namespace fs = std::filesystem;

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class CliConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937_64 rng(std::random_device{}());
    home = fs::temp_directory_path() / ("tessera-cli-" + std::to_string(rng()));
    fs::create_directories(home);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(home, ec);
  }
  // Runs the tool; its standard output goes to `output`, standard error to `errors`.
  int cli(const std::vector<std::string>& args) {
    std::string cmd = "env -u TESSERA_LIMS_CONFIG_KEY TESSERA_LIMS_HOME=" + quoted(home.string()) +
                      " " + quoted(TESSERA_CLI);
    for (const auto& a : args) cmd += " " + quoted(a);
    const std::string out = (home / "cli-stdout.txt").string();
    const std::string err = (home / "cli-stderr.txt").string();
    const int status = std::system((cmd + " >" + quoted(out) + " 2>" + quoted(err)).c_str());
    output = testsupport::readFile(out);
    errors = testsupport::readFile(err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The value `config get` prints (secrets as given), without the line
  // end it adds.
  std::string get(const std::string& key) {
    EXPECT_EQ(cli({"config", "get", key, "--show-secret"}), 0) << errors;
    return output.size() && output.back() == '\n' ? output.substr(0, output.size() - 1) : output;
  }
  std::string configFile() const { return (home / "tessera-lims.xml").string(); }

  fs::path home;
  std::string output, errors;
};

TEST_F(CliConfig, EveryPasswordRoundTripsThroughSaveAndReload) {
  const std::string passwords[] = {"CloudSecret-7777",   "with space",        "accent \u00E9\u00E8",
                                   std::string(50, '0'), "cr\rin the middle", "tab\tand <&>"};
  for (const std::string& pw : passwords) {
    SCOPED_TRACE(pw);
    ASSERT_EQ(cli({"config", "set", "CSV\\CSV_EXP_PWD", pw}), 0) << errors;
    // Shown as given, stored scrambled.
    EXPECT_EQ(get("CSV\\CSV_EXP_PWD"), pw);
    EXPECT_EQ(testsupport::readFile(configFile()).find(pw), std::string::npos);
    // Passwords kept as plain settings come back exactly too.
    ASSERT_EQ(cli({"config", "set", "M70436\\DB_CONN_PASSWORD", pw}), 0) << errors;
    EXPECT_EQ(get("M70436\\DB_CONN_PASSWORD"), pw);
  }
}

TEST_F(CliConfig, AValueTheFileCannotHoldIsRefused) {
  ASSERT_EQ(cli({"config", "set", "M70436\\DB_CONN_PASSWORD", "before"}), 0) << errors;
  const std::string file = testsupport::readFile(configFile());
  EXPECT_EQ(cli({"config", "set", "M70436\\DB_CONN_PASSWORD", "bell\x07"}), 2);
  EXPECT_NE(errors.find("cannot be stored"), std::string::npos) << errors;
  EXPECT_EQ(testsupport::readFile(configFile()), file);
  EXPECT_EQ(get("M70436\\DB_CONN_PASSWORD"), "before");
}

TEST_F(CliConfig, SwitchingEncryptionOnEncryptsInTheSameSave) {
  ASSERT_EQ(cli({"config", "set", "M70436\\DB_CONN_PASSWORD", "lims-secret"}), 0) << errors;
  ASSERT_EQ(cli({"config", "set", "OPTIONS\\ENCRYPT_PROTECT_CONFIG", "YES"}), 0) << errors;
  const std::string file = testsupport::readFile(configFile());
  EXPECT_NE(file.find("encrypted=\"True\""), std::string::npos);
  EXPECT_EQ(file.find("lims-secret"), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(configFile() + ".key"));
  EXPECT_EQ(get("M70436\\DB_CONN_PASSWORD"), "lims-secret");

  // Without its key file the tool refuses to start, naming the file, and
  // leaves the settings as they are.
  fs::remove(configFile() + ".key");
  EXPECT_NE(cli({"config", "set", "OPTIONS\\LOG_VERBOSITY", "9"}), 0);
  EXPECT_EQ(testsupport::readFile(configFile()), file);
  bool named = false;
  for (const auto& entry : fs::directory_iterator(home / "log"))
    named = named || testsupport::readFile(entry.path()).find(configFile() + ".key' is missing") !=
                         std::string::npos;
  EXPECT_TRUE(named);
}

TEST_F(CliConfig, LeavesTheServicesLogHandleAlone) {
  const fs::path handle = home / "tessera-lims.log_handle";
  testsupport::writeFile(handle, "/var/lib/tessera-lims/log/service.log\r\n");
  ASSERT_EQ(cli({"config", "set", "OPTIONS\\LOG_VERBOSITY", "2"}), 0) << errors;
  EXPECT_EQ(testsupport::readFile(handle), "/var/lib/tessera-lims/log/service.log\r\n");
  // It still writes a log of its own.
  bool own = false;
  for (const auto& entry : fs::directory_iterator(home / "log"))
    own = own || entry.path().filename().string().find("_cli.log") != std::string::npos;
  EXPECT_TRUE(own);
}

}  // namespace
}  // namespace tessera
