#include "platform/FileErrors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

using namespace tessera::platform;

// The number is what the CSV output's log and error texts have always
// carried for each kind of failure; the text after it is the system's.
TEST(FileErrorText, ClassicNumberByKindOfFailureThenTheSystemsText) {
  const struct {
    int error;
    const char* number;
  } cases[] = {
      {ENOENT, "76"}, {ENOTDIR, "76"},                                  // path not found
      {EACCES, "70"}, {EPERM, "70"},   {EROFS, "70"},                   // permission denied
      {ENOSPC, "61"}, {EDQUOT, "61"},                                   // disk full
      {EISDIR, "75"},                                                   // path/file access error
      {EIO, "57"},    {EBADF, "57"},   {EEXIST, "57"}, {EMFILE, "57"},  // anything else
  };
  for (const auto& c : cases)
    EXPECT_EQ(fileErrorText(c.error), std::string(c.number) + " - " + std::strerror(c.error))
        << "errno " << c.error;
}
