#pragma once
// A connection to one database, configured the way the program configures
// its connections: an OLE DB connection string (the text it shows and logs),
// a connection time-out and a command time-out in seconds. open() turns the
// string into an ODBC connection string (ConnectionString.h) and connects.
//
// Failure reporting:
//  - open() answers false and keeps the driver's error records in errors();
//    lastErrorText() gives the first as "number - description".
//  - every other operation throws DbError (DbError.h) and also leaves its
//    records in errors(), so that code that logs "the connection's error
//    list" finds them there.
//
// Ownership: the Connection owns the ODBC connection. Recordsets read every
// row at once and need nothing afterwards; Commands keep a share of the
// connection's state and must not be executed after close() (they raise
// DbError 3704), but may outlive it safely. Values from outside the program
// go into statements only as bound parameters; table and column names are
// checked and quoted (Dialect.h). One connection serves one thread at a
// time: facilities imported at once each open their own.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Variant.h"
#include "db/BlobSource.h"
#include "db/DbError.h"
#include "db/Dialect.h"
#include "db/Recordset.h"
#include "db/RowReader.h"

namespace tessera::db {

namespace detail {
struct Session;
struct StreamedParam;
}  // namespace detail

// While one of these lives, a connection to a database server (PostgreSQL,
// SQL Server) that is closed is kept aside instead of being disconnected,
// and the next open() with the same connection text and time-out takes it
// back once a trivial query has shown it alive: a run's gathering,
// variable reading, lock-date reading and writing of one facility then
// log in once, not four times (a password login costs the client about as
// much as a few hundred value writes). A connection kept aside has its
// transaction rolled back and autocommit on, as a new one; one kept
// longer than a minute is not taken back. When the last scope ends, every
// connection kept aside is disconnected. Files (SQLite, Access) are always
// closed at once.
class ConnectionReuse {
 public:
  ConnectionReuse();
  ~ConnectionReuse();
  ConnectionReuse(const ConnectionReuse&) = delete;
  ConnectionReuse& operator=(const ConnectionReuse&) = delete;
  // Connections kept aside now (for tests).
  static int keptAside();
};

// Column name -> value, in the order the columns are written.
using ColumnValues = std::vector<std::pair<std::string, Variant>>;

class Connection {
 public:
  enum class State { Closed = 0, Open = 1 };

  Connection();
  explicit Connection(std::string connectionString);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void setConnectionString(std::string s) { m_connectionString = std::move(s); }
  const std::string& connectionString() const { return m_connectionString; }
  // Seconds; 0 waits without limit. Defaults 15 and 30.
  void setConnectionTimeout(int seconds) { m_connectionTimeout = seconds; }
  int connectionTimeout() const { return m_connectionTimeout; }
  void setCommandTimeout(int seconds);
  int commandTimeout() const;
  // Asks the driver, at the next open(), to deliver large results in
  // batches as forEachRow reads them instead of reading the whole result
  // into memory first: psqlODBC "UseDeclareFetch=1;Fetch=1000" (a server
  // cursor; each statement that returns rows runs in a transaction of its
  // own until its cursor is closed), sqliteodbc "StepAPI=1". A keyword the
  // connection string already sets wins. Off by default.
  void setStreamingReads(bool on) { m_streamingReads = on; }
  bool streamingReads() const { return m_streamingReads; }

  // Connects (closing first when open). False on failure, see errors().
  bool open();
  void close();
  bool isOpen() const;
  State state() const { return isOpen() ? State::Open : State::Closed; }
  // Open, and the driver has not noticed the link break (no round trip).
  bool isAlive() const;

  const std::vector<ErrorRecord>& errors() const;
  void clearErrors();
  // "number - description" of the first error, "" when there is none.
  std::string lastErrorText() const;

  // After open(): the product reached and what the driver calls itself.
  Dialect dialect() const;
  const std::string& dbmsName() const { return m_dbmsName; }
  const std::string& driverName() const { return m_driverName; }
  // The user name the database knows this connection by (ODBC
  // SQL_USER_NAME); "" when closed or when the driver does not tell.
  std::string userName() const;
  // The ODBC string of the last open() with the password masked ("###").
  const std::string& odbcConnectionStringMasked() const { return m_odbcMasked; }

  // Runs a query and reads all its rows; `params` bind to its "?" in order.
  Recordset query(std::string_view sql, const std::vector<Variant>& params = {});
  // Runs a query and hands its rows to `onRow` one at a time as they are
  // fetched (RowReader.h), without holding them; answers the number of
  // rows. Exceptions from `onRow` stop the read and pass through.
  long long forEachRow(std::string_view sql, const std::vector<Variant>& params,
                       const std::function<void(const Row&)>& onRow);
  // The same, reading only the columns named in `columns` (any case): the
  // driver is not asked to convert the others, and a Row refuses them as
  // it refuses an unknown column.
  long long forEachRow(std::string_view sql, const std::vector<Variant>& params,
                       const std::vector<std::string>& columns,
                       const std::function<void(const Row&)>& onRow);
  // Runs a statement; answers the number of rows it affected (-1 unknown).
  long long execute(std::string_view sql, const std::vector<Variant>& params = {});
  // INSERT of one row; answers the value the database assigned to
  // `idColumn` (Empty when no id column is given).
  Variant insertRow(std::string_view table, const ColumnValues& values,
                    std::string_view idColumn = {});
  // UPDATE table SET columns WHERE `where`; `where` is program text with
  // "?" for each of `whereParams` and must not be empty. Answers rows affected.
  long long updateRows(std::string_view table, const ColumnValues& values, std::string_view where,
                       const std::vector<Variant>& whereParams = {});
  // The same with columns whose values are streamed from their sources
  // (BlobSource.h) after those of `values`: a large binary value goes to
  // the driver in pieces and is never held whole here.
  Variant insertRow(std::string_view table, const ColumnValues& values,
                    const std::vector<StreamedColumn>& streamed, std::string_view idColumn);
  long long updateRows(std::string_view table, const ColumnValues& values,
                       const std::vector<StreamedColumn>& streamed, std::string_view where,
                       const std::vector<Variant>& whereParams);

  // Autocommit is the normal mode; begin() leaves it until commit() or
  // rollback().
  void begin();
  void commit();
  void rollback();

  // For Command and the benchmark.
  const std::shared_ptr<detail::Session>& session() const { return m_session; }

 private:
  void endTransaction(short completionType);
  Recordset queryStreamed(std::string_view sql, const std::vector<Variant>& params,
                          const std::vector<detail::StreamedParam>& streams);
  long long executeStreamed(std::string_view sql, const std::vector<Variant>& params,
                            const std::vector<detail::StreamedParam>& streams);

  std::string m_connectionString;
  int m_connectionTimeout = 15;
  bool m_streamingReads = false;
  std::shared_ptr<detail::Session> m_session;
  std::string m_dbmsName, m_driverName, m_odbcMasked;
  std::string m_reuseKey;  // what a connection kept aside is taken back by
};

}  // namespace tessera::db
