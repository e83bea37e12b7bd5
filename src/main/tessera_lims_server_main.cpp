// tessera-lims: the headless entry point, built without Qt. NTSERVICE runs
// the unattended service, --help and --version print their text; any other
// command line opens the window, a program of its own (tessera-lims-gui,
// from the package of that name) installed beside this one. Where it is
// not installed, a server without a desktop, the program says so and ends.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/ProgramEntryPoint.h"
#include "platform/Process.h"

#include "ProgramCommon.h"

namespace {

constexpr const char* kWindowProgram = "tessera-lims-gui";

// Replaces this process by the window with the same arguments, so that the
// window keeps the process (and what a desktop or a script knows of it).
// Returns only when the window program could not be started.
int openWindow(char** argv) {
  const std::filesystem::path exe = tessera::platform::executablePath();
  const std::filesystem::path window =
      (exe.empty() ? std::filesystem::path(".") : exe.parent_path()) / kWindowProgram;
  const int error = tessera::platform::replaceProcess(window, argv);
  if (error == ENOENT) {
    std::cerr << "tessera-lims: the window is not installed; it comes with the package "
                 "tessera-lims-gui.\n"
                 "Without it, 'tessera-lims NTSERVICE' runs the service and tessera-lims-cli "
                 "the commands (see tessera-lims --help).\n";
  } else {
    std::cerr << "tessera-lims: unable to start the window " << window.string() << ": "
              << std::strerror(error) << "\n";
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (auto rc = tessera::entry::printHelpOrVersion(args)) return *rc;
  if (tessera::ProgramEntryPoint::isServiceCommandLine(args))
    return tessera::entry::runService(args);
  return openWindow(argv);
}
