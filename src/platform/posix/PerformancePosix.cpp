#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/Performance.h"

namespace tessera::platform {

void adviseLargePages(void* block, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  madvise(block, bytes, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

void lowerThreadPriority() {
#ifdef __linux__
  // On Linux the priority of a thread id is the thread's own, not the
  // whole process's.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
#endif
}

}  // namespace tessera::platform
