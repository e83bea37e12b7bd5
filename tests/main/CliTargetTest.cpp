// tessera-lims-cli against the test target and the cluster's LIMS, as a
// script or a monitoring system uses it: `check` runs every check and
// gives a hint per failure, warns about stale facilities with status 4;
// a test import closes with a summary per facility whose numbers add up,
// as text and as one JSON document, and its exit status follows from it;
// a failed import says why on standard error with the log file. Only test
// imports run here: nothing is written to the target.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <regex>

#include "app/SettingKeys.h"
#include "support/TestSupport.h"

namespace tessera {
namespace {

using nlohmann::json;

using testsupport::shellQuoted;
using Result = testsupport::CommandResult;

class CliTarget : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = testsupport::cluster();
    if (!c) GTEST_SKIP() << "no test cluster";
    m_cluster = *c;
    set(keys::TargetProvider, "PostgreSQL Unicode");
    set(keys::TargetDataSource, m_cluster.host + "," + m_cluster.port);
    set(keys::SchemaPassword, m_cluster.password);
    set(keys::G2ServerInterfaceId, "1");
    set(keys::DbConnDbmsType, "2");
    set(keys::DbConnOleDbProvider, "PostgreSQL Unicode");
    set(keys::DbConnSource, m_cluster.host + "," + m_cluster.port);
    set(keys::DbConnName, m_cluster.value("TESTDB_LIMS_DATABASE", "LIMS"));
    set(keys::DbConnUsername, m_cluster.value("TESTDB_LIMS_LOGIN", "LIMSREAD"));
    set(keys::DbConnPassword, m_cluster.value("TESTDB_LIMS_PASSWORD", "labreads"));
    set(keys::TargetRecoveryAttempts, "1");
    set(keys::TargetRecoverySeconds, "1");
    set(keys::SourceRecoveryAttempts, "1");
    set(keys::SourceRecoverySeconds, "1");
  }
  Result cli(const std::vector<std::string>& args) {
    std::string cmd =
        "env -u TESSERA_LIMS_CONFIG_KEY TESSERA_LIMS_HOME=" + shellQuoted(home.path().string()) +
        " " + shellQuoted(TESSERA_CLI);
    for (const auto& a : args) cmd += " " + shellQuoted(a);
    return testsupport::runCommand(cmd, scratch.path());
  }
  void set(std::string_view key, const std::string& value) {
    const Result r = cli({"config", "set", std::string(key), value});
    ASSERT_EQ(r.status, 0) << key << ": " << r.err;
  }
  static json parse(const Result& r) {
    json j = json::parse(r.out, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << "not one JSON document:\n" << r.out;
    return j;
  }

  testsupport::Cluster m_cluster;
  testsupport::TempDir home, scratch;
};

const std::vector<std::string> kWeek = {"--from", "2026-01-05", "--to", "2026-01-12"};

std::vector<std::string> importWeek(std::vector<std::string> extra) {
  std::vector<std::string> args = {"import", "--test"};
  args.insert(args.end(), kWeek.begin(), kWeek.end());
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST_F(CliTarget, CheckRunsEveryCheckWithHintsAndWarnsAboutStaleFacilities) {
  // A fresh home: every check passes, and no ledger means no warning.
  Result r = cli({"check"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("OK   LIMS source connection"), std::string::npos) << r.out;

  // A target login refused: that check fails with its hint, the checks
  // that need the target are left out, the LIMS is still checked.
  set(keys::SchemaPassword, "wrong");
  r = cli({"check"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("FAIL target root connection"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("     hint: check NORVIKTESSERA\\NORVIKTESSERA_CONNECTION_DATASOURCE"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("OK   LIMS source connection"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("check failed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("(details in "), std::string::npos) << r.err;
  json j = parse(cli({"check", "--json"}));
  EXPECT_EQ(j["exit_status"], 1);
  EXPECT_EQ(j["failed"], 1);
  ASSERT_EQ(j["checks"].size(), 3u) << j.dump(2);  // configuration, target, LIMS
  EXPECT_EQ(j["checks"][1]["status"], "FAIL");
  EXPECT_NE(j["checks"][1]["hint"].get<std::string>().find("SCHEMA_PASSWORD"), std::string::npos);
  set(keys::SchemaPassword, m_cluster.password);

  // After a test run the ledger knows the facilities, and none has had a
  // successful run: each is a warning, status 4.
  ASSERT_NE(cli(importWeek({"--quiet"})).status, 1);
  r = cli({"check"});
  EXPECT_EQ(r.status, 4) << r.out << r.err;
  EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("WARN facility WTP1 is stale: last successful run never"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("hint: see tessera-lims-cli runs"), std::string::npos) << r.out;
  j = parse(cli({"check", "--json"}));
  EXPECT_EQ(j["exit_status"], 4);
  EXPECT_EQ(j["failed"], 0);
  EXPECT_GE(j["warnings"], 1);
}

TEST_F(CliTarget, ImportSummaryAddsUpAndDecidesTheExitStatus) {
  const Result text = cli(importWeek({}));
  ASSERT_TRUE(text.status == 0 || text.status == 3) << text.out << text.err;
  // Not a terminal: the per-value lines as before, no progress line.
  EXPECT_NE(text.out.find("Would write "), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find('\r'), std::string::npos);
  EXPECT_NE(text.out.find("Summary (test run: nothing was written"), std::string::npos);

  const Result quiet = cli(importWeek({"--quiet"}));
  EXPECT_EQ(quiet.status, text.status);
  EXPECT_EQ(quiet.out.find("Would write"), std::string::npos) << quiet.out;
  EXPECT_EQ(quiet.out, text.out.substr(text.out.find("Summary (")));

  const Result jr = cli(importWeek({"--json"}));
  EXPECT_EQ(jr.status, text.status);
  const json j = parse(jr);
  EXPECT_EQ(j["test"], true);
  EXPECT_EQ(j["exit_status"], jr.status);
  ASSERT_EQ(j["facilities"].size(), 2u) << j.dump(2);
  const char* counts[] = {"written",          "unchanged",      "refused_lock_date",
                          "refused_approval", "refused_target", "unreadable"};
  json sum = json::object();
  bool problems = false;
  for (const auto& f : j["facilities"]) {
    SCOPED_TRACE(f.dump());
    EXPECT_EQ(f["state"], "completed");
    // Records: loaded = matched + unmatched.
    EXPECT_EQ(f["records_loaded"].get<long>(),
              f["records_matched"].get<long>() + f["unmatched"].get<long>());
    EXPECT_GT(f["records_loaded"].get<long>(), 0);
    long values = 0;
    for (const char* c : counts) {
      values += f["values"][c].get<long>();
      sum[c] = sum.value(c, 0L) + f["values"][c].get<long>();
    }
    EXPECT_GT(values, 0);
    problems = problems || f["values"]["refused_target"] > 0 || f["values"]["unreadable"] > 0;
    // The text summary says the same.
    const std::string line =
        "  " + f["facility"].get<std::string>() + ": " +
        std::to_string(f["records_loaded"].get<long>()) + " records loaded (" +
        std::to_string(f["records_matched"].get<long>()) + " matched, " +
        std::to_string(f["unmatched"].get<long>()) + " unmatched); " + std::to_string(values) +
        " values: " + std::to_string(f["values"]["written"].get<long>()) + " written, ";
    EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
  }
  for (const char* c : counts) EXPECT_EQ(j["totals"][c], sum[c]) << c;
  EXPECT_GT(j["totals"]["written"].get<long>(), 0);
  // Refused by the target or unreadable values make status 3, never 0.
  EXPECT_EQ(jr.status, problems ? 3 : 0);
  if (problems) {
    EXPECT_NE(jr.err.find("the import ended with problems"), std::string::npos) << jr.err;
  }
  // --diff: the diff's lines and summary in place of the activity, then
  // the same closing summary and exit status.
  const Result diff = cli(importWeek({"--diff"}));
  EXPECT_EQ(diff.status, text.status);
  EXPECT_EQ(diff.out.find("Would write "), std::string::npos) << diff.out;
  EXPECT_NE(diff.out.find("Summary: "), std::string::npos) << diff.out;
  EXPECT_NE(diff.out.find(text.out.substr(text.out.find("Summary ("))), std::string::npos)
      << diff.out;
  // A test run says so at its start and end; the numbers are what a real
  // run would write.
  EXPECT_NE(text.out.find("Test mode: nothing is written to the target."), std::string::npos);
}

TEST_F(CliTarget, AFailedImportSaysWhyOnStandardErrorWithTheLog) {
  set(keys::SchemaPassword, "wrong");
  const Result r = cli(importWeek({}));
  EXPECT_EQ(r.status, 1) << r.out;
  std::smatch m;
  EXPECT_TRUE(std::regex_match(
      r.err, m,
      std::regex("tessera-lims-cli: the import failed: .+ \\(details in (.+_cli\\.log)\\)\n")))
      << r.err;
  if (m.size() > 1) {
    EXPECT_TRUE(std::filesystem::exists(m[1].str())) << m[1].str();
  }
  // Nothing was imported: the summary says so.
  EXPECT_NE(r.out.find("no facility was imported"), std::string::npos) << r.out;
}

// On a terminal (a pseudo-terminal from script(1)) a progress line per
// facility, redrawn in place, takes the place of the per-value lines;
// --verbose shows both.
TEST_F(CliTarget, OnATerminalAProgressLineTakesThePlaceOfTheValueLines) {
  for (const bool verbose : {false, true}) {
    SCOPED_TRACE(verbose ? "--verbose" : "plain");
    std::string inner =
        "TESSERA_LIMS_HOME=" + shellQuoted(home.path().string()) + " " + shellQuoted(TESSERA_CLI);
    for (const auto& a :
         importWeek(verbose ? std::vector<std::string>{"--verbose"} : std::vector<std::string>{}))
      inner += " " + shellQuoted(a);
    const auto out = scratch.path() / "terminal";
    const int status = std::system(("script -qec " + shellQuoted(inner) + " /dev/null >" +
                                    shellQuoted(out.string()) + " 2>&1 </dev/null")
                                       .c_str());
    const std::string shown = testsupport::readFile(out);
    EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3))
        << shown;
    EXPECT_NE(shown.find("\r\x1b[Kfacility 1 of 2 WTP1: "), std::string::npos) << shown;
    EXPECT_NE(shown.find("\r\x1b[Kfacility 2 of 2 WWTP1: "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" values written"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Would write ") != std::string::npos, verbose) << shown;
    EXPECT_NE(shown.find("Summary (test run"), std::string::npos) << shown;
  }
}

}  // namespace
}  // namespace tessera
