// LIMS texts that try to act on a terminal or forge lines, taken through
// real imports by tessera-lims-cli from an SQLite LIMS into the test
// target: a result holding an OSC title sequence, a clear-screen sequence,
// CR LF and a fake "hh:mm:ss : Wrote Data" line, DEL, a C1 control and a
// byte that is not UTF-8. Standard output and the log file show each
// record as one line with those characters escaped; the value written to
// the target is the LIMS text as it was. (A cluster of its own: the real
// import writes the facilities' January 2026 values.)
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "app/SettingKeys.h"
#include "common/Text.h"
#include "db/Connection.h"
#include "support/TestSupport.h"

namespace tessera {
namespace {

namespace fs = std::filesystem;

using testsupport::shellQuoted;
using Result = testsupport::CommandResult;

// Valid UTF-8 throughout, so that the target stores it as it is.
const std::string kForging =
    "\x1b]0;owned\x07\x1b[2J\r\n12:34:56 : Wrote Data forged\x7f\xc2\x9b\tend";
// As every line shows it.
const std::string kForgingShown =
    "\\x1b]0;owned\\x07\\x1b[2J\\r\\n12:34:56 : Wrote Data forged\\x7f\\xc2\\x9b\\tend";
// Stored in the LIMS as 'not UTF-8: ' || X'FF'.
const std::string kLatin1Shown = "not UTF-8: \\xff";

class CliHostileText : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = testsupport::cluster();
    if (!c) GTEST_SKIP() << "no test cluster";
    m_cluster = *c;
    testsupport::usePrivateOdbcinst();
    const fs::path lims = scratch.path() / "lims.db";
    ASSERT_TRUE(testsupport::makeSmallSqliteLims(lims));
    {
      db::Connection cn(testsupport::sqliteConnectionString(lims));
      ASSERT_TRUE(cn.open()) << cn.lastErrorText();
      for (const char* sample : {"WW-X-991", "WW-X-992"})
        cn.execute(
            "insert into sample (sampleid, sampledate, sampletime, locationid, sampletype, "
            "samplestudy, matrix, dateupdated, datecompleted) values (?, ?, null, 'EFFLUENT', "
            "'GRAB', 'PERMIT', 'WASTEWATER', '2026-01-10 12:00:00', '2026-01-10 11:00:00')",
            {Variant(std::string(sample)),
             Variant(std::string(sample) == "WW-X-991" ? "2026-01-10 00:00:00"
                                                       : "2026-01-11 00:00:00")});
      cn.execute(
          "insert into sampleanalysis (sampleid, analysisid, result, signfield) values "
          "('WW-X-991', 'ECOLI', ?, null)",
          {Variant(kForging)});
      cn.execute(
          "insert into sampleanalysis (sampleid, analysisid, result, signfield) values "
          "('WW-X-992', 'ECOLI', 'not UTF-8: ' || cast(X'FF' as text), null)");
    }
    ASSERT_EQ(cli({"config", "init"}).status, 0);
    set(keys::TargetProvider, "PostgreSQL Unicode");
    set(keys::TargetDataSource, m_cluster.host + "," + m_cluster.port);
    set(keys::SchemaPassword, m_cluster.password);
    set(keys::G2ServerInterfaceId, "1");
    set(keys::DbConnDbmsType, "2");
    set(keys::DbConnOleDbProvider, "SQLite3");
    set(keys::DbConnSource, lims.string());
    set(keys::DbConnName, "");
    set(keys::DbConnUsername, "");
    set(keys::DbConnPassword, "");
    set(keys::TargetRecoveryAttempts, "1");
    set(keys::TargetRecoverySeconds, "1");
    set(keys::SourceRecoveryAttempts, "1");
    set(keys::SourceRecoverySeconds, "1");
    set(keys::SubmitCalcRequest, "NO");
    set(keys::LogVerbosity, "9");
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
  // The logs of the runs so far, each removed once read.
  std::string takeLogs() {
    std::string all;
    for (const auto& e : fs::directory_iterator(home.path() / "log")) {
      all += testsupport::readFile(e.path());
      fs::remove(e.path());
    }
    return all;
  }

  testsupport::Cluster m_cluster;
  testsupport::TempDir home, scratch;
};

std::vector<std::string> lines(const std::string& s, const std::string& end) {
  std::vector<std::string> out = text::split(s, end);
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// One line of output shows text only: no control character but TAB (the
// program's own column separator), no DEL, no C1 control, valid UTF-8.
void expectShownOnly(const std::string& line, const std::string& where) {
  for (const std::string& piece : text::split(line, '\t'))
    EXPECT_FALSE(text::needsEscape(piece)) << where << ": " << line;
}

// Standard output and the log file, line by line: the hostile texts
// escaped inside their records' lines, no forged line, nothing a terminal
// would act on; the target holds the LIMS text as it was.
TEST_F(CliHostileText, LimsTextsAreShownEscapedOneRecordALine) {
  const std::vector<std::string> week = {"import", "--from", "2026-01-05", "--to", "2026-01-12"};
  for (const bool test : {true, false}) {
    SCOPED_TRACE(test ? "import --test" : "import");
    std::vector<std::string> args = week;
    if (test) args.push_back("--test");
    const Result r = cli(args);
    EXPECT_TRUE(r.status == 0 || r.status == 3) << r.out << r.err;
    // A test run says what it would write.
    const std::string written = std::string(test ? "Would write " : "Wrote Data ") +
                                "01/10/2026 00:00  WWTP1:207\tEffluent E. coli Result\t";
    bool forgingShown = false, latin1Shown = false;
    for (const std::string& line : lines(r.out, "\n")) {
      expectShownOnly(line, "standard output");
      EXPECT_FALSE(text::startsWith(line, "12:34:56 : ")) << line;
      if (line == written + kForgingShown + " ") forgingShown = true;
      if (line.find(kLatin1Shown) != std::string::npos) latin1Shown = true;
    }
    EXPECT_TRUE(forgingShown) << r.out;
    EXPECT_TRUE(latin1Shown) << r.out;

    const std::string log = takeLogs();
    forgingShown = latin1Shown = false;
    const std::regex stamped("\\d\\d:\\d\\d:\\d\\d : .*");
    for (const std::string& line : lines(log, "\r\n")) {
      expectShownOnly(line, "log");
      EXPECT_TRUE(std::regex_match(line, stamped)) << line;
      EXPECT_FALSE(line.size() > 11 && text::startsWith(line.substr(11), "12:34:56 : ")) << line;
      if (line.size() > 11 && line.substr(11) == written + kForgingShown + " ") forgingShown = true;
      if (line.find(kLatin1Shown) != std::string::npos) latin1Shown = true;
    }
    EXPECT_TRUE(forgingShown) << log;
    EXPECT_TRUE(latin1Shown) << log;
  }
  // Only the lines are escaped: the value written is the LIMS text.
  db::Connection wwtp(testsupport::postgresConnectionString(m_cluster, "WWTP1"));
  ASSERT_TRUE(wwtp.open()) << wwtp.lastErrorText();
  const db::Recordset rs = wwtp.query(
      "select textvalue from datatbl where varid = 2007 and datestamp = '2026-01-10 00:00:00'");
  ASSERT_EQ(rs.recordCount(), 1);
  EXPECT_EQ(rs.field("textvalue").toText(), kForging);
}

// On a terminal (a pseudo-terminal from script(1)) with --verbose, the
// per-value lines are written straight to it: the title and the screen
// stay as they were.
TEST_F(CliHostileText, ATerminalIsNeverSentTheLimsControlSequences) {
  std::string inner =
      "TESSERA_LIMS_HOME=" + shellQuoted(home.path().string()) + " " + shellQuoted(TESSERA_CLI);
  for (const char* a :
       {"import", "--test", "--verbose", "--from", "2026-01-05", "--to", "2026-01-12"})
    inner += " " + shellQuoted(a);
  const auto out = scratch.path() / "terminal";
  const int status = std::system(("script -qec " + shellQuoted(inner) + " /dev/null >" +
                                  shellQuoted(out.string()) + " 2>&1 </dev/null")
                                     .c_str());
  const std::string shown = testsupport::readFile(out);
  EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3)) << shown;
  EXPECT_NE(shown.find(kForgingShown), std::string::npos) << shown;
  EXPECT_NE(shown.find(kLatin1Shown), std::string::npos) << shown;
  for (const char* raw : {"\x1b]", "\x1b[2J", "\x07", "\x7f", "\xc2\x9b", "\n12:34:56 : "})
    EXPECT_EQ(shown.find(raw), std::string::npos) << testsupport::shellQuoted(raw);
}

}  // namespace
}  // namespace tessera
