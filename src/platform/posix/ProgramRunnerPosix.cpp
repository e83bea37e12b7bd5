/*
 * Runs a program with standard input from /dev/null and collects its standard output and standard
 * error through two pipes, until both pipes close or a deadline passes. A child still running at
 * the deadline, or after a poll failure, is killed, and the child is always reaped. The result
 * tells whether the program started, its exit code, the collected text and any failure text.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/ProgramRunner.h"

extern char** environ;

namespace tessera::platform {

namespace {

// Owns one descriptor and closes it when it leaves scope; reset() also sets it to -1, which the
// read loop takes to mean this pipe is finished.
struct Fd {
  int fd = -1;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

}  // namespace

ProgramResult runProgram(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
  using Steady = std::chrono::steady_clock;
  ProgramResult result;
  if (args.empty() || args.front().empty()) {
    result.failure = "no program to start";
    return result;
  }
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int outPipe[2], errPipe[2];
  // O_CLOEXEC keeps the original pipe ends out of the child; the dup2 actions still give the child
  // its own copies as descriptors 1 and 2.
  if (pipe2(outPipe, O_CLOEXEC) != 0) {
    result.failure = std::string("pipe: ") + std::strerror(errno);
    return result;
  }
  Fd outRead{outPipe[0]}, outWrite{outPipe[1]};
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    result.failure = std::string("pipe: ") + std::strerror(errno);
    return result;
  }
  Fd errRead{errPipe[0]}, errWrite{errPipe[1]};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outWrite.fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errWrite.fd, STDERR_FILENO);
  // The child starts with the default signal handling, whatever this
  // process installed for its own shutdown.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  for (int sig : {SIGTERM, SIGINT, SIGUSR1, SIGPIPE}) sigaddset(&defaults, sig);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent closes its write ends, so each read end reports end-of-file once the child has
  // closed its copy or exited.
  outWrite.reset();
  errWrite.reset();
  if (rc != 0) {
    result.failure = "cannot start " + args.front() + ": " + std::strerror(rc);
    return result;
  }
  result.started = true;

  const auto deadline = Steady::now() + timeout;
  while (outRead.fd >= 0 || errRead.fd >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
    // The remaining time is worked out again on each pass, so interrupted polls do not stretch the
    // deadline.
    if (left <= 0) {
      result.timedOut = true;
      break;
    }
    pollfd fds[2];
    nfds_t n = 0;
    if (outRead.fd >= 0) fds[n++] = {outRead.fd, POLLIN, 0};
    if (errRead.fd >= 0) fds[n++] = {errRead.fd, POLLIN, 0};
    if (poll(fds, n, static_cast<int>(left)) < 0) {
      if (errno == EINTR) continue;
      result.failure = std::string("poll: ") + std::strerror(errno);
      break;
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Fd& source = fds[i].fd == outRead.fd ? outRead : errRead;
      std::string& sink = fds[i].fd == outRead.fd ? result.output : result.errors;
      char buf[4096];
      const ssize_t got = read(source.fd, buf, sizeof buf);
      if (got > 0) {
        // A misbehaving tool cannot make us hold an unbounded answer.
        if (sink.size() < (1u << 20)) sink.append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        source.reset();
      }
    }
  }
  if (result.timedOut || !result.failure.empty()) kill(pid, SIGKILL);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child that timed out or was ended by a signal leaves exitCode as ProgramResult sets it.
  if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (result.timedOut && result.failure.empty())
    result.failure = args.front() + " did not answer in time";
  return result;
}

}  // namespace tessera::platform
