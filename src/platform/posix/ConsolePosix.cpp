/*
 * Reads one line from standard input with terminal echo turned off, prompting on standard error
 * only when input is a terminal, and tells whether standard output is a terminal.
 */
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "platform/Console.h"

namespace tessera::platform {

std::optional<std::string> readSecretLine(const std::string& prompt) {
  const bool terminal = isatty(STDIN_FILENO) == 1;
  termios saved{};
  bool echoOff = false;
  if (terminal) {
    std::cerr << prompt << std::flush;
    if (tcgetattr(STDIN_FILENO, &saved) == 0) {
      termios quiet = saved;
      quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
      // TCSAFLUSH also drops input typed before the prompt; the saved settings are put back only
      // if this call succeeded.
      echoOff = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
  }
  std::string line;
  const bool got = static_cast<bool>(std::getline(std::cin, line));
  if (echoOff) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  // This newline takes the place of the Enter key, which was not echoed.
  if (terminal) std::cerr << "\n";
  if (!got) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

bool stdoutIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

}  // namespace tessera::platform
