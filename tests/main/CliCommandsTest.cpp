// tessera-lims-cli as a script sees it, without a database: every argument
// error is exit status 2 with its reason on standard error and the
// configuration untouched; `config set` keeps to each key's type and range
// from the settings catalogue; secrets are masked unless asked for; a
// configuration or home named explicitly must exist, and `config init`
// writes the default file and nothing else.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "app/KELConfiguration.h"
#include "app/SettingsCatalogue.h"
#include "support/TestSupport.h"

namespace tessera {
namespace {

namespace fs = std::filesystem;

using testsupport::shellQuoted;
using Result = testsupport::CommandResult;

// Fixture whose two temporary folders separate the tool's home, which holds the configuration,
// from a scratch folder that is handed to `runCommand` and that the init test lists apart from the
// `stdout` and `stderr` entries found there.
class CliCommands : public ::testing::Test {
 protected:
  // Runs the tool with TESSERA_LIMS_HOME set to `homeDir` (the test's home
  // unless given).
  Result cli(const std::vector<std::string>& args, std::string homeDir = {}) {
    if (homeDir.empty()) homeDir = home.path().string();
    // TESSERA_LIMS_CONFIG_KEY is removed from the environment so a key set for the test process
    // cannot reach the tool; every argument, the tool path included, is shell-quoted so
    // backslashed keys and spaces pass through unchanged.
    std::string cmd = "env -u TESSERA_LIMS_CONFIG_KEY TESSERA_LIMS_HOME=" + shellQuoted(homeDir) +
                      " " + shellQuoted(TESSERA_CLI);
    for (const auto& a : args) cmd += " " + shellQuoted(a);
    return testsupport::runCommand(cmd, scratch.path());
  }
  std::string configFile() const { return (home.path() / "tessera-lims.xml").string(); }
  // The value `config get` prints, without its line end.
  std::string get(const std::string& key) {
    // `--show-secret` makes secret keys print their real value, so callers can compare any key's
    // value the same way.
    Result r = cli({"config", "get", key, "--show-secret"});
    EXPECT_EQ(r.status, 0) << r.err;
    // If the output has no newline, `find` gives npos and the whole output is returned.
    return r.out.substr(0, r.out.find('\n'));
  }

  testsupport::TempDir home, scratch;
};

TEST_F(CliCommands, ArgumentErrorsAreUsageErrorsThatLeaveTheConfigurationAlone) {
  // `config init` first gives a file whose exact text can be compared after each refused command.
  ASSERT_EQ(cli({"config", "init"}).status, 0);
  const std::string before = testsupport::readFile(configFile());
  struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"foo"}, "unknown command 'foo'"},
      {{"config", "foo"}, "unknown command 'config foo'"},
      {{"cloud", "down"}, "unknown command 'cloud down'"},
      {{"--config"}, "--config"},
      {{"import", "--bogus"}, "--bogus"},
      {{"runs", "show"}, "run is required"},
      {{"import", "--from", "2026-01-05"}, "--from"},
      {{"import", "--diff"}, "--diff needs --test"},
      {{"import", "--quiet", "--verbose"}, "excludes"},
      {{"import", "--from", "05/01/2026", "--to", "2026-01-12"},
       "--from: \"05/01/2026\" is not a date; expected YYYY-MM-DD, YYYY-MM-DD HH:MM[:SS] or "
       "YYYY-MM-DDTHH:MM[:SS]"},
      {{"import", "--from", "2026-01-05", "--to", "2026-01-12 24:00"},
       "--to: \"2026-01-12 24:00\""},
      {{"import", "--from", "2026-02-30", "--to", "2026-03-01"}, "--from: \"2026-02-30\""},
      {{"import", "--from", "2026-1-5", "--to", "2026-01-12"}, "--from: \"2026-1-5\""},
      {{"import", "--from", "2026-01-12", "--to", "2026-01-05"}, "is before --from"},
      {{"unmatched", "--since", "Jan 5 2026"}, "--since: \"Jan 5 2026\" is not a date"},
      {{"why", "WTP1", "1", "01-06-2026 08:00:00"}, "TIME: \"01-06-2026 08:00:00\" is not a date"},
      {{"config", "get", "NO\\SUCH_KEY"}, "no such setting: NO\\SUCH_KEY"},
      {{"config", "describe", "NO\\SUCH_KEY"}, "no such setting"},
      {{"config", "set", "OPTIONS\\LOG_VERBOSITY", "12"}, "must be a whole number from 0 to 9"},
  };
  for (const auto& c : cases) {
    const Result r = cli(c.args);
    // The printed argument vector labels each failure, since one loop covers every case.
    const std::string name = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, 2) << name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << name << "\n" << r.err;
    // Even a refused `config set` must leave the file byte for byte as it was.
    EXPECT_EQ(testsupport::readFile(configFile()), before) << name;
  }
  // The forms that are accepted get past the arguments (to the ledger,
  // which this home does not have).
  for (const char* since : {"2026-01-05", "2026-01-05 08:00", "2026-01-05T08:00:30"}) {
    // Each accepted date form passes argument checking, so the tool fails later with status 1 and
    // not 2, because this home has no run ledger.
    const Result r = cli({"unmatched", "--since", since});
    EXPECT_EQ(r.status, 1) << since << r.err;
    EXPECT_NE(r.err.find("run ledger"), std::string::npos) << since << r.err;
  }
}

TEST_F(CliCommands, ConfigSetKeepsToTheCataloguesTypeAndRange) {
  struct {
    const char* key;
    const char* value;
    // A null rule marks a value that must be accepted and then read back exactly as given.
    const char* rule;  // nullptr: accepted
  } cases[] = {
      {"OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\MINUTELY_MINUTE", "abc", "from 1 to 1440"},
      {"OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\MINUTELY_MINUTE", "0", "from 1 to 1440"},
      {"OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\MINUTELY_MINUTE", "1440", nullptr},
      {"OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY_HOUR", "99", "from 0 to 23"},
      {"OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY_HOUR", " 5", "from 0 to 23"},
      {"OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY_HOUR", "23", nullptr},
      {"OPTIONS\\KEEP_LOGS_FOR", "thirty", "from 7 to 1000"},
      {"OPTIONS\\KEEP_LOGS_FOR", "30.5", "from 7 to 1000"},
      {"OPTIONS\\LOG_VERBOSITY", "-7", "from 0 to 9"},
      {"OPTIONS\\AUTOMATED_IMPORT\\STARTDATE_SHIFT_MINUTE", "-60", nullptr},
      {"CSV\\CSV_OUTPUT", "yes", "must be \"YES\" or \"NO\""},
      {"OPTIONS\\PERFORMANCE\\THROTTLE", "YES", "must be \"TRUE\" or \"FALSE\""},
      {"M70436\\SELECTIONDATEFIELD", "LATEST", "must be one of \"UPDATE\", \"COMPLETE\", \"BOTH\""},
      {"M70436\\SELECTIONDATEFIELD", "BOTH", nullptr},
      {"OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN", "2026-01-05", "MM-dd-yyyy HH:mm:ss"},
      {"OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN", "01-05-2026 00:00:00", nullptr},
      {"TARGET\\UNITCONVERT\\UNIT40\\FACTOR", "x", "must be a number"},
      {"TARGET\\UNITCONVERT\\UNIT40\\FACTOR", "0.0254", nullptr},
      {"NORVIKTESSERA\\NORVIKTESSERA_CONNECTION_DBTYPE", "3", "from 1 to 2"},
      {"CSV\\CSV_OUT_MAXROWS", "many", "whole number"},
      {"NORVIKTESSERA\\NORVIKTESSERA_CONNECTION_DATASOURCE", "db.example,1433", nullptr},
  };
  ASSERT_EQ(cli({"config", "init"}).status, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = '" + c.value + "'");
    // The snapshot is taken per case because earlier accepted cases, such as MINUTELY_MINUTE =
    // 1440, change the file.
    const std::string before = testsupport::readFile(configFile());
    // `get` itself expects status 0, so this also checks that the key is readable before the set.
    const std::string old = get(c.key);
    const Result r = cli({"config", "set", c.key, c.value});
    if (!c.rule) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(get(c.key), c.value);
      continue;
    }
    EXPECT_EQ(r.status, 2);
    // The error must name the key followed by a space, so the message is tied to this key and not
    // merely to text that begins with it.
    EXPECT_NE(r.err.find(std::string(c.key) + " "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.rule), std::string::npos) << r.err;
    // A refused value changes neither the file nor the value `get` reports; " 5" for DAILY_HOUR is
    // refused, so surrounding spaces are not trimmed.
    EXPECT_EQ(testsupport::readFile(configFile()), before);
    EXPECT_EQ(get(c.key), old);
  }
}

TEST_F(CliCommands, SecretsAreShownOnlyWhenAskedFor) {
  // No `config init` comes first; the set works on a fresh home.
  ASSERT_EQ(cli({"config", "set", "M70436\\DB_CONN_PASSWORD", "lims-secret"}).status, 0);
  const Result masked = cli({"config", "get", "M70436\\DB_CONN_PASSWORD"});
  EXPECT_EQ(masked.status, 0);
  // The mask is eight asterisks, whatever the length of the secret.
  EXPECT_EQ(masked.out, "********\n");
  EXPECT_EQ(get("M70436\\DB_CONN_PASSWORD"), "lims-secret");

  // list: every key of the catalogue once (sections left out), with value
  // and default, the secrets masked (the built-in schema password too).
  const Result list = cli({"config", "list"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out.find("lims-secret"), std::string::npos);
  // Each list line is key, value and default separated by tabs; this key's default is empty.
  EXPECT_NE(list.out.find("\nM70436\\DB_CONN_PASSWORD\t********\t\n"), std::string::npos);
  // The schema password's built-in default is masked as well as its value.
  EXPECT_NE(list.out.find("\nNORVIKTESSERA\\SCHEMA_PASSWORD\t********\t********\n"),
            std::string::npos);
  EXPECT_NE(list.out.find("\nOPTIONS\\KEEP_LOGS_FOR\t30\t30\n"), std::string::npos);
  KELConfiguration catalogue;
  defineAllSettings(catalogue);
  std::set<std::string> listed;
  // Every line after the first adds the text before its first tab to the set of listed keys.
  for (size_t at = list.out.find('\n') + 1; at < list.out.size();) {
    const size_t end = list.out.find('\n', at);
    listed.insert(list.out.substr(at, list.out.find('\t', at) - at));
    at = end + 1;
  }
  for (const std::string& key : catalogue.keys()) {
    // Only catalogue keys that have a settings doc must appear, so keys without one, such as
    // sections, are not required.
    if (findSettingDoc(key)) {
      EXPECT_TRUE(listed.count(key)) << key;
    }
  }
  EXPECT_FALSE(listed.count("OPTIONS"));
  const Result shown = cli({"config", "list", "--show-secret"});
  EXPECT_NE(shown.out.find("\nM70436\\DB_CONN_PASSWORD\tlims-secret\t\n"), std::string::npos);

  // describe: the catalogue's entry, a secret's value and default masked.
  const Result hour =
      cli({"config", "describe", "options\\automated_import\\schedule\\daily_hour"});
  EXPECT_EQ(hour.status, 0);
  EXPECT_EQ(hour.out,
            "OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY_HOUR\n"
            "  Type:    number 0..23\n"
            "  Default: \"0\"\n"
            "  Value:   \"0\"\n"
            "  Meaning: Hour of the daily run.\n");
  const Result pw = cli({"config", "describe", "NORVIKTESSERA\\SCHEMA_PASSWORD"});
  EXPECT_NE(pw.out.find("Type:    text (secret)"), std::string::npos) << pw.out;
  EXPECT_NE(pw.out.find("Default: built-in (not shown)"), std::string::npos) << pw.out;
  EXPECT_NE(pw.out.find("Value:   \"********\""), std::string::npos) << pw.out;
}

TEST_F(CliCommands, ANamedConfigurationOrHomeMustExistAndInitCreatesOnlyTheFile) {
  const fs::path named = scratch.path() / "site.xml";
  // `--config` names a file that does not exist; `check` must refuse it and not create it.
  Result r = cli({"--config", named.string(), "check"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("the configuration file " + named.string() +
                       " does not exist; create it "
                       "with: tessera-lims-cli --config " +
                       named.string() + " config init"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(named));

  const fs::path missingHome = scratch.path() / "no-such-home";
  // Here the home itself is missing; the message names the variable and the folder and points to
  // `config init`.
  r = cli({"config", "get", "OPTIONS\\LOG_VERBOSITY"}, missingHome.string());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("TESSERA_LIMS_HOME names the folder " + missingHome.string() +
                       ", which does not exist"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("config init"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(missingHome));
  // `config init` does not create a missing home either; it fails with status 2 and the folder
  // still does not exist.
  r = cli({"config", "init"}, missingHome.string());
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_FALSE(fs::exists(missingHome));

  // init writes the one file (no log folder), which then serves.
  r = cli({"--config", named.string(), "config", "init"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Only the tool's own entries are collected; `stdout` and `stderr` are left out of the listing.
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(scratch.path()))
    if (e.path().filename() != "stdout" && e.path().filename() != "stderr")
      files.push_back(e.path().filename());
  // Init makes the one configuration file next to it, with no log folder.
  EXPECT_EQ(files, std::vector<fs::path>{"site.xml"});
  EXPECT_EQ(
      cli({"--config", named.string(), "config", "set", "OPTIONS\\LOG_VERBOSITY", "3"}).status, 0);
  const std::string written = testsupport::readFile(named);
  // The value lands as an XML element under its last key part.
  EXPECT_NE(written.find("<LOG_VERBOSITY>3</LOG_VERBOSITY>"), std::string::npos);
  r = cli({"--config", named.string(), "config", "init"});
  // A second init fails with status 1 and leaves the edited file untouched.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("already exists"), std::string::npos) << r.err;
  EXPECT_EQ(testsupport::readFile(named), written);
}

TEST_F(CliCommands, AnUnreadableConfigurationIsNamedWithLineAndColumn) {
  testsupport::writeFile(configFile(), "<kelconfigurationxml>\n  <spec/>\n</oops>\n");
  const Result r = cli({"check"});
  EXPECT_EQ(r.status, 2);
  // The only newline is the last character, so the whole error is one line.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  EXPECT_NE(r.err.find("unable to read configuration at " + configFile() +
                       ": Start-end tags mismatch at line 3, column 3"),
            std::string::npos)
      << r.err;
  // The message points to a file under the home's `log` folder for details.
  EXPECT_NE(r.err.find("(details in " + (home.path() / "log").string() + "/"), std::string::npos)
      << r.err;
  // The unreadable file is not rewritten or replaced with defaults.
  EXPECT_EQ(testsupport::readFile(configFile()), "<kelconfigurationxml>\n  <spec/>\n</oops>\n");
}

TEST_F(CliCommands, HelpEndsWithTheExitStatusTable) {
  const Result r = cli({"--help"});
  EXPECT_EQ(r.status, 0);
  // Each row of the exit status table must appear in the help text.
  for (const char* line : {"Exit status:", "  2  usage or configuration error",
                           "  4  a warning from check or status", "  5  stopped before it ended"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

// A home whose name is not UTF-8 (a folder "h\xe9" made under a Latin-1
// locale): the JSON of check and import still comes out, the bytes that
// are not UTF-8 replaced by U+FFFD, with the exit status of what happened
// (the target here refuses connections: 1), never an abort.
TEST_F(CliCommands, JsonOutputSurvivesAHomeWhoseNameIsNotUtf8) {
  // The byte 0xE9 on its own is not valid UTF-8, so the folder name cannot be shown as is.
  const fs::path latin1 = scratch.path() / "h\xe9";
  ASSERT_TRUE(fs::create_directory(latin1));
  ASSERT_EQ(cli({"config", "init"}, latin1.string()).status, 0);
  // `closedPort` gives a port to connect to; the check and the test import end with status 1, the
  // refused connection.
  const std::string refusing = "127.0.0.1," + std::to_string(testsupport::closedPort());
  for (const auto& [key, value] :
       {std::pair<std::string, std::string>{"NORVIKTESSERA\\NORVIKTESSERA_CONNECTION_PROVIDER",
                                            "PostgreSQL Unicode"},
        {"NORVIKTESSERA\\NORVIKTESSERA_CONNECTION_DATASOURCE", refusing}})
    ASSERT_EQ(cli({"config", "set", key, value}, latin1.string()).status, 0) << key;
  // The expected path has the bad byte replaced by the UTF-8 encoding of U+FFFD.
  const std::string shown = (scratch.path() / "h\xEF\xBF\xBD").string();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"check", "--json"}, {"import", "--test", "--json"}}) {
    SCOPED_TRACE(args[0]);
    const Result r = cli(args, latin1.string());
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // Parsing without exceptions returns a discarded value when the output is not exactly one JSON
    // document.
    const auto j = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << "not one JSON document:\n" << r.out << r.err;
    // The JSON carries the same exit status that the process returned.
    EXPECT_EQ(j["exit_status"], 1);
    EXPECT_NE(r.out.find(shown), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace tessera
