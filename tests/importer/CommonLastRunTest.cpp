// Last runs, lock dates, date ranges, persisting and calc requests against
// the test cluster. Rows are written for a collector id and a facility (the
// private facility database) that belong to this process, and removed.
#include <gtest/gtest.h>

#include <unistd.h>
#include <string>

#include "app/AppContext.h"
#include "app/KELConfiguration.h"
#include "app/SettingKeys.h"
#include "app/SharedServices.h"
#include "common/DateTime.h"
#include "db/Connection.h"
#include "importer/CommonLastRun.h"
#include "importer/CommonLastRunReadWrite.h"
#include "opsdb/PrivateFacility.h"
#include "platform/AppPaths.h"
#include "platform/NetInfo.h"
#include "support/EngineTestContext.h"

namespace tessera {
namespace {

using testsupport::contains;
using testsupport::PrivateFacility;

double at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return dt::fromParts(y, mo, d, h, mi, s);
}

class LastRunDb : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pf = PrivateFacility::get();
    if (!m_pf) GTEST_SKIP() << "no test cluster";
    m_root = m_pf->root();
    m_fac = m_pf->name();
    m_collector = 800000 + static_cast<int>(::getpid() % 100000);
    cleanUp();
    app().serviceMode = true;
    m_pf->config().setItem(keys::SubmitCalcRequest, "NO");
    m_pf->config().setItem(keys::StartDateShiftMinute, "0");
  }
  void TearDown() override {
    if (!m_pf) return;
    cleanUp();
    app().serviceMode = true;
  }
  void cleanUp() {
    m_root->execute("delete from g2_server_run where interface_id=? or filename=?",
                    {Variant(m_collector), Variant(m_fac)});
    m_root->execute("delete from calcqueue where facility=?", {Variant(m_fac)});
    const std::string fn = "wrt_fail_" + text_(m_collector);
    m_root->execute("drop trigger if exists " + fn + " on g2_server_run");
    m_root->execute("drop trigger if exists " + fn + " on calcqueue");
    m_root->execute("drop function if exists " + fn + "()");
  }
  static std::string text_(long v) { return std::to_string(v); }
  // Makes inserts and updates of `table` fail for this process's facility.
  void failWrites(const std::string& table, const std::string& column) {
    const std::string fn = "wrt_fail_" + text_(m_collector);
    m_root->execute("create function " + fn +
                    "() returns trigger language plpgsql as $$ begin if new." + column + " = '" +
                    m_fac +
                    "' then raise exception 'refused for the test'; end if; return new; end $$");
    m_root->execute("create trigger " + fn + " before insert or update on " + table +
                    " for each row execute function " + fn + "()");
  }
  void storeRun(const Variant& lastRun) {
    m_root->insertRow("g2_server_run", {{"interface_id", Variant(m_collector)},
                                        {"filename", Variant(m_fac)},
                                        {"lastrun", lastRun}});
  }
  db::Recordset runRows() {
    return m_root->query("select * from g2_server_run where interface_id=? and filename=?",
                         {Variant(m_collector), Variant(m_fac)});
  }

  PrivateFacility* m_pf = nullptr;
  std::unique_ptr<db::Connection> m_root;
  std::string m_fac;
  int m_collector = 0;
};

TEST_F(LastRunDb, LockDatesOfFacilities) {
  CommonLastRun lr{testsupport::testContext()};
  EXPECT_TRUE(lr.ReadNorvikTesseraFacilLockDates(""));
  EXPECT_EQ(lr.LockDate(m_fac), 0);  // never loaded
  ASSERT_TRUE(lr.ReadNorvikTesseraFacilLockDates(m_fac));
  EXPECT_DOUBLE_EQ(lr.LockDate(m_fac), at(2020, 1, 1));

  // A facility that cannot be read fails alone: the answer is false, the
  // facility keeps the reason, and the later facilities are still read.
  CommonLastRun other{testsupport::testContext()};
  EXPECT_FALSE(other.ReadNorvikTesseraFacilLockDates("NOSUCHFACILITY~" + m_fac));
  EXPECT_TRUE(other.LockDateFailure("NOSUCHFACILITY"));
  EXPECT_FALSE(other.LockDateFailure(m_fac));
  EXPECT_DOUBLE_EQ(other.LockDate(m_fac), at(2020, 1, 1));

  // Null, not a date, or no row: 1 Jan 1970.
  auto fac = m_pf->facility();
  for (const char* change : {"update settings set curvalue=null where setting='LockDate'",
                             "update settings set curvalue='soon' where setting='LockDate'",
                             "delete from settings where setting='LockDate'"}) {
    fac->execute(change);
    double lock = 0;
    EXPECT_TRUE(CommonLastRun(testsupport::testContext()).ReadFacilityLockDate(m_fac, lock))
        << change;
    EXPECT_DOUBLE_EQ(lock, at(1970, 1, 1)) << change;
  }
  fac->execute(
      "insert into settings (setting, curvalue) values ('LockDate', '2020-01-01 00:00:00')");
}

// The range of a facility: stored last run or default start, never before
// the lock date; a lock date after the end violates, an equal one not.
TEST_F(LastRunDb, DateRanges) {
  struct Case {
    Variant stored;  // Empty: no row
    double defaultStart;
    double end;
    double expectedStart;
    bool violates;
  } cases[] = {
      {Variant(), at(2024, 6, 1), at(2024, 6, 2), at(2024, 6, 1), false},
      {Variant::dateTime(at(2024, 5, 1, 6)), at(2024, 6, 1), at(2024, 6, 2), at(2024, 5, 1, 6),
       false},
      {Variant::dateTime(at(2019, 5, 1)), at(2024, 6, 1), at(2024, 6, 2), at(2020, 1, 1), false},
      {Variant(), at(2019, 1, 1), at(2024, 6, 2), at(2020, 1, 1), false},
      {Variant::null(), at(2024, 6, 1), at(2024, 6, 2), at(2024, 6, 1), false},  // Null LASTRUN
      {Variant(), at(2019, 1, 1), at(2020, 1, 1), at(2020, 1, 1), false},        // lock == end
      {Variant(), at(2019, 1, 1), at(2019, 12, 31, 23, 59, 59), at(2020, 1, 1), true},
  };
  for (const auto& c : cases) {
    cleanUp();
    if (!c.stored.isEmpty()) storeRun(c.stored);
    CommonLastRun lr{testsupport::testContext()};
    ASSERT_TRUE(lr.ReadNorvikTessera(m_collector, *m_root));
    ASSERT_TRUE(lr.ReadNorvikTesseraFacilLockDates(m_fac));
    lr.setDefaultStart(c.defaultStart);
    lr.setDefaultEnd(c.end);
    EXPECT_DOUBLE_EQ(lr.enddate(m_fac), c.end);
    EXPECT_EQ(lr.ViolatesLockDate(m_fac), c.violates) << dt::hostDefaultText(c.end);
    EXPECT_DOUBLE_EQ(lr.StartDate(m_fac), c.expectedStart) << c.stored.toText();
    // The first answer fixes the start: a later default does not move it.
    lr.setDefaultStart(at(2030, 1, 1));
    EXPECT_DOUBLE_EQ(lr.StartDate(m_fac), c.expectedStart);
  }
}

TEST_F(LastRunDb, StoredRowsAreReadOnlyInServiceMode) {
  storeRun(Variant::dateTime(at(2024, 5, 1, 6)));
  app().serviceMode = false;
  CommonLastRun interactive{testsupport::testContext()};
  ASSERT_TRUE(interactive.ReadNorvikTessera(m_collector, *m_root));
  interactive.setDefaultStart(at(2024, 6, 1));
  EXPECT_DOUBLE_EQ(interactive.StartDate(m_fac), at(2024, 6, 1));

  app().serviceMode = true;
  const size_t mark = m_pf->logLines().size();
  CommonLastRun service{testsupport::testContext()};
  ASSERT_TRUE(service.ReadNorvikTessera(m_collector, *m_root));
  EXPECT_DOUBLE_EQ(service.StartDate(m_fac), at(2024, 5, 1, 6));
  EXPECT_TRUE(contains(m_pf->logSince(mark),
                       "Last Run Date for facility " + m_fac + " was detected to be "));

  // The same facility stored twice: the load fails.
  storeRun(Variant::dateTime(at(2024, 5, 2)));
  CommonLastRun twice{testsupport::testContext()};
  EXPECT_FALSE(twice.ReadNorvikTessera(m_collector, *m_root));
}

// Persisting adds the row once and then updates it in place, with the
// audit user and the host's facts; the calc request follows the range just
// imported (the example of a -60 minute shift and a 06/01/2024 10:30 run).
TEST_F(LastRunDb, PersistAndCalcRequest) {
  storeRun(Variant::dateTime(at(2024, 6, 1, 10, 30)));
  m_pf->config().setItem(keys::SubmitCalcRequest, "YES");
  m_pf->config().setItem(keys::StartDateShiftMinute, "-60");
  CommonLastRun lr{testsupport::testContext()};
  ASSERT_TRUE(lr.ReadNorvikTessera(m_collector, *m_root));
  ASSERT_TRUE(lr.ReadNorvikTesseraFacilLockDates(m_fac));
  EXPECT_DOUBLE_EQ(lr.StartDate(m_fac), at(2024, 6, 1, 10, 30));  // the run adds the shift

  const double end = at(2024, 6, 2, 8, 0, 0);
  const size_t mark = m_pf->logLines().size();
  ASSERT_TRUE(lr.PersistLastRunDate(m_collector, m_fac, end));
  auto rs = runRows();
  ASSERT_EQ(rs.recordCount(), 1);
  EXPECT_DOUBLE_EQ(rs.field("lastrun").toDate(), end);
  platform::NetInfo net;
  net.GetNetInfo();
  EXPECT_EQ(rs.field("workstation").toText(), net.WorkStation());
  EXPECT_EQ(rs.field("netuser").toText(), net.NetUser());
  EXPECT_EQ(rs.field("ip").toText(), net.IPAddrs());
  EXPECT_FALSE(rs.field("localpath").toText().empty());
  EXPECT_EQ(rs.field("audituser").toText(), AuditUser());
  EXPECT_GT(rs.field("audittimestamp").toDate(), 0);

  auto calc = m_root->query("select * from calcqueue where facility=?", {Variant(m_fac)});
  ASSERT_EQ(calc.recordCount(), 1);
  EXPECT_DOUBLE_EQ(calc.field("datestart").toDate(), at(2024, 5, 31, 23, 0, 0));
  EXPECT_DOUBLE_EQ(calc.field("dateend").toDate(), end);
  EXPECT_EQ(calc.field("status").toNumber(), 0);
  EXPECT_EQ(calc.field("audituser").toText(), AuditUser());
  auto log = m_pf->logSince(mark);
  EXPECT_TRUE(contains(log, "Updated Last Run Date for facility " + m_fac + " to "));
  EXPECT_TRUE(contains(log, "Submitted Calc Request for facility " + m_fac +
                                " for dates from 05/31/2024 23:00:00 to 06/02/2024 08:00:00"));

  // Persisting again updates the same row; "yes" in lower case submits
  // nothing.
  m_pf->config().setItem(keys::SubmitCalcRequest, "yes");
  ASSERT_TRUE(lr.PersistLastRunDate(m_collector, m_fac, end + 1));
  rs = runRows();
  ASSERT_EQ(rs.recordCount(), 1);
  EXPECT_DOUBLE_EQ(rs.field("lastrun").toDate(), end + 1);
  EXPECT_EQ(m_root->query("select count(*) from calcqueue where facility=?", {Variant(m_fac)})
                .field(0)
                .toNumber(),
            1);
}

TEST_F(LastRunDb, PersistFailureKeepsTheStoredLastRun) {
  storeRun(Variant::dateTime(at(2024, 6, 1, 10, 30)));
  failWrites("g2_server_run", "filename");
  const size_t mark = m_pf->logLines().size();
  CommonLastRun lr{testsupport::testContext()};
  EXPECT_FALSE(lr.PersistLastRunDate(m_collector, m_fac, at(2024, 6, 2)));
  EXPECT_TRUE(contains(m_pf->logSince(mark), "PersistLastRunDate Error: "));
  auto rs = runRows();
  ASSERT_EQ(rs.recordCount(), 1);
  EXPECT_DOUBLE_EQ(rs.field("lastrun").toDate(), at(2024, 6, 1, 10, 30));
}

TEST_F(LastRunDb, CalcRequestFailureIsIgnored) {
  m_pf->config().setItem(keys::SubmitCalcRequest, "YES");
  failWrites("calcqueue", "facility");
  CommonLastRun lr{testsupport::testContext()};
  lr.setDefaultStart(at(2024, 6, 1));
  const size_t mark = m_pf->logLines().size();
  EXPECT_TRUE(lr.PersistLastRunDate(m_collector, m_fac, at(2024, 6, 2)));
  EXPECT_DOUBLE_EQ(runRows().field("lastrun").toDate(), at(2024, 6, 2));
  EXPECT_EQ(m_root->query("select count(*) from calcqueue where facility=?", {Variant(m_fac)})
                .field(0)
                .toNumber(),
            0);
  EXPECT_FALSE(contains(m_pf->logSince(mark), "Submitted Calc Request"));
}

TEST_F(LastRunDb, SingleRecordReadAndWrite) {
  CommonLastRunReadWrite rw;
  double date = -1;
  EXPECT_FALSE(rw.ReadLastRunInfo(m_fac, *m_root, date));  // no collector id at all
  EXPECT_FALSE(rw.SetLastRunDate(m_fac, at(2024, 1, 1), *m_root));
  rw.setInterfaceID(m_collector);
  EXPECT_FALSE(rw.ReadLastRunInfo(m_fac, *m_root, date));  // no row
  EXPECT_EQ(date, -1);

  ASSERT_TRUE(rw.SetLastRunDate(m_fac, at(2024, 1, 1, 8), *m_root));
  ASSERT_TRUE(rw.ReadLastRunInfo(m_fac, *m_root, date));
  EXPECT_DOUBLE_EQ(date, at(2024, 1, 1, 8));
  EXPECT_EQ(rw.LastRun(), dt::hostDefaultText(at(2024, 1, 1, 8)));
  EXPECT_EQ(rw.FacilityID(), m_fac);
  // A date set by hand records who set it, as a run records itself.
  platform::NetInfo host;
  host.GetNetInfo();
  EXPECT_EQ(rw.AuditUser(), AuditUser());
  EXPECT_EQ(rw.WorkStation(), host.WorkStation());
  EXPECT_EQ(rw.NetUser(), host.NetUser());
  EXPECT_EQ(rw.IP(), host.IPAddrs());
  EXPECT_EQ(rw.LocalPath(), platform::AppPaths::current().executableFolder().string());

  // After a persist, a later SetLastRunDate updates the same row.
  CommonLastRun lr{testsupport::testContext()};
  ASSERT_TRUE(lr.PersistLastRunDate(m_collector, m_fac, at(2024, 2, 1)));
  ASSERT_TRUE(rw.SetLastRunDate(m_fac, at(2024, 3, 1), *m_root, m_collector));
  ASSERT_TRUE(rw.ReadLastRunInfo(m_fac, *m_root, date, m_collector));
  EXPECT_DOUBLE_EQ(date, at(2024, 3, 1));
  EXPECT_EQ(rw.AuditUser(), AuditUser());
  platform::NetInfo net;
  net.GetNetInfo();
  EXPECT_EQ(rw.WorkStation(), net.WorkStation());
  EXPECT_EQ(runRows().recordCount(), 1);

  // A Null LASTRUN reads as no date.
  m_root->execute("update g2_server_run set lastrun=null where interface_id=?",
                  {Variant(m_collector)});
  ASSERT_TRUE(rw.ReadLastRunInfo(m_fac, *m_root, date));
  EXPECT_EQ(date, 0);
  EXPECT_EQ(rw.LastRun(), "");
}

}  // namespace
}  // namespace tessera
