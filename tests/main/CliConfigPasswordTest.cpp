// `tessera-lims-cli config set` on a password-protected configuration: the
// password comes from standard input (or the terminal), never from the
// command line, and without it nothing is changed.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/TestSupport.h"

using namespace tessera;

namespace {

class CliConfigProtection : public ::testing::Test {
 protected:
  // Runs the tool with `input` on its standard input; answers its exit status.
  int cli(const std::string& args, const std::string& input = "") {
    testsupport::writeFile(home.path() / "stdin", input);
    const std::string cmd = "TESSERA_LIMS_HOME='" + home.path().string() + "' '" + TESSERA_CLI +
                            "' " + args + " < '" + (home.path() / "stdin").string() + "' > '" +
                            (home.path() / "stdout").string() + "' 2>&1";
    const int rc = std::system(cmd.c_str());
    output = testsupport::readFile(home.path() / "stdout");
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  std::string value(const std::string& key) {
    cli("config get '" + key + "'");
    return output.substr(0, output.find('\n'));
  }

  testsupport::TempDir home;
  std::string output;
};

TEST_F(CliConfigProtection, ProtectedConfigurationNeedsItsPassword) {
  ASSERT_EQ(cli("config set 'OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD' 's3cret!'"), 0) << output;
  ASSERT_EQ(cli("config set 'OPTIONS\\PASSWORD_PROTECT_CONFIG' YES"), 0) << output;

  struct {
    const char* name;
    std::string input;
    int status;
    std::string stored;
  } cases[] = {
      {"no input", "", 1, "0"},
      {"wrong password", "guess\n", 1, "0"},
      {"password with more after it", "s3cret! \n", 1, "0"},
      {"right password", "s3cret!\n", 0, "3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cli("config set 'OPTIONS\\LOG_VERBOSITY' 3", c.input), c.status) << c.name << output;
    if (c.status != 0) {
      EXPECT_NE(output.find("Provided Current Password is invalid"), std::string::npos) << c.name;
    }
    EXPECT_EQ(value("OPTIONS\\LOG_VERBOSITY"), c.stored) << c.name;
  }
  // Reading needs no password.
  EXPECT_EQ(cli("config get 'OPTIONS\\LOG_VERBOSITY'"), 0);
}

}  // namespace
