#pragma once
// Facts about the running process that start-up logs and that the folder
// rules start from. Each call asks the operating system afresh; none
// raises. Implemented once per platform (posix/ today).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessera::platform {

// Full path of the running executable; empty when the system cannot say.
std::filesystem::path executablePath();

// The arguments after the program name, joined by single blanks, the way
// the operator would have typed them: an argument that is empty or holds a
// blank, tab or double quote is enclosed in double quotes (inner quotes
// doubled). No arguments give empty text.
std::string commandLineText();
// The joining rule of commandLineText(), for any argument list.
std::string joinCommandLine(const std::vector<std::string>& args);

// The value of an environment variable; nullopt when it is not set.
std::optional<std::string> environmentValue(std::string_view name);

// The calling thread's system id.
long long currentThreadId();
// The process id; it stands where other platforms log a module handle.
long long processId();

// Whether a window can be shown: a display server is named in the
// environment (DISPLAY or WAYLAND_DISPLAY set and not empty).
bool hasDisplay();
// Whether the process runs with nobody to answer: no display and no
// terminal on standard input (for example under a service manager).
bool isUnattended();

// Runs `program` in place of the running one, in the same process, with
// `argv` (the program name first, ended by a null pointer) and the same
// environment. Returns only when it could not: the system's error number
// (ENOENT when there is no such program).
int replaceProcess(const std::filesystem::path& program, char** argv);

}  // namespace tessera::platform
