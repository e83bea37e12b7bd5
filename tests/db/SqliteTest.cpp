// The layer against SQLite files through the real "SQLite3" ODBC driver.
#include <gtest/gtest.h>

#include "Backend.h"
#include "common/DateTime.h"
#include "db/Connection.h"
#include "db/Status.h"
#include "support/TestSupport.h"

namespace tessera::db::test {

namespace ts = tessera::testsupport;

namespace {

// The function-local static creates one temporary folder on first use and shares it among all
// tests in the executable, so every test that opens values.db opens the same file.
ts::TempDir& folder() {
  static ts::TempDir dir;
  return dir;
}

std::unique_ptr<Connection> openSqlite(const std::string& name = "values.db") {
  ts::usePrivateOdbcinst();
  auto cn = std::make_unique<Connection>(ts::sqliteConnectionString(folder().path() / name));
  // Connection::open reports failure by returning false, so it is turned into an exception
  // carrying the driver's text, which aborts the caller.
  if (!cn->open()) throw std::runtime_error("cannot open SQLite: " + cn->lastErrorText());
  return cn;
}

}  // namespace

// The shared value tests run against this single backend. The scratch table is a temp table, so it
// belongs to each new connection, and the last lambda names the instance after the backend.
INSTANTIATE_TEST_SUITE_P(SQLite, ValueRoundTrip,
                         ::testing::Values(Backend{
                             "SQLite", [] { return openSqlite(); },
                             "create temp table rt (id integer primary key autoincrement, t text, "
                             "n double precision, i integer, d timestamp, b blob)"}),
                         [](const auto& info) { return info.param.name; });

TEST(SqliteConnection, ReportsDialectAndDriver) {
  auto cn = openSqlite();
  EXPECT_EQ(cn->dialect(), Dialect::SQLite);
  EXPECT_TRUE(cn->isOpen());
  EXPECT_EQ(cn->state(), Connection::State::Open);
  cn->close();
  EXPECT_FALSE(cn->isOpen());
  // Once the connection is closed, a query throws DbError instead of returning a result.
  EXPECT_THROW(cn->query("select 1"), DbError);
}

// A failure's cause as a value: the driver's records of a refused query,
// the number and text of a numbered error, any other exception's text,
// and the one-line form that follows a message.
TEST(SqliteConnection, StatusKeepsTheCauseOfAFailure) {
  auto cn = openSqlite();
  Status refused = Status::success();
  try {
    // The missing table makes the driver refuse the query, and fromException keeps the driver's
    // diagnostic records; the message is "number - description" of the first record.
    cn->query("select * from no_such_table");
  } catch (const std::exception& e) {
    refused = Status::fromException(e);
  }
  ASSERT_FALSE(refused.ok());
  ASSERT_FALSE(refused.records().empty());
  EXPECT_NE(refused.message().find("no_such_table"), std::string::npos) << refused.message();
  EXPECT_EQ(refused.message(), std::to_string(refused.records().front().number) + " - " +
                                   refused.records().front().description);

  struct {
    Status status;
    const char* message;
    const char* withCause;
  } cases[] = {
      {Status::success(), "", "Done"},
      {Status::fromException(NumberedError(10781, "undefined key")), "10781 - undefined key",
       "Done (10781 - undefined key)"},
      {Status::fromException(std::runtime_error("two\nlines")), "two\nlines", "Done (two\\nlines)"},
      {Status(platform::Status::failure("no such file")), "no such file", "Done (no such file)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.status.message(), c.message);
    EXPECT_TRUE(c.status.records().empty());
    EXPECT_EQ(withCause("Done", c.status), c.withCause);
  }
  // A Result holds either a value or a failure Status, and status() exposes the failure's message.
  const Result<int> value(7), failed(Status::failure("gone"));
  EXPECT_TRUE(value.ok());
  EXPECT_EQ(value.value(), 7);
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.status().message(), "gone");
}

TEST(SqliteConnection, BoundDateFindsRowsStoredWithoutFraction) {
  // Rows written by other programs hold dates as "yyyy-mm-dd hh:mm:ss".
  auto cn = openSqlite("dates.db");
  cn->execute("create table sample (sampleid text, sampledate timestamp)");
  cn->execute(
      "insert into sample values ('S1', '2024-01-02 03:04:00'), ('S2', '2024-01-03 00:00:00')");
  // start is 2024-01-02 03:04:00. The half-open range [start, 2024-01-03 00:00) keeps S1 and drops
  // S2, which sits exactly on the excluded upper bound.
  const double start = dt::fromParts(2024, 1, 2, 3, 4, 0);
  Recordset rs = cn->query(
      "select sampleid, sampledate from sample where sampledate >= ? and sampledate < ? "
      "order by sampledate",
      {Variant::dateTime(start), Variant::dateTime(dt::fromParts(2024, 1, 3))});
  ASSERT_EQ(rs.recordCount(), 1);
  EXPECT_EQ(rs.field("sampleid"), Variant("S1"));
  EXPECT_EQ(rs.field("sampledate"), Variant::dateTime(start));
  // The equality match shows that a bound date compares equal to stored text that has no
  // fractional seconds.
  EXPECT_EQ(
      cn->query("select sampleid from sample where sampledate = ?", {Variant::dateTime(start)})
          .recordCount(),
      1);
}

TEST(SqliteConnection, MissingDriverIsNamedWithTheRegisteredOnes) {
  ts::usePrivateOdbcinst();
  struct Case {
    const char* connection;
    const char* mentions;
  } cases[] = {
      {"Provider=No Such Driver;Data Source=x.db", "\"No Such Driver\""},
      {"Provider=OraOLEDB.Oracle;Data Source=ORCL;User ID=U;Password=secret", "Oracle"},
      {"Provider=SQLNCLI11;Data Source=srv;Initial Catalog=VIZEDER;User ID=DUVADI;Password=secret",
       "FreeTDS"},
  };
  // Each case fails to open with exactly one error. The error names the missing driver and lists
  // every registered one, and the password "secret" never appears in it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.connection);
    Connection cn(c.connection);
    EXPECT_FALSE(cn.open());
    ASSERT_EQ(cn.errors().size(), 1u);
    const std::string text = cn.lastErrorText();
    EXPECT_NE(text.find(c.mentions), std::string::npos) << text;
    for (const char* registered : {"PostgreSQL Unicode", "SQLite3", "MDBTools"})
      EXPECT_NE(text.find(registered), std::string::npos) << text;
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  }
}

TEST(SqliteConnection, MissingAccessFileFailsWithAnErrorText) {
  ts::usePrivateOdbcinst();
  // missing.mdb is never created in the shared folder, so the open must fail, and it must still
  // leave an error text.
  Connection cn("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" +
                (folder().path() / "missing.mdb").string() + ";User ID=Admin;Password=;");
  EXPECT_FALSE(cn.open());
  EXPECT_FALSE(cn.lastErrorText().empty());
}

}  // namespace tessera::db::test
