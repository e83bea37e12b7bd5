#pragma once
// Reading a secret (a password) for a command line tool: from the terminal
// with a prompt and without echo when standard input is a terminal, else
// the first line of standard input (so that scripts can pipe it in; never a
// command-line argument, which other users of the machine can see).
#include <optional>
#include <string>

namespace tessera::platform {

// The line typed or read, without its line end; nothing at end of input.
std::optional<std::string> readSecretLine(const std::string& prompt);

// Whether standard output is a terminal (a person watching), not a file or
// a pipe: progress lines are drawn only for a person.
bool stdoutIsTerminal();

}  // namespace tessera::platform
