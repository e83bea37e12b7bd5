#include "platform/Performance.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

using namespace tessera::platform;

namespace {

int threadNice() {
  return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

}  // namespace

// The ledger's writer thread lowers its own priority: the thread that asks
// gets nice 10, the rest of the process (the import) keeps its own.
TEST(LowerThreadPriority, OnlyTheCallingThreadGivesWay) {
#ifndef __linux__
  GTEST_SKIP() << "threads have a priority of their own only on Linux";
#else
  const int before = threadNice();
  if (before > 10) GTEST_SKIP() << "the test runs at nice " << before << " already";
  int inThread = -100;
  std::thread worker([&] {
    lowerThreadPriority();
    inThread = threadNice();
  });
  worker.join();
  EXPECT_EQ(inThread, 10);
  EXPECT_EQ(threadNice(), before) << "the calling process's other threads keep their priority";
#endif
}

// Advice only: the block stays an ordinary one, whole and writable.
TEST(AdviseLargePages, TheBlockStaysUsable) {
  constexpr std::size_t kBytes = 4u << 20;
  void* block = std::aligned_alloc(2u << 20, kBytes);
  ASSERT_NE(block, nullptr);
  adviseLargePages(block, kBytes);
  std::memset(block, 0x5a, kBytes);
  EXPECT_EQ(static_cast<unsigned char*>(block)[kBytes - 1], 0x5a);
  std::free(block);
}
