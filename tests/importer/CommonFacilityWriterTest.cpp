// CommonFacilityWriter against a private facility database of the test
// cluster: what is written, exactly once, what is refused, and what a
// failure reports.
#include <gtest/gtest.h>

#include <string>

#include "app/AppContext.h"
#include "app/SharedServices.h"
#include "common/DateTime.h"
#include "common/HashTable.h"
#include "db/Connection.h"
#include "importer/CommonFacilityWriter.h"
#include "opsdb/PrivateFacility.h"
#include "support/EngineTestContext.h"

namespace tessera {
namespace {

using testsupport::contains;
using testsupport::PrivateFacility;

// Builds a date value from calendar parts; the time parts default to midnight.
double at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return dt::fromParts(y, mo, d, h, mi, s);
}

// The eight value tables; SetUp and snapshot() also use each one's "_c" (comment) and "_i"
// (additional info) siblings.
const char* kTables[] = {"datatbl", "datadd4", "datadd3", "dataddf",
                         "datadd5", "datadd1", "dataddh", "dataddx"};

// Skips when no test cluster is reachable. Otherwise it empties all 24 value, comment and info
// tables and the logbook, so every test starts from no rows. The writer is pointed at the private
// facility with a lock date of 2020-01-01, which lets every later stamp in these tests through.
class WriterDb : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pf = PrivateFacility::get();
    if (!m_pf) GTEST_SKIP() << "no test cluster";
    m_cnn = m_pf->facility();
    for (const char* t : kTables)
      for (const char* suffix : {"", "_c", "_i"})
        m_cnn->execute(std::string("delete from ") + t + suffix);
    m_cnn->execute("delete from logbookentries");
    m_w.setFacilID(m_pf->name());
    m_w.setLockDate(at(2020, 1, 1));
  }
  // Drops the writer's connection so the next test's writer opens its own.
  void TearDown() override { m_w.DestroyConnection(); }

  // Returns the first field of the first row as a long, for "select count(*)" queries.
  long count(const std::string& sql, const std::vector<Variant>& p = {}) {
    return static_cast<long>(m_cnn->query(sql, p).field(0).toNumber());
  }
  db::Recordset row(const std::string& table, int varid) {
    return m_cnn->query("select * from " + table + " where varid=?", {Variant(varid)});
  }
  // Every row of every value, comment and additional-info table, as text.
  std::string snapshot() {
    std::string s;
    for (const char* t : kTables)
      for (const char* suffix : {"", "_c", "_i"}) {
        auto rs =
            m_cnn->query(std::string("select * from ") + t + suffix + " order by varid, datestamp");
        for (const auto& r : rs.rows()) {
          s += std::string(t) + suffix + ":";
          for (const auto& v : r) s += v.toText() + "|";
          s += "\n";
        }
      }
    return s;
  }
  // Writes the value together with its to_string text form, and passes the stamp as the final
  // argument as well.
  bool write(const std::string& type, int varid, double stamp, double value, int approval,
             const HashTable<>* info = nullptr) {
    return m_w.WriteToNorvikTessera(type, varid, stamp, value, text(value), approval, info, stamp);
  }
  static std::string text(double v) { return std::to_string(v); }

  PrivateFacility* m_pf = nullptr;
  std::unique_ptr<db::Connection> m_cnn;
  CommonFacilityWriter m_w{testsupport::testContext()};
};

// A fresh writer starts with facility "0". With no lock date set the write is refused, and the
// comment is refused too. With a lock date but a blank facility the write is still refused. No
// connection is ever opened and no row reaches any table.
TEST_F(WriterDb, NothingIsWrittenWithoutLockDateOrFacility) {
  CommonFacilityWriter fresh{testsupport::testContext()};
  EXPECT_EQ(fresh.facilID(), "0");
  fresh.setFacilID(m_pf->name());
  EXPECT_FALSE(fresh.WriteToNorvikTessera("H", 100, at(2024, 5, 1, 10), 1, "1", 1));
  EXPECT_FALSE(fresh.WriteCOMtoNorvikTessera("P", 100, at(2024, 5, 1, 10), "c"));
  fresh.setLockDate(at(2020, 1, 1));
  fresh.setFacilID("  ");
  EXPECT_FALSE(fresh.WriteToNorvikTessera("H", 100, at(2024, 5, 1, 10), 1, "1", 1));
  EXPECT_EQ(fresh.connection(), nullptr);
  EXPECT_EQ(snapshot(), "");
}

// Each type-code spelling reaches its table at the start of its slot, as
// exactly one row.
TEST_F(WriterDb, ValuesLandInTheirIncrementsTable) {
  // Each slot is the start of the increment that holds 10:44:40. For example, "P" gives midnight,
  // "4" gives 08:00, "H" gives 10:00, "3" and "F" give 10:30, "5" gives 10:40 and "1" gives 10:44.
  // Each longer spelling reaches the same table as its short code.
  const double stamp = at(2024, 5, 1, 10, 44, 40);
  struct Case {
    const char* type;
    const char* table;
    double slot;
  } cases[] = {
      {"P", "datatbl", at(2024, 5, 1)},
      {"xPCTx", "datatbl", at(2024, 5, 1)},
      {"4", "datadd4", at(2024, 5, 1, 8)},
      {"E4GE", "datadd4", at(2024, 5, 1, 8)},
      {"H", "dataddh", at(2024, 5, 1, 10)},
      {"xHNBx", "dataddh", at(2024, 5, 1, 10)},
      {"3", "datadd3", at(2024, 5, 1, 10, 30)},
      {"F", "dataddf", at(2024, 5, 1, 10, 30)},
      {"VFVX", "dataddf", at(2024, 5, 1, 10, 30)},
      {"5", "datadd5", at(2024, 5, 1, 10, 40)},
      {"1", "datadd1", at(2024, 5, 1, 10, 44)},
      {"1SA", "datadd1", at(2024, 5, 1, 10, 44)},
  };
  int varid = 100;
  for (const auto& c : cases) {
    // A new varid per case keeps each case's row count separate from the others.
    ++varid;
    ASSERT_TRUE(write(c.type, varid, stamp, 6.5, 1)) << c.type;
    EXPECT_TRUE(m_w.PerfromedLogicalWrite()) << c.type;
    EXPECT_TRUE(m_w.PerfromedPhysicalWrite()) << c.type;
    EXPECT_FALSE(m_w.ApprovalLevelDisabledWrite()) << c.type;
    EXPECT_DOUBLE_EQ(m_w.PerfromedWriteDateStamp(), c.slot) << c.type;
    // Written again later in the same slot: still one row, the new value.
    ASSERT_TRUE(write(c.type, varid, stamp + 10 * dt::kSecond, 7.5, 1)) << c.type;
    EXPECT_EQ(
        count(std::string("select count(*) from ") + c.table + " where varid=?", {Variant(varid)}),
        1)
        << c.type;
    auto rs = row(c.table, varid);
    EXPECT_DOUBLE_EQ(rs.field("datestamp").toDate(), c.slot) << c.type;
    EXPECT_EQ(rs.field("curvalue").toNumber(), 7.5) << c.type;
    EXPECT_EQ(rs.field("status").toNumber(), 1) << c.type;
    EXPECT_EQ(rs.field("audituser").toText(), AuditUser()) << c.type;
  }
  // Nothing anywhere else.
  long all = 0;
  // One row per case across all value tables: 12, so no code also wrote somewhere else.
  for (const char* t : kTables) all += count(std::string("select count(*) from ") + t);
  EXPECT_EQ(all, static_cast<long>(std::size(cases)));
}

// Within half a second of midnight the stamp belongs to the next day.
TEST_F(WriterDb, StampJustBeforeMidnightGoesToTheNextDay) {
  // 23:59:59.6 lies within half a second of midnight, so the hourly slot becomes 00:00 on 2 May
  // rather than 23:00 on 1 May.
  const double stamp = at(2024, 5, 1, 23, 59, 59) + 0.6 * dt::kSecond;
  ASSERT_TRUE(write("H", 120, stamp, 1, 1));
  EXPECT_DOUBLE_EQ(m_w.PerfromedWriteDateStamp(), at(2024, 5, 2));
  EXPECT_DOUBLE_EQ(row("dataddh", 120).field("datestamp").toDate(), at(2024, 5, 2));
}

// With a lock at 10:00, a stamp exactly at the lock passes and one a second earlier is refused. A
// refusal still returns true and shows only in ApprovalLevelDisabledWrite. "P" on 1 May falls to
// midnight, before the lock, and "Z" falls to date zero. Comments follow the same rule, so 3
// values and 3 comments remain.
TEST_F(WriterDb, LockDateRefusesEarlierValuesAndComments) {
  const double lock = at(2024, 5, 1, 10, 0, 0);
  m_w.setLockDate(lock);
  struct Case {
    const char* type;
    double stamp;
    bool refused;
  } cases[] = {
      {"1", lock, false},
      {"1", lock - dt::kSecond, true},
      {"H", lock, false},
      {"H", lock - dt::kSecond, true},
      {"P", at(2024, 5, 2), false},
      {"P", lock, true},      // the day (midnight) lies before a lock date at 10:00
      {"Z", lock + 1, true},  // no increment marker: date zero, never written
  };
  int varid = 200;
  for (const auto& c : cases) {
    ++varid;
    ASSERT_TRUE(write(c.type, varid, c.stamp, 1, 3)) << c.type << varid;
    EXPECT_EQ(m_w.ApprovalLevelDisabledWrite(), c.refused) << varid;
    EXPECT_EQ(m_w.PerfromedPhysicalWrite(), !c.refused) << varid;
    EXPECT_EQ(m_w.PerfromedLogicalWrite(), !c.refused) << varid;
    ASSERT_TRUE(m_w.WriteCOMtoNorvikTessera(c.type, varid, c.stamp, "note")) << varid;
    EXPECT_EQ(m_w.ApprovalLevelDisabledWrite(), c.refused) << varid;
  }
  long values = 0, comments = 0;
  for (const char* t : kTables) {
    values += count(std::string("select count(*) from ") + t);
    comments += count(std::string("select count(*) from ") + t + "_c");
  }
  EXPECT_EQ(values, 3);
  EXPECT_EQ(comments, 3);
}

// A stored status 2: level 1 is refused and leaves the row as it was; 2
// and 3 overwrite and become the row's status.
TEST_F(WriterDb, ApprovalLevelOfTheStoredValue) {
  // Each level first stores status 2, then writes again at that level. Varids 301–303 are reused
  // for "P" and "H", but the two codes go to different tables.
  struct Case {
    int level;
    bool refused;
  } cases[] = {{1, true}, {2, false}, {3, false}};
  for (const char* type : {"P", "H"}) {
    for (const auto& c : cases) {
      const int varid = 300 + c.level;
      const std::string table = type[0] == 'P' ? "datatbl" : "dataddh";
      const double stamp = at(2024, 5, 3, 9, 15);
      ASSERT_TRUE(write(type, varid, stamp, 1.0, 2));
      ASSERT_TRUE(write(type, varid, stamp, 9.0, c.level));
      EXPECT_EQ(m_w.ApprovalLevelDisabledWrite(), c.refused) << type << c.level;
      EXPECT_EQ(m_w.PerfromedPhysicalWrite(), !c.refused) << type << c.level;
      // The slot stamp is set even when the write is refused.
      EXPECT_GT(m_w.PerfromedWriteDateStamp(), 0);
      auto rs = row(table, varid);
      EXPECT_EQ(rs.field("curvalue").toNumber(), c.refused ? 1.0 : 9.0) << type << c.level;
      EXPECT_EQ(rs.field("status").toNumber(), c.refused ? 2 : c.level) << type << c.level;
    }
  }
}

// 2500 ASCII characters are cut to 2000. The 2100 two-byte "é" characters are cut to 2000
// characters, which is 4000 bytes, so limits count characters, not bytes.
TEST_F(WriterDb, CommentsAreCutTo2000Characters) {
  std::string longComment;
  for (int i = 0; i < 2500; ++i) longComment += static_cast<char>('a' + i % 26);
  // Multi-byte characters count as one each.
  std::string accented;
  for (int i = 0; i < 2100; ++i) accented += "\xC3\xA9";
  struct Case {
    const char* type;
    const char* table;
    const std::string* comment;
    std::string stored;
  } cases[] = {
      {"P", "datatbl_c", &longComment, longComment.substr(0, 2000)},
      {"H", "dataddh_c", &longComment, longComment.substr(0, 2000)},
      {"F", "dataddf_c", &accented, accented.substr(0, 4000)},
  };
  int varid = 400;
  for (const auto& c : cases) {
    ++varid;
    ASSERT_TRUE(m_w.WriteCOMtoNorvikTessera(c.type, varid, at(2024, 5, 1, 10, 20), *c.comment))
        << c.type;
    EXPECT_TRUE(m_w.PerfromedPhysicalWrite());
    EXPECT_EQ(row(c.table, varid).field("comment").toText(), c.stored) << c.type;
  }
}

// Keys of any case reach their columns. Two fields give 2 logical and 2 physical writes, in one
// "_I" row at the hourly slot, 10:00, with the audit user set.
TEST_F(WriterDb, AdditionalInfoRow) {
  const double stamp = at(2024, 5, 1, 10, 20);
  HashTable<> info;
  info.add("SAMPLEID", Variant("S-17"));
  info.add("analyst", Variant("ANN"));
  ASSERT_TRUE(write("H", 500, stamp, 1, 1, &info));
  EXPECT_EQ(m_w.PerformedAINFOfieldsLogicalWrite(), 2);
  EXPECT_EQ(m_w.PerformedAINFOfieldsPhysicalWrite(), 2);
  auto rs = row("dataddh_i", 500);
  ASSERT_EQ(rs.recordCount(), 1);
  EXPECT_DOUBLE_EQ(rs.field("datestamp").toDate(), at(2024, 5, 1, 10));
  EXPECT_EQ(rs.field("sampleid").toText(), "S-17");
  EXPECT_EQ(rs.field("analyst").toText(), "ANN");
  EXPECT_EQ(rs.field("audituser").toText(), AuditUser());

  // An empty entry clears its column to Null; the other keeps its value.
  HashTable<> clear;
  clear.add("ANALYST", Variant(""));
  // The second write carries only ANALYST, so SAMPLEID keeps its stored value and the row count
  // stays at 1.
  ASSERT_TRUE(write("H", 500, stamp, 2, 1, &clear));
  rs = row("dataddh_i", 500);
  ASSERT_EQ(rs.recordCount(), 1);
  EXPECT_TRUE(rs.field("analyst").isNull());
  EXPECT_EQ(rs.field("sampleid").toText(), "S-17");

  // Daily values use DATATBL_I at the day.
  ASSERT_TRUE(write("P", 501, stamp, 1, 1, &info));
  EXPECT_DOUBLE_EQ(row("datatbl_i", 501).field("datestamp").toDate(), at(2024, 5, 1));

  // A refused value writes no additional info.
  m_w.setLockDate(at(2025, 1, 1));
  ASSERT_TRUE(write("H", 502, stamp, 1, 1, &info));
  EXPECT_TRUE(m_w.ApprovalLevelDisabledWrite());
  EXPECT_EQ(m_w.PerformedAINFOfieldsLogicalWrite(), 0);
  EXPECT_EQ(row("dataddh_i", 502).recordCount(), 0);
}

// Names that are not writable columns of the table are never sent: they
// are left out (said once per facility and table, at level 1), the other
// fields and the value are still written.
TEST_F(WriterDb, AdditionalInfoWithAForeignNameIsLeftOut) {
  // An unknown name, a statement-like string, the audit column and the key column are each left
  // out, while SAMPLEID is still written. That makes 1 physical info field per write, and the
  // writer still sets the audit user itself. Across all four writes the left-out message appears
  // once, and nothing is reported as failure.
  const char* bad[] = {"NOSUCHCOLUMN", "sampleid = 'x'; drop table dataddh; --", "AUDITUSER",
                       "varid"};
  int varid = 510;
  const size_t mark = m_pf->logLines().size();
  for (const char* name : bad) {
    ++varid;
    HashTable<> info;
    info.add("SAMPLEID", Variant("S-1"));
    info.add(name, Variant("x"));
    ASSERT_TRUE(write("H", varid, at(2024, 5, 1, 10), 1, 1, &info)) << name;
    EXPECT_TRUE(m_w.PerfromedPhysicalWrite()) << name;
    EXPECT_EQ(m_w.PerformedAINFOfieldsPhysicalWrite(), 1) << name;
    EXPECT_EQ(row("dataddh", varid).recordCount(), 1) << name;
    auto rs = row("dataddh_i", varid);
    ASSERT_EQ(rs.recordCount(), 1) << name;
    EXPECT_EQ(rs.field("sampleid").toText(), "S-1") << name;
    EXPECT_EQ(rs.field("audituser").toText(), AuditUser()) << name;
  }
  auto log = m_pf->logSince(mark);
  long said = 0;
  for (const auto& l : log)
    if (l.find("are not columns of DATADDH_I and are not written there") != std::string::npos)
      ++said;
  EXPECT_EQ(said, 1);
  EXPECT_FALSE(contains(log, "WriteToNorvikTesseraainfo returned failure"));
  EXPECT_EQ(count("select count(*) from dataddh where varid between 511 and 514"), 4);

  // Nothing writable at all: no "_I" row, the value is still written.
  HashTable<> none;
  none.add("NOSUCHCOLUMN", Variant("x"));
  ASSERT_TRUE(write("H", 520, at(2024, 5, 1, 10), 1, 1, &none));
  EXPECT_EQ(row("dataddh", 520).recordCount(), 1);
  EXPECT_EQ(row("dataddh_i", 520).recordCount(), 0);
}

// Test mode decides and counts but leaves every table as it was.
TEST_F(WriterDb, TestModeChangesNothing) {
  // The stored status 2 for varid 600 lets the first case be refused by approval level even in
  // test mode.
  const double stamp = at(2024, 5, 1, 10, 20);
  ASSERT_TRUE(write("H", 600, stamp, 1, 2));  // a stored status 2
  const std::string before = snapshot();

  m_w.setTestMode(true);
  HashTable<> info;
  info.add("SAMPLEID", Variant("S-9"));
  const size_t mark = m_pf->logLines().size();
  struct Case {
    const char* type;
    int varid;
    int level;
    bool refused;
  } cases[] = {
      {"H", 600, 1, true}, {"H", 600, 3, false}, {"H", 601, 1, false}, {"P", 602, 1, false}};
  for (const auto& c : cases) {
    ASSERT_TRUE(write(c.type, c.varid, stamp, 5, c.level, &info));
    EXPECT_EQ(m_w.ApprovalLevelDisabledWrite(), c.refused) << c.varid << c.level;
    EXPECT_EQ(m_w.PerfromedLogicalWrite(), !c.refused) << c.varid << c.level;
    EXPECT_FALSE(m_w.PerfromedPhysicalWrite());
    EXPECT_EQ(m_w.PerformedAINFOfieldsLogicalWrite(), c.refused ? 0 : 1);
    EXPECT_EQ(m_w.PerformedAINFOfieldsPhysicalWrite(), 0);
    ASSERT_TRUE(m_w.WriteCOMtoNorvikTessera(c.type, c.varid, stamp, "test comment", &info));
    EXPECT_TRUE(m_w.PerfromedLogicalWrite());
    EXPECT_FALSE(m_w.PerfromedPhysicalWrite());
  }
  // Byte-for-byte the same rows as before test mode was switched on.
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(contains(m_pf->logSince(mark),
                       "(Test) Wrote Additional Info [Field] Value : [SAMPLEID] S-9"));
}

TEST_F(WriterDb, SecondIncrementIsRefusedAndWrittenNowhere) {
  HashTable<> info;
  info.add("SAMPLEID", Variant("S-2"));
  // Each type code of the Second increment is refused on its own flag rather than the approval
  // flag. The call still returns true, nothing is counted, and the log names the variable, the
  // stamp as MM/DD/YYYY hh:mm:ss and the code. Comments are refused the same way.
  for (const char* type : {"9", "8", "0", "x908x"}) {
    const size_t mark = m_pf->logLines().size();
    ASSERT_TRUE(write(type, 700, at(2024, 5, 1, 10, 20, 5), 1, 3, &info)) << type;
    EXPECT_TRUE(m_w.UnsupportedIncrementRefusedWrite()) << type;
    EXPECT_FALSE(m_w.PerfromedLogicalWrite());
    EXPECT_FALSE(m_w.PerfromedPhysicalWrite());
    EXPECT_FALSE(m_w.ApprovalLevelDisabledWrite());
    EXPECT_EQ(m_w.PerformedAINFOfieldsLogicalWrite(), 0);
    EXPECT_TRUE(
        contains(m_pf->logSince(mark),
                 "Value of variable 700 at 05/01/2024 10:20:05 was not written: variables of the "
                 "Second increment (type code '" +
                     std::string(type) + "')"))
        << type;
    ASSERT_TRUE(m_w.WriteCOMtoNorvikTessera(type, 700, at(2024, 5, 1, 10, 20, 5), "c", &info));
    EXPECT_TRUE(m_w.UnsupportedIncrementRefusedWrite());
  }
  EXPECT_EQ(snapshot(), "");
  // The next value of another type is written as usual.
  ASSERT_TRUE(write("H", 701, at(2024, 5, 1, 10), 1, 1));
  EXPECT_FALSE(m_w.UnsupportedIncrementRefusedWrite());
}

TEST_F(WriterDb, LogbookEntriesAndTheirFallbacks) {
  struct Case {
    const char* id;
    const char* fallback;
    int lbid;
  } cases[] = {{"2", "1", 2}, {"99", "1", 1}, {"99", "98", 0}, {"x", "", 0}};
  for (const auto& c : cases) {
    m_cnn->execute("delete from logbookentries");
    const std::string comment = std::string("entry for ") + c.id;
    ASSERT_TRUE(
        m_w.WriteToLogbook(c.id, at(2024, 5, 1), at(1899, 12, 30, 10, 15), comment, c.fallback));
    auto rs = m_cnn->query("select * from logbookentries");
    ASSERT_EQ(rs.recordCount(), 1) << c.id;
    EXPECT_EQ(rs.field("lbid").toNumber(), c.lbid) << c.id;
    EXPECT_EQ(rs.field("comment").toText(), comment);
    EXPECT_DOUBLE_EQ(rs.field("datestamp").toDate(), at(2024, 5, 1));
    EXPECT_DOUBLE_EQ(rs.field("timestamp").toDate(), at(1899, 12, 30, 10, 15));
    EXPECT_EQ(rs.field("audituser").toText(), AuditUser());
  }
  // A blank comment writes nothing; test mode and lock date do not apply.
  m_cnn->execute("delete from logbookentries");
  // A blank comment returns true but writes no row; the one row counted afterwards is "kept".
  EXPECT_TRUE(m_w.WriteToLogbook("1", at(2024, 5, 1), 0, "   ", "1"));
  m_w.setTestMode(true);
  m_w.setLockDate(0);
  // Test mode, a zero lock date and a stamp in 2000 still write the logbook row.
  EXPECT_TRUE(m_w.WriteToLogbook("1", at(2000, 5, 1), 0, "kept", "1"));
  EXPECT_EQ(count("select count(*) from logbookentries"), 1);

  // A database error is reported, not swallowed.
  const size_t mark = m_pf->logLines().size();
  // This 2100-character comment makes the database report an error; the call returns false and the
  // error is logged.
  EXPECT_FALSE(m_w.WriteToLogbook("1", at(2024, 5, 1), 0, std::string(2100, 'x'), "1"));
  EXPECT_TRUE(contains(m_pf->logSince(mark), "Error in WriteToLogbook: "));
}

// The server side of the connection goes away between two writes (as when
// the server restarts): the write fails, and after DestroyConnection the
// next write opens a new connection and writes the value once.
TEST_F(WriterDb, LostConnectionFailsUntilReconnected) {
  // Runs twice: once probing ConnectionAlive after the kill, and once going straight to the write.
  // The writer's own backend pid is read on its connection and terminated from a second
  // connection. Both writes then fail, because the writer does not reconnect until
  // DestroyConnection. Deleting from dataddh at the end lets the second pass start again from no
  // rows.
  for (bool probeFirst : {true, false}) {
    ASSERT_TRUE(write("H", 800, at(2024, 5, 1, 10), 1, 1));
    ASSERT_TRUE(m_w.ConnectionAlive());
    const double pid = m_w.connection()->query("select pg_backend_pid()").field(0).toNumber();
    auto killer = m_pf->facility();
    ASSERT_TRUE(killer->query("select pg_terminate_backend(cast(? as integer))", {Variant(pid)})
                    .field(0)
                    .toNumber() != 0);
    if (probeFirst) {
      EXPECT_FALSE(m_w.ConnectionAlive()) << "after the server side went away";
    }
    const size_t mark = m_pf->logLines().size();
    EXPECT_FALSE(write("H", 800, at(2024, 5, 1, 11), 2, 1)) << probeFirst;
    EXPECT_FALSE(m_w.PerfromedLogicalWrite());
    EXPECT_FALSE(m_w.PerfromedPhysicalWrite());
    EXPECT_FALSE(write("H", 800, at(2024, 5, 1, 11), 2, 1)) << "not reopened by itself";
    if (!probeFirst) {
      EXPECT_FALSE(m_pf->logSince(mark).empty()) << "the driver's error is logged";
    }
    EXPECT_EQ(count("select count(*) from dataddh where varid=800 and datestamp=?",
                    {Variant::dateTime(at(2024, 5, 1, 11))}),
              0);
    m_w.DestroyConnection();
    EXPECT_EQ(m_w.connection(), nullptr);
    ASSERT_TRUE(write("H", 800, at(2024, 5, 1, 11), 2, 1));
    EXPECT_TRUE(m_w.PerfromedPhysicalWrite());
    EXPECT_EQ(count("select count(*) from dataddh where varid=800 and datestamp=?",
                    {Variant::dateTime(at(2024, 5, 1, 11))}),
              1);
    m_cnn->execute("delete from dataddh");
  }
}

// A procedure missing in the facility: the write fails with the driver's
// number and text in the log at verbosity 0.
TEST_F(WriterDb, MissingProcedureFailsTheWrite) {
  // substr(8) drops the 8 characters of "writedd5", keeping the parameter list for the rename
  // back. The result is kept in ok and the function renamed back before any expectation, so a
  // failing check still leaves the facility whole.
  const std::string sig =
      "writedd5(timestamp, integer, double precision, varchar, varchar, timestamp, timestamp, "
      "integer)";
  ASSERT_TRUE(m_pf->psql(m_pf->name(), "-c 'alter function " + sig + " rename to writedd5_away'"));
  const size_t mark = m_pf->logLines().size();
  const bool ok = write("5", 900, at(2024, 5, 1, 10, 7), 1, 1);
  m_pf->psql(m_pf->name(),
             "-c 'alter function writedd5_away" + sig.substr(8) + " rename to writedd5'");
  EXPECT_FALSE(ok);
  EXPECT_FALSE(m_w.PerfromedPhysicalWrite());
  auto log = m_pf->logSince(mark);
  EXPECT_TRUE(contains(log, "writedd5")) << (log.empty() ? "" : log.back());
  EXPECT_TRUE(contains(log, " - ")) << (log.empty() ? "" : log.back());
  EXPECT_EQ(count("select count(*) from datadd5"), 0);
  // The comment path fails quietly (no log line), but it fails.
  ASSERT_TRUE(m_pf->psql(m_pf->name(),
                         "-c 'alter function writeddh_c(timestamp, integer, varchar, varchar, "
                         "timestamp, timestamp) rename to writeddh_c_away'"));
  m_w.DestroyConnection();
  const bool commentOk = m_w.WriteCOMtoNorvikTessera("H", 900, at(2024, 5, 1, 10), "c");
  m_pf->psql(m_pf->name(),
             "-c 'alter function writeddh_c_away(timestamp, integer, varchar, varchar, timestamp, "
             "timestamp) rename to writeddh_c'");
  EXPECT_FALSE(commentOk);
  EXPECT_FALSE(m_w.PerfromedLogicalWrite());
}

// A writer pointed at another facility never sends its rows over the
// previous facility's connection.
TEST_F(WriterDb, AnotherFacilityGetsItsOwnConnection) {
  // After switching to a facility that does not exist, opening the connection fails and is logged,
  // so varid 951 reaches no table. The DirIza calls are checked for their results only: the date
  // check gives false and the write gives true.
  ASSERT_TRUE(write("H", 950, at(2024, 5, 1, 10), 1, 1));
  m_w.setFacilID("NOSUCHFACILITY");
  const size_t mark = m_pf->logLines().size();
  EXPECT_FALSE(write("H", 951, at(2024, 5, 1, 10), 1, 1));
  EXPECT_TRUE(
      contains(m_pf->logSince(mark), "Unable to Open Connection to Norvik Tessera. Error : "));
  EXPECT_EQ(row("dataddh", 951).recordCount(), 0);
  EXPECT_FALSE(m_w.CheckDatesForDirIza(at(2024, 5, 1), at(2024, 5, 1)));
  EXPECT_TRUE(m_w.WriteToDirIza("H", 951, at(2024, 5, 1), at(2024, 5, 1)));
}

}  // namespace
}  // namespace tessera
