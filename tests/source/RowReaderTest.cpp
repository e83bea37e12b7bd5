// Streaming reads (Connection::forEachRow) as the LIMS load uses them,
// through the real drivers: SQLite hands 8-bit text that is read in place
// from the fetch buffers, PostgreSQL UTF-16 text that is converted. Values
// longer than their column's buffer, several of them in one row, rows of
// several fetch blocks, Null, numbers and date fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/DateTime.h"
#include "db/Connection.h"
#include "db/RowReader.h"
#include "support/TestSupport.h"

using namespace tessera;

namespace {

struct Target {
  std::string name, connection;
};

std::vector<Target> targets(const testsupport::Cluster& c) {
  return {{"SQLite", testsupport::sqliteConnectionString(testsupport::smallSqliteLims())},
          {"PostgreSQL",
           testsupport::postgresConnectionString(c, c.value("TESTDB_LIMS_DATABASE", "LIMS"),
                                                 c.value("TESTDB_LIMS_LOGIN", "LIMSREAD"),
                                                 c.value("TESTDB_LIMS_PASSWORD", "labreads"))}};
}

class RowReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::usePrivateOdbcinst();
    m_cluster = testsupport::cluster();
    if (!m_cluster) GTEST_SKIP() << "no test cluster";
  }
  std::optional<testsupport::Cluster> m_cluster;
};

}  // namespace

// Two values longer than any column buffer and a short one in each row,
// over more rows than one fetch block holds: every value is the row's own,
// whichever column is read first and however often.
TEST_F(RowReaderTest, LongAndShortTextsOfEveryRow) {
  for (const Target& t : targets(*m_cluster)) {
    SCOPED_TRACE(t.name);
    db::Connection cn(t.connection);
    cn.setStreamingReads(true);
    ASSERT_TRUE(cn.open()) << cn.lastErrorText();
    // 300 rows from the sample table's cross join with itself, limited;
    // the texts are built from the row number.
    const std::string sql =
        "select n, " +
        std::string(t.name == "SQLite" ? "substr(printf('%0*d', 6000, n), 1, 6000)"
                                       : "lpad(n::text, 6000, '0')") +
        " as a, " +
        (t.name == "SQLite" ? "substr(printf('%0*d', 9000, n), 1, 9000)"
                            : "lpad(n::text, 9000, '0')") +
        " as b, 'r' || n as c, case when n % 3 = 0 then null else n end as z from (select " +
        (t.name == "SQLite" ? "row_number() over () as n from sample s1, sample s2 limit 300"
                            : "generate_series(1, 300) as n") +
        ") q order by n";
    long long rows = 0;
    cn.forEachRow(sql, {}, [&](const db::Row& row) {
      ++rows;
      const long long n = static_cast<long long>(row.value(0).toNumber());
      const std::string digits = std::to_string(n);
      const std::string a = std::string(6000 - digits.size(), '0') + digits;
      const std::string b = std::string(9000 - digits.size(), '0') + digits;
      // Read b before a, then both again: the long value of one column
      // does not replace another's.
      const db::CellView vb = row.view(2);
      const db::CellView va = row.view(1);
      EXPECT_EQ(vb.type, Variant::Type::Text);
      EXPECT_EQ(vb.text, b) << "row " << n;
      EXPECT_EQ(va.text, a) << "row " << n;
      EXPECT_EQ(row.text(2), b);
      EXPECT_EQ(row.view(3).text, "r" + digits);
      EXPECT_EQ(row.text(3), "r" + digits);
      EXPECT_EQ(row.value(3), Variant("r" + digits));
      const db::CellView z = row.view(4);
      if (n % 3 == 0) {
        EXPECT_EQ(z.type, Variant::Type::Null);
      } else {
        // A number, or its text where the driver reports the expression as text.
        EXPECT_NE(z.type, Variant::Type::Null);
        EXPECT_EQ(row.value(4).toNumber(), static_cast<double>(n));
      }
      db::StampParts p;
      EXPECT_FALSE(row.stamp(3, p)) << "a text column has no date fields";
    });
    EXPECT_EQ(rows, 300);
  }
}

// The date fields of date columns give the day count the row reports.
TEST_F(RowReaderTest, DateFieldsMatchTheDayCount) {
  for (const Target& t : targets(*m_cluster)) {
    SCOPED_TRACE(t.name);
    db::Connection cn(t.connection);
    cn.setStreamingReads(true);
    ASSERT_TRUE(cn.open()) << cn.lastErrorText();
    long long stamped = 0, nulls = 0;
    cn.forEachRow("select sampledate, sampletime from sample", {}, [&](const db::Row& row) {
      for (int i = 0; i < 2; ++i) {
        db::StampParts p;
        if (row.stamp(i, p)) {
          ++stamped;
          EXPECT_EQ(p.fraction, 0u);
          EXPECT_EQ(dt::fromParts(p.year, p.month, p.day, p.hour, p.minute, p.second),
                    row.dateTime(i));
        } else {
          EXPECT_NE(row.type(i), Variant::Type::DateTime);
          nulls += row.isNull(i);
        }
      }
    });
    EXPECT_GT(stamped, 50);
    EXPECT_GT(nulls, 0) << "samples without a sample time";
  }
}

// Reading only some columns: those are read as always, the others are
// refused like a column that does not exist.
TEST_F(RowReaderTest, OnlyTheColumnsAskedFor) {
  for (const Target& t : targets(*m_cluster)) {
    SCOPED_TRACE(t.name);
    db::Connection cn(t.connection);
    ASSERT_TRUE(cn.open()) << cn.lastErrorText();
    long long rows = 0;
    cn.forEachRow("select sampleid, sampledate, locationid from sample order by sampleid", {},
                  {"SAMPLEID", "locationid"}, [&](const db::Row& row) {
                    ++rows;
                    EXPECT_FALSE(row.text(0).empty());
                    EXPECT_EQ(row.view(2).type, Variant::Type::Text);
                    EXPECT_EQ(row.index("sampledate"), 1);
                    EXPECT_THROW(row.view(1), std::exception);
                    db::StampParts p;
                    EXPECT_THROW(row.stamp(1, p), std::exception);
                  });
    EXPECT_GT(rows, 50);
  }
}
