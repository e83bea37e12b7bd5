#pragma once
// Starting other programs: the desktop's default handler for a document or
// web address, and detached helper programs. Arguments are passed as a
// list straight to the program; no command interpreter ever sees them, so
// a path or address cannot smuggle in a command.
#include <string>
#include <vector>

#include "platform/Status.h"

namespace tessera::platform {

// Starts `argv[0]` (searched in PATH when it holds no "/") with the given
// arguments, detached: the call does not wait for it and leaves no child
// process behind. Fails when the list is empty or the program cannot be
// started; what the program does afterwards is not reported.
Status launchDetached(const std::vector<std::string>& argv);

// Opens a file, folder or URL with the desktop's default handler
// (xdg-open on this platform). True when the handler was started.
bool openWithDefaultHandler(const std::string& pathOrUrl);

}  // namespace tessera::platform
