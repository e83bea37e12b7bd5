// tessera-lims-cli's commands run in this process through runCli, as its
// main runs them: what they print, on which stream, and their exit status.
// (tests/main runs the program itself.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/AppContext.h"
#include "app/SettingKeys.h"
#include "cli/CliExit.h"
#include "cli/CliProgram.h"
#include "cli/ImportReport.h"
#include "support/TestSupport.h"

namespace tessera::cli {
namespace {

struct Ran {
  int status = -1;
  std::string out, err;
};

// Each test has a home of its own; the program's context is cleared after
// each command, as a new process would start without one.
class CliProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TESSERA_LIMS_HOME", m_home.path().c_str(), 1);
    ::unsetenv("TESSERA_LIMS_CONFIG_KEY");
  }
  void TearDown() override {
    ::unsetenv("TESSERA_LIMS_HOME");
    app() = AppContext{};
  }
  static Ran run(std::vector<std::string> args) {
    args.insert(args.begin(), "tessera-lims-cli");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    Ran r;
    r.status = runCli(static_cast<int>(argv.size()), argv.data(), out, err);
    app() = AppContext{};
    r.out = out.str();
    r.err = err.str();
    return r;
  }
  void set(std::string_view key, const std::string& value) {
    const Ran r = run({"config", "set", std::string(key), value});
    ASSERT_EQ(r.status, kExitOk) << key << ": " << r.err;
  }
  testsupport::TempDir m_home;
};

// Arguments refused before anything starts: status 2 and one line on
// standard error naming the problem; --help and --version print and end
// with 0.
TEST_F(CliProgram, ArgumentsDecideTheExitStatusBeforeAnythingStarts) {
  struct {
    std::vector<std::string> args;
    int status;
    const char* out;  // expected in standard output ("": nothing)
    const char* err;  // expected in standard error ("": nothing)
  } cases[] = {
      {{"--help"}, kExitOk, "Exit status:", ""},
      {{"--version"}, kExitOk, "tessera-lims-cli", ""},
      {{"frobnicate"}, kExitUsage, "", "unknown command 'frobnicate' (tessera-lims-cli --help"},
      {{"config", "frob"}, kExitUsage, "", "unknown command 'config frob'"},
      {{}, kExitUsage, "", "--help"},
      {{"import", "--diff"}, kExitUsage, "", "--diff needs --test"},
      {{"import", "--from", "05/01/2026", "--to", "2026-01-12"},
       kExitUsage,
       "",
       "--from: \"05/01/2026\" is not a date"},
      {{"import", "--from", "2026-01-12", "--to", "2026-01-05"},
       kExitUsage,
       "",
       "--to (2026-01-05) is before --from (2026-01-12)"},
      {{"import", "--from", "2026-01-05"}, kExitUsage, "", "--from requires --to"},
      {{"import", "--quiet", "--verbose"}, kExitUsage, "", "excludes"},
      {{"why", "WTP1", "1", "yesterday"}, kExitUsage, "", "TIME: \"yesterday\" is not a date"},
      {{"--config", (m_home.path() / "none.xml").string(), "check"}, kExitUsage, "", "none.xml"},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const auto& a : c.args) name += a + " ";
    SCOPED_TRACE(name);
    const Ran r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    if (*c.out)
      EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    else
      EXPECT_EQ(r.out, "");
    if (*c.err) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
  }
  EXPECT_FALSE(std::filesystem::exists(m_home.path() / "log")) << "nothing started";
}

// config init writes the file once; set refuses a value outside its
// range with status 2 and the file unchanged; get prints what set stored.
TEST_F(CliProgram, ConfigCommands) {
  Ran r = run({"config", "init"});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(run({"config", "init"}).status, kExitFailed) << "never replaces a file";

  set(keys::LogVerbosity, "7");
  r = run({"config", "get", std::string(keys::LogVerbosity)});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.out, "7\n");

  r = run({"config", "set", std::string(keys::LogVerbosity), "99"});
  EXPECT_EQ(r.status, kExitUsage);
  EXPECT_NE(r.err, "");
  EXPECT_EQ(run({"config", "get", std::string(keys::LogVerbosity)}).out, "7\n");

  r = run({"config", "get", "NO\\SUCH_KEY"});
  EXPECT_EQ(r.status, kExitUsage);
  EXPECT_NE(r.err.find("NO\\SUCH_KEY"), std::string::npos) << r.err;
}

// The import's exit policy, from what the run answered and what the
// report saw.
TEST(ImportVerdictTest, ExitStatusNameAndReason) {
  std::ostringstream sink;
  ImportReport none({false, false, true, false}, sink);
  ImportReport completed({false, false, true, false}, sink);
  completed.runStarted(2);
  completed.facilityStarted("WTP1", 1, 2, 0);
  completed.facilityFinished("WTP1", true, 2);
  completed.facilityStarted("WWTP", 1, 2, 0);  // never finished

  struct {
    const char* name;
    RunOutcome outcome;
    const ImportReport* report;
    bool stopped;
    const char* box;
    const char* upload;
    ImportVerdict expected;
  } cases[] = {
      {"a success", RunOutcome::Succeeded, &none, false, "", "", {kExitOk, "succeeded", ""}},
      {"stopped",
       RunOutcome::Succeeded,
       &none,
       true,
       "",
       "",
       {kExitStopped, "stopped", "the import was stopped before it ended"}},
      {"a facility not completed",
       RunOutcome::Succeeded,
       &completed,
       false,
       "",
       "",
       {kExitPartial, "partial", "the import ended with problems: facility WWTP did not complete"}},
      {"failed after a facility completed",
       RunOutcome::Failed,
       &completed,
       false,
       "",
       "",
       {kExitPartial, "partial", "the import ended with problems: facility WWTP did not complete"}},
      {"failed",
       RunOutcome::Failed,
       &none,
       false,
       "Error : no target",
       "",
       {kExitFailed, "failed", "the import failed: Error : no target"}},
      {"nothing to do",
       RunOutcome::NothingToDo,
       &none,
       false,
       "",
       "",
       {kExitFailed, "nothing to do", "the import failed"}},
      {"upload failed",
       RunOutcome::UploadFailed,
       &none,
       false,
       "CSV export done",
       "login refused\x1b[2J",
       {kExitFailed, "upload failed", "the import failed: login refused\\x1b[2J"}},
      {"upload failed without a reason",
       RunOutcome::UploadFailed,
       &none,
       false,
       "the box",
       "",
       {kExitFailed, "upload failed", "the import failed: the box"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ImportVerdict v = importVerdict(c.outcome, *c.report, c.stopped, c.box, c.upload);
    EXPECT_EQ(v.exitStatus, c.expected.exitStatus);
    EXPECT_EQ(v.name, c.expected.name);
    EXPECT_EQ(v.reason, c.expected.reason);
  }
}

// Against the suite's cluster: check passes on a fresh home, and a test
// import of a range prints its summary and answers the status its JSON
// names; nothing is written to the target.
class CliProgramTarget : public CliProgram {
 protected:
  void SetUp() override {
    CliProgram::SetUp();
    auto c = testsupport::cluster();
    if (!c) GTEST_SKIP() << "no test cluster";
    set(keys::TargetProvider, "PostgreSQL Unicode");
    set(keys::TargetDataSource, c->host + "," + c->port);
    set(keys::SchemaPassword, c->password);
    set(keys::G2ServerInterfaceId, "1");
    set(keys::DbConnDbmsType, "2");
    set(keys::DbConnOleDbProvider, "PostgreSQL Unicode");
    set(keys::DbConnSource, c->host + "," + c->port);
    set(keys::DbConnName, c->value("TESTDB_LIMS_DATABASE", "LIMS"));
    set(keys::DbConnUsername, c->value("TESTDB_LIMS_LOGIN", "LIMSREAD"));
    set(keys::DbConnPassword, c->value("TESTDB_LIMS_PASSWORD", "labreads"));
  }
};

TEST_F(CliProgramTarget, CheckAndATestImportOfARange) {
  Ran r = run({"check"});
  EXPECT_EQ(r.status, kExitOk) << r.out << r.err;
  EXPECT_NE(r.out.find("OK   LIMS source connection"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");

  r = run({"import", "--test", "--from", "2026-01-05", "--to", "2026-01-12", "--json"});
  ASSERT_TRUE(r.status == kExitOk || r.status == kExitPartial) << r.out << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << r.out;
  EXPECT_EQ(j["test"], true);
  EXPECT_EQ(j["exit_status"], r.status);
  EXPECT_EQ(j["facilities"].size(), 2u) << j.dump(2);
  EXPECT_GT(j["totals"]["written"].get<long>(), 0);
  EXPECT_EQ(r.err.empty(), r.status == kExitOk) << r.err;

  r = run({"import", "--test", "--from", "2026-01-05", "--to", "2026-01-12", "--quiet"});
  EXPECT_EQ(r.out.rfind("Summary (test run: nothing was written", 0), 0u) << r.out;
}

}  // namespace
}  // namespace tessera::cli
