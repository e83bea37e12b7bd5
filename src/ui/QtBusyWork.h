#pragma once
// Runs a piece of database or network work off the window's thread while
// the window keeps painting, with the busy pointer, and returns when it is
// done. Input to the windows is held back meanwhile, so nothing starts a
// second piece of work or closes the window under it.
//
// The work must not touch widgets or the log (it runs on another thread);
// an exception it throws is passed on to the caller.
#include <functional>

namespace tessera {

void runBusyOffThread(const std::function<void()>& work);

}  // namespace tessera
