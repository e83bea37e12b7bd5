/*
 * Facts about the running process taken from Linux's /proc and the environment: the executable
 * path, the arguments, environment values, ids, and whether a display or terminal is present. A
 * helper also replaces the process image.
 */
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "platform/Process.h"

namespace tessera::platform {

std::filesystem::path executablePath() {
  std::error_code ec;
  // Any failure, such as a missing /proc, gives an empty path.
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return p;
}

std::string commandLineText() {
  // /proc/self/cmdline holds the arguments as NUL-terminated strings, so
  // callers need not carry argc/argv around.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::string current;
  for (char c : raw) {
    if (c == '\0') {
      args.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  // A last argument with no terminating NUL is still kept, and the program name is then dropped;
  // for example "prog\0-v\0a b\0" gives {"-v", "a b"}.
  if (!current.empty()) args.push_back(current);

  if (!args.empty()) args.erase(args.begin());
  return joinCommandLine(args);
}

std::optional<std::string> environmentValue(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

long long currentThreadId() {
  return static_cast<long long>(gettid());
}

long long processId() {
  return static_cast<long long>(getpid());
}

bool hasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(name);
    if (v && *v) return true;
  }
  return false;
}

// Unattended means that neither DISPLAY nor WAYLAND_DISPLAY is set to a non-empty value and that
// standard input is not a terminal.
bool isUnattended() {
  return !hasDisplay() && !isatty(STDIN_FILENO);
}

// execv does not search PATH and returns only on failure, so errno holds the reason.
int replaceProcess(const std::filesystem::path& program, char** argv) {
  ::execv(program.c_str(), argv);
  return errno;
}

}  // namespace tessera::platform
