// DataDDInt, DatatblInt and CommentsInt: slot arithmetic without a
// database, and the procedure calls against a private facility database of
// the test cluster.
#include <gtest/gtest.h>

#include <string>

#include "app/SharedServices.h"
#include "common/DateTime.h"
#include "db/Connection.h"
#include "db/DbError.h"
#include "opsdb/CommentsInt.h"
#include "opsdb/DataDDInt.h"
#include "opsdb/DatatblInt.h"
#include "opsdb/PrivateFacility.h"
#include "support/EngineTestContext.h"

namespace tessera {
namespace {

using testsupport::PrivateFacility;

// The time-of-day parts default to zero, so at(y, mo, d) is midnight.
double at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return dt::fromParts(y, mo, d, h, mi, s);
}

// The minutes follow 1440 / intervals in integer division: 6 gives 240 and 86400 gives 0. The
// counts 1 and 86400 get the same suffix H as 24.
TEST(DataDDIntSlots, SuffixAndMinutesFollowTheIntervals) {
  struct Case {
    int intervals;
    const char* suffix;
    int minutes;
  } cases[] = {{6, "4", 240}, {24, "H", 60},  {48, "3", 30},  {96, "F", 15},
               {288, "5", 5}, {1440, "1", 1}, {1, "H", 1440}, {86400, "H", 0}};
  db::Connection unopened;  // commands do not talk to the database before use
  for (const auto& c : cases) {
    DataDDInt dd{testsupport::testContext()};
    // Before ConnectTo, the interval count is -1 and NoMatch is already set.
    EXPECT_EQ(dd.GetCurrentIntervalsInDay(), -1);
    EXPECT_TRUE(dd.NoMatch());
    dd.ConnectTo(unopened, c.intervals);
    EXPECT_EQ(dd.suffix(), c.suffix) << c.intervals;
    EXPECT_EQ(dd.GetMinutesPerInterval(), c.minutes) << c.intervals;
  }
}

// The slot start is the stamp floored to the interval. With 6 intervals (240 minutes), 07:59
// floors to 04:00 and 23:30 floors to 20:00.
TEST(DataDDIntSlots, SlotStartOfATimeStamp) {
  const double halfSecond = 0.5 * dt::kSecond;
  struct Case {
    int intervals;
    double stamp;
    double slot;
  } cases[] = {
      {6, at(2024, 5, 1, 7, 59), at(2024, 5, 1, 4)},
      {6, at(2024, 5, 1, 23, 30), at(2024, 5, 1, 20)},
      {24, at(2024, 5, 1, 10, 59, 59), at(2024, 5, 1, 10)},
      {48, at(2024, 5, 1, 10, 30), at(2024, 5, 1, 10, 30)},
      {48, at(2024, 5, 1, 10, 29, 59), at(2024, 5, 1, 10)},
      {96, at(2024, 5, 1, 10, 44, 59), at(2024, 5, 1, 10, 30)},
      {288, at(2024, 5, 1, 10, 57), at(2024, 5, 1, 10, 55)},
      {1440, at(2024, 5, 1, 10, 57, 30), at(2024, 5, 1, 10, 57)},
      {1, at(2024, 5, 1, 10, 57), at(2024, 5, 1)},
      // Within half a second of midnight: the next day's first slot.
      {24, at(2024, 5, 1, 23, 59, 59) + 0.6 * dt::kSecond, at(2024, 5, 2)},
      {1440, at(2024, 12, 31, 23, 59, 59) + 0.6 * dt::kSecond, at(2025, 1, 1)},
      {6, at(2024, 5, 1, 23, 59, 59) + halfSecond * 0.5, at(2024, 5, 1, 20)},
  };
  // Each case builds a new DataDDInt so that no interval count carries over from the previous
  // case.
  db::Connection unopened;
  for (const auto& c : cases) {
    DataDDInt dd{testsupport::testContext()};
    dd.ConnectTo(unopened, c.intervals);
    EXPECT_DOUBLE_EQ(dd.GetSlotStartDateTime(c.stamp), c.slot)
        << c.intervals << " " << dt::format(c.stamp, "yyyy-mm-dd HH:nn:ss");
  }
}

// SetUp deletes varids 9000 to 9099 from all five tables, so that rows left by an earlier run on
// the private database do not change the counts.
class DataInterfacesDb : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pf = PrivateFacility::get();
    if (!m_pf) GTEST_SKIP() << "no test cluster";
    m_cnn = m_pf->facility();
    for (const char* t : {"dataddh", "dataddh_c", "datadd3", "datatbl", "datatbl_c"})
      m_cnn->execute(std::string("delete from ") + t + " where varid between 9000 and 9099");
  }
  // The varid is bound as a parameter; the table name is joined in because only fixed names are
  // passed.
  long rows(const std::string& table, int varid) {
    return static_cast<long>(
        m_cnn->query("select count(*) as n from " + table + " where varid=?", {Variant(varid)})
            .field("n")
            .toNumber());
  }

  PrivateFacility* m_pf = nullptr;
  std::unique_ptr<db::Connection> m_cnn;
};

TEST_F(DataInterfacesDb, SeekWriteReplaceAndSetStatus) {
  DataDDInt dd{testsupport::testContext()};
  dd.ConnectTo(*m_cnn, 24);
  const double slot = at(2024, 5, 1, 10);

  // An empty slot leaves the out-arguments alone.
  double dateOut = -1, value = -1;
  std::string textValue = "untouched";
  std::int32_t status = -1, forced = -1;
  // Passing nullptr for the audit user and time skips those outputs; status and forced are filled
  // only when a row is found.
  dd.SeekData(slot, 9001, dateOut, value, textValue, nullptr, nullptr, &status, &forced);
  EXPECT_TRUE(dd.NoMatch());
  EXPECT_EQ(value, -1);
  EXPECT_EQ(textValue, "untouched");
  EXPECT_EQ(status, -1);

  // The arguments are slot, write time, varid, value, text and status.
  dd.WriteData(slot, at(2024, 5, 1, 10, 17), 9001, 7.25, "7.25  ", 1);
  // A second write into the same slot replaces the first: one row.
  dd.WriteData(slot, at(2024, 5, 1, 10, 40), 9001, 7.5, "7.50", 2);
  EXPECT_EQ(rows("dataddh", 9001), 1);

  std::string auditUser;
  double auditTime = 0;
  // dateOut is the slot start, 10:00, not the 10:40 write time.
  dd.SeekData(slot, 9001, dateOut, value, textValue, &auditUser, &auditTime, &status, &forced);
  ASSERT_FALSE(dd.NoMatch());
  EXPECT_EQ(value, 7.5);
  EXPECT_EQ(textValue, "7.50");
  EXPECT_DOUBLE_EQ(dateOut, slot);
  EXPECT_EQ(status, 2);
  // A write leaves forced at 0.
  EXPECT_EQ(forced, 0);
  EXPECT_EQ(auditUser, AuditUser());
  EXPECT_GT(auditTime, 0);

  // SetStatus with the status the row has sends no write: a marker the
  // write would overwrite survives.
  m_cnn->execute("update dataddh set audituser='MARK' where varid=9001");
  // With 24 intervals, 10:59 falls in the 10:00 slot, so this targets the row written above.
  dd.SetStatus(at(2024, 5, 1, 10, 59), 9001, 2);
  EXPECT_EQ(m_cnn->query("select audituser from dataddh where varid=9001").field(0).toText(),
            "MARK");
  // A different status rewrites the status and the audit user but keeps the value and the text.
  dd.SetStatus(at(2024, 5, 1, 10, 59), 9001, 3);
  auto rs =
      m_cnn->query("select status, curvalue, textvalue, audituser from dataddh where varid=9001");
  EXPECT_EQ(rs.field("status").toNumber(), 3);
  EXPECT_EQ(rs.field("curvalue").toNumber(), 7.5);
  EXPECT_EQ(rs.field("textvalue").toText(), "7.50");
  EXPECT_EQ(rs.field("audituser").toText(), AuditUser());

  // 10:30 also falls in the 10:00 slot.
  dd.SetForced(at(2024, 5, 1, 10, 30), 9001, 1);
  dd.SeekData(slot, 9001, dateOut, value, textValue, nullptr, nullptr, &status, &forced);
  EXPECT_EQ(forced, 1);

  dd.DeleteData(slot, 9001);
  EXPECT_EQ(rows("dataddh", 9001), 0);
}

TEST_F(DataInterfacesDb, SeekNextCountsFromOne) {
  DataDDInt dd{testsupport::testContext()};
  dd.ConnectTo(*m_cnn, 48);
  // The rows sit at 08:00, 09:00 and 10:00; each write time, five minutes past the hour, falls
  // inside its 30-minute slot.
  for (int i = 0; i < 3; ++i)
    dd.WriteData(at(2024, 5, 1, 8 + i), at(2024, 5, 1, 8 + i, 5), 9002, 10 + i, "", 1);
  struct Case {
    int nth;
    double value;
  } cases[] = {{0, 10}, {-3, 10}, {1, 10}, {2, 11}, {3, 12}};
  for (const auto& c : cases) {
    double dateOut = 0, value = 0;
    std::string textValue;
    dd.SeekNext(at(2024, 5, 1), at(2024, 5, 2), 9002, dateOut, value, textValue, c.nth);
    ASSERT_FALSE(dd.NoMatch()) << c.nth;
    EXPECT_EQ(value, c.value) << c.nth;
  }
  double dateOut = 0, value = -1;
  std::string textValue;
  // Asking for a fourth row when only three exist gives NoMatch and leaves the out-value at -1.
  dd.SeekNext(at(2024, 5, 1), at(2024, 5, 2), 9002, dateOut, value, textValue, 4);
  EXPECT_TRUE(dd.NoMatch());
  EXPECT_EQ(value, -1);
}

TEST_F(DataInterfacesDb, CommentsOfASlot) {
  DataDDInt dd{testsupport::testContext()};
  dd.ConnectTo(*m_cnn, 24);
  const double slot = at(2024, 5, 1, 11);
  std::string comment = "untouched";
  dd.SeekComment(slot, 9003, comment);
  EXPECT_TRUE(dd.NoMatch());
  EXPECT_EQ(comment, "untouched");

  dd.WriteComment(slot, at(2024, 5, 1, 11, 5), 9003, "sample re-run");
  std::string auditUser;
  double auditTime = 0;
  dd.SeekComment(slot, 9003, comment, &auditUser, &auditTime);
  ASSERT_FALSE(dd.NoMatch());
  EXPECT_EQ(comment, "sample re-run");
  EXPECT_EQ(auditUser, AuditUser());

  // A stored empty comment is no comment.
  dd.WriteComment(slot, slot, 9003, "");
  comment = "untouched";
  dd.SeekComment(slot, 9003, comment);
  EXPECT_TRUE(dd.NoMatch());
  EXPECT_EQ(comment, "untouched");

  dd.DeleteComment(slot, 9003);
  EXPECT_EQ(rows("dataddh_c", 9003), 0);
}

TEST_F(DataInterfacesDb, DailyValuesAndComments) {
  DatatblInt tbl;
  tbl.Connect(*m_cnn);
  const double day = at(2024, 5, 2);
  double value = -1;
  std::string textValue = "untouched";
  std::int32_t status = -1, forced = -1;
  // DatatblInt takes forced before status, the reverse of DataDDInt's SeekData order.
  tbl.SeekDateVarId(day, 9004, value, textValue, nullptr, nullptr, &forced, &status);
  EXPECT_TRUE(tbl.NoMatch());
  EXPECT_EQ(value, -1);
  EXPECT_EQ(textValue, "untouched");

  tbl.WriteData(day, 9004, 3.5, "3.50", 1);
  // A second write on the same day replaces the first, leaving one row.
  tbl.WriteData(day, 9004, 4.5, "4.50", 2);
  EXPECT_EQ(rows("datatbl", 9004), 1);
  tbl.SeekDateVarId(day, 9004, value, textValue, nullptr, nullptr, &forced, &status);
  ASSERT_FALSE(tbl.NoMatch());
  EXPECT_EQ(value, 4.5);
  EXPECT_EQ(status, 2);

  m_cnn->execute("update datatbl set audituser='MARK' where varid=9004");
  // The same status sends no write, so the MARK audit user survives.
  tbl.SetStatus(day, 9004, 2);
  EXPECT_EQ(m_cnn->query("select audituser from datatbl where varid=9004").field(0).toText(),
            "MARK");
  tbl.SetStatus(day, 9004, 3);
  tbl.SeekDateVarId(day, 9004, value, textValue, nullptr, nullptr, &forced, &status);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(value, 4.5);

  tbl.SetForced(day, 9004, 1);
  tbl.SeekDateVarId(day, 9004, value, textValue, nullptr, nullptr, &forced, &status);
  EXPECT_EQ(forced, 1);
  tbl.deletedtbl(day, 9004);
  EXPECT_EQ(rows("datatbl", 9004), 0);

  CommentsInt cmts;
  cmts.Connect(*m_cnn);
  // The stored comment is checked with a direct query because Seekcmts does not return it.
  cmts.WriteData(day, 9004, "daily note");
  EXPECT_EQ(m_cnn->query("select comment, audituser from datatbl_c where varid=9004")
                .field("comment")
                .toText(),
            "daily note");
  std::string comment = "untouched";
  cmts.Seekcmts(day, 9004, comment);  // reads nothing
  EXPECT_EQ(comment, "untouched");
  // NoMatch stays set even though a comment row exists.
  EXPECT_TRUE(cmts.NoMatch());
  cmts.deletecmts(day, 9004);
  EXPECT_EQ(rows("datatbl_c", 9004), 0);
}

// Database errors reach the caller; only SetStatus keeps them.
TEST_F(DataInterfacesDb, ErrorsAreRaisedExceptBySetStatus) {
  DataDDInt dd{testsupport::testContext()};
  dd.ConnectTo(*m_cnn, 24);
  DatatblInt tbl;
  tbl.Connect(*m_cnn);
  // Closing the shared connection makes every later command fail.
  m_cnn->close();
  double d = 0, v = 0;
  std::string t;
  EXPECT_THROW(dd.SeekData(at(2024, 5, 1), 9005, d, v, t), db::DbError);
  EXPECT_THROW(dd.WriteData(at(2024, 5, 1), at(2024, 5, 1), 9005, 1, "", 1), db::DbError);
  EXPECT_THROW(tbl.WriteData(at(2024, 5, 1), 9005, 1, "", 1), db::DbError);
  // SetStatus, on either interface, keeps the error instead of throwing.
  EXPECT_NO_THROW(dd.SetStatus(at(2024, 5, 1), 9005, 1));
  EXPECT_NO_THROW(tbl.SetStatus(at(2024, 5, 1), 9005, 1));

  DataDDInt unconnected{testsupport::testContext()};
  // A DataDDInt that was never given a connection also raises db::DbError.
  EXPECT_THROW(unconnected.SeekData(at(2024, 5, 1), 9005, d, v, t), db::DbError);
}

}  // namespace
}  // namespace tessera
