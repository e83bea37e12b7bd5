#include "platform/Sleep.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace tessera::platform;

namespace {

// Every test starts and ends without a stop request, whatever it did.
class StopRequest : public ::testing::Test {
 protected:
  void SetUp() override { clearStopRequest(); }
  void TearDown() override { clearStopRequest(); }
};

// A wait long enough that finishing it means the stop was missed; the
// test would then take this long and fail, never pass by luck.
constexpr double kLongWait = 120;

}  // namespace

TEST_F(StopRequest, ShortWaitsRunToTheEnd) {
  EXPECT_TRUE(sleepSeconds(0));
  EXPECT_TRUE(sleepSeconds(-1));
  EXPECT_TRUE(sleepSeconds(0.02));
  EXPECT_FALSE(stopRequested());
}

TEST_F(StopRequest, RequestBeforeWaitEndsItAtOnceUntilCleared) {
  requestStop();
  EXPECT_TRUE(stopRequested());
  EXPECT_FALSE(sleepSeconds(kLongWait));
  EXPECT_FALSE(sleepSeconds(kLongWait)) << "the request stays until cleared";
  EXPECT_FALSE(sleepSeconds(0)) << "even a zero wait reports the stop";
  clearStopRequest();
  EXPECT_FALSE(stopRequested());
  EXPECT_TRUE(sleepSeconds(0.02));
}

TEST_F(StopRequest, RequestFromAnotherThreadCutsWaitShort) {
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    requestStop();
  });
  EXPECT_FALSE(sleepSeconds(kLongWait));
  stopper.join();
}

TEST_F(StopRequest, TerminationSignalCutsWaitShort) {
  ASSERT_TRUE(installStopSignalHandlers().ok());
  std::thread signaller([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(getpid(), SIGTERM);
  });
  EXPECT_FALSE(sleepSeconds(kLongWait));
  signaller.join();
  EXPECT_TRUE(stopRequested()) << "the process is still here and knows it was asked to stop";
  signal(SIGTERM, SIG_DFL);
}
