// `tessera-lims-cli definition upload`: the real executable with a
// configuration that reaches the test target, its exit status, its output
// and what it stored.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "DefUploadTestSupport.h"
#include "defupload/DefinitionUploader.h"

namespace tessera::deftest {
namespace {

using CliRun = testsupport::CommandResult;

// Sets TESSERA_LIMS_HOME for this one command, with home and the executable path shell-quoted.
// args is passed as written, so callers quote the package path themselves.
CliRun runCli(const std::filesystem::path& home, const std::string& args) {
  return testsupport::runCommand("TESSERA_LIMS_HOME=" + testsupport::shellQuoted(home.string()) +
                                     " " + testsupport::shellQuoted(TESSERA_LIMS_CLI_EXE) + " " +
                                     args,
                                 home);
}

TEST(DefinitionCli, UploadsTestsAndRefusesWithTheMessageAndAStatus) {
  auto ctx = UploadContext::create(Layout::SqlServer);
  if (!ctx) GTEST_SKIP() << "no test cluster";
  auto root = ctx->root();
  const std::string luId = processLuId('1');
  removeRows(*root, luId);
  // SaveConfig writes the configuration to tessera-lims.xml inside home, the folder runCli passes
  // as TESSERA_LIMS_HOME.
  ASSERT_TRUE(ctx->config().SaveConfig());
  const auto home = ctx->home();
  const auto pkg = home / "definition package.zip";
  writeZip(pkg, goodPackage(luId, "8.0.2"));
  // The package name contains a space, so it is wrapped in single quotes for the shell.
  const std::string quoted = "'" + pkg.string() + "'";

  // A --test run exits 0 and prints the help.chm line under the folder LU_ID-1033-8.0.2 with its
  // 70001 bytes, yet stores nothing.
  CliRun test = runCli(home, "definition upload --test " + quoted);
  EXPECT_EQ(test.status, 0) << test.err;
  EXPECT_NE(test.out.find("Would store:\n  FILES " + luId + "-1033-8.0.2/help.chm: 70001 bytes"),
            std::string::npos)
      << test.out;
  EXPECT_TRUE(stored(*root, luId).empty());

  CliRun upload = runCli(home, "definition upload " + quoted);
  EXPECT_EQ(upload.status, 0) << upload.err;
  EXPECT_NE(upload.out.find(defupload::kSucceeded), std::string::npos) << upload.out;
  EXPECT_EQ(stored(*root, luId).entries, 1);

  // The same package again exits 1 with kAlreadyExists on stderr. A package without help.chm and a
  // path to no file also exit 1, each with its own message.
  CliRun again = runCli(home, "definition upload " + quoted);
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find(defupload::kAlreadyExists), std::string::npos) << again.err;

  writeZip(home / "broken.zip", without(goodPackage(luId, "9"), "help.chm"));
  CliRun broken = runCli(home, "definition upload '" + (home / "broken.zip").string() + "'");
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.err.find(defupload::kChmFailed), std::string::npos) << broken.err;
  EXPECT_NE(broken.err.find("no member help.chm"), std::string::npos) << broken.err;

  CliRun missing = runCli(home, "definition upload '" + (home / "nowhere.zip").string() + "'");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("Could not extract files from"), std::string::npos) << missing.err;

  removeRows(*root, luId);
}

TEST(DefinitionCli, TestRunsSayWhatTheUploadWouldRefuseAndPrintNoControls) {
  auto ctx = UploadContext::create(Layout::SqlServer);
  if (!ctx) GTEST_SKIP() << "no test cluster";
  auto root = ctx->root();
  const std::string luId = processLuId('3');
  removeRows(*root, luId);
  ASSERT_TRUE(ctx->config().SaveConfig());
  const auto home = ctx->home();
  // Every call rewrites the same package.zip, so each run sees only the members just given.
  auto run = [&](const std::vector<Member>& members, bool testOnly) {
    const auto pkg = home / "package.zip";
    writeZip(pkg, members);
    return runCli(home, std::string("definition upload ") + (testOnly ? "--test " : "") + "'" +
                            pkg.string() + "'");
  };

  // A locale that would set the terminal's title and clear the screen.
  CliRun hostile = run(goodPackage(luId, "1.0", 1000, "en\x1b]0;pwned\x07\x1b[2J"), true);
  // The detail must show the control bytes as \x escapes inside quotes, and neither output stream
  // may hold a raw ESC or BEL byte.
  EXPECT_EQ(hostile.status, 1);
  EXPECT_NE(hostile.err.find(defupload::kReadFailed), std::string::npos) << hostile.err;
  EXPECT_NE(hostile.err.find("'en\\x1b]0;pwned\\x07\\x1b[2J'"), std::string::npos) << hostile.err;
  EXPECT_EQ((hostile.out + hostile.err).find_first_of("\x1b\x07"), std::string::npos);

  // Another definition's files in the folder: the test run says the upload
  // would be refused, and why.
  CliRun first = run(goodPackage(luId, "1.0", 1000, "en-US"), false);
  ASSERT_EQ(first.status, 0) << first.err;
  // The locale en with version US-1.0 forms the same folder, LU_ID-en-US-1.0, as the first
  // upload's en-US with 1.0. The test run must exit 1, print no "Would store:" section, and name
  // the owner after the program name.
  CliRun second = run(goodPackage(luId, "US-1.0", 1000, "en"), true);
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.out.find("Would store:"), std::string::npos) << second.out;
  EXPECT_NE(second.err.find("tessera-lims-cli: The files of this definition would replace those "
                            "of the definition LU_ID '" +
                            luId + "', LU_LOCALE_ID 'en-US', LU_VERSION '1.0' (FILES folder " +
                            luId + "-en-US-1.0). Operation Aborted.\n"),
            std::string::npos)
      << second.err;
  removeRows(*root, luId);
}

}  // namespace
}  // namespace tessera::deftest
