/*
 * Runs ODBC statements for a Session: allocating statement handles, binding Variant parameters
 * (including values streamed at execute time), executing with streamed data sent in chunks, and
 * reading a whole result into Variants. Every failure goes through Session::fail, so the session's
 * error records are set before the exception leaves. The expected order is to construct a
 * Statement on an open session, then VariantParams::bind, then execDirect, then readAll or drain.
 * The bound buffers live in VariantParams and must outlive execution, because the driver reads
 * them only at execute time. The session's wideText and dialect flags decide how text and dates
 * are bound and read.
 */
#include "db/Session.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/DateTime.h"

namespace tessera::db::detail {

namespace {
// How much of a streamed value is handed to the driver at a time.
constexpr std::uint64_t kStreamChunkBytes = 256 * 1024;
}  // namespace

// Stores the error's records on the session first, so they are still there after the exception is
// caught; callers treat this as not returning.
void Session::fail(DbError e) {
  errors = e.records();
  throw e;
}

void Session::requireOpen(const char* context) {
  if (!connected)
    fail(DbError(3704, "Operation is not allowed when the object is closed.", context));
}

// The statement is allocated on the session's connection handle and records the session's
// generation at that moment; a query timeout is set only when commandTimeout is positive.
Statement::Statement(std::shared_ptr<Session> session) : m_session(std::move(session)) {
  m_session->requireOpen("SQLAllocHandle");
  SQLHANDLE h = SQL_NULL_HANDLE;
  SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, m_session->dbc.get(), &h);
  if (!SQL_SUCCEEDED(rc))
    m_session->fail(odbc::errorFrom(rc, SQL_HANDLE_DBC, m_session->dbc.get(), "SQLAllocHandle"));
  m_h = odbc::Handle(SQL_HANDLE_STMT, h);
  m_generation = m_session->generation;
  if (m_session->commandTimeout > 0)
    SQLSetStmtAttr(h, SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(m_session->commandTimeout)),
                   0);
}

Statement::~Statement() {
  // Only a stale statement calls m_h.release(); otherwise m_h is destroyed as is.
  if (stale()) m_h.release();
}

// Skips every remaining result set until SQL_NO_DATA; any other code goes through check. The
// cursor is then closed so the handle can run again.
void Statement::drain() const {
  SQLRETURN rc;
  while ((rc = SQLMoreResults(get())) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
  }
  if (rc != SQL_NO_DATA) check(rc, "SQLMoreResults");
  SQLFreeStmt(get(), SQL_CLOSE);
}

// SQLite is given dates as text to whole seconds, in this fixed pattern.
std::string sqliteDateText(double days) {
  return dt::format(days, "yyyy-MM-dd HH:nn:ss");
}

SQL_TIMESTAMP_STRUCT toTimestamp(double days) {
  dt::Parts p = dt::toParts(days);
  SQL_TIMESTAMP_STRUCT ts{};
  ts.year = static_cast<SQLSMALLINT>(p.year);
  ts.month = static_cast<SQLUSMALLINT>(p.month);
  ts.day = static_cast<SQLUSMALLINT>(p.day);
  ts.hour = static_cast<SQLUSMALLINT>(p.hour);
  ts.minute = static_cast<SQLUSMALLINT>(p.minute);
  ts.second = static_cast<SQLUSMALLINT>(p.second);
  // Sub-second parts of the day count are dropped.
  ts.fraction = 0;
  return ts;
}

double fromTimestamp(const SQL_TIMESTAMP_STRUCT& ts) {
  double d = dt::fromParts(ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second);
  // Keep sub-second precision the database stored (fraction is in ns),
  // in the direction of the time of day.
  if (ts.fraction != 0) d = dt::addSeconds(d, ts.fraction / 1e9);
  return d;
}

// Parameter positions are 0-based over values plus streams. A stream claims its position and
// values fill the rest in order: with 2 values and a stream at position 1, the parameters are
// values[0], the stream, values[1]. If two streams share a position, the later one wins and values
// run out, which raises the error below.
void VariantParams::bind(const Statement& st, const std::vector<Variant>& values,
                         const std::vector<StreamedParam>& streams) {
  const Session& s = st.session();
  const size_t total = values.size() + streams.size();
  // Buffers are sized once, before any pointer into them is handed to the driver, so those
  // addresses stay valid until the next bind.
  m_bufs.assign(total, Buf{});
  size_t next = 0;  // the next of `values`
  for (size_t i = 0; i < total; ++i) {
    Buf& b = m_bufs[i];
    const StreamedParam* stream = nullptr;
    for (const auto& sp : streams)
      if (sp.position == i) stream = &sp;
    if (stream) {
      if (!stream->source)
        st.session().fail(
            DbError(kGenericErrorNumber, "a streamed parameter has no source", "SQLBindParameter"));
      const std::uint64_t size = stream->source->size();
      // The driver hands the source back from SQLParamData as its token;
      // some drivers (sqliteodbc) take the length from the indicator.
      b.ind = SQL_LEN_DATA_AT_EXEC(static_cast<SQLLEN>(size));
      st.check(SQLBindParameter(st.get(), static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT,
                                SQL_C_BINARY, SQL_LONGVARBINARY,
                                static_cast<SQLULEN>(std::max<std::uint64_t>(1, size)), 0,
                                static_cast<SQLPOINTER>(stream->source), 0, &b.ind),
               "SQLBindParameter");
      continue;
    }
    if (next >= values.size())
      st.session().fail(DbError(kGenericErrorNumber,
                                "a streamed parameter's position lies beyond the statement's "
                                "parameters",
                                "SQLBindParameter"));
    const Variant& v = values[next++];
    // These defaults serve NULL: a VARCHAR of size 1 whose indicator is SQL_NULL_DATA.
    SQLSMALLINT cType = SQL_C_CHAR, sqlType = SQL_VARCHAR, digits = 0;
    SQLULEN size = 1;
    SQLPOINTER ptr = nullptr;
    SQLLEN bufLen = 0;
    // Copies the text with two zero bytes, which end the text at either width. The indicator
    // leaves them out and bufLen counts them. "abc" narrow gives 5 bytes, ind 3 and size 3; wide
    // gives 8 bytes, ind 6 and size 3 (size counts code units).
    auto bindText = [&](std::string_view t) {
      if (s.wideText) {
        std::u16string w = odbc::toUtf16(t);
        b.data.assign(reinterpret_cast<const unsigned char*>(w.data()),
                      reinterpret_cast<const unsigned char*>(w.data() + w.size()));
        cType = SQL_C_WCHAR;
        sqlType = w.size() > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
        size = std::max<SQLULEN>(1, w.size());
      } else {
        b.data.assign(t.begin(), t.end());
        cType = SQL_C_CHAR;
        sqlType = t.size() > 8000 ? SQL_LONGVARCHAR : SQL_VARCHAR;
        size = std::max<SQLULEN>(1, t.size());
      }
      b.data.push_back(0);
      b.data.push_back(0);
      ptr = b.data.data();
      b.ind = static_cast<SQLLEN>(b.data.size() - 2);
      bufLen = static_cast<SQLLEN>(b.data.size());
    };
    switch (v.type()) {
      case Variant::Type::Empty:
      case Variant::Type::Null:
        b.ind = SQL_NULL_DATA;
        ptr = &b.i64;
        break;
      case Variant::Type::Number: {
        double d = v.number();
        // 2^53 bounds the range where a double holds every integer exactly: 42.0 goes as BIGINT
        // 42, while 42.5 and 1e16 go as DOUBLE.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9007199254740992.0) {
          // Integral numbers go as integers so that they compare with
          // integer keys without a cast (and keep using their index).
          b.i64 = static_cast<long long>(d);
          cType = SQL_C_SBIGINT;
          sqlType = SQL_BIGINT;
          size = 19;
          ptr = &b.i64;
        } else {
          b.dbl = d;
          cType = SQL_C_DOUBLE;
          sqlType = SQL_DOUBLE;
          size = 15;
          ptr = &b.dbl;
        }
        break;
      }
      case Variant::Type::Text:
        bindText(v.text());
        break;
      case Variant::Type::DateTime:
        if (s.dialect == Dialect::SQLite) {
          bindText(sqliteDateText(v.date()));
        } else {
          b.ts = toTimestamp(v.date());
          cType = SQL_C_TYPE_TIMESTAMP;
          sqlType = SQL_TYPE_TIMESTAMP;
          // SQL Server is given 3 fractional digits and size 23, other drivers 0 and 19; the
          // fraction is always 0 here.
          size = s.dialect == Dialect::SqlServer ? 23 : 19;
          digits = s.dialect == Dialect::SqlServer ? 3 : 0;
          ptr = &b.ts;
          bufLen = sizeof b.ts;
        }
        break;
      case Variant::Type::Bytes: {
        const auto& by = v.bytes();
        b.data.assign(by.begin(), by.end());
        // An empty value still needs a pointer to a buffer, so one zero byte is stored, while the
        // indicator stays 0 and an empty value is sent.
        if (b.data.empty()) b.data.push_back(0);
        cType = SQL_C_BINARY;
        sqlType = by.size() > 8000 ? SQL_LONGVARBINARY : SQL_VARBINARY;
        size = std::max<SQLULEN>(1, by.size());
        ptr = b.data.data();
        b.ind = static_cast<SQLLEN>(by.size());
        bufLen = static_cast<SQLLEN>(b.data.size());
        break;
      }
    }
    st.check(SQLBindParameter(st.get(), static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, cType,
                              sqlType, size, digits, ptr, bufLen, &b.ind),
             "SQLBindParameter");
  }
}

// Takes the text by non-const reference because SQLExecDirectA wants a mutable pointer. Each
// SQL_NEED_DATA hands back a BlobSource bound by bind, whose bytes are then sent with SQLPutData.
// The final code (success, SQL_NO_DATA or an error) is returned unchecked.
SQLRETURN execDirect(const Statement& st, std::string& text) {
  SQLRETURN rc = SQLExecDirectA(st.get(), reinterpret_cast<SQLCHAR*>(text.data()),
                                static_cast<SQLINTEGER>(text.size()));
  std::vector<std::uint8_t> chunk;
  while (rc == SQL_NEED_DATA) {
    SQLPOINTER token = nullptr;
    rc = SQLParamData(st.get(), &token);
    if (rc != SQL_NEED_DATA) break;
    auto* source = static_cast<BlobSource*>(token);
    // Whatever goes wrong while sending, the statement must not complete
    // with part of the value: it is cancelled before the error passes on.
    try {
      const std::uint64_t size = source->size();
      // The chunk is sized by the first streamed value, clamped to 1 byte through 256 KiB, and
      // reused for later ones.
      if (chunk.empty())
        chunk.resize(static_cast<size_t>(std::clamp<std::uint64_t>(size, 1, kStreamChunkBytes)));
      std::uint64_t sent = 0;
      // A zero-length value still needs one SQLPutData of length 0 before SQLParamData moves on.
      if (size == 0) st.check(SQLPutData(st.get(), chunk.data(), 0), "SQLPutData");
      while (sent < size) {
        const size_t want = static_cast<size_t>(std::min<std::uint64_t>(chunk.size(), size - sent));
        const size_t got = source->read(chunk.data(), want);
        // A source that returns nothing before the announced size, or more than asked, ends the
        // send, for example "ended after 262144 of the 1000000 bytes".
        if (got == 0 || got > want)
          throw DbError(kGenericErrorNumber,
                        "a streamed value ended after " + std::to_string(sent) + " of the " +
                            std::to_string(size) + " bytes it announced",
                        "SQLPutData");
        st.check(SQLPutData(st.get(), chunk.data(), static_cast<SQLLEN>(got)), "SQLPutData");
        sent += got;
      }
    } catch (const DbError& e) {
      SQLCancel(st.get());
      st.session().fail(e);
    } catch (const std::exception& e) {
      SQLCancel(st.get());
      st.session().fail(DbError(kGenericErrorNumber, e.what(), "SQLPutData"));
    }
  }
  return rc;
}

// SQL_BIT counts as an integer; every type not listed here, character types among them, is read as
// Text.
Kind kindOf(SQLSMALLINT t) {
  switch (t) {
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_TINYINT:
    case SQL_BIGINT:
    case SQL_BIT:
      return Kind::Integer;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return Kind::Double;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
      return Kind::Decimal;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATE:
    case SQL_TIMESTAMP:
      return Kind::Date;
    case SQL_TYPE_TIME:
    case SQL_TIME:
      return Kind::Time;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return Kind::Binary;
    default:
      return Kind::Text;
  }
}

namespace {

// Reads a character or binary column in chunks; false for NULL.
bool readLong(const Statement& st, SQLUSMALLINT col, SQLSMALLINT cType,
              std::vector<unsigned char>& buf, std::string& out) {
  // The driver writes a terminator into each chunk for character types: 1 byte narrow, 2 wide,
  // none for binary.
  out.clear();
  const size_t term = cType == SQL_C_BINARY ? 0 : (cType == SQL_C_WCHAR ? 2 : 1);
  while (true) {
    SQLLEN ind = 0;
    SQLRETURN rc =
        SQLGetData(st.get(), col, cType, buf.data(), static_cast<SQLLEN>(buf.size()), &ind);
    // SQL_NO_DATA on a later call means the value has already been read in full.
    if (rc == SQL_NO_DATA) break;
    st.check(rc, "SQLGetData");
    if (ind == SQL_NULL_DATA) return false;
    size_t got;
    // If the total is unknown or does not fit, the chunk is the buffer minus its terminator. A
    // 20000-byte narrow value in 8192 bytes arrives as 8191, 8191 and then 3618 bytes.
    if (ind == SQL_NO_TOTAL || static_cast<size_t>(ind) > buf.size() - term)
      got = buf.size() - term;
    else
      got = static_cast<size_t>(ind);
    // Rounds down to even so no half UTF-16 code unit is appended.
    if (cType == SQL_C_WCHAR) got &= ~size_t(1);
    out.append(reinterpret_cast<const char*>(buf.data()), got);
    if (rc == SQL_SUCCESS) break;  // SQL_SUCCESS_WITH_INFO (01004): more to come
    // Stops a driver that keeps reporting more data while delivering none from looping forever.
    if (got == 0) break;
  }
  return true;
}

}  // namespace

// Skips result sets without columns (such as row counts) until one has columns; if none has any,
// an empty Result is returned. Each row is read with SQLGetData in column order, converted by the
// column's kind.
Result readAll(const Statement& st) {
  Result r;
  SQLSMALLINT cols = 0;
  st.check(SQLNumResultCols(st.get(), &cols), "SQLNumResultCols");
  while (cols == 0) {
    SQLRETURN rc = SQLMoreResults(st.get());
    if (rc == SQL_NO_DATA) return r;
    st.check(rc, "SQLMoreResults");
    st.check(SQLNumResultCols(st.get(), &cols), "SQLNumResultCols");
  }
  const bool wide = st.session().wideText;
  std::vector<Kind> kinds(cols);
  for (SQLSMALLINT c = 1; c <= cols; ++c) {
    SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    std::string name;
    if (wide) {
      SQLWCHAR nb[256];
      st.check(SQLDescribeColW(st.get(), c, nb, 256, &nameLen, &type, &size, &digits, &nullable),
               "SQLDescribeCol");
      // The reported name length can exceed the buffer when the name was cut short, so it is
      // clamped to the buffer minus its terminator.
      name = odbc::toUtf8(nb, std::min<SQLSMALLINT>(nameLen, 255));
    } else {
      SQLCHAR nb[512];
      st.check(SQLDescribeColA(st.get(), c, nb, 512, &nameLen, &type, &size, &digits, &nullable),
               "SQLDescribeCol");
      name.assign(reinterpret_cast<const char*>(nb), std::min<SQLSMALLINT>(nameLen, 511));
    }
    r.names.push_back(std::move(name));
    kinds[c - 1] = kindOf(type);
  }
  // Both are shared by every long column of every row; readLong clears tmp first.
  std::vector<unsigned char> buf(8192);
  std::string tmp;
  while (true) {
    SQLRETURN rc = SQLFetch(st.get());
    if (rc == SQL_NO_DATA) break;
    st.check(rc, "SQLFetch");
    std::vector<Variant> row;
    row.reserve(cols);
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(cols); ++c) {
      SQLLEN ind = 0;
      switch (kinds[c - 1]) {
        case Kind::Integer: {
          long long v = 0;
          st.check(SQLGetData(st.get(), c, SQL_C_SBIGINT, &v, sizeof v, &ind), "SQLGetData");
          // Integers become doubles, so values beyond 2^53 lose exactness.
          row.push_back(ind == SQL_NULL_DATA ? Variant::null() : Variant(static_cast<double>(v)));
          break;
        }
        case Kind::Double: {
          double v = 0;
          st.check(SQLGetData(st.get(), c, SQL_C_DOUBLE, &v, sizeof v, &ind), "SQLGetData");
          row.push_back(ind == SQL_NULL_DATA ? Variant::null() : Variant(v));
          break;
        }
        case Kind::Decimal: {
          // Exact decimal text, converted without regard to the locale.
          char txt[128];
          st.check(SQLGetData(st.get(), c, SQL_C_CHAR, txt, sizeof txt, &ind), "SQLGetData");
          if (ind == SQL_NULL_DATA) {
            row.push_back(Variant::null());
            break;
          }
          std::string_view sv(txt);
          double v = 0;
          // from_chars rejects a leading '+'. It also stops at the first character it cannot read,
          // so "1234.50" gives 1234.5, and text is kept only when no number starts the value.
          if (!sv.empty() && sv.front() == '+') sv.remove_prefix(1);
          auto res = std::from_chars(sv.data(), sv.data() + sv.size(), v);
          row.push_back(res.ec == std::errc() ? Variant(v) : Variant(std::string(txt)));
          break;
        }
        case Kind::Date: {
          SQL_TIMESTAMP_STRUCT ts{};
          st.check(SQLGetData(st.get(), c, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &ind),
                   "SQLGetData");
          row.push_back(ind == SQL_NULL_DATA ? Variant::null()
                                             : Variant::dateTime(fromTimestamp(ts)));
          break;
        }
        case Kind::Time: {
          SQL_TIME_STRUCT t{};
          st.check(SQLGetData(st.get(), c, SQL_C_TYPE_TIME, &t, sizeof t, &ind), "SQLGetData");
          // A time alone falls on day 0, 30 Dec 1899; SQL_TIME_STRUCT carries no fraction.
          row.push_back(ind == SQL_NULL_DATA ? Variant::null()
                                             : Variant::dateTime(dt::fromParts(
                                                   1899, 12, 30, t.hour, t.minute, t.second)));
          break;
        }
        case Kind::Binary: {
          if (!readLong(st, c, SQL_C_BINARY, buf, tmp)) {
            row.push_back(Variant::null());
          } else {
            row.push_back(Variant(Bytes(tmp.begin(), tmp.end())));
          }
          break;
        }
        case Kind::Text: {
          if (!readLong(st, c, wide ? SQL_C_WCHAR : SQL_C_CHAR, buf, tmp)) {
            row.push_back(Variant::null());
          } else if (wide) {
            row.push_back(Variant(odbc::toUtf8(std::u16string_view(
                reinterpret_cast<const char16_t*>(tmp.data()), tmp.size() / 2))));
          } else {
            row.push_back(Variant(tmp));
          }
          break;
        }
      }
    }
    r.rows.push_back(std::move(row));
  }
  // Closing the cursor also discards any result sets left after this one.
  SQLFreeStmt(st.get(), SQL_CLOSE);
  return r;
}

}  // namespace tessera::db::detail
