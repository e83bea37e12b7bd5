/*
 * Connects to a database through ODBC, runs statements on that connection and keeps a process-wide
 * store of closed server connections for reuse. open() translates the program's connection string
 * and may append driver keywords for streamed reads. It then takes back a parked handle with the
 * same key that still answers a query, or allocates and connects a new one, and fills the shared
 * Session with the handle, the dialect and whether text goes wide. close() rolls back and, while a
 * ConnectionReuse lives, parks PostgreSQL and SQL Server handles under parkMutex instead of
 * disconnecting them. query, execute, insertRow and updateRows build parameterised SQL and run it
 * through a Statement on the same Session.
 */
#include "db/Connection.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include "common/Text.h"
#include "db/ConnectionString.h"
#include "db/Session.h"

namespace tessera::db {

using detail::Session;
using detail::Statement;

namespace {

// The library file a registered driver loads ("" when unknown).
std::string driverFile(const std::string& registered) {
  SQLCHAR desc[512];
  SQLCHAR attrs[4096];
  SQLSMALLINT dl = 0, al = 0;
  SQLUSMALLINT dir = SQL_FETCH_FIRST;
  // Walks the driver manager's list, first with SQL_FETCH_FIRST and then SQL_FETCH_NEXT; the loop
  // ends at the first call that does not succeed, which includes the end of the list.
  while (SQL_SUCCEEDED(
      SQLDriversA(odbc::environment(), dir, desc, sizeof desc, &dl, attrs, sizeof attrs, &al))) {
    dir = SQL_FETCH_NEXT;
    // Driver names compare without regard to case, and every other driver is skipped.
    if (!text::iequals(reinterpret_cast<const char*>(desc), registered)) continue;
    // Attributes: "key=value" texts, each ended by a NUL, the list by two.
    for (const char* p = reinterpret_cast<const char*>(attrs); *p; p += std::strlen(p) + 1) {
      std::string_view a(p);
      // Only a Driver entry with a non-empty value counts; "Driver=libx.so" gives "libx.so".
      if (a.size() > 7 && text::iequals(a.substr(0, 7), "Driver=")) return std::string(a.substr(7));
    }
  }
  // Empty when no registered driver has this name or it lists no Driver attribute;
  // streamingKeywords then judges by the name alone.
  return {};
}

// The keywords that make the driver stream a result, for the driver the
// ODBC text names; those the text already holds are left out.
std::string streamingKeywords(const OdbcConnectionString& odbcText) {
  // Pass-through strings leave odbcText.driver empty, so the Driver keyword is searched for in the
  // text itself, and the last one found wins.
  std::string driver = odbcText.driver;
  if (driver.empty())
    for (const auto& p : parseOleDbConnectionString(odbcText.text))
      if (text::iequals(p.key, "Driver")) driver = p.value;
  // ODBC braces are stripped so the name matches the registered one: "{PostgreSQL Unicode}"
  // becomes "PostgreSQL Unicode".
  if (driver.size() >= 2 && driver.front() == '{' && driver.back() == '}')
    driver = driver.substr(1, driver.size() - 2);
  // The library file decides first; the driver name is consulted only when no file was found.
  const std::string file = text::lower(driverFile(driver));
  const std::string name = text::lower(driver);
  // Re-parses the text on each call, so a keyword the caller already set is never added twice and
  // the caller's value wins.
  auto has = [&](std::string_view key) {
    for (const auto& p : parseOleDbConnectionString(odbcText.text))
      if (text::iequals(p.key, key)) return true;
    return false;
  };
  std::string out;
  if (file.find("psqlodbc") != std::string::npos ||
      (file.empty() && name.find("postgresql") != std::string::npos)) {
    // A server cursor read in batches of Fetch rows: memory stays flat and
    // the first rows arrive before the server has produced the last.
    if (!has("UseDeclareFetch")) out += "UseDeclareFetch=1;";
    // For psqlODBC with neither keyword set, out becomes "UseDeclareFetch=1;Fetch=1000;".
    if (!has("Fetch")) out += "Fetch=1000;";
  } else if (file.find("sqlite3odbc") != std::string::npos ||
             (file.empty() && name.find("sqlite") != std::string::npos)) {
    // sqlite3_step row by row instead of sqlite3_get_table's whole result.
    if (!has("StepAPI")) out += "StepAPI=1;";
  }
  // Empty for every other driver.
  return out;
}

}  // namespace

namespace {

// Connections kept aside by close() while a ConnectionReuse lives.
struct Parked {
  // Compared exactly with Connection::m_reuseKey when open() looks for a handle to take back.
  std::string key;
  odbc::Handle dbc;
  std::string dbmsName, driverName;
  // The moment of parking, from which dropStale measures age.
  std::chrono::steady_clock::time_point at;
};
// A handle parked longer than this is disconnected instead of taken back.
constexpr auto kParkedAtMost = std::chrono::seconds(60);
// When this many are parked, close() evicts the oldest before adding another.
constexpr size_t kParkedLimit = 32;

// Guards reuseScopes() and parked(); the statics are created on first use.
std::mutex& parkMutex() {
  static std::mutex m;
  return m;
}
int& reuseScopes() {
  static int n = 0;
  return n;
}
std::vector<Parked>& parked() {
  static std::vector<Parked> p;
  return p;
}

// Callers run this outside parkMutex, so a slow disconnect never holds up other threads.
void disconnect(odbc::Handle& dbc) {
  if (dbc) SQLDisconnect(static_cast<SQLHDBC>(dbc.get()));
  dbc.reset();
}

// Disconnects (outside the lock) what was kept aside too long.
void dropStale(std::vector<Parked>& out) {
  const auto now = std::chrono::steady_clock::now();
  auto& p = parked();
  for (auto it = p.begin(); it != p.end();) {
    if (now - it->at > kParkedAtMost) {
      out.push_back(std::move(*it));
      it = p.erase(it);
    } else {
      ++it;
    }
  }
}

// True when the connection answers a trivial query.
bool answers(SQLHDBC dbc) {
  // A failed allocation or execution both count as not answering.
  SQLHANDLE st = SQL_NULL_HANDLE;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st))) return false;
  const SQLRETURN rc =
      SQLExecDirectA(st, reinterpret_cast<SQLCHAR*>(const_cast<char*>("SELECT 1")), SQL_NTS);
  // The statement is freed before the result is judged, on success and on failure alike.
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  return SQL_SUCCEEDED(rc);
}

}  // namespace

// Scopes may nest or overlap across threads; the count records how many are alive.
ConnectionReuse::ConnectionReuse() {
  std::lock_guard<std::mutex> lock(parkMutex());
  ++reuseScopes();
}

ConnectionReuse::~ConnectionReuse() {
  std::vector<Parked> closing;
  {
    std::lock_guard<std::mutex> lock(parkMutex());
    // Only the last scope to end empties the store; earlier ones only decrement.
    if (--reuseScopes() > 0) return;
    // The swap empties the store under the lock, and the disconnects happen after it is released.
    closing.swap(parked());
  }
  for (auto& p : closing) disconnect(p.dbc);
}

int ConnectionReuse::keptAside() {
  std::lock_guard<std::mutex> lock(parkMutex());
  return static_cast<int>(parked().size());
}

// The Session is shared, so Statements and Commands keep it alive after this Connection is gone.
Connection::Connection() : m_session(std::make_shared<Session>()) {}
Connection::Connection(std::string connectionString) : Connection() {
  m_connectionString = std::move(connectionString);
}
Connection::~Connection() {
  // May park the handle if a ConnectionReuse is alive.
  close();
}

void Connection::setCommandTimeout(int seconds) {
  m_session->commandTimeout = seconds;
}
int Connection::commandTimeout() const {
  return m_session->commandTimeout;
}
bool Connection::isOpen() const {
  return m_session->connected;
}
Dialect Connection::dialect() const {
  return m_session->dialect;
}
const std::vector<ErrorRecord>& Connection::errors() const {
  return m_session->errors;
}
void Connection::clearErrors() {
  m_session->errors.clear();
}

// Number 7 with description "Bad" gives "7 - Bad"; later records are not shown.
std::string Connection::lastErrorText() const {
  if (m_session->errors.empty()) return {};
  const auto& e = m_session->errors.front();
  return std::to_string(e.number) + " - " + e.description;
}

bool Connection::open() {
  // Closing first can park the previous handle, which the lookup below takes straight back if the
  // key is unchanged.
  close();
  clearErrors();
  Session& s = *m_session;
  try {
    OdbcConnectionString odbcText =
        translateConnectionString(m_connectionString, odbc::registeredDrivers());
    if (m_streamingReads) {
      const std::string extra = streamingKeywords(odbcText);
      // A ';' is added only when the text does not already end with one, so "A=1" plus keywords
      // becomes "A=1;UseDeclareFetch=1;…".
      if (!odbcText.text.empty() && odbcText.text.back() != ';') {
        odbcText.text += ';';
        odbcText.masked += ';';
      }
      odbcText.text += extra;
      odbcText.masked += extra;
    }
    m_odbcMasked = odbcText.masked;
    // The key holds the unmasked text, credentials included, together with the login time-out. A
    // control character separates the two so that a different text and time-out cannot form the
    // same key.
    m_reuseKey = odbcText.text + '\x1f' + std::to_string(m_connectionTimeout);

    odbc::Handle reused;
    {
      // Stale entries are collected under the lock and disconnected after it is released.
      std::vector<Parked> stale;
      {
        std::lock_guard<std::mutex> lock(parkMutex());
        dropStale(stale);
        auto& p = parked();
        // The first entry with an identical key is taken. Its names are restored because no
        // SQLGetInfo is asked on this path.
        for (auto it = p.begin(); it != p.end(); ++it)
          if (it->key == m_reuseKey) {
            reused = std::move(it->dbc);
            m_dbmsName = std::move(it->dbmsName);
            m_driverName = std::move(it->driverName);
            p.erase(it);
            break;
          }
      }
      for (auto& p : stale) disconnect(p.dbc);
    }
    // A taken handle that fails "SELECT 1" is disconnected, and a fresh connection is made below.
    if (reused && !answers(static_cast<SQLHDBC>(reused.get()))) disconnect(reused);
    if (reused) {
      s.dialect = dialectFromDbmsName(m_dbmsName, m_driverName);
      const std::string drv = text::lower(m_driverName);
      // PostgreSQL counts as wide unless the driver name contains "psqlodbca"; SQL Server and
      // Oracle always do. The same rule is applied again after a fresh connect.
      s.wideText =
          (s.dialect == Dialect::PostgreSQL && drv.find("psqlodbca") == std::string::npos) ||
          s.dialect == Dialect::SqlServer || s.dialect == Dialect::Oracle;
      s.dbc = std::move(reused);
      s.connected = true;
      return true;
    }

    SQLHANDLE h = SQL_NULL_HANDLE;
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_DBC, odbc::environment(), &h);
    if (!SQL_SUCCEEDED(rc))
      throw odbc::errorFrom(rc, SQL_HANDLE_ENV, odbc::environment(), "SQLAllocHandle");
    // Wrapped at once in odbc::Handle; it moves into the Session only after a successful connect.
    odbc::Handle dbc(SQL_HANDLE_DBC, h);
    // A time-out of 0 or less leaves the attribute unset.
    if (m_connectionTimeout > 0)
      SQLSetConnectAttr(h, SQL_ATTR_LOGIN_TIMEOUT,
                        reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(m_connectionTimeout)), 0);
    rc = SQLDriverConnectA(h, nullptr, reinterpret_cast<SQLCHAR*>(odbcText.text.data()),
                           static_cast<SQLSMALLINT>(odbcText.text.size()), nullptr, 0, nullptr,
                           SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
      auto records = odbc::diagnostics(SQL_HANDLE_DBC, h);
      // When the driver leaves no diagnostics, a generic record names the driver and the masked
      // text, so the password never reaches errors().
      if (records.empty())
        records.push_back({kGenericErrorNumber, "",
                           "The driver \"" + odbcText.driver +
                               "\" could not connect and gave no reason (" + odbcText.masked +
                               ")"});
      throw DbError(std::move(records), "SQLDriverConnect");
    }
    char buf[256];
    SQLSMALLINT len = 0;
    // A failed SQLGetInfo leaves the name empty; a longer name is cut to the 256-byte buffer.
    m_dbmsName = SQL_SUCCEEDED(SQLGetInfoA(h, SQL_DBMS_NAME, buf, sizeof buf, &len)) ? buf : "";
    m_driverName = SQL_SUCCEEDED(SQLGetInfoA(h, SQL_DRIVER_NAME, buf, sizeof buf, &len)) ? buf : "";
    s.dialect = dialectFromDbmsName(m_dbmsName, m_driverName);
    const std::string drv = text::lower(m_driverName);
    s.wideText = (s.dialect == Dialect::PostgreSQL && drv.find("psqlodbca") == std::string::npos) ||
                 s.dialect == Dialect::SqlServer || s.dialect == Dialect::Oracle;
    s.dbc = std::move(dbc);
    s.connected = true;
    return true;
  } catch (const DbError& e) {
    s.errors = e.records();
    return false;
  }
}

void Connection::close() {
  Session& s = *m_session;
  // Without a handle there is nothing to roll back, park or mark closed.
  if (!s.dbc) return;
  if (s.connected) {
    // Any open transaction is rolled back, as on a lost connection.
    const bool ended = SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, s.dbc.get(), SQL_ROLLBACK));
    bool kept = false;
    // Parking needs all of these: a successful rollback, a server dialect, a key from open(), no
    // dead link reported and autocommit restored. If any fails, the handle is disconnected below.
    if (ended && (s.dialect == Dialect::PostgreSQL || s.dialect == Dialect::SqlServer) &&
        !m_reuseKey.empty() && isAlive() &&
        SQL_SUCCEEDED(SQLSetConnectAttr(s.handle(), SQL_ATTR_AUTOCOMMIT,
                                        reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0))) {
      std::vector<Parked> stale;
      {
        std::lock_guard<std::mutex> lock(parkMutex());
        // Without a live ConnectionReuse nothing is parked, even when every other condition holds.
        if (reuseScopes() > 0) {
          dropStale(stale);
          // Entries are appended in time order, so the front is the oldest. With 32 parked, it is
          // evicted and the new one makes 32 again.
          if (parked().size() >= kParkedLimit) {
            stale.push_back(std::move(parked().front()));
            parked().erase(parked().begin());
          }
          parked().push_back(Parked{m_reuseKey, std::move(s.dbc), m_dbmsName, m_driverName,
                                    std::chrono::steady_clock::now()});
          kept = true;
        }
      }
      for (auto& p : stale) disconnect(p.dbc);
    }
    // Parked handles stay connected; all others are disconnected here.
    if (!kept) SQLDisconnect(s.handle());
  }
  s.connected = false;
  // Rises by one on every close that had a handle.
  ++s.generation;
  s.dbc.reset();
}

std::string Connection::userName() const {
  if (!isOpen()) return {};
  char buf[256];
  SQLSMALLINT len = 0;
  if (!SQL_SUCCEEDED(SQLGetInfoA(m_session->handle(), SQL_USER_NAME, buf, sizeof buf, &len)))
    return {};
  // The length is clamped so a truncated value never reads past buf: a reported 300 gives 255
  // bytes.
  return std::string(buf, static_cast<size_t>(std::clamp<SQLSMALLINT>(len, 0, sizeof buf - 1)));
}

bool Connection::isAlive() const {
  if (!isOpen()) return false;
  // No round trip is made; a driver that cannot answer the attribute is taken as alive.
  SQLUINTEGER dead = SQL_CD_FALSE;
  if (!SQL_SUCCEEDED(
          SQLGetConnectAttr(m_session->handle(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)))
    return true;
  return dead != SQL_CD_TRUE;
}

Recordset Connection::query(std::string_view sql, const std::vector<Variant>& params) {
  return queryStreamed(sql, params, {});
}

Recordset Connection::queryStreamed(std::string_view sql, const std::vector<Variant>& params,
                                    const std::vector<detail::StreamedParam>& streams) {
  // Each call gets its own Statement on the shared Session.
  Statement st(m_session);
  detail::VariantParams bound;
  bound.bind(st, params, streams);
  std::string text(sql);
  st.check(detail::execDirect(st, text), "SQLExecDirect", true);
  // Every row is read before returning, so the Recordset needs the connection no longer.
  detail::Result r = detail::readAll(st);
  return Recordset(std::move(r.names), std::move(r.rows));
}

long long Connection::execute(std::string_view sql, const std::vector<Variant>& params) {
  return executeStreamed(sql, params, {});
}

long long Connection::executeStreamed(std::string_view sql, const std::vector<Variant>& params,
                                      const std::vector<detail::StreamedParam>& streams) {
  Statement st(m_session);
  detail::VariantParams bound;
  bound.bind(st, params, streams);
  std::string text(sql);
  SQLRETURN rc = detail::execDirect(st, text);
  st.check(rc, "SQLExecDirect", true);
  // SQL_NO_DATA, for example an UPDATE that matches nothing, counts as 0; -1 remains if
  // SQLRowCount fails.
  SQLLEN count = -1;
  if (rc == SQL_NO_DATA)
    count = 0;
  else
    SQLRowCount(st.get(), &count);
  st.drain();
  return count;
}

Variant Connection::insertRow(std::string_view table, const ColumnValues& values,
                              std::string_view idColumn) {
  return insertRow(table, values, {}, idColumn);
}

Variant Connection::insertRow(std::string_view table, const ColumnValues& values,
                              const std::vector<StreamedColumn>& streamed,
                              std::string_view idColumn) {
  m_session->requireOpen("insertRow");
  const Dialect d = dialect();
  std::string sql;
  std::vector<Variant> params;
  std::vector<detail::StreamedParam> streams;
  try {
    // Every identifier goes through quoteIdentifier, and every value is bound to a "?".
    sql = "INSERT INTO " + quoteIdentifier(d, table);
    std::string cols, marks;
    auto addColumn = [&](std::string_view name) {
      if (!cols.empty()) {
        cols += ", ";
        marks += ", ";
      }
      cols += quoteIdentifier(d, name);
      marks += "?";
    };
    for (const auto& [name, value] : values) {
      addColumn(name);
      params.push_back(value);
    }
    for (const auto& column : streamed) {
      addColumn(column.name);
      // Streamed columns follow every plain value: 2 values and 2 streamed columns give stream
      // positions 2 and 3.
      streams.push_back({params.size() + streams.size(), column.source});
    }
    const std::string id = idColumn.empty() ? std::string() : quoteIdentifier(d, idColumn);
    // With no columns at all the statement is "INSERT INTO t DEFAULT VALUES".
    const bool none = values.empty() && streamed.empty();
    const std::string head = none ? "" : " (" + cols + ")";
    const std::string body = none ? " DEFAULT VALUES" : " VALUES (" + marks + ")";
    // Without an id column the answer is an empty Variant, not a null one.
    if (id.empty()) {
      executeStreamed(sql + head + body, params, streams);
      return Variant();
    }
    switch (d) {
      case Dialect::SQLite: {
        // The driver gives no rows for RETURNING; the row just written is
        // found by its rowid on this same connection.
        executeStreamed(sql + head + body, params, streams);
        Recordset rs = query("SELECT " + id + " FROM " + quoteIdentifier(d, table) +
                             " WHERE rowid = last_insert_rowid()");
        return rs.recordCount() > 0 ? rs.field(0) : Variant::null();
      }
      case Dialect::PostgreSQL: {
        Recordset rs = queryStreamed(sql + head + body + " RETURNING " + id, params, streams);
        if (rs.recordCount() > 0) return rs.field(0);
        return Variant::null();
      }
      case Dialect::SqlServer: {
        // SQL Server takes its OUTPUT clause between the column list and VALUES: "INSERT INTO t
        // (a) OUTPUT INSERTED.id VALUES (?)".
        Recordset rs = queryStreamed(sql + head + " OUTPUT INSERTED." + id + body, params, streams);
        if (rs.recordCount() > 0) return rs.field(0);
        return Variant::null();
      }
      case Dialect::Access: {
        executeStreamed(sql + head + body, params, streams);
        // Asked on this same connection right after the insert.
        Recordset rs = query("SELECT @@IDENTITY");
        return rs.recordCount() > 0 ? rs.field(0) : Variant::null();
      }
      case Dialect::Oracle: {
        // RETURNING ... INTO needs an output parameter.
        Statement st(m_session);
        detail::VariantParams bound;
        bound.bind(st, params, streams);
        double out = 0;
        SQLLEN ind = 0;
        // The output parameter is numbered one past all inputs: 3 values and 1 streamed column put
        // it at 5.
        st.check(SQLBindParameter(
                     st.get(), static_cast<SQLUSMALLINT>(params.size() + streams.size() + 1),
                     SQL_PARAM_OUTPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &out, sizeof out, &ind),
                 "SQLBindParameter");
        std::string text = sql + head + body + " RETURNING " + id + " INTO ?";
        st.check(detail::execDirect(st, text), "SQLExecDirect");
        st.drain();
        // A null indicator gives null; otherwise the id comes back as a double.
        return ind == SQL_NULL_DATA ? Variant::null() : Variant(out);
      }
      case Dialect::Unknown:
        break;
    }
  } catch (const DbError& e) {
    // Routed through the Session so the records also land in errors().
    m_session->fail(e);
  }
  // Reached for Dialect::Unknown, which has no way to return an id.
  m_session->fail(DbError(
      kGenericErrorNumber,
      "insertRow cannot return identifiers for this database (" + m_dbmsName + ")", "insertRow"));
}

long long Connection::updateRows(std::string_view table, const ColumnValues& values,
                                 std::string_view where, const std::vector<Variant>& whereParams) {
  return updateRows(table, values, {}, where, whereParams);
}

long long Connection::updateRows(std::string_view table, const ColumnValues& values,
                                 const std::vector<StreamedColumn>& streamed,
                                 std::string_view where, const std::vector<Variant>& whereParams) {
  m_session->requireOpen("updateRows");
  try {
    if (values.empty() && streamed.empty())
      throw DbError(kGenericErrorNumber, "updateRows needs at least one column", "updateRows");
    // A blank condition is refused, so updating every row needs an explicit "1=1".
    if (text::isBlank(where))
      throw DbError(kGenericErrorNumber, "updateRows needs a condition (use \"1=1\" for every row)",
                    "updateRows");
    const Dialect d = dialect();
    std::string sql = "UPDATE " + quoteIdentifier(d, table) + " SET ";
    std::vector<Variant> params;
    std::vector<detail::StreamedParam> streams;
    bool first = true;
    auto addColumn = [&](std::string_view name) {
      if (!first) sql += ", ";
      first = false;
      sql += quoteIdentifier(d, name) + " = ?";
    };
    for (const auto& [name, value] : values) {
      addColumn(name);
      params.push_back(value);
    }
    for (const auto& column : streamed) {
      addColumn(column.name);
      streams.push_back({params.size() + streams.size(), column.source});
    }
    sql += " WHERE ";
    sql += where;
    // The where parameters follow the column values, matching the order of the "?" marks: "SET a =
    // ?, b = ? WHERE id = ?" binds [a, b, id]. Stream positions were counted before this append.
    params.insert(params.end(), whereParams.begin(), whereParams.end());
    return executeStreamed(sql, params, streams);
  } catch (const DbError& e) {
    m_session->fail(e);
  }
}

void Connection::begin() {
  m_session->requireOpen("begin");
  // Turning autocommit off starts the transaction that commit() or rollback() ends.
  SQLRETURN rc = SQLSetConnectAttr(m_session->handle(), SQL_ATTR_AUTOCOMMIT,
                                   reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
  if (!SQL_SUCCEEDED(rc))
    m_session->fail(odbc::errorFrom(rc, SQL_HANDLE_DBC, m_session->dbc.get(), "begin"));
}

void Connection::commit() {
  endTransaction(SQL_COMMIT);
}
void Connection::rollback() {
  endTransaction(SQL_ROLLBACK);
}

void Connection::endTransaction(short completionType) {
  m_session->requireOpen("endTransaction");
  SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, m_session->dbc.get(), completionType);
  if (!SQL_SUCCEEDED(rc))
    m_session->fail(odbc::errorFrom(rc, SQL_HANDLE_DBC, m_session->dbc.get(), "SQLEndTran"));
  // Autocommit is switched back on after the transaction ends; the result of this call is not
  // checked.
  SQLSetConnectAttr(m_session->handle(), SQL_ATTR_AUTOCOMMIT,
                    reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
}

}  // namespace tessera::db
