// The server-clock estimate against the private cluster's GETSERVERTIME.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "common/Clock.h"
#include "common/DateTime.h"
#include "db/Connection.h"
#include "opsdb/TimeUtils.h"
#include "support/EngineTestContext.h"
#include "support/TestSupport.h"

namespace tessera::timeutils {
namespace {

namespace ts = tessera::testsupport;

class ServerClockDb : public ::testing::Test {
 protected:
  void SetUp() override {
    ts::usePrivateOdbcinst();
    auto c = ts::cluster();
    if (!c) GTEST_SKIP() << "no test cluster (TESSERA_TEST_STATE/cluster.env)";
    m_cluster = *c;
    m_root = open("VIZEDER");
    resetServerOffset();
  }
  void TearDown() override { resetServerOffset(); }

  std::unique_ptr<db::Connection> open(std::string_view database) {
    auto cn = std::make_unique<db::Connection>(ts::postgresConnectionString(m_cluster, database));
    if (!cn->open())
      throw std::runtime_error("cannot open " + std::string(database) + ": " + cn->lastErrorText());
    return cn;
  }
  // The server's offset from UTC minus ours: what the measured offset
  // should be (the cluster may run in another zone than this process).
  long long expectedOffset() {
    long long server = static_cast<long long>(
        m_root->query("select cast(extract(timezone from current_timestamp) as integer) as tz")
            .field("tz")
            .toNumber());
    return server - utcOffsetSeconds();
  }

  ts::Cluster m_cluster;
  std::unique_ptr<db::Connection> m_root;
};

TEST_F(ServerClockDb, MeasuresTheOffset) {
  ASSERT_TRUE(measureServerOffset(testsupport::testContext(), *m_root));
  EXPECT_LE(std::llabs(serverOffsetSeconds() - expectedOffset()), 2);
  // Two calls over loopback: the measured call takes whole seconds only
  // on a stalled machine, never minutes (a unit mix-up would show here).
  EXPECT_GE(lastExecutionSeconds(), 0);
  EXPECT_LE(lastExecutionSeconds(), 30);
}

// With the local clock fixed far from the real time, the offset is what
// brings local time to the server's, and server time now follows it.
TEST_F(ServerClockDb, ServerTimeNowAddsTheOffset) {
  double fixed = dt::fromParts(2020, 1, 1, 0, 0, 0);
  double realServer;
  {
    ScopedFixedClock clock(fixed);
    ASSERT_TRUE(measureServerOffset(testsupport::testContext(), *m_root));
    EXPECT_EQ(lastExecutionSeconds(), 0);  // the fixed clock did not move
    realServer = serverTimeNow();
    EXPECT_DOUBLE_EQ(realServer, dt::addSeconds(fixed, static_cast<double>(serverOffsetSeconds())));
  }
  double serverSays =
      m_root->query("select date_out from getservertime()").field("date_out").toDate();
  EXPECT_LE(std::llabs(dt::secondsBetween(realServer, serverSays)), 2);
}

TEST_F(ServerClockDb, FailureKeepsThePreviousOffset) {
  {
    ScopedFixedClock clock(dt::fromParts(2020, 1, 1, 0, 0, 0));
    ASSERT_TRUE(measureServerOffset(testsupport::testContext(), *m_root));
  }
  long long before = serverOffsetSeconds();
  ASSERT_NE(before, 0);

  // A facility database has no GETSERVERTIME.
  auto facility = open("WTP1");
  EXPECT_FALSE(measureServerOffset(testsupport::testContext(), *facility));
  EXPECT_EQ(serverOffsetSeconds(), before);

  // A procedure that answers Null.
  facility->begin();
  facility->execute(
      "create function getservertime(out date_out timestamp) language sql as $$ select "
      "null::timestamp $$");
  EXPECT_FALSE(measureServerOffset(testsupport::testContext(), *facility));
  EXPECT_EQ(serverOffsetSeconds(), before);
  // ... and the same connection measures once the procedure answers a date.
  facility->execute(
      "create or replace function getservertime(out date_out timestamp) language sql as "
      "$$ select timestamp '2020-01-01 00:10:00' $$");
  {
    ScopedFixedClock clock(dt::fromParts(2020, 1, 1, 0, 0, 0));
    EXPECT_TRUE(measureServerOffset(testsupport::testContext(), *facility));
    EXPECT_EQ(serverOffsetSeconds(), 600);
  }
  facility->rollback();
  before = serverOffsetSeconds();

  // A closed connection.
  m_root->close();
  EXPECT_FALSE(measureServerOffset(testsupport::testContext(), *m_root));
  EXPECT_EQ(serverOffsetSeconds(), before);
}

}  // namespace
}  // namespace tessera::timeutils
