#pragma once
// Reads one facility's laboratory results for a date range from the LIMS
// source database (tables `sample` s and `sampleanalysis` a, joined on
// sampleid) and hands them to the import run one CommonTypeLimsMatchRec at
// a time.
//
// One CustomSource serves a whole run:
//   src.PrepareForNextFacility(facility);
//   src.setStartDate(start); src.setEnddate(end);    // start <= t < end
//   if (src.ReadLIMSdata()) { /* error: src.DestroyConnection(), retry */ }
//   for (; !src.EOF_LimsRec(); src.MoveNext_LimsRec()) use(*src.Get_LimsRec());
//
// Settings (section M70436, read when the connection opens and at each
// load): the connection fields and DBMS type (1 Oracle, 2 SQL Server,
// 3 Access), the sample column for the first user key (SAMPLETYPE "TRUE"
// -> SAMPLETYPE, "FALSE" -> SAMPLESTUDY, else MATRIX), SAMPLEDATEONLY,
// SELECTIONDATEFIELD ("UPDATE", "COMPLETE", else both dates) and the table
// owner, which prefixes the table names on Oracle only.
//
// What reaches the SQL text: the date literals the program builds from the
// dates it was given, fixed column names, and the table owner, which must
// be a plain identifier (ValidateTableOwner); anything else is refused
// before a statement is sent.
//
// Sources this platform cannot read: an Access source (type 3) whose
// provider maps to the MDBTools ODBC driver. That driver runs only
// single-table SELECTs (no joins, UNION, ORDER BY or #date# literals), so
// the result query cannot run there; ReadLIMSdata refuses such a source
// with a message naming the limitation instead of returning partial data.
//
// Ownership: the source owns its LIMS connection (opened on the first
// ReadLIMSdata, kept across facilities, released after a failed load, by
// DestroyConnection and by the destructor) and the loaded records
// (LimsRecordSet), which it may share with the run's selection cache. A
// record from Get_LimsRec stays valid until the next Get_LimsRec,
// MoveNext_LimsRec or load.
//
// Read once per run: with a selection cache (setSelectionCache, given by
// the import run), a load whose selection (connection, query, time and
// additional-info options) was loaded before in the run takes those
// records instead of querying again, and logs what a fresh load logs:
// the connection steps as always, the query, and the lines the first load
// wrote about skipped samples and unmapped fields. At log verbosity 8 and
// above, where every record is logged as it is read, each load queries.
//
// Failure: ReadLIMSdata answers true when anything failed (the import run
// counts that as a source failure and retries); nothing here throws except
// GenerateSourceConnString (undefined configuration keys) and
// BuildResultQuery (an invalid table owner), both as NumberedError.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/Variant.h"
#include "db/Status.h"
#include "variables/CommonTypeLimsMatchRec.h"

namespace tessera {
class EngineContext;
class LimsRecordSet;
class LimsSelectionCache;
}  // namespace tessera

namespace tessera::db {
class Connection;
}

namespace tessera {

// --- the statement and connection texts (no database needed) ------------

// The OLE DB connection string of a LIMS source, by DBMS type; "" for an
// unknown type. Oracle and SQL Server strings carry the program's product
// name as Application Name.
std::string SourceConnectionString(int dbmsType, const std::string& provider,
                                   const std::string& source, const std::string& databaseName,
                                   const std::string& user, const std::string& password,
                                   const std::string& customization);

// The string handed to the connection: the same keywords with every value
// braced (db::quoteConnectionValue), so that a ";" or a keyword inside a
// password, user, source or database name stays part of that value. The
// customization text is appended as it is: its keywords are meant to
// reach the driver.
std::string SourceConnectionStringToOpen(int dbmsType, const std::string& provider,
                                         const std::string& source, const std::string& databaseName,
                                         const std::string& user, const std::string& password,
                                         const std::string& customization);

// The same string for logs and display: the password as "###", and any
// password the customisation text carries masked too. The rest stays as
// written (db::maskPassword would also normalise the keys' spacing).
std::string MaskedSourceConnectionString(int dbmsType, const std::string& provider,
                                         const std::string& source, const std::string& databaseName,
                                         const std::string& user, const std::string& customization);

// The date literal of a LIMS query, by DBMS type:
//   1  " TO_DATE('05-Jan-2026 02:05:09 PM', 'dd-Mon-yyyy HH:MI:SS AM') "
//   2  "'2026-01-05 14:05:09'"
//   3  "#" + the host default date-time text + "#"
//   other: "".
std::string SourceDateLiteral(double date, int dbmsType);

// True for a table owner that may be written into SQL: a letter or "_",
// then letters, digits, "_", "$" or "#"; at most 128 characters.
bool ValidateTableOwner(const std::string& owner);

// The settings that shape the result query, as stored (not yet trimmed or
// upper-cased).
struct SourceQueryOptions {
  int dbmsType = 1;
  std::string sampleType = "FALSE";           // M70436\SAMPLETYPE
  std::string tableOwner;                     // M70436\TABLEOWNER
  std::string sampleDateOnly = "TRUE";        // M70436\SAMPLEDATEONLY
  std::string selectionDateField = "UPDATE";  // M70436\SELECTIONDATEFIELD
};

struct SourceQuery {
  std::string sql;
  std::string sampleColumn;        // SAMPLETYPE, SAMPLESTUDY or MATRIX
  bool selectsSampleTime = false;  // s.sampletime is in the select list
  bool usesSampleTime = false;     // and replaces the time of sampledate
};

// Builds the result query for [start, end). Throws NumberedError when the
// table owner is used (Oracle) and is not a valid identifier.
//
// The "both dates" selection is a UNION; it is ordered by the output
// column names (dateupdated, datecompleted): a UNION's ORDER BY may not
// name the tables of its parts on PostgreSQL or Oracle, and the bare names
// mean the same on every database.
SourceQuery BuildResultQuery(const SourceQueryOptions& options, double start, double end);

// --- the reader ------------------------------------------------------------

class CustomSource {
 public:
  static constexpr long kInvalidTableOwnerError = 5;
  static constexpr long kUnsupportedDriverError = 3251;
  static constexpr long kMissingSourceFileError = 3024;  // "could not find file"

  // Reads its settings and logs through `ctx` (not owned; it outlives the
  // source).
  explicit CustomSource(const EngineContext& ctx);
  ~CustomSource();
  CustomSource(const CustomSource&) = delete;
  CustomSource& operator=(const CustomSource&) = delete;

  void setStartDate(double d) { m_start = d; }
  double StartDate() const { return m_start; }
  void setEnddate(double d) { m_end = d; }
  double enddate() const { return m_end; }

  // Clears HoldLastRundate; nothing else.
  void PrepareForNextFacility(const std::string& facilityId);
  // Never set by this source; the run does not persist the facility's
  // last run while it is true.
  bool HoldLastRundate() const { return m_holdLastRundate; }

  // Opens the connection when there is none (or the driver found it
  // broken), lets pending window events run and loads the records.
  // Answers true when an error occurred, false on success. A failed load
  // also releases the connection, so the next call opens a new one.
  bool ReadLIMSdata();
  // Loads the records over the open connection; true on success. Records
  // stored before a failure stay, RecordCount as reached.
  bool LoadResultRecords();

  std::int32_t RecordCount() const { return m_count; }
  bool EOF_LimsRec() const { return m_cursor >= m_count; }
  // The record at the cursor, or null at the end.
  const CommonTypeLimsMatchRec* Get_LimsRec();
  void MoveNext_LimsRec() { ++m_cursor; }

  // Closes (ignoring a failure to close) and releases the connection.
  void DestroyConnection();
  // Why the last connection attempt failed ("number - description"); empty
  // after a successful one.
  const std::string& LastOpenError() const { return m_lastOpenError; }
  // Why the last ReadLIMSdata failed after its connection was open (the
  // query or the reading of its rows: the driver's records when the
  // database refused); ok after a success or a failed open.
  const db::Status& LastReadError() const { return m_lastReadError; }
  bool hasConnection() const { return m_connection != nullptr; }

  // "[SourceTag:] \t[SourceStat:] \t"
  std::string LogCustomSourceQuery() const;
  // The connection string of the stored settings; the password as "###"
  // when `maskPassword`. Throws NumberedError for an undefined key.
  std::string GenerateSourceConnString(bool maskPassword) const;
  // Nothing to clean up for this source.
  void FinishRun_CleanUp() {}

  // Source field ids (column names of the result query, any case) whose
  // values each record carries as its additional info (LimsAINFO). Empty:
  // records carry none. A field the query does not select is logged at the
  // load and left out; the query itself is never widened.
  void setAdditionalInfoFields(std::vector<std::string> fields) {
    m_ainfoFields = std::move(fields);
  }

  // The run's selection cache (none: every load queries).
  void setSelectionCache(std::shared_ptr<LimsSelectionCache> cache) {
    m_selections = std::move(cache);
  }

  // The SQL text of the last load ("" before the first).
  const std::string& lastQuery() const { return m_lastQuery; }
  int dbmsType() const { return m_dbmsType; }

 private:
  const EngineContext& m_ctx;
  std::string m_lastOpenError;
  db::Status m_lastReadError = db::Status::success();

  bool OpenSourceConnection();
  // The message when the configured source cannot be read on this
  // platform, "" when it can.
  std::string unsupportedSourceReason() const;

  std::unique_ptr<db::Connection> m_connection;
  int m_dbmsType = 0;
  double m_start = 0;
  double m_end = 0;
  bool m_holdLastRundate = false;
  // The records of the last load (shared with the selection cache once
  // complete, and then only read).
  std::shared_ptr<const LimsRecordSet> m_records;
  std::shared_ptr<LimsSelectionCache> m_selections;
  std::int32_t m_count = 0;
  std::int32_t m_cursor = 0;
  CommonTypeLimsMatchRec m_current;
  std::string m_lastQuery;
  std::vector<std::string> m_ainfoFields;
};

// The file a file-based LIMS source (the SQLite driver) names in
// `connectionString` when that file does not exist; "" otherwise. Opening
// such a source would create an empty database in its place, so neither
// the run nor the preflight may open it.
std::string MissingSourceFile(std::string_view connectionString);

// A temporary CustomSource's GenerateSourceConnString; "" on any error.
// The settings window shows it.
std::string GenerateSourceConnString(const EngineContext& ctx, bool maskPassword);
// The string a CustomSource of the current settings connects with
// (SourceConnectionStringToOpen); "" on any error.
std::string GenerateSourceOpenString(const EngineContext& ctx);

}  // namespace tessera
