#include "platform/Process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "support/TestSupport.h"

using namespace tessera::platform;

// A program that cannot run leaves this process as it was and says why:
// tessera-lims tells "not installed" (ENOENT) from any other failure.
TEST(ReplaceProcess, ReturnsTheReasonWhenTheProgramCannotRun) {
  tessera::testsupport::TempDir dir;
  char name[] = "tessera-lims-gui";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(replaceProcess(dir.path() / "tessera-lims-gui", argv), ENOENT);

  const auto notExecutable = dir.path() / "not-executable";
  std::ofstream(notExecutable) << "#!/bin/sh\n";
  std::filesystem::permissions(
      notExecutable, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(replaceProcess(notExecutable, argv), EACCES);
}
