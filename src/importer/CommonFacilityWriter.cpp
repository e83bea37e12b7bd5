/*
 * Writes imported results into one facility's database, over a connection opened on the first
 * write and kept while the facility id stays the same. WriteToNorvikTessera and
 * WriteCOMtoNorvikTessera clear the result fields and refuse early on a blank facility, a zero
 * lock date or a second-increment type. They then cut the time stamp to a date or to the type's
 * increment and send it to writeDaily (DatatblInt) or writeDailyDetail (DataDDInt, one command per
 * intervals-per-day). After the value or comment is handled, WriteToNorvikTesseraainfo fills the
 * "_I" row for that same variable and stamp, using the column list read once per table and
 * connection. Caught failures go to classifyFailure, which tells a lost link apart from data the
 * database refused.
 */
#include "importer/CommonFacilityWriter.h"

#include <string_view>
#include <vector>

#include "app/EngineContext.h"
#include "app/KELLoggerTXT.h"
#include "app/RunContext.h"
#include "app/SettingKeys.h"
#include "app/SharedServices.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Error.h"
#include "common/Text.h"
#include "db/Connection.h"
#include "db/DbError.h"
#include "opsdb/CommentsInt.h"
#include "opsdb/DataDDInt.h"
#include "opsdb/DatatblInt.h"
#include "opsdb/TargetServices.h"
#include "opsdb/TimeUtils.h"
#include "opsdb/VarTypeFunctions.h"

namespace tessera {

namespace {

// Counted in UTF-8 characters by firstChars, not in bytes, so a 2500-character comment keeps its
// first 2000 characters whatever their byte lengths.
constexpr std::size_t kMaxCommentChars = 2000;
// Prefix of every line of the additional-info error dump.
constexpr const char* kAinfo = "CommonFacilityWriter.WriteToNorvikTesseraainfo()";

// Minute precision, used only in log lines.
std::string stampText(double d) {
  return dt::format(d, "mm/dd/yyyy hh:nn");
}

// Per-value trace lines are formatted only when they will be written: a
// run of 100,000 values would otherwise format half a million unused texts.
bool logs(const EngineContext& ctx, int level) {
  // With no logger nothing is traced; a level-9 line needs verbosity 9 or more.
  return ctx.logger && ctx.logger->Verbosity() >= level;
}

// The first `n` characters (code points) of UTF-8 text; the comment
// procedures count characters, not bytes.
std::string firstChars(const std::string& s, std::size_t n) {
  // Counts lead bytes only. Example with n = 1 on "aé" (bytes 61 C3 A9): 'a' makes chars 1, C3 is
  // the next lead byte with chars == n, so "a" is returned. Text with n or fewer characters comes
  // back whole, and n = 0 gives "".
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) != 0x80) {  // a character starts here
      if (chars == n) return s.substr(0, i);
      ++chars;
    }
  }
  return s;
}

// The key and audit columns of an "_I" row are the writer's to set, never
// an additional-info field's.
bool isReservedAinfoColumn(std::string_view upperName) {
  // Compares exact upper-case text, so callers must upper-case the name first.
  return upperName == "DATESTAMP" || upperName == "VARID" || upperName == "AUDITUSER" ||
         upperName == "AUDITTIMESTAMP";
}

}  // namespace

CommonFacilityWriter::CommonFacilityWriter(const EngineContext& ctx) : m_ctx(ctx) {
  // No connection exists yet, so this only empties the command and column caches.
  DestroyConnection();
}

CommonFacilityWriter::~CommonFacilityWriter() {
  DestroyConnection();
}

// all=false keeps the additional-info counts, so after a comment write that writes no "_I" fields
// they still show the previous write's numbers.
void CommonFacilityWriter::resetResults(bool all) {
  m_physical = false;
  m_logical = false;
  m_refused = false;
  m_writeDateStamp = 0;
  m_unsupported = false;
  m_prior = SlotContents{};
  m_dataRefused = false;
  m_refusalReason.clear();
  if (all) {
    m_ainfoLogical = 0;
    m_ainfoPhysical = 0;
  }
}

// --- connection ---------------------------------------------------------------

void CommonFacilityWriter::classifyFailure(const std::exception& e) {
  // Starts as what(); a DbError replaces it with the driver's description.
  std::string reason = e.what();
  bool lost = false;
  if (auto* d = dynamic_cast<const db::DbError*>(&e)) {
    reason = d->description();
    // SQLSTATE class 08 is the driver saying the link is gone.
    lost = d->sqlState().rfind("08", 0) == 0;
  }
  // Errors of the failed statement are cleared before the probe query runs.
  if (m_cnn) m_cnn->clearErrors();
  // Anything else is asked of the server itself: a connection that still
  // answers a query was fine, and the statement failed on its data.
  if (!lost && m_cnn && m_cnn->isAlive() && ConnectionAlive()) {
    // Set only when the link is not class 08 and still answers a query; otherwise the failure
    // counts as a lost connection.
    m_dataRefused = true;
    m_refusalReason = reason;
  }
}

bool CommonFacilityWriter::openConnection() {
  // A new connection manager is made for each open; a failed init gives false with nothing logged
  // here.
  auto manager = makeConnectionManager(m_ctx);
  if (!InitConnectionManager(m_ctx, *manager)) return false;
  auto cnn = std::make_unique<db::Connection>();
  manager->ConfigCnn4FACILITY(*cnn, m_facilID);
  // On failure the first driver error, or the generic number when there is none, goes to the
  // activity log. The unopened connection is dropped, so m_cnn stays null.
  if (!cnn->open()) {
    long number = db::kGenericErrorNumber;
    std::string description;
    if (!cnn->errors().empty()) {
      number = cnn->errors().front().number;
      description = cnn->errors().front().description;
    }
    m_ctx.activityLog("Unable to Open Connection to Norvik Tessera. Error : " +
                          std::to_string(number) + " - " + description,
                      1);
    return false;
  }
  // m_cnnFacility lets ensureConnection spot a change of facility on a later write.
  m_cnn = std::move(cnn);
  m_cnnFacility = m_facilID;
  return true;
}

bool CommonFacilityWriter::ensureConnection() {
  // A connection opened for another facility must never receive this
  // facility's rows.
  if (m_cnn && m_cnnFacility != m_facilID) DestroyConnection();
  if (!m_cnn) {
    if (!openConnection()) return false;
    // A new connection only counts once it answers the approvalini query. If it does not, it is
    // still kept, and later calls check it only with isAlive.
    return ConnectionAlive();
  }
  // No round trip here: a link that broke since the last call fails the
  // write's first procedure call instead, and the write answers false.
  return m_cnn->isAlive();
}

double CommonFacilityWriter::CountApprovalLevels(db::Connection& cnn) {
  db::Recordset rs = cnn.query("select count(id) from approvalini");
  // The first field of the single row: the count.
  return rs.field(0).toNumber();
}

bool CommonFacilityWriter::ConnectionAlive() {
  if (!m_cnn) return false;
  try {
    (void)CountApprovalLevels(*m_cnn);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void CommonFacilityWriter::DestroyConnection() {
  // The commands hold a share of the connection: drop them first.
  m_dd.clear();
  m_tbl.reset();
  m_cmts.reset();
  // Column lists were read over this connection, and another facility's database may differ, so
  // they go too. The missing-column log set is kept, since its keys carry the facility.
  m_ainfoColumns.clear();
  if (m_cnn) {
    try {
      // Close errors are swallowed, so the destructor never throws.
      m_cnn->close();
    } catch (const std::exception&) {
    }
    m_cnn.reset();
  }
  m_cnnFacility.clear();
}

DataDDInt& CommonFacilityWriter::ddInterface(std::int32_t intervals) {
  // operator[] makes an empty slot on first use. Each increment gets its own command, so types
  // with 24 and 96 intervals hold two DataDDInt objects.
  auto& slot = m_dd[intervals];
  if (!slot) {
    auto dd = std::make_unique<DataDDInt>(m_ctx);
    dd->ConnectTo(*m_cnn, intervals);
    // Takes the run context current at creation; a later setRunContext reaches only commands
    // created after it.
    dd->setRunContext(m_run);
    slot = std::move(dd);
  }
  return *slot;
}

DatatblInt& CommonFacilityWriter::tblInterface() {
  if (!m_tbl) {
    auto t = std::make_unique<DatatblInt>();
    t->Connect(*m_cnn);
    t->setRunContext(m_run);
    m_tbl = std::move(t);
  }
  return *m_tbl;
}

CommentsInt& CommonFacilityWriter::commentInterface() {
  if (!m_cmts) {
    auto c = std::make_unique<CommentsInt>();
    c->Connect(*m_cnn);
    c->setRunContext(m_run);
    m_cmts = std::move(c);
  }
  return *m_cmts;
}

bool CommonFacilityWriter::refuseSecondIncrement(const std::string& Vartype, std::int32_t varid,
                                                 double DateStamp, const char* what) {
  // Answers true (handled) so the caller does not retry. The refusal is logged at level 0 and no
  // result flag except m_unsupported is set.
  m_unsupported = true;
  m_ctx.activityLog(std::string(what) + " of variable " + std::to_string(varid) + " at " +
                        dt::format(DateStamp, "mm/dd/yyyy HH:nn:ss") +
                        " was not written: variables of the Second increment (type code '" +
                        Vartype + "') have no table in Norvik Tessera to write to",
                    0);
  return true;
}

// --- values -------------------------------------------------------------------

bool CommonFacilityWriter::WriteToNorvikTessera(const std::string& Vartype, std::int32_t varid,
                                                double DateStamp, double CurValue,
                                                const std::string& TextValue,
                                                std::int32_t ApprovalLevel,
                                                const HashTable<>* AdditionalInfoHash,
                                                double /*dtLimsCollectDate*/) {
  // Clears the additional-info counts too, so they reflect only this value's "_I" write.
  resetResults(true);
  // Checked before any connection is made; the lock date 0 means not configured.
  if (text::isBlank(m_facilID) || m_lockDate == 0) return false;
  const bool daily = vartype::isDaily(Vartype);
  // Tested only for types that are not daily.
  if (!daily && vartype::isSecondIncrement(Vartype))
    return refuseSecondIncrement(Vartype, varid, DateStamp, "Value");
  if (!ensureConnection()) return false;

  bool ok;
  double stamp;
  if (daily) {
    // Daily values are stored under the date alone; the time of day is dropped.
    stamp = dt::dateOnly(DateStamp);
    ok = writeDaily(stamp, varid, CurValue, TextValue, ApprovalLevel);
  } else {
    const bool trace = logs(m_ctx, 9);
    if (trace)
      m_ctx.writeLog("DateStamp = " + stampText(DateStamp) +
                         " Prior to VarTypeFunctions.VT_TruncateToTimeIncrement",
                     9);
    // This cut stamp is the one used for the lock-date test, the look-up, the write and the "_I"
    // row key.
    stamp = vartype::VT_TruncateToTimeIncrement(DateStamp, Vartype);
    if (trace)
      m_ctx.writeLog(
          "DateStamp = " + stampText(stamp) + " After VarTypeFunctions.VT_TruncateToTimeIncrement",
          9);
    ok = writeDailyDetail(stamp, vartype::intervalsPerDay(Vartype), varid, CurValue, TextValue,
                          ApprovalLevel);
  }
  // Runs only when the value write was handled and not refused by lock date or approval, test mode
  // included. An "_I" failure is logged at level 9 and leaves the answer unchanged.
  if (ok && AdditionalInfoHash && AdditionalInfoHash->count() > 0 && !m_refused) {
    if (!WriteToNorvikTesseraainfo(Vartype, varid, stamp, *AdditionalInfoHash))
      m_ctx.writeLog(
          "CommonFacilityWriter.WriteToNorvikTessera() : WriteToNorvikTesseraainfo returned "
          "failure during write of Additional Info Fields",
          9);
  }
  return ok;
}

bool CommonFacilityWriter::writeDailyDetail(double stamp, std::int32_t intervals,
                                            std::int32_t varid, double value,
                                            const std::string& textValue, std::int32_t approval) {
  // A lock-date refusal answers true with m_prior still "not found", since no look-up took place.
  if (stamp < m_lockDate) {
    m_refused = true;
    m_writeDateStamp = stamp;
    return true;
  }
  const bool trace = logs(m_ctx, 9);
  // Formatted only when tracing, like the trace lines themselves.
  const std::string valueText = trace ? text::numberToText(value) : std::string();
  if (trace)
    m_ctx.writeLog("WriteToNorvikTesseraDailyDetailData - Prior to seek - DateStamp = " +
                       stampText(stamp) + " Value = " + valueText,
                   9);
  try {
    DataDDInt& dd = ddInterface(intervals);
    double dateOut = 0, current = 0;
    std::string currentText;
    std::int32_t status = 0, forced = 0;
    dd.SeekData(stamp, varid, dateOut, current, currentText, nullptr, nullptr, &status, &forced);
    // Recorded before the approval test, so PriorSlot also shows the slot that caused a refusal.
    if (!dd.NoMatch()) m_prior = SlotContents{true, current, currentText, status};
    // Example: writing with approval 1 over a stored status of 2 is refused, while an equal or
    // higher level overwrites.
    if (!dd.NoMatch() && approval < status) {
      m_refused = true;
      m_writeDateStamp = stamp;
      return true;
    }
    // Test mode sets the logical flag and stamp but leaves m_physical false.
    if (!m_testMode) {
      if (trace) {
        m_ctx.writeLog("Writing DD Value to database.", 9);
        m_ctx.writeLog("WriteToNorvikTesseraDailyDetailData - After seek - DateStamp = " +
                           stampText(stamp) + " Value = " + valueText,
                       9);
      }
      dd.WriteData(stamp, stamp, varid, value, textValue, approval);
      m_physical = true;
    }
    m_writeDateStamp = stamp;
    m_logical = true;
    return true;
  } catch (const NumberedError& e) {
    m_ctx.writeLog(std::to_string(e.number()) + " - " + e.description(), 0);
    classifyFailure(e);
  } catch (const std::exception& e) {
    m_ctx.writeLog(std::to_string(db::kGenericErrorNumber) + " - " + e.what(), 0);
    classifyFailure(e);
  }
  // Reached only after a caught error.
  return false;
}

bool CommonFacilityWriter::writeDaily(double day, std::int32_t varid, double value,
                                      const std::string& textValue, std::int32_t approval) {
  // Same rules as writeDailyDetail, through DatatblInt instead of a per-increment command.
  if (day < m_lockDate) {
    m_refused = true;
    m_writeDateStamp = day;
    return true;
  }
  try {
    DatatblInt& tbl = tblInterface();
    double current = 0;
    std::string currentText;
    std::int32_t status = 0, forced = 0;
    // SeekDateVarId takes forced before status, the reverse of SeekData's order.
    tbl.SeekDateVarId(day, varid, current, currentText, nullptr, nullptr, &forced, &status);
    if (!tbl.NoMatch()) m_prior = SlotContents{true, current, currentText, status};
    if (!tbl.NoMatch() && approval < status) {
      m_refused = true;
      m_writeDateStamp = day;
      return true;
    }
    if (!m_testMode) {
      tbl.WriteData(day, varid, value, textValue, approval);
      m_physical = true;
    }
    m_writeDateStamp = day;
    m_logical = true;
    return true;
  } catch (const NumberedError& e) {
    m_ctx.writeLog(std::to_string(e.number()) + " - " + e.description(), 0);
    classifyFailure(e);
  } catch (const std::exception& e) {
    m_ctx.writeLog(std::to_string(db::kGenericErrorNumber) + " - " + e.what(), 0);
    classifyFailure(e);
  }
  return false;
}

// --- comments -----------------------------------------------------------------

bool CommonFacilityWriter::WriteCOMtoNorvikTessera(const std::string& Vartype, std::int32_t varid,
                                                   double DateStamp, const std::string& Comment,
                                                   const HashTable<>* AdditionalInfoHash) {
  // Keeps the additional-info counts of the previous value write (see resetResults).
  resetResults(false);
  if (text::isBlank(m_facilID) || m_lockDate == 0) return false;
  const bool daily = vartype::isDaily(Vartype);
  if (!daily && vartype::isSecondIncrement(Vartype))
    return refuseSecondIncrement(Vartype, varid, DateStamp, "Comment");
  if (!ensureConnection()) return false;

  // Cut before the stamp is truncated or any write happens.
  const std::string comment = firstChars(Comment, kMaxCommentChars);
  const double stamp =
      daily ? dt::dateOnly(DateStamp) : vartype::VT_TruncateToTimeIncrement(DateStamp, Vartype);
  // Comments face the lock date only; there is no approval look-up.
  if (stamp < m_lockDate) {
    m_refused = true;
    m_writeDateStamp = stamp;
    return true;
  }
  // Starts true so that test mode, which writes nothing, still answers success.
  bool ok = true;
  try {
    if (!m_testMode) {
      if (daily)
        commentInterface().WriteData(stamp, varid, comment);
      else
        ddInterface(vartype::intervalsPerDay(Vartype)).WriteComment(stamp, stamp, varid, comment);
      m_physical = true;
    }
    m_writeDateStamp = stamp;
    m_logical = true;
  } catch (const std::exception& e) {
    // Reported to the caller as a failed write; the caller logs the retry,
    // or the refusal when the connection is fine.
    classifyFailure(e);
    ok = false;
  }
  // Unlike the value path, the "_I" row is tried here even after a failed comment write.
  if (AdditionalInfoHash && AdditionalInfoHash->count() > 0) {
    if (!WriteToNorvikTesseraainfo(Vartype, varid, stamp, *AdditionalInfoHash))
      m_ctx.writeLog(
          "CommonFacilityWriter.WriteToNorvikTessera() : WriteToNorvikTesseraainfo returned "
          "failure during write of Additional Info Fields",
          9);
  }
  return ok;
}

// --- additional info ----------------------------------------------------------

const std::map<std::string, std::string>& CommonFacilityWriter::ainfoColumns(
    const std::string& table) {
  // One schema query per table per connection; DestroyConnection clears the cache.
  auto it = m_ainfoColumns.find(table);
  if (it != m_ainfoColumns.end()) return it->second;
  // The table name is one of the fixed data-table names plus "_I".
  db::Recordset rs = m_cnn->query("select * from " + table + " where 1=0");
  std::map<std::string, std::string> columns;
  for (const std::string& name : rs.fieldNames()) {
    std::string upper = text::upper(name);
    // Keys are upper-cased for lookup; values keep the database's spelling for the SQL.
    if (!isReservedAinfoColumn(upper)) columns.emplace(std::move(upper), name);
  }
  // A reference into std::map stays valid as more tables are added.
  return m_ainfoColumns.emplace(table, std::move(columns)).first->second;
}

bool CommonFacilityWriter::WriteToNorvikTesseraainfo(const std::string& Vartype, std::int32_t varid,
                                                     double stamp, const HashTable<>& info) {
  // The "_I" companion of the type's data table.
  const std::string table = vartype::dataTable(Vartype) + "_I";
  std::string whenKey, whenValue;
  // Cleared so the error dump below lists only this call's connection errors.
  if (m_cnn) m_cnn->clearErrors();
  try {
    const auto& columns = ainfoColumns(table);
    // Only names that are columns of this table are ever sent: the names
    // come from configuration. The map is checked against DATATBL_I; the
    // other "_I" tables may lack a column, which is then left out (and
    // said once per facility and table) while the others are written.
    db::ColumnValues fields;
    std::vector<std::pair<std::string, std::string>> entries;
    std::string missing;
    info.forEach([&](const std::string& key, const Variant& value) {
      // Names are trimmed and upper-cased before lookup, so " lab_note " matches column LAB_NOTE.
      auto col = columns.find(text::upper(text::trim(key)));
      if (col == columns.end()) {
        // Builds a list such as 'A', 'B' for the one-time log line.
        missing += (missing.empty() ? "'" : ", '") + key + "'";
        return;
      }
      const std::string v = value.toText();
      // Empty text is sent as NULL rather than "".
      fields.emplace_back(col->second, v.empty() ? Variant::null() : Variant(v));
      entries.emplace_back(key, v);
    });
    // insert().second is true only the first time, so each facility|table pair is logged once at
    // level 1.
    if (!missing.empty() && m_ainfoMissingLogged.insert(m_facilID + "|" + table).second)
      m_ctx.writeLog("Additional info field(s) " + missing + " of facility '" + m_facilID +
                         "' are not columns of " + table + " and are not written there",
                     1);
    // With no matching field nothing is queried or written, and the counts stay unchanged.
    if (entries.empty()) return true;

    const std::vector<Variant> rowKey{Variant(varid), Variant::dateTime(stamp)};
    // Whether a row already exists for this variable and stamp decides insert or update.
    db::Recordset rs =
        m_cnn->query("select * from " + table + " where varid=? and datestamp=?", rowKey);
    db::ColumnValues values;
    // A new row also needs its key columns; an update sets only the audit and field columns.
    const bool add = rs.eof();
    if (add) {
      values.emplace_back("datestamp", Variant::dateTime(stamp));
      values.emplace_back("varid", Variant(varid));
    }
    values.emplace_back("audituser", Variant(AuditUserOf(m_run)));
    values.emplace_back("audittimestamp", Variant::dateTime(timeutils::serverTimeNow()));
    values.insert(values.end(), fields.begin(), fields.end());
    if (!m_testMode) {
      if (add)
        m_cnn->insertRow(table, values);
      else
        m_cnn->updateRows(table, values, "varid=? and datestamp=?", rowKey);
    }
    // Counts the matched fields, not the keys in the hash.
    const auto n = static_cast<std::int16_t>(entries.size());
    m_ainfoLogical = n;
    // The physical count is set only when the row was really sent.
    if (!m_testMode) m_ainfoPhysical = n;
    const std::string prefix = m_testMode ? "(Test) Wrote Additional Info [Field] Value :"
                                          : "Wrote Additional Info [Field] Value :";
    for (const auto& [key, value] : entries)
      m_ctx.writeLog(prefix + " [" + text::escapeControl(key) + "] " + text::escapeControl(value),
                     5);
    // The switch must be exactly "TRUE".
    if (m_ctx.configValue(keys::AinfoLogNumberWrites) == "TRUE")
      m_ctx.writeLog(std::string(m_testMode ? "(Test) " : "") + "Wrote " + std::to_string(n) +
                         " Additional Info field(s) to " + table + " for variable " +
                         std::to_string(varid) + " at " + stampText(stamp),
                     0);
    return true;
  } catch (const std::exception& e) {
    const std::string p = std::string(kAinfo) + ": ";
    m_ctx.writeLog(std::string(kAinfo) + ":  Error Handler dump BEGIN --------------------------",
                   9);
    m_ctx.writeLog(std::string(kAinfo) + ":  WHEN_KEY = " + text::escapeControl(whenKey) +
                       ", WHEN_VALUE = " + text::escapeControl(whenValue),
                   9);
    m_ctx.writeLog(std::string(kAinfo) + ":  WHEN_FACILID = " + m_facilID + ", WHEN_VARID = " +
                       std::to_string(varid) + ", WHEN_DATESTAMP = " + dt::hostDefaultText(stamp),
                   9);
    long number = db::kGenericErrorNumber;
    if (auto* ne = dynamic_cast<const NumberedError*>(&e)) number = ne->number();
    // The number is the generic one unless the exception carries its own.
    if (number > 0)
      m_ctx.writeLog(
          p + "Generic Error # " + std::to_string(number) + " - '" + e.what() + " ' occured", 9);
    if (m_cnn) {
      const auto& errors = m_cnn->errors();
      for (std::size_t i = 0; i < errors.size(); ++i)
        m_ctx.writeLog(p + "Connection Error (" + std::to_string(i) + ") # " +
                           std::to_string(errors[i].number) + " - '" + errors[i].description +
                           " ' occured",
                       9);
      // Cleared after dumping, so the next call starts with no errors.
      m_cnn->clearErrors();
    }
    // Dumps every key, including those the table lacks.
    info.forEach([&](const std::string& key, const Variant& value) {
      m_ctx.writeLog(p + "HASH_DUMP : [" + text::escapeControl(key) + "] " +
                         text::escapeControl(value.toText()),
                     9);
    });
    m_ctx.writeLog(std::string(kAinfo) + ":  Error Handler dump END   --------------------------",
                   9);
    return false;
  }
}

// --- logbook ------------------------------------------------------------------

namespace {

// Whether logbook `id` exists. Ids are numbers; any other text names none.
bool logbookExists(db::Connection& cnn, const std::string& id, double& number) {
  // The id is trimmed and must parse as a number; on "no", `number` is left as it was.
  auto n = text::parseNumber(text::trim(id));
  if (!n) return false;
  db::Recordset rs = cnn.query("select id from logbook where id=?", {Variant(*n)});
  if (rs.eof()) return false;
  number = *n;
  return true;
}

}  // namespace

bool CommonFacilityWriter::WriteToLogbook(const std::string& InLogBookID, double InDateStamp,
                                          double InTimeStamp, const std::string& InComment,
                                          const std::string& InDefaultLogBookId) {
  if (text::isBlank(InComment)) return true;
  if (text::isBlank(m_facilID)) return false;
  if (!ensureConnection()) return false;
  try {
    double lbid = 0;
    // Example: InLogBookID "7" does not exist and the default "3" does, so lbid is 3. If neither
    // exists, lbid is 0.
    if (!logbookExists(*m_cnn, InLogBookID, lbid) &&
        !logbookExists(*m_cnn, InDefaultLogBookId, lbid))
      lbid = 0;
    // Written even in test mode and regardless of lock date. The audit time comes from Clock::now,
    // not from the server time used for "_I" rows.
    m_cnn->insertRow("logbookentries", {{"comment", Variant(InComment)},
                                        {"timestamp", Variant::dateTime(InTimeStamp)},
                                        {"datestamp", Variant::dateTime(InDateStamp)},
                                        {"lbid", Variant(lbid)},
                                        {"audituser", Variant(AuditUserOf(m_run))},
                                        {"audittimestamp", Variant::dateTime(Clock::now())}});
    return true;
  } catch (const std::exception& e) {
    long number = db::kGenericErrorNumber;
    if (auto* ne = dynamic_cast<const NumberedError*>(&e)) number = ne->number();
    m_ctx.activityLog("Error in WriteToLogbook: " + std::to_string(number) + " - " + e.what(), 0);
    // Cleared so the next write starts with no errors.
    if (m_cnn) m_cnn->clearErrors();
    return false;
  }
}

// --- DirIza -------------------------------------------------------------------

bool CommonFacilityWriter::CheckDatesForDirIza(double, double) const {
  // Ignores both dates.
  return false;
}

bool CommonFacilityWriter::WriteToDirIza(const std::string&, std::int32_t, double, double) const {
  // Ignores all arguments and writes nothing.
  return true;
}

}  // namespace tessera
