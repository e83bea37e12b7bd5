#pragma once
// Hints to the operating system that change how fast the program runs,
// never what it computes. Each does nothing where the system has no such
// hint; none raises. Implemented once per platform (posix/ today).
#include <cstddef>

namespace tessera::platform {

// Asks for large pages behind a big, page-aligned block (fewer TLB misses
// when it is read end to end). Advice only: without them the block is an
// ordinary one.
void adviseLargePages(void* block, std::size_t bytes);

// Lowers the calling thread's scheduling priority (nice 10), for background
// work that should give way where the machine is busy.
void lowerThreadPriority();

}  // namespace tessera::platform
