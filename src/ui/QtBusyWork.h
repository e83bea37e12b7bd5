#pragma once
// Runs a piece of database or network work off the window's thread while
// the window keeps painting, with the busy pointer, and returns when it is
// done. Input to the windows is held back meanwhile, so nothing starts a
// second piece of work or closes the window under it.
//
// runBusyOffThread: the work must not touch widgets or the log (it runs on
// another thread); an exception it throws is passed on to the caller.
//
// runEngineWorkOffThread: for engine operations that report as they go
// (activity lines, message boxes, "let window events run"). While the work
// runs, activity lines are gathered instead of reaching the window's list,
// message boxes asked for on the work's thread are gathered with the
// answer their default button gives, and letting window events run does
// nothing; once the work is done, the lines are added to the list and the
// boxes shown, in the order they came, on the window's thread. The log
// file is written as usual: nothing else writes it while input is held.
#include <functional>

namespace tessera {

void runBusyOffThread(const std::function<void()>& work);
// `waiter` runs the work off the window's thread and returns when it is
// done (default: runBusyOffThread); a window that shows its own progress
// with a Cancel button passes its own.
using OffThreadWaiter = std::function<void(const std::function<void()>& work)>;
void runEngineWorkOffThread(const std::function<void()>& work,
                            const OffThreadWaiter& waiter = runBusyOffThread);

}  // namespace tessera
