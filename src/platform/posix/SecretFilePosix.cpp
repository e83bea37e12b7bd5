/*
 * Reads a small file only if it is a regular file and not a symbolic link, is owned by this
 * program's user, by root or by the owner of the companion file, and is not writable by its group
 * or others. A missing file returns the result untouched, a failed check returns Refused with a
 * reason, and a size outside the limits sets wrongSize.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/SecretFile.h"

namespace tessera::platform {

namespace {

std::string errnoText(int err) {
  return std::generic_category().message(err);
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

SecretFileRead readSecretFile(const std::filesystem::path& file, std::uintmax_t minBytes,
                              std::uintmax_t maxBytes, const std::filesystem::path& companion) {
  SecretFileRead r;
  Fd f;
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; O_NOFOLLOW makes a link
  // at the name fail with ELOOP.
  f.fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (f.fd < 0) {
    const int err = errno;
    if (err == ENOENT) return r;  // nothing there (a dangling link gives ELOOP)
    r.status = SecretFileRead::Status::Refused;
    r.problem = err == ELOOP ? "it is a symbolic link" : errnoText(err);
    return r;
  }
  // From here on, every early return reports Refused.
  r.status = SecretFileRead::Status::Refused;
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) {
    r.problem = errnoText(errno);
    return r;
  }
  if (!S_ISREG(st.st_mode)) {
    r.problem = "it is not a regular file";
    return r;
  }
  const uid_t self = ::geteuid();
  struct stat owner {};
  const bool companionsOwner =
      !companion.empty() && ::stat(companion.c_str(), &owner) == 0 && owner.st_uid == st.st_uid;
  if (st.st_uid != self && st.st_uid != 0 && !companionsOwner) {
    r.problem = "it belongs to user " + std::to_string(st.st_uid) +
                ", not to this program's user " + std::to_string(self);
    return r;
  }
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    r.problem = std::string("it is writable by its group or by others (mode ") + mode + ")";
    return r;
  }
  r.size = static_cast<std::uintmax_t>(st.st_size);
  // A size outside minBytes..maxBytes returns before any read, with problem empty and r.size
  // giving the size that was found.
  if (st.st_size < 0 || r.size < minBytes || r.size > maxBytes) {
    r.wrongSize = true;
    return r;
  }
  // Read what fstat promised, and no more: a file that grows meanwhile is
  // refused rather than read further.
  std::string content(static_cast<size_t>(r.size) + 1, '\0');
  // The buffer holds one byte more than fstat reported; for example, a size of 32 reads up to 33
  // bytes, and a count of 33, or of less than 32, fails the check below.
  size_t got = 0;
  while (got < content.size()) {
    const ssize_t n = ::read(f.fd, content.data() + got, content.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      r.problem = errnoText(errno);
      return r;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got != r.size) {
    r.problem = "it changed while it was read";
    return r;
  }
  content.resize(got);
  r.status = SecretFileRead::Status::Read;
  r.content = std::move(content);
  return r;
}

}  // namespace tessera::platform
