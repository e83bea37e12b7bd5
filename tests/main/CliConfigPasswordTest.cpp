// `tessera-lims-cli` on a password-protected or encrypted configuration:
// the password comes from standard input (or the terminal), never from the
// command line, and without it nothing is changed and no secret is shown;
// protection cannot be switched on with the built-in password; the
// password is stored as a salted hash; and a configuration that cannot be
// decrypted stops every command without anything being saved over it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/ConfigPassword.h"
#include "support/TestSupport.h"

using namespace tessera;

namespace {

namespace fs = std::filesystem;

using testsupport::shellQuoted;

class CliConfigProtection : public ::testing::Test {
 protected:
  // Runs the tool with `input` on its standard input and `env` (NAME=value
  // words) in its environment; answers its exit status. Standard output
  // goes to `out`, standard error to `err`, both to `output`.
  int cli(const std::string& args, const std::string& input = "",
          const std::string& env = "env -u TESSERA_LIMS_CONFIG_KEY") {
    testsupport::writeFile(scratch.path() / "stdin", input);
    const std::string cmd = env + " TESSERA_LIMS_HOME=" + shellQuoted(home.path().string()) + " " +
                            shellQuoted(TESSERA_CLI) + " " + args + " < " +
                            shellQuoted((scratch.path() / "stdin").string()) + " > " +
                            shellQuoted((scratch.path() / "stdout").string()) + " 2> " +
                            shellQuoted((scratch.path() / "stderr").string());
    const int rc = std::system(cmd.c_str());
    out = testsupport::readFile(scratch.path() / "stdout");
    err = testsupport::readFile(scratch.path() / "stderr");
    output = out + err;
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  std::string value(const std::string& key, const std::string& input = "") {
    cli("config get '" + key + "' --show-secret", input);
    return out.substr(0, out.find('\n'));
  }
  std::string configFile() const { return (home.path() / "tessera-lims.xml").string(); }
  std::string configText() const { return testsupport::readFile(configFile()); }
  // The configuration password as the file holds it.
  std::string storedPassword() const {
    const std::string text = configText();
    const std::string open = "<PASSWORD_PROTECT_CONFIG_PASSWORD>";
    const size_t at = text.find(open);
    if (at == std::string::npos) return {};
    const size_t from = at + open.size();
    return text.substr(from, text.find('<', from) - from);
  }
  // Protection on with the password "s3cret!".
  void protect() {
    ASSERT_EQ(cli("config set 'OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD' 's3cret!'"), 0) << output;
    ASSERT_EQ(cli("config set 'OPTIONS\\PASSWORD_PROTECT_CONFIG' YES"), 0) << output;
  }

  testsupport::TempDir home, scratch;
  std::string out, err, output;
};

TEST_F(CliConfigProtection, ProtectedConfigurationNeedsItsPassword) {
  protect();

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

// --show-secret on a protected configuration asks for the password and
// shows nothing without it; the upload password is shown as it was given,
// not in its stored (scrambled) form.
TEST_F(CliConfigProtection, SecretsOfAProtectedConfigurationNeedItsPassword) {
  ASSERT_EQ(cli("config set 'CSV\\CSV_EXP_PWD' 'Cloud-Pw 1'"), 0) << output;
  EXPECT_EQ(value("CSV\\CSV_EXP_PWD"), "Cloud-Pw 1");
  EXPECT_EQ(configText().find("Cloud-Pw 1"), std::string::npos);
  ASSERT_EQ(cli("config set 'M70436\\DB_CONN_PASSWORD' lims-secret"), 0) << output;
  protect();

  struct {
    const char* name;
    std::string args;
  } commands[] = {
      {"get the configuration password",
       "config get 'OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD' --show-secret"},
      {"get the upload password", "config get 'CSV\\CSV_EXP_PWD' --show-secret"},
      {"get the LIMS password", "config get 'M70436\\DB_CONN_PASSWORD' --show-secret"},
      {"list", "config list --show-secret"},
  };
  for (const auto& c : commands) {
    for (const std::string input : {"", "guess\n"}) {
      SCOPED_TRACE(std::string(c.name) + " with input '" + input + "'");
      EXPECT_EQ(cli(c.args, input), 1);
      EXPECT_EQ(out, "");
      EXPECT_NE(err.find("Provided Current Password is invalid"), std::string::npos) << err;
      EXPECT_EQ(output.find("s3cret!"), std::string::npos);
      EXPECT_EQ(output.find("lims-secret"), std::string::npos);
      EXPECT_EQ(output.find("Cloud-Pw"), std::string::npos);
    }
  }
  // With the password.
  EXPECT_EQ(value("CSV\\CSV_EXP_PWD", "s3cret!\n"), "Cloud-Pw 1");
  EXPECT_EQ(value("M70436\\DB_CONN_PASSWORD", "s3cret!\n"), "lims-secret");
  ASSERT_EQ(cli("config list --show-secret", "s3cret!\n"), 0) << err;
  EXPECT_NE(out.find("\nCSV\\CSV_EXP_PWD\tCloud-Pw 1\t\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nM70436\\DB_CONN_PASSWORD\tlims-secret\t\n"), std::string::npos) << out;
  // Masked, they need nothing.
  EXPECT_EQ(cli("config get 'CSV\\CSV_EXP_PWD'"), 0);
  EXPECT_EQ(out, "********\n");
  EXPECT_EQ(cli("config list"), 0);
  EXPECT_NE(out.find("\nCSV\\CSV_EXP_PWD\t********\t\n"), std::string::npos) << out;
}

TEST_F(CliConfigProtection, ProtectionNeedsAPasswordOfItsOwnOfFiveCharacters) {
  // The built-in password is never shown, not even as the default.
  ASSERT_EQ(cli("config list --show-secret"), 0) << err;
  EXPECT_EQ(out.find(std::string(kBuiltInConfigPassword)), std::string::npos);
  EXPECT_NE(out.find("\nOPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD\t"), std::string::npos);
  EXPECT_EQ(configText().find(std::string(kBuiltInConfigPassword)), std::string::npos);

  // Switching protection on with the built-in password is refused.
  EXPECT_EQ(cli("config set 'OPTIONS\\PASSWORD_PROTECT_CONFIG' YES"), 2);
  EXPECT_NE(err.find("built-in"), std::string::npos) << err;
  EXPECT_NE(err.find("config set 'OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD'"), std::string::npos)
      << err;
  EXPECT_EQ(value("OPTIONS\\PASSWORD_PROTECT_CONFIG"), "NO");

  // The window's rule: at least five characters (not bytes).
  struct {
    std::string password;
    bool accepted;
  } cases[] = {
      {"ab", false},
      {"abcd", false},
      {"\u00e9\u00e9\u00e9\u00e9", false},  // 8 bytes, 4 characters
      {"abcde", true},
      {"\u00e9\u00e9\u00e9\u00e9\u00e9", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password);
    const std::string before = configText();
    EXPECT_EQ(
        cli("config set 'OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD' " + shellQuoted(c.password)),
        c.accepted ? 0 : 2);
    if (c.accepted) {
      EXPECT_TRUE(configPasswordMatches(storedPassword(), c.password)) << storedPassword();
    } else {
      EXPECT_NE(err.find("Password must be at least 5 characters long."), std::string::npos) << err;
      EXPECT_EQ(err.find(c.password), std::string::npos) << err;
      EXPECT_EQ(configText(), before);
    }
  }
  // Stored as a salted hash, never as typed.
  const std::string stored = storedPassword();
  EXPECT_EQ(stored.rfind("pbkdf2-sha256$600000$", 0), 0u) << stored;
  EXPECT_EQ(configText().find("\u00e9\u00e9\u00e9\u00e9\u00e9"), std::string::npos);
  ASSERT_EQ(cli("config set 'OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD' 'abcde'"), 0) << err;
  EXPECT_NE(storedPassword(), stored);  // a new salt each time

  // Now protection can be switched on, and the password protects.
  EXPECT_EQ(cli("config set 'OPTIONS\\PASSWORD_PROTECT_CONFIG' YES"), 0) << err;
  EXPECT_EQ(cli("config set 'OPTIONS\\LOG_VERBOSITY' 4", "abcd\n"), 1);
  EXPECT_EQ(cli("config set 'OPTIONS\\LOG_VERBOSITY' 4", "abcde\n"), 0) << err;
  EXPECT_EQ(value("OPTIONS\\LOG_VERBOSITY"), "4");
}

// A file of an older version holds the password as typed: it still opens,
// and the next save stores the hash in its place.
TEST_F(CliConfigProtection, APasswordStoredAsTypedStillWorksAndIsHashedAtTheNextSave) {
  testsupport::writeFile(configFile(),
                         "<?xml version=\"1.0\"?>\n<kelconfigurationxml><spec version=\"1\" "
                         "encrypted=\"False\">ref</spec><data><OPTIONS>"
                         "<PASSWORD_PROTECT_CONFIG>YES</PASSWORD_PROTECT_CONFIG>"
                         "<PASSWORD_PROTECT_CONFIG_PASSWORD>old-form-pw</"
                         "PASSWORD_PROTECT_CONFIG_PASSWORD>"
                         "</OPTIONS></data></kelconfigurationxml>\n");
  EXPECT_EQ(cli("config set 'OPTIONS\\LOG_VERBOSITY' 5", "wrong\n"), 1);
  EXPECT_NE(configText().find("old-form-pw"), std::string::npos);
  EXPECT_EQ(cli("config set 'OPTIONS\\LOG_VERBOSITY' 5", "old-form-pw\n"), 0) << err;
  EXPECT_EQ(configText().find("old-form-pw"), std::string::npos);
  EXPECT_EQ(storedPassword().rfind("pbkdf2-sha256$", 0), 0u) << storedPassword();
  EXPECT_EQ(cli("config set 'OPTIONS\\LOG_VERBOSITY' 6", "old-form-pw\n"), 0) << err;
  EXPECT_EQ(value("OPTIONS\\LOG_VERBOSITY"), "6");
}

// An encrypted, protected configuration read with a wrong key: every
// command stops, naming the file and where the key came from, and the
// file stays as it is (no default settings saved over it, no copies).
TEST_F(CliConfigProtection, AConfigurationThatCannotBeDecryptedStopsEveryCommand) {
  protect();
  ASSERT_EQ(cli("config set 'M70436\\DB_CONN_PASSWORD' lims-secret", "s3cret!\n"), 0) << err;
  ASSERT_EQ(cli("config set 'OPTIONS\\ENCRYPT_PROTECT_CONFIG' YES", "s3cret!\n"), 0) << err;
  const std::string sealed = configText();
  ASSERT_NE(sealed.find("encrypted=\"True\""), std::string::npos);
  const std::string keyFile = configFile() + ".key";
  const std::string key = testsupport::readFile(keyFile);

  const std::string wrongEnvironment = "env TESSERA_LIMS_CONFIG_KEY=anything";
  const std::vector<std::string> commands = {
      "config set 'OPTIONS\\PASSWORD_PROTECT_CONFIG' NO",
      "config get 'OPTIONS\\LOG_VERBOSITY'",
      "config list",
      "check",
      "status",
  };
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    EXPECT_NE(cli(command, "", wrongEnvironment), 0);
    EXPECT_NE(err.find(configFile()), std::string::npos) << err;
    EXPECT_NE(err.find("TESSERA_LIMS_CONFIG_KEY"), std::string::npos) << err;
    EXPECT_EQ(configText(), sealed);
  }

  // A key file with another key (of the right form) is named instead.
  testsupport::writeFile(keyFile, "QUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUE=\n");
  fs::permissions(keyFile, fs::perms::owner_read | fs::perms::owner_write);
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    EXPECT_NE(cli(command), 0);
    EXPECT_NE(err.find(configFile()), std::string::npos) << err;
    EXPECT_NE(err.find(keyFile), std::string::npos) << err;
    EXPECT_EQ(configText(), sealed);
  }
  for (const auto& e : fs::directory_iterator(home.path()))
    EXPECT_EQ(e.path().filename().string().find("undecryptable"), std::string::npos) << e.path();

  // With its own key back everything is as it was.
  testsupport::writeFile(keyFile, key);
  EXPECT_EQ(value("M70436\\DB_CONN_PASSWORD", "s3cret!\n"), "lims-secret");
  EXPECT_EQ(value("OPTIONS\\PASSWORD_PROTECT_CONFIG"), "YES");
}

}  // namespace
