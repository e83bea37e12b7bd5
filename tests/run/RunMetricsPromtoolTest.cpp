// The metrics file passes Prometheus's own check (`promtool check metrics`,
// from Debian's prometheus package). Skipped (exit 77) only where promtool
// is not installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "run/RunMetrics.h"
#include "support/TestSupport.h"

namespace tessera {
namespace {

ObservedValue valueOf(const std::string& facility, ValueOutcome o) {
  ObservedValue v;
  v.facility = facility;
  v.outcome = o;
  return v;
}

TEST(RunMetrics, PromtoolAcceptsTheFile) {
  if (std::system("command -v promtool >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "promtool is not installed (Debian package prometheus)";
  RunTally t;
  t.reset(1767225600);
  t.facilityStarted("WTP1", 0, 0, 0);
  t.recordsLoaded("WTP1", 3);
  t.valueHandled(valueOf("WTP1", ValueOutcome::Written));
  t.valueHandled(valueOf("WTP1", ValueOutcome::RefusedApproval));
  t.facilityFinished("WTP1", true, 0);
  t.facilityStarted("WW \"North\"", 0, 0, 0);
  t.facilityFinished("WW \"North\"", false, 0);
  t.facilitySkipped("LOCKED", 0, 0, 0);
  t.finish(1767225662);
  RunMetricsInput in;
  in.result = RunResult::Partial;
  in.tally = &t;
  in.staleThresholdMinutes = 20;
  in.status = {{"WTP1", Instant{1767225600}, false}, {"LOCKED", std::nullopt, true}};
  in.previous = renderRunMetrics(in);  // a second run, counters carried over

  testsupport::TempDir dir;
  const auto file = dir.path() / "tessera_lims.prom";
  std::string error;
  ASSERT_TRUE(writeFileAtomically(file.string(), renderRunMetrics(in), error)) << error;
  const auto out = dir.path() / "promtool.txt";
  const int rc = std::system(
      ("promtool check metrics < '" + file.string() + "' > '" + out.string() + "' 2>&1").c_str());
  EXPECT_EQ(rc, 0) << testsupport::readFile(out) << "\n" << testsupport::readFile(file);
  // Lint findings are printed even when the status is 0.
  EXPECT_EQ(testsupport::readFile(out), "") << testsupport::readFile(file);
}

}  // namespace
}  // namespace tessera
