#pragma once
// What both tessera-lims programs share: the headless entry point
// (tessera-lims, no Qt) and the window (tessera-lims-gui) answer --help,
// --version and NTSERVICE alike, so that either one runs the service.
#include <optional>
#include <string>
#include <vector>

namespace tessera::entry {

// The text of `tessera-lims --help`.
extern const char* const kProgramHelp;

// The exit status when `args` is the single argument --help or --version
// (the text is printed); nullopt for any other command line. Neither
// starts the window system, so both work without a display.
std::optional<int> printHelpOrVersion(const std::vector<std::string>& args);

// Service mode: the schedule's unattended runs until the service is asked
// to end; the exit status.
int runService(const std::vector<std::string>& args);

}  // namespace tessera::entry
