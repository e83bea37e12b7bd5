/*
 * Opens files for writing through descriptors that refuse a symbolic link as the final name and
 * close on exec, then hands them out as stdio streams. A new file can be shared read-only with its
 * folder's group, and missing folders are created from the top down.
 */
#include "platform/FileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tessera::platform {

namespace fs = std::filesystem;

namespace {

// If fdopen fails, the descriptor is closed here and errno is restored, so the caller sees the
// fdopen error and not the one from close.
std::FILE* wrap(int fd, const char* mode) {
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, mode);
  if (!f) {
    int err = errno;
    ::close(fd);
    errno = err;
  }
  return f;
}

}  // namespace

std::FILE* openNoFollow(const fs::path& file, OpenMode mode, unsigned createMode) {
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  flags |= mode == OpenMode::Append ? O_APPEND : O_TRUNC;
  int fd = ::open(file.c_str(), flags, static_cast<mode_t>(createMode));
  if (fd >= 0) {
    // A FIFO or device at the name is not a file to write into.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      errno = EINVAL;
      return nullptr;
    }
  }
  return wrap(fd, mode == OpenMode::Append ? "ab" : "wb");
}

std::FILE* createForFolderGroup(const fs::path& file) {
  // O_EXCL makes the call fail when anything already exists at the name, a link included, instead
  // of reusing it.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  // Owner only until the group is known to be the folder's.
  if (::fchmod(fd, 0600) != 0) {
    int err = errno;
    ::close(fd);
    errno = err;
    return nullptr;
  }
  fs::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  struct stat dir {
  }, self{};
  // The group gets read access (0640) only once the file's group equals the folder's, either
  // already or after fchown; otherwise the file stays 0600.
  if (::stat(folder.c_str(), &dir) == 0 && ::fstat(fd, &self) == 0) {
    bool sameGroup =
        self.st_gid == dir.st_gid || ::fchown(fd, static_cast<uid_t>(-1), dir.st_gid) == 0;
    if (sameGroup) ::fchmod(fd, 0640);
  }
  return wrap(fd, "wb");
}

void createGroupFolder(const fs::path& folder) {
  if (folder.empty()) return;
  std::error_code ec;
  if (fs::exists(folder, ec)) return;
  // Recursion creates the parents first; at the root, whose parent is itself, the empty path ends
  // the recursion.
  createGroupFolder(folder.parent_path() == folder ? fs::path() : folder.parent_path());
  ::mkdir(folder.c_str(), 0750);
}

}  // namespace tessera::platform
