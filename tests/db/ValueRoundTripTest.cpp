// Values written through bound parameters come back exactly as written, on
// every backend the executable instantiates these tests for.
#include <gtest/gtest.h>

#include "Backend.h"
#include "common/DateTime.h"
#include "db/BlobSource.h"
#include "db/Command.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace tessera::db::test {

// Each test gets a fresh connection from the backend parameter. When open() yields null,
// GTEST_SKIP ends the test before its body runs. Otherwise the backend's own DDL creates the rt
// table that every test below writes to.
void ValueRoundTrip::SetUp() {
  m_cn = GetParam().open();
  if (!m_cn) GTEST_SKIP() << GetParam().name << " is not available";
  m_cn->execute(GetParam().scratchTableDdl);
}

// One round-trip case: a label for the failure trace, the column of rt to write, and the value
// that must come back equal.
struct ValueCase {
  const char* what;
  const char* column;
  Variant value;
};

// Builds 3000 lines of 13 bytes plus the digits of i (µ takes two bytes in UTF-8), 49890 bytes in
// all, so the text is read back in chunks.
std::string longText() {
  std::string s;
  for (int i = 0; i < 3000; ++i) s += "line " + std::to_string(i) + " µg/l;\n";
  return s;
}

// Byte i is (i*7+3) mod 256, so byte 1 is 10 and byte 2 is 17. Byte 0 is set to 0 so the buffer
// holds a zero byte. PatternSource below yields the same bytes at the same positions.
Bytes someBytes(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 7 + 3) % 256);
  b[0] = 0;
  return b;
}

TEST_P(ValueRoundTrip, ValuesComeBackAsWritten) {
  // Null, empty text and empty bytes are separate cases, so null and empty must stay apart. The
  // int minimum is written as -2147483647 - 1 because the literal 2147483648 does not fit in int.
  const ValueCase cases[] = {
      {"null text", "t", Variant::null()},
      {"empty text is not null", "t", Variant("")},
      {"apostrophe, semicolon and comment marker", "t",
       Variant("O'Brien; DROP TABLE rt; -- not a comment")},
      {"non-ASCII and non-BMP", "t", Variant("µg/l Ø ä € 😀")},
      {"long text read in chunks", "t", Variant(longText())},
      {"zero", "n", Variant(0.0)},
      {"negative fraction", "n", Variant(-1.5)},
      // 15 significant digits: the SQLite driver hands doubles over as 15-digit text.
      {"many digits", "n", Variant(3.14159265358979)},
      {"tiny", "n", Variant(1e-300)},
      {"large integral", "n", Variant(123456789012.0)},
      {"null number", "n", Variant::null()},
      {"integer max", "i", Variant(2147483647)},
      {"integer min", "i", Variant(-2147483647 - 1)},
      {"date and time", "d", Variant::dateTime(dt::fromParts(2024, 2, 29, 23, 59, 59))},
      {"midnight", "d", Variant::dateTime(dt::fromParts(1999, 12, 31))},
      {"date zero", "d", Variant::dateTime(0)},
      {"null date", "d", Variant::null()},
      {"bytes with zero", "b", Variant(someBytes(5))},
      {"large blob read in chunks", "b", Variant(someBytes(100000))},
      {"empty bytes", "b", Variant(Bytes{})},
      {"null bytes", "b", Variant::null()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case inserts a row of its own and reads it back by the returned id, so earlier cases in
    // the loop cannot be matched instead.
    Variant id = m_cn->insertRow("rt", {{c.column, c.value}}, "id");
    ASSERT_TRUE(id.isNumber());
    Recordset rs = m_cn->query(std::string("select ") + c.column + " from rt where id = ?", {id});
    ASSERT_EQ(rs.recordCount(), 1);
    EXPECT_EQ(rs.field(c.column), c.value);
  }
}

// The two rows differ in every bound column, and each query binds one value that must select one
// row. The last query binds only "it's", the start of the tricky text, and must find nothing, so
// the whole text is compared as data.
TEST_P(ValueRoundTrip, BoundValuesFindTheirRows) {
  const double when = dt::fromParts(2024, 1, 2, 3, 4, 0);
  const std::string tricky = "it's; -- here";
  m_cn->insertRow("rt", {{"t", tricky}, {"d", Variant::dateTime(when)}, {"i", 7}});
  m_cn->insertRow("rt", {{"t", "other"}, {"d", Variant::dateTime(when + 1)}, {"i", 8}});
  EXPECT_EQ(m_cn->query("select i from rt where t = ?", {tricky}).recordCount(), 1);
  // The second row's date is when + 1, so matching on when must return only the row with i = 7.
  EXPECT_EQ(m_cn->query("select i from rt where d = ?", {Variant::dateTime(when)}).field("i"),
            Variant(7));
  EXPECT_EQ(m_cn->query("select i from rt where i = ?", {8}).recordCount(), 1);
  EXPECT_EQ(m_cn->query("select i from rt where t = ?", {"it's"}).recordCount(), 0);
}

TEST_P(ValueRoundTrip, InsertRowReturnsIdentifiersAndUpdateRowsCounts) {
  Variant a = m_cn->insertRow("rt", {{"t", "a"}}, "id");
  // The identifier column given as "ID" must also yield a number, and one different from the first
  // row's.
  Variant b = m_cn->insertRow("rt", {{"t", "b"}}, "ID");
  ASSERT_TRUE(a.isNumber() && b.isNumber());
  EXPECT_NE(a, b);
  EXPECT_EQ(m_cn->query("select t from rt where id = ?", {b}).field("t"), Variant("b"));
  // updateRows returns the number of rows changed: 1 for an existing id, and 0 for id -1, which no
  // row has.
  EXPECT_EQ(m_cn->updateRows("rt", {{"t", "changed"}, {"n", 2.5}}, "id = ?", {a}), 1);
  Recordset rs = m_cn->query("select t, n from rt where id = ?", {a});
  EXPECT_EQ(rs.field("t"), Variant("changed"));
  EXPECT_EQ(rs.field("n"), Variant(2.5));
  EXPECT_EQ(m_cn->updateRows("rt", {{"t", "none"}}, "id = ?", {-1}), 0);
  // A blank WHERE clause must raise, and so must a table or column name that carries SQL. The
  // count of 2 at the end shows none of the three refused calls added a row.
  EXPECT_THROW(m_cn->updateRows("rt", {{"t", "all"}}, "  "), DbError);
  EXPECT_THROW(m_cn->insertRow("rt; drop table rt", {{"t", "x"}}, "id"), DbError);
  EXPECT_THROW(m_cn->insertRow("rt", {{"t) values ('x'); --", "x"}}, "id"), DbError);
  EXPECT_EQ(m_cn->query("select count(*) as n from rt").field("n"), Variant(2));
}

TEST_P(ValueRoundTrip, RecordsetCursorAndFieldsByName) {
  m_cn->insertRow("rt", {{"t", "first"}, {"i", 1}});
  m_cn->insertRow("rt", {{"t", "second"}, {"i", 2}});
  Recordset rs = m_cn->query("select i as MixedCase, t from rt order by i");
  ASSERT_EQ(rs.recordCount(), 2);
  EXPECT_TRUE(!rs.eof() && !rs.bof());
  // Field names are matched whatever their case: the alias MixedCase is found as mixedcase and as
  // MIXEDCASE. Index 2 is one past the two selected columns.
  EXPECT_EQ(rs.field("mixedcase"), Variant(1));
  EXPECT_EQ(rs["MIXEDCASE"], rs.field(0));
  EXPECT_THROW(rs.field("nosuchfield"), DbError);
  EXPECT_THROW(rs.field(2), DbError);
  rs.moveNext();
  EXPECT_EQ(rs.field("T"), Variant("second"));
  rs.moveNext();
  // After two moveNext calls the cursor is past the last row. Reading a field there must raise
  // kNoCurrentRecord, and moveFirst must return the cursor to the first row.
  EXPECT_TRUE(rs.eof());
  try {
    rs.field("t");
    FAIL() << "field at EOF must raise";
  } catch (const DbError& e) {
    EXPECT_EQ(e.number(), kNoCurrentRecord);
  }
  rs.moveFirst();
  EXPECT_EQ(rs.field("t"), Variant("first"));

  // A result with no rows is at eof and bof at once.
  Recordset none = m_cn->query("select t from rt where i = ?", {99});
  EXPECT_EQ(none.recordCount(), 0);
  EXPECT_TRUE(none.eof());
  EXPECT_TRUE(none.bof());
}

// The bad query must raise DbError whose text names the column and which carries error records.
// The connection's lastErrorText must read "number - description" for the same error. The count
// afterwards shows the connection still answers and rt is still empty.
TEST_P(ValueRoundTrip, DatabaseErrorsRaiseWithDriverTextAndStayOnTheConnection) {
  try {
    m_cn->query("select nosuchcolumn from rt");
    FAIL() << "expected DbError";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("nosuchcolumn"), std::string::npos) << e.what();
    EXPECT_FALSE(e.records().empty());
    ASSERT_FALSE(m_cn->errors().empty());
    EXPECT_EQ(m_cn->lastErrorText(), std::to_string(e.number()) + " - " + e.description());
  }
  // The connection stays usable.
  EXPECT_EQ(m_cn->query("select count(*) as n from rt").field("n"), Variant(0));
}

// Only the row inserted between begin and commit remains; the one inserted before rollback is
// gone.
TEST_P(ValueRoundTrip, RollbackDiscardsAndCommitKeeps) {
  m_cn->begin();
  m_cn->insertRow("rt", {{"t", "gone"}});
  m_cn->rollback();
  m_cn->begin();
  m_cn->insertRow("rt", {{"t", "kept"}});
  m_cn->commit();
  Recordset rs = m_cn->query("select t from rt");
  ASSERT_EQ(rs.recordCount(), 1);
  EXPECT_EQ(rs.field("t"), Variant("kept"));
}

// Delivers `size` bytes of someBytes' pattern, `piece` at most per read;
// throws after `failAfter` bytes, or ends early after `endAfter`.
class PatternSource : public BlobSource {
 public:
  explicit PatternSource(std::uint64_t size, size_t piece = 1000) : m_size(size), m_piece(piece) {}
  std::uint64_t size() const override { return m_size; }
  // Throws as soon as m_sent has reached m_failAfter, before any byte is written. With failAfter
  // 100000 and pieces of 1000, the 101st read throws. Each read returns at most capacity, m_piece
  // and the bytes left before min(m_size, m_endAfter), and 0 once that end is reached.
  size_t read(std::uint8_t* buffer, size_t capacity) override {
    if (m_sent >= m_failAfter) throw std::runtime_error("the archive member is damaged");
    const std::uint64_t end = std::min(m_size, m_endAfter);
    size_t n = static_cast<size_t>(std::min<std::uint64_t>({capacity, m_piece, end - m_sent}));
    for (size_t i = 0; i < n; ++i)
      buffer[i] = m_sent + i == 0 ? 0 : static_cast<std::uint8_t>(((m_sent + i) * 7 + 3) % 256);
    m_sent += n;
    ++m_reads;
    return n;
  }
  // These are public so a test can set them after construction. UINT64_MAX means never fail and
  // never end early. m_reads counts the reads that returned.
  std::uint64_t m_failAfter = UINT64_MAX, m_endAfter = UINT64_MAX;
  int m_reads = 0;

 private:
  std::uint64_t m_size;
  size_t m_piece;
  // Bytes delivered so far; this is the stream position that keeps the pattern continuous across
  // reads.
  std::uint64_t m_sent = 0;
};

// 700001 bytes in pieces of at most 70000 take at least 11 reads, the last of 1 byte. The
// replacement uses the default piece size and holds size + 5 bytes: 700006 here, or 5 in the empty
// case.
TEST_P(ValueRoundTrip, StreamedBytesArriveWholeAndFailuresWriteNothing) {
  // Several driver chunks, a size that is no multiple of them, and nothing.
  for (std::uint64_t size : {std::uint64_t(700001), std::uint64_t(0)}) {
    SCOPED_TRACE(size);
    PatternSource source(size, 70000);
    Variant id = m_cn->insertRow("rt", {{"t", "streamed"}}, {{"b", &source}}, "id");
    ASSERT_TRUE(id.isNumber());
    if (size) {
      // More than one read proves the value was streamed in parts.
      EXPECT_GT(source.m_reads, 1);
    }
    Recordset rs = m_cn->query("select t, b from rt where id = ?", {id});
    EXPECT_EQ(rs.field("t"), Variant("streamed"));
    // The empty stream must come back as empty bytes, not null.
    EXPECT_EQ(rs.field("b"), Variant(size ? someBytes(size) : Bytes{}));
    PatternSource replacement(size + 5);
    EXPECT_EQ(m_cn->updateRows("rt", {{"t", "replaced"}}, {{"b", &replacement}}, "id = ?", {id}),
              1);
    EXPECT_EQ(m_cn->query("select b from rt where id = ?", {id}).field("b"),
              Variant(someBytes(size + 5)));
  }
  const Variant before = m_cn->query("select count(*) as n from rt").field("n");
  PatternSource failing(300000);
  failing.m_failAfter = 100000;
  // failing throws after 100000 of 300000 bytes. shortSource stops at 299999, one byte short of
  // what size() promises. Both inserts must raise DbError.
  EXPECT_THROW(m_cn->insertRow("rt", {{"t", "damaged"}}, {{"b", &failing}}, "id"), DbError);
  PatternSource shortSource(300000);
  shortSource.m_endAfter = 299999;
  EXPECT_THROW(m_cn->insertRow("rt", {{"t", "short"}}, {{"b", &shortSource}}, "id"), DbError);
  // Nothing of either was stored and the connection goes on working.
  EXPECT_EQ(m_cn->query("select count(*) as n from rt").field("n"), before);
  EXPECT_EQ(m_cn->query("select count(*) as n from rt where t = ?", {"damaged"}).field("n"),
            Variant(0));
}

}  // namespace tessera::db::test
