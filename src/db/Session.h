#pragma once
// Internal to src/db: the state a Connection shares with the statements
// and Commands created on it, and the value conversions between Variant
// and ODBC buffers.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/Variant.h"
#include "db/BlobSource.h"
#include "db/Dialect.h"
#include "db/Odbc.h"

namespace tessera::db::detail {

struct Session {
  odbc::Handle dbc;
  bool connected = false;
  // Bumped by every disconnect: statements allocated before it were freed
  // by the driver with the connection and must not be freed again.
  unsigned long generation = 0;
  Dialect dialect = Dialect::Unknown;
  bool wideText = false;  // exchange text as UTF-16 (the "Unicode" drivers)
  int commandTimeout = 30;
  std::vector<ErrorRecord> errors;  // of the last failed operation

  SQLHDBC handle() const { return static_cast<SQLHDBC>(dbc.get()); }
  // Records the error on the connection and throws it.
  [[noreturn]] void fail(DbError e);
  void requireOpen(const char* context);
};

// A statement handle on a session, freed unless its connection was
// disconnected in the meantime.
class Statement {
 public:
  explicit Statement(std::shared_ptr<Session> session);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  SQLHSTMT get() const { return static_cast<SQLHSTMT>(m_h.get()); }
  bool stale() const { return m_generation != m_session->generation || !m_session->connected; }
  Session& session() const { return *m_session; }
  // check() that records the error on the connection before throwing.
  void check(SQLRETURN rc, const char* context, bool noDataOk = false) const {
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || (noDataOk && rc == SQL_NO_DATA)) return;
    m_session->fail(odbc::errorFrom(rc, SQL_HANDLE_STMT, m_h.get(), context));
  }
  // Discards every pending result (SQLMoreResults until SQL_NO_DATA) and
  // closes the cursor; errors raised by later results are thrown.
  void drain() const;

 private:
  std::shared_ptr<Session> m_session;
  odbc::Handle m_h;
  unsigned long m_generation;
};

// A streamed parameter: the source of the "?" at `position` (0-based,
// counting every parameter of the statement).
struct StreamedParam {
  size_t position = 0;
  BlobSource* source = nullptr;
};

// Buffers for a list of Variant parameters, bound by type of value.
// Streamed parameters take their positions; `values` fill the others in
// order. The Variants are copied: they need not outlive bind().
class VariantParams {
 public:
  void bind(const Statement& st, const std::vector<Variant>& values,
            const std::vector<StreamedParam>& streams = {});

 private:
  struct Buf {
    std::vector<unsigned char> data;
    SQL_TIMESTAMP_STRUCT ts{};
    long long i64 = 0;
    double dbl = 0;
    SQLLEN ind = 0;
  };
  std::vector<Buf> m_bufs;
};

// SQLExecDirect of `text`, sending each streamed parameter the driver
// asks for (SQLParamData / SQLPutData) from its source. Answers the
// statement's final return code; a source that fails or delivers a size
// other than it announced cancels the statement and raises.
SQLRETURN execDirect(const Statement& st, std::string& text);

// How a column's values are read, by its SQL data type.
enum class Kind { Integer, Double, Decimal, Text, Date, Time, Binary };
Kind kindOf(SQLSMALLINT sqlType);

struct Result {
  std::vector<std::string> names;
  std::vector<std::vector<Variant>> rows;
};
// Reads every row of the current result set (the first one that has
// columns, skipping row counts before it). No columns at all: empty.
Result readAll(const Statement& st);

std::string sqliteDateText(double days);
SQL_TIMESTAMP_STRUCT toTimestamp(double days);
double fromTimestamp(const SQL_TIMESTAMP_STRUCT& ts);

}  // namespace tessera::db::detail
