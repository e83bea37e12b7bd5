/*
 * Streams the rows of one query to a callback without building a Recordset. readRows executes the
 * SQL on a fresh statement. RowStream then describes the result columns and, depending on the
 * driver's SQL_GETDATA_EXTENSIONS, either binds buffers and fetches blocks of rows or reads every
 * value with SQLGetData. It hands each row to the callback as a Row, a thin view that decodes a
 * column only when asked. Decoded state is tagged with a per-row serial, so a column is decoded at
 * most once per row. Text views point into buffers that later rows overwrite.
 */
#include "db/RowReader.h"

#include <algorithm>
#include <charconv>
#include <functional>

#include "common/DateTime.h"
#include "common/Text.h"
#include "db/Connection.h"
#include "db/DbError.h"
#include "db/Session.h"

namespace tessera::db {

namespace detail {

namespace {

// Rows per fetch where the driver can hand out a block and still read a
// long value of one of its rows with SQLGetData.
constexpr SQLULEN kBlockRows = 128;
// Buffer bytes per value of a text or binary column; longer values are
// read with SQLGetData.
constexpr SQLLEN kMaxBoundBytes = 4096;
// Buffer bytes for a text or binary column whose driver reports size 0; a longer value is still
// read whole through readLongValue.
constexpr SQLLEN kUnknownSizeBytes = 256;

// UTF-16 code units to UTF-8, appended to `out`; a lone surrogate becomes
// U+FFFD (as odbc::toUtf8 does).
void appendUtf16(std::string& out, const char16_t* p, size_t n) {
  // ASCII runs are copied in place; the rest goes through appendUtf8.
  size_t i = 0;
  while (i < n) {
    size_t run = i;
    while (run < n && p[run] < 0x80) ++run;
    // A run of ASCII units costs one resize and a byte copy, instead of one appendUtf8 call per
    // character.
    if (run > i) {
      const size_t at = out.size();
      out.resize(at + (run - i));
      char* d = out.data() + at;
      for (size_t k = i; k < run; ++k) *d++ = static_cast<char>(p[k]);
      i = run;
      if (i == n) break;
    }
    // Same rule as odbc::toUtf8: a high surrogate followed by a low one forms one code point; an
    // unpaired surrogate becomes U+FFFD.
    char32_t cp = p[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (p[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    text::appendUtf8(out, cp);
    ++i;
  }
}

}  // namespace

// Owns the fetch state of one executed statement. This covers the column descriptions, the bound
// buffers and status array the driver writes into, the current row within the block (m_row), and
// m_serial, which grows by one for each row delivered.
class RowStream {
 public:
  struct Column {
    Kind kind = Kind::Text;
    SQLSMALLINT cType = SQL_C_CHAR;
    SQLLEN width = 0;  // bytes per row in `buf`
    std::vector<unsigned char> buf;
    std::vector<SQLLEN> ind;
    // The current row's value, decoded on first use.
    unsigned long long decodedFor = 0;
    Variant::Type type = Variant::Type::Null;
    double num = 0;
    // Text and Bytes: the value, in the fetch buffer or in `text`.
    std::string_view view;
    std::string text;
    // 8-bit text bound to the fetch buffer: a value that fits (at most
    // `room` bytes) is handed out where it is.
    bool inPlace = false;
    SQLLEN room = 0;
    // Read at all (a column the caller did not ask for is neither bound nor
    // fetched).
    bool used = true;
  };

  // `columns`: the names of the columns to read (any case); null: all.
  RowStream(const Statement& st, const std::vector<std::string>* columns)
      : m_st(st), m_only(columns) {}
  // Order matters. The cursor is closed, then the columns are unbound. Then the array size is set
  // back to 1 and the fetched-count and status pointers, which point into this object, are
  // cleared, so later use of the statement does not write into freed memory. All of it is skipped
  // when m_st.stale() is true.
  ~RowStream() {
    // The driver holds pointers into our buffers until they are unbound.
    if (!m_st.stale()) {
      SQLFreeStmt(m_st.get(), SQL_CLOSE);
      SQLFreeStmt(m_st.get(), SQL_UNBIND);
      if (m_rowsetSize > 1) {
        SQLSetStmtAttr(m_st.get(), SQL_ATTR_ROW_ARRAY_SIZE,
                       reinterpret_cast<SQLPOINTER>(SQLULEN{1}), 0);
        SQLSetStmtAttr(m_st.get(), SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
        SQLSetStmtAttr(m_st.get(), SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
      }
    }
  }
  RowStream(const RowStream&) = delete;
  RowStream& operator=(const RowStream&) = delete;

  // Skips result sets that have no columns by calling SQLMoreResults, and returns 0 when none has
  // columns. describe and setUp must come before the first SQLFetch because the columns are bound
  // in setUp.
  long long run(const std::function<void(const Row&)>& onRow) {
    SQLSMALLINT cols = 0;
    m_st.check(SQLNumResultCols(m_st.get(), &cols), "SQLNumResultCols");
    while (cols == 0) {
      SQLRETURN rc = SQLMoreResults(m_st.get());
      if (rc == SQL_NO_DATA) return 0;
      m_st.check(rc, "SQLMoreResults");
      m_st.check(SQLNumResultCols(m_st.get(), &cols), "SQLNumResultCols");
    }
    describe(cols);
    setUp();
    // One Row object serves every row; it reads whatever row the stream is on.
    Row row(*this);
    long long count = 0;
    while (true) {
      SQLRETURN rc = SQLFetch(m_st.get());
      if (rc == SQL_NO_DATA) break;
      m_st.check(rc, "SQLFetch");
      // In block mode the driver writes the row count into m_fetched through
      // SQL_ATTR_ROWS_FETCHED_PTR. Example: 300 rows arrive as fetches of 128, 128 and 44.
      const SQLULEN rows = m_rowsetSize > 1 ? m_fetched : 1;
      for (SQLULEN r = 0; r < rows; ++r) {
        if (m_rowsetSize > 1) {
          const SQLUSMALLINT status = m_status[r];
          // Rows flagged SQL_ROW_NOROW are skipped and not counted; a row flagged SQL_ROW_ERROR is
          // passed to session().fail with the statement's diagnostics.
          if (status == SQL_ROW_NOROW) continue;
          if (status == SQL_ROW_ERROR)
            m_st.session().fail(
                odbc::errorFrom(SQL_ERROR, SQL_HANDLE_STMT, m_st.get(), "SQLFetch"));
        }
        m_row = r;
        // A new serial invalidates every column's cached decode from the previous row.
        ++m_serial;
        // Without binding, values must be read with SQLGetData right after the fetch and in column
        // order, so all requested columns are read now rather than on demand.
        if (!m_bound) readUnbound();
        onRow(row);
        ++count;
      }
    }
    return count;
  }

  const std::vector<std::string>& names() const { return m_names; }

  // Decodes on first access in a row and reuses the result afterwards. In unbound mode readUnbound
  // has already set decodedFor, so decodeBound is not reached there.
  Column& column(int i) {
    Column& c = at(i);
    if (c.decodedFor != m_serial) decodeBound(c, i);
    return c;
  }

  // The current row's value of column i; 8-bit text that fits its buffer
  // straight from the fetch buffer, without decoding.
  CellView view(int i) {
    Column& c = at(i);
    // inPlace is set only in bound mode, for narrow text. An indicator between 0 and `room` means
    // the whole value is in the buffer; NULL or a cut value falls back to decodeBound.
    if (c.inPlace) {
      const SQLLEN ind = c.ind[m_row];
      if (ind >= 0 && ind <= c.room)
        return {Variant::Type::Text, 0,
                std::string_view(reinterpret_cast<const char*>(c.buf.data()) +
                                     static_cast<size_t>(c.width) * m_row,
                                 static_cast<size_t>(ind))};
    }
    if (c.decodedFor != m_serial) decodeBound(c, i);
    switch (c.type) {
      case Variant::Type::Number:
      case Variant::Type::DateTime:
        return {c.type, c.num, {}};
      case Variant::Type::Text:
      case Variant::Type::Bytes:
        return {c.type, 0, c.view};
      default:
        return {c.type, 0, {}};
    }
  }

  // Gives the raw date/time fields without converting to a serial date. Time-only columns get the
  // date 1899-12-30 and fraction 0, matching setFixed. Returns false for other kinds and for NULL.
  bool stamp(int i, StampParts& out) {
    Column& c = at(i);
    if (c.kind != Kind::Date && c.kind != Kind::Time) return false;
    const unsigned char* p;
    if (m_bound) {
      if (c.ind[m_row] == SQL_NULL_DATA) return false;
      p = c.buf.data() + static_cast<size_t>(c.width) * m_row;
    } else {
      // In unbound mode the single-row buffer always holds the current row, so no row offset is
      // applied.
      if (c.type == Variant::Type::Null) return false;  // readUnbound has read the row
      p = c.buf.data();
    }
    if (c.kind == Kind::Date) {
      const auto* ts = reinterpret_cast<const SQL_TIMESTAMP_STRUCT*>(p);
      out = {ts->year, ts->month, ts->day, ts->hour, ts->minute, ts->second, ts->fraction};
    } else {
      const auto* t = reinterpret_cast<const SQL_TIME_STRUCT*>(p);
      out = {1899, 12, 30, t->hour, t->minute, t->second, 0};
    }
    return true;
  }

 private:
  // The unsigned cast makes a negative index fail the bounds test as well. A column the caller did
  // not request is reported as not found too.
  Column& at(int i) {
    if (static_cast<size_t>(i) >= m_cols.size() || !m_cols[static_cast<size_t>(i)].used)
        [[unlikely]]
      notFound(i);
    return m_cols[static_cast<size_t>(i)];
  }

  [[noreturn, gnu::noinline]] void notFound(int i) {
    m_st.session().fail(
        DbError(kItemNotFound,
                "Item cannot be found in the collection corresponding to the requested name or "
                "ordinal. (" +
                    std::to_string(i) + ")",
                "Row"));
  }

  // Runs once per result. It reads each column's name and SQL type, marks columns not in m_only as
  // unused, and picks the C type and the per-row buffer width. Names are cut to 255 UTF-16 units
  // or 511 bytes.
  void describe(SQLSMALLINT cols) {
    const bool wide = m_st.session().wideText;
    m_cols.resize(static_cast<size_t>(cols));
    for (SQLSMALLINT c = 1; c <= cols; ++c) {
      SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      std::string name;
      if (wide) {
        SQLWCHAR nb[256];
        m_st.check(
            SQLDescribeColW(m_st.get(), c, nb, 256, &nameLen, &type, &size, &digits, &nullable),
            "SQLDescribeCol");
        name = odbc::toUtf8(nb, std::min<SQLSMALLINT>(nameLen, 255));
      } else {
        SQLCHAR nb[512];
        m_st.check(
            SQLDescribeColA(m_st.get(), c, nb, 512, &nameLen, &type, &size, &digits, &nullable),
            "SQLDescribeCol");
        name.assign(reinterpret_cast<const char*>(nb), std::min<SQLSMALLINT>(nameLen, 511));
      }
      Column& col = m_cols[static_cast<size_t>(c - 1)];
      // Unrequested columns keep their name in m_names, so Row::index still finds them, but at()
      // rejects their index.
      if (m_only)
        col.used = std::any_of(m_only->begin(), m_only->end(),
                               [&](const std::string& n) { return text::iequals(n, name); });
      m_names.push_back(std::move(name));
      col.kind = kindOf(type);
      switch (col.kind) {
        case Kind::Integer:
          col.cType = SQL_C_SBIGINT;
          col.width = sizeof(long long);
          break;
        case Kind::Double:
          col.cType = SQL_C_DOUBLE;
          col.width = sizeof(double);
          break;
        case Kind::Decimal:
          col.cType = SQL_C_CHAR;  // exact text, converted without the locale
          col.width = 128;
          break;
        case Kind::Date:
          col.cType = SQL_C_TYPE_TIMESTAMP;
          col.width = sizeof(SQL_TIMESTAMP_STRUCT);
          break;
        case Kind::Time:
          col.cType = SQL_C_TYPE_TIME;
          col.width = sizeof(SQL_TIME_STRUCT);
          break;
        case Kind::Binary:
        case Kind::Text: {
          // Room for the declared length in the worst encoding (4 bytes a
          // character in UTF-8, 2 code units in UTF-16) and the terminator.
          const bool text = col.kind == Kind::Text;
          col.cType = !text ? SQL_C_BINARY : (wide ? SQL_C_WCHAR : SQL_C_CHAR);
          SQLLEN bytes;
          // Examples: narrow VARCHAR(50) gets 50*4+1 = 201 bytes and wide gets 202. VARCHAR(2000)
          // computes 8001, which is capped to 4096 below. Size 0 gets 256, a size over 4096 gets
          // 4096, and nothing gets less than 16.
          if (size == 0 || size > static_cast<SQLULEN>(kMaxBoundBytes))
            bytes = size == 0 ? kUnknownSizeBytes : kMaxBoundBytes;
          else
            bytes = !text  ? static_cast<SQLLEN>(size)
                    : wide ? static_cast<SQLLEN>(size * 4 + 2)
                           : static_cast<SQLLEN>(size * 4 + 1);
          col.width = std::min(std::max<SQLLEN>(bytes, 16), kMaxBoundBytes);
          break;
        }
      }
    }
  }

  // SQL_GD_BOUND lets SQLGetData read bound columns and SQL_GD_BLOCK lets it work in a block
  // cursor; only with both does the stream fetch 128 rows at a time.
  void setUp() {
    SQLUINTEGER ext = 0;
    // `ext` starts at 0, so if the driver reports nothing, every value is read with SQLGetData.
    SQLGetInfo(m_st.session().handle(), SQL_GETDATA_EXTENSIONS, &ext, sizeof ext, nullptr);
    // Bound buffers need SQLGetData on a bound column for values longer
    // than the buffer; without it every value is read with SQLGetData.
    m_bound = (ext & SQL_GD_BOUND) != 0;
    m_rowsetSize = m_bound && (ext & SQL_GD_BLOCK) ? kBlockRows : 1;
    if (m_bound && m_rowsetSize > 1) {
      if (!SQL_SUCCEEDED(SQLSetStmtAttr(m_st.get(), SQL_ATTR_ROW_ARRAY_SIZE,
                                        reinterpret_cast<SQLPOINTER>(m_rowsetSize), 0))) {
        // The driver refused the array size: columns stay bound, but rows are fetched one at a
        // time.
        m_rowsetSize = 1;
      } else {
        SQLULEN got = 0;
        // The driver may adjust the requested size, so the value it reports back is used to size
        // the buffers.
        if (SQL_SUCCEEDED(SQLGetStmtAttr(m_st.get(), SQL_ATTR_ROW_ARRAY_SIZE, &got, 0, nullptr)) &&
            got >= 1)
          m_rowsetSize = got;
        m_status.assign(m_rowsetSize, SQL_ROW_SUCCESS);
        m_st.check(SQLSetStmtAttr(m_st.get(), SQL_ATTR_ROWS_FETCHED_PTR, &m_fetched, 0),
                   "SQLSetStmtAttr");
        m_st.check(SQLSetStmtAttr(m_st.get(), SQL_ATTR_ROW_STATUS_PTR, m_status.data(), 0),
                   "SQLSetStmtAttr");
      }
    }
    for (size_t i = 0; i < m_cols.size(); ++i) {
      Column& c = m_cols[i];
      if (!c.used) continue;
      if (!m_bound) {
        // In this mode only the fixed-size kinds read into `buf`; text, binary and decimal values
        // go through readLongValue and m_chunk.
        c.buf.resize(static_cast<size_t>(std::max<SQLLEN>(c.width, 1024)));
        c.ind.assign(1, 0);
        continue;
      }
      // One contiguous area of `width` bytes per row, which is column-wise binding: row r of
      // column i sits at r * width.
      c.buf.assign(static_cast<size_t>(c.width) * m_rowsetSize, 0);
      c.ind.assign(m_rowsetSize, 0);
      m_st.check(SQLBindCol(m_st.get(), static_cast<SQLUSMALLINT>(i + 1), c.cType, c.buf.data(),
                            c.width, c.ind.data()),
                 "SQLBindCol");
      // `room` is the value length that fits with its terminator. Example: width 201 gives room
      // 200.
      c.inPlace = c.kind == Kind::Text && c.cType == SQL_C_CHAR;
      c.room = c.width - static_cast<SQLLEN>(terminator(c));
    }
  }

  // Bytes of the terminator the driver writes after a value of this C type: none for binary, two
  // for UTF-16, one for narrow text.
  static size_t terminator(const Column& c) {
    return c.cType == SQL_C_BINARY ? 0 : c.cType == SQL_C_WCHAR ? 2 : 1;
  }

  // Sets the decoded value from `len` bytes of text or binary data. 8-bit
  // text and binary data stay where they are (the fetch buffer or
  // m_long, both unchanged until the next row); UTF-16 text and exact
  // decimals that are no number are converted into the column's string.
  void setText(Column& c, const unsigned char* data, size_t len) {
    if (c.kind == Kind::Binary) {
      c.type = Variant::Type::Bytes;
      c.view = std::string_view(reinterpret_cast<const char*>(data), len);
      return;
    }
    // The text is converted without the locale. A leading "+" is dropped because from_chars
    // rejects it, and the whole text must parse. Example: "12.50" becomes 12.5, while "1,5" stays
    // Text.
    if (c.kind == Kind::Decimal) {
      std::string_view sv(reinterpret_cast<const char*>(data), len);
      if (!sv.empty() && sv.front() == '+') sv.remove_prefix(1);
      double v = 0;
      auto res = std::from_chars(sv.data(), sv.data() + sv.size(), v);
      if (res.ec == std::errc() && res.ptr == sv.data() + sv.size()) {
        c.type = Variant::Type::Number;
        c.num = v;
      } else {
        c.type = Variant::Type::Text;
        c.view = std::string_view(reinterpret_cast<const char*>(data), len);
      }
      return;
    }
    c.type = Variant::Type::Text;
    if (c.cType == SQL_C_WCHAR) {
      c.text.clear();
      // len / 2 code units. The converted text is owned by c.text, so `data` may be reused
      // afterwards.
      appendUtf16(c.text, reinterpret_cast<const char16_t*>(data), len / 2);
      c.view = c.text;
    } else {
      c.view = std::string_view(reinterpret_cast<const char*>(data), len);
    }
  }

  // Sets the decoded value of a fixed-size kind from its buffer.
  void setFixed(Column& c, const unsigned char* p) {
    switch (c.kind) {
      case Kind::Integer:
        c.type = Variant::Type::Number;
        // The conversion to double is exact only up to 2^53 in magnitude.
        c.num = static_cast<double>(*reinterpret_cast<const long long*>(p));
        break;
      case Kind::Double:
        c.type = Variant::Type::Number;
        c.num = *reinterpret_cast<const double*>(p);
        break;
      case Kind::Date:
        c.type = Variant::Type::DateTime;
        c.num = fromTimestamp(*reinterpret_cast<const SQL_TIMESTAMP_STRUCT*>(p));
        break;
      case Kind::Time: {
        const auto* t = reinterpret_cast<const SQL_TIME_STRUCT*>(p);
        c.type = Variant::Type::DateTime;
        c.num = dt::fromParts(1899, 12, 30, t->hour, t->minute, t->second);
        break;
      }
      default:
        break;
    }
  }

  // A value longer than its buffer, read whole with SQLGetData (for a
  // bound column: the current row of the block).
  void readLongValue(Column& c, int i) {
    // In a block, SQLGetData reads the row the cursor is positioned on, so the cursor first moves
    // to the current row (1-based).
    if (m_bound && m_rowsetSize > 1)
      m_st.check(SQLSetPos(m_st.get(), static_cast<SQLSETPOSIROW>(m_row + 1), SQL_POSITION,
                           SQL_LOCK_NO_CHANGE),
                 "SQLSetPos");
    m_long.clear();
    // The chunk grows to at least 8192 bytes once and is kept for later values.
    if (m_chunk.size() < 8192) m_chunk.resize(8192);
    const size_t term = terminator(c);
    bool isNull = false;
    while (true) {
      SQLLEN ind = 0;
      SQLRETURN rc = SQLGetData(m_st.get(), static_cast<SQLUSMALLINT>(i + 1), c.cType,
                                m_chunk.data(), static_cast<SQLLEN>(m_chunk.size()), &ind);
      if (rc == SQL_NO_DATA) break;
      m_st.check(rc, "SQLGetData");
      if (ind == SQL_NULL_DATA) {
        isNull = true;
        break;
      }
      size_t got;
      // SQL_NO_TOTAL or an indicator beyond the chunk means the chunk is full except for the
      // terminator. Example: a 20000-byte narrow value arrives as 8191 + 8191 + 3618 bytes.
      if (ind == SQL_NO_TOTAL || static_cast<size_t>(ind) > m_chunk.size() - term)
        got = m_chunk.size() - term;
      else
        got = static_cast<size_t>(ind);
      // Keeps whole UTF-16 units, so no code unit is split between two chunks.
      if (c.cType == SQL_C_WCHAR) got &= ~size_t(1);
      m_long.append(reinterpret_cast<const char*>(m_chunk.data()), got);
      // got == 0 also ends the loop, so a call that returns no bytes cannot repeat forever.
      if (rc == SQL_SUCCESS || got == 0) break;  // SQL_SUCCESS_WITH_INFO (01004): more to come
    }
    if (isNull) {
      c.type = Variant::Type::Null;
    } else if (c.cType == SQL_C_WCHAR) {
      // setText converts UTF-16 into c.text, so the value no longer depends on m_long.
      setText(c, reinterpret_cast<const unsigned char*>(m_long.data()), m_long.size());
    } else {
      // m_long serves every column of the row: the value keeps a copy.
      c.text.assign(m_long);
      setText(c, reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size());
    }
  }

  // Reads the current row's value from the bound buffer. The serial is set first, so a repeated
  // access in the same row does no work even when the value was NULL.
  void decodeBound(Column& c, int i) {
    c.decodedFor = m_serial;
    const SQLLEN ind = c.ind[m_row];
    if (ind == SQL_NULL_DATA) {
      c.type = Variant::Type::Null;
      return;
    }
    const unsigned char* p = c.buf.data() + static_cast<size_t>(c.width) * m_row;
    if (c.kind != Kind::Text && c.kind != Kind::Binary && c.kind != Kind::Decimal) {
      setFixed(c, p);
      return;
    }
    const size_t room = static_cast<size_t>(c.width) - terminator(c);
    // A negative indicator that is not NULL, SQL_NO_TOTAL, or a length beyond `room` means the
    // bound buffer holds a cut value; the whole value is then read with SQLGetData.
    if (ind == SQL_NO_TOTAL || ind < 0 || static_cast<size_t>(ind) > room) {
      readLongValue(c, i);
      return;
    }
    setText(c, p, static_cast<size_t>(ind));
  }

  // Without bound columns: every column of the fetched row in order.
  void readUnbound() {
    // Columns are read in ascending order, as SQLGetData requires without SQL_GD_ANY_ORDER.
    // Unrequested columns are skipped, not read.
    for (size_t i = 0; i < m_cols.size(); ++i) {
      Column& c = m_cols[i];
      if (!c.used) continue;
      c.decodedFor = m_serial;
      if (c.kind == Kind::Text || c.kind == Kind::Binary || c.kind == Kind::Decimal) {
        readLongValue(c, static_cast<int>(i));
        continue;
      }
      SQLLEN ind = 0;
      m_st.check(SQLGetData(m_st.get(), static_cast<SQLUSMALLINT>(i + 1), c.cType, c.buf.data(),
                            c.width, &ind),
                 "SQLGetData");
      if (ind == SQL_NULL_DATA)
        c.type = Variant::Type::Null;
      else
        setFixed(c, c.buf.data());
    }
  }

  const Statement& m_st;
  const std::vector<std::string>* m_only;
  std::vector<std::string> m_names;
  std::vector<Column> m_cols;
  bool m_bound = false;
  SQLULEN m_rowsetSize = 1;
  SQLULEN m_fetched = 0;
  std::vector<SQLUSMALLINT> m_status;
  SQLULEN m_row = 0;
  unsigned long long m_serial = 0;
  std::vector<unsigned char> m_chunk;
  std::string m_long;
};

}  // namespace detail

// --- Row ----------------------------------------------------------------------

int Row::columnCount() const {
  return static_cast<int>(m_stream->names().size());
}
const std::vector<std::string>& Row::names() const {
  return m_stream->names();
}

// Matches ignoring case, and the first match wins. It can return an unrequested column, whose
// index column() then rejects.
std::optional<int> Row::index(std::string_view name) const {
  const auto& n = m_stream->names();
  for (size_t i = 0; i < n.size(); ++i)
    if (text::iequals(n[i], name)) return static_cast<int>(i);
  return std::nullopt;
}

Variant::Type Row::type(int i) const {
  return m_stream->column(i).type;
}

// NULL, text and dates all read as 0 here; type() tells them apart.
double Row::number(int i) const {
  const auto& c = m_stream->column(i);
  return c.type == Variant::Type::Number ? c.num : 0;
}

double Row::dateTime(int i) const {
  const auto& c = m_stream->column(i);
  return c.type == Variant::Type::DateTime ? c.num : 0;
}

// Returns a view into the fetch buffer or the column's string; the next row overwrites both, so
// callers copy what they keep.
std::string_view Row::text(int i) const {
  const auto& c = m_stream->column(i);
  return c.type == Variant::Type::Text || c.type == Variant::Type::Bytes ? c.view
                                                                         : std::string_view();
}

CellView Row::view(int i) const {
  return m_stream->view(i);
}

bool Row::stamp(int i, StampParts& out) const {
  return m_stream->stamp(i, out);
}

// Copies into an owning Variant, which stays valid after the row moves on.
Variant Row::value(int i) const {
  const auto& c = m_stream->column(i);
  switch (c.type) {
    case Variant::Type::Number:
      return Variant(c.num);
    case Variant::Type::DateTime:
      return Variant::dateTime(c.num);
    case Variant::Type::Text:
      return Variant(std::string(c.view));
    case Variant::Type::Bytes:
      return Variant(Bytes(c.view.begin(), c.view.end()));
    case Variant::Type::Empty:
    case Variant::Type::Null:
      break;
  }
  return Variant::null();
}

// Assigns into `out`, reusing its storage. Numbers and dates are formatted through
// Variant::toText.
void Row::textInto(int i, std::string& out) const {
  const auto& c = m_stream->column(i);
  switch (c.type) {
    case Variant::Type::Text:
    case Variant::Type::Bytes:
      out.assign(c.view);
      return;
    case Variant::Type::Empty:
    case Variant::Type::Null:
      out.clear();
      return;
    default:
      out = value(i).toText();
  }
}

// --- Connection::forEachRow -----------------------------------------------------

namespace {

// The statement is declared before the RowStream, so it is destroyed after it, and the stream's
// destructor still reaches a live handle. `bound` holds the parameter buffers through execution
// and fetching. The SQL is copied because SQLExecDirectA takes a non-const pointer. SQL_NO_DATA is
// accepted, which a statement that affects no rows returns.
long long readRows(const std::shared_ptr<detail::Session>& session, std::string_view sql,
                   const std::vector<Variant>& params, const std::vector<std::string>* columns,
                   const std::function<void(const Row&)>& onRow) {
  detail::Statement st(session);
  detail::VariantParams bound;
  bound.bind(st, params);
  std::string text(sql);
  st.check(SQLExecDirectA(st.get(), reinterpret_cast<SQLCHAR*>(text.data()),
                          static_cast<SQLINTEGER>(text.size())),
           "SQLExecDirect", true);
  detail::RowStream rows(st, columns);
  return rows.run(onRow);
}

}  // namespace

// Reads every column of the result and returns the number of rows passed to onRow.
long long Connection::forEachRow(std::string_view sql, const std::vector<Variant>& params,
                                 const std::function<void(const Row&)>& onRow) {
  return readRows(session(), sql, params, nullptr, onRow);
}

// Binds and fetches only the named columns (matched ignoring case); asking a Row for any other
// column raises kItemNotFound.
long long Connection::forEachRow(std::string_view sql, const std::vector<Variant>& params,
                                 const std::vector<std::string>& columns,
                                 const std::function<void(const Row&)>& onRow) {
  return readRows(session(), sql, params, &columns, onRow);
}

}  // namespace tessera::db
