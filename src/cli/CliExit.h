#pragma once
// The exit statuses of tessera-lims-cli, one table for every command, so
// that a script or a monitoring system can tell the cases apart:
//
//   0  success (values refused by a lock date or an approval level are
//      routine, not failures)
//   1  the run or the command failed (nothing imported, a connection or a
//      check failed)
//   2  usage or configuration error (a wrong argument, an unknown command,
//      a missing or unreadable configuration, a refused setting value)
//   3  the run ended, but some facilities failed, or some values were
//      refused by the target or could not be read
//   4  a warning from `check` or `status` (a stale facility)
//   5  stopped before it ended (SIGTERM, or Stop)
//
// Every failure also writes one line to standard error: the reason and
// where the log with the details is (failureLine).
#include <string>

#include "common/Text.h"

namespace tessera::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitPartial = 3;
inline constexpr int kExitWarning = 4;
inline constexpr int kExitStopped = 5;

inline constexpr const char* kProgram = "tessera-lims-cli";

// The table above as the --help footer and the man page show it.
inline constexpr const char* kExitStatusHelp =
    "Exit status:\n"
    "  0  success (values refused by a lock date or an approval level are routine)\n"
    "  1  the run or command failed (nothing imported, a connection or check failed)\n"
    "  2  usage or configuration error\n"
    "  3  the run ended, but some facilities failed or some values were refused by\n"
    "     the target or unreadable\n"
    "  4  a warning from check or status (a stale facility)\n"
    "  5  stopped before it ended (SIGTERM)\n"
    "A failure writes one line to standard error with the reason and the log file.";

// "tessera-lims-cli: <reason> (details in <log file>)", or without the
// parenthesis when there is no log file. One line: a reason quoting a
// driver's message or a path shows its control characters escaped.
inline std::string failureLine(const std::string& reason, const std::string& logFile) {
  std::string line = std::string(kProgram) + ": " + reason;
  if (!logFile.empty()) line += " (details in " + logFile + ")";
  return text::escapeControl(line) + "\n";
}

}  // namespace tessera::cli
