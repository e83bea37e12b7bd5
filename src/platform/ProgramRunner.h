#pragma once
// Running a helper program (the service manager's command line tool) and
// collecting what it answered.
//
// The arguments go to the program as a list, straight to exec: no command
// interpreter sees them, so a value cannot smuggle in a second command.
// The program is looked up in PATH when its name holds no "/". Its
// standard input is /dev/null; standard output and error are captured.
//
// Failure: a program that cannot be started gives started == false with
// the reason; one that runs past the time-out is killed (timedOut). Nothing
// throws.
#include <chrono>
#include <string>
#include <vector>

namespace tessera::platform {

struct ProgramResult {
  bool started = false;
  bool timedOut = false;
  int exitCode = -1;    // -1 unless the program ended normally
  std::string output;   // standard output
  std::string errors;   // standard error
  std::string failure;  // why it did not start or finish
};

ProgramResult runProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

}  // namespace tessera::platform
