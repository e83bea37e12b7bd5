// main() of the test binaries. A binary whose every test skipped (a
// database binary run by hand, without the suite's cluster) tested nothing:
// it ends with kSkippedExitCode, which ctest reports as skipped
// (SKIP_RETURN_CODE) rather than passed.
#include <gtest/gtest.h>

#include "support/TestMain.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  const auto* unit = ::testing::UnitTest::GetInstance();
  if (rc == 0 && unit->test_to_run_count() > 0 && unit->successful_test_count() == 0 &&
      unit->skipped_test_count() == unit->test_to_run_count())
    return tessera::testsupport::kSkippedExitCode;
  return rc;
}
