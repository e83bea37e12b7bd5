#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Shell.h"

namespace tessera::platform {

namespace {

void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void execOrReport(char* const* argv, int reportFd) {
  int devNull = open("/dev/null", O_RDONLY);
  if (devNull >= 0) {
    dup2(devNull, STDIN_FILENO);
    if (devNull != STDIN_FILENO) close(devNull);
  }
  execvp(argv[0], argv);
  int err = errno;
  ssize_t ignored = write(reportFd, &err, sizeof err);
  (void)ignored;
  _exit(127);
}

}  // namespace

Status launchDetached(const std::vector<std::string>& args) {
  if (args.empty() || args.front().empty()) return Status::failure("no program to start");

  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // The grandchild reports a failed exec through this pipe; a successful
  // exec closes it (close-on-exec), so the parent reads end-of-file.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    return Status::failure(std::string("pipe: ") + std::strerror(errno));
  int readFd = fds[0], writeFd = fds[1];

  pid_t child = fork();
  if (child < 0) {
    int err = errno;
    closeFd(readFd);
    closeFd(writeFd);
    return Status::failure(std::string("fork: ") + std::strerror(err));
  }
  if (child == 0) {
    // The intermediate child forks the program and exits at once, so the
    // program is adopted by init and never becomes our zombie.
    close(readFd);
    pid_t grandchild = fork();
    if (grandchild < 0) {
      int err = errno;
      ssize_t ignored = write(writeFd, &err, sizeof err);
      (void)ignored;
      _exit(127);
    }
    if (grandchild == 0) {
      setsid();
      execOrReport(argv.data(), writeFd);
    }
    _exit(0);
  }

  closeFd(writeFd);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }

  int execError = 0;
  ssize_t n;
  do {
    n = read(readFd, &execError, sizeof execError);
  } while (n < 0 && errno == EINTR);
  closeFd(readFd);

  if (n == static_cast<ssize_t>(sizeof execError)) {
    return Status::failure("cannot start " + args.front() + ": " + std::strerror(execError));
  }
  return Status::success();
}

bool openWithDefaultHandler(const std::string& pathOrUrl) {
  if (pathOrUrl.empty()) return false;
  // A leading "-" would read as an option to the opener.
  std::string target = pathOrUrl.front() == '-' ? "./" + pathOrUrl : pathOrUrl;
  return launchDetached({"xdg-open", target}).ok();
}

}  // namespace tessera::platform
