#include "platform/Shell.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace tessera::platform;

TEST(Shell, LaunchFailuresAreReported) {
  EXPECT_FALSE(launchDetached({}).ok());
  EXPECT_FALSE(launchDetached({""}).ok());
  auto missing = launchDetached({"tessera-no-such-program-xyz", "arg"});
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.message().find("tessera-no-such-program-xyz"), std::string::npos);
  EXPECT_FALSE(openWithDefaultHandler(""));
}

TEST(Shell, ArgumentsReachTheProgramUninterpreted) {
  std::string tmpl = (fs::temp_directory_path() / "tl-shell-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  // A shell would split this name, run the substitution and the second
  // command; passed as one argument it is just a file name.
  const fs::path target = dir / "a b;touch pwned $(touch pwned2)";
  ASSERT_TRUE(launchDetached({"touch", target.string()}).ok());

  // The program runs detached: wait (bounded) for its effect.
  for (int i = 0; i < 500 && !fs::exists(target); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists("pwned2"));
  EXPECT_FALSE(fs::exists(dir / "pwned"));
  fs::remove_all(dir);
}
