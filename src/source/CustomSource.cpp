#include "source/CustomSource.h"

#include <cmath>
#include <exception>
#include <filesystem>

#include <limits>
#include <optional>

#include "app/EngineContext.h"
#include "app/KELConfiguration.h"
#include "app/KELLoggerTXT.h"
#include "app/SettingKeys.h"
#include "common/DateTime.h"
#include "common/Error.h"
#include "common/Text.h"
#include "db/Connection.h"
#include "db/ConnectionString.h"
#include "db/DbError.h"
#include "db/RowReader.h"
#include "db/Status.h"
#include "opsdb/ConnectionManager.h"
#include "source/LimsRecordSet.h"
#include "source/LimsSelectionCache.h"

namespace tessera {

namespace {

std::string setting(const EngineContext& ctx, std::string_view key) {
  if (!ctx.config) throw NumberedError(91, "Object variable or With block variable not set");
  return ctx.config->item(key);
}

// A setting's text as a 16-bit integer, rounded half to even; a text that
// is no number, or a number out of range, is an error.
std::int16_t settingInt16(const EngineContext& ctx, std::string_view key) {
  const std::string value = setting(ctx, key);
  auto n = text::parseNumber(value);
  if (!n) throw NumberedError(13, "Type mismatch");
  const double r = text::roundHalfEven(*n);
  if (r < std::numeric_limits<std::int16_t>::min() || r > std::numeric_limits<std::int16_t>::max())
    throw NumberedError(6, "Overflow");
  return static_cast<std::int16_t>(r);
}

// Per-record log lines are built only when they will be written: a load
// of a million results must not format three million unused texts.
bool logs(const EngineContext& ctx, int level) {
  return ctx.logger && ctx.logger->Verbosity() >= level;
}

bool isDateValue(const Variant& v, double& out) {
  if (v.isDateTime()) {
    out = v.date();
    return true;
  }
  if (v.isText()) {
    if (auto d = dt::parseAny(text::trim(v.text()))) {
      out = *d;
      return true;
    }
  }
  return false;
}

// A sample date the program can work with: years 100 to 9999, the range
// of the date-time texts and of the target's date columns. A driver that
// cannot represent a date beyond it may hand over a zero or a wrapped one.
bool usableDate(double d) {
  if (d == 0 || !std::isfinite(d)) return false;
  const int year = dt::toParts(d).year;
  return year >= 100 && year <= 9999;
}

// A time of day as the host writes one; midnight too ("12:00:00 AM"),
// which the date-time text would show as the empty date.
std::string timeText(double time) {
  return dt::format(time, "h:nn:ss AMPM");
}

struct ConnectionSettings {
  int dbmsType = 0;
  std::string provider, source, databaseName, user, password, customization;
  int commandTimeout = 30;
  int connectionTimeout = 15;
};

// Reads the connection settings in the order the connection is configured;
// a failure leaves the rest at what was read so far and is passed on.
void readConnectionSettings(const EngineContext& ctx, ConnectionSettings& c) {
  c.source = setting(ctx, keys::DbConnSource);
  c.user = setting(ctx, keys::DbConnUsername);
  c.password = setting(ctx, keys::DbConnPassword);
  c.databaseName = setting(ctx, keys::DbConnName);
  c.dbmsType = settingInt16(ctx, keys::DbConnDbmsType);
  c.provider = setting(ctx, keys::DbConnOleDbProvider);
  c.customization = setting(ctx, keys::DbConnCustomization);
  c.commandTimeout = settingInt16(ctx, keys::DbConnCommandTimeout);
  c.connectionTimeout = settingInt16(ctx, keys::DbConnTimeout);
}

}  // namespace

// --- texts --------------------------------------------------------------------

std::string SourceConnectionString(int dbmsType, const std::string& provider,
                                   const std::string& source, const std::string& databaseName,
                                   const std::string& user, const std::string& password,
                                   const std::string& customization) {
  const std::string app = std::string("Application Name=") + ConnectionManager::kProductName + ";";
  switch (dbmsType) {
    case 1:
      return "Provider=" + provider + ";" + "Persist Security Info=False" + ";" +
             "Data Source=" + source + ";" + "User ID=" + user + ";" + "Password=" + password +
             ";" + "OLE DB Services =-2" + ";" + app + customization;
    case 2:
      return "Provider=" + provider + ";" + "Persist Security Info=False" + ";" +
             "Data Source=" + source + ";" + "Initial Catalog=" + databaseName + ";" +
             "User ID=" + user + ";" + "Password=" + password + ";" + "OLE DB Services =-2" + ";" +
             app + customization;
    case 3:
      return "Provider=" + provider + ";" + "Data Source=" + source + ";" + "User ID=" + user +
             ";" + "Password=" + password + ";" + customization;
    default:
      return {};
  }
}

std::string SourceConnectionStringToOpen(int dbmsType, const std::string& provider,
                                         const std::string& source, const std::string& databaseName,
                                         const std::string& user, const std::string& password,
                                         const std::string& customization) {
  using db::quoteConnectionValue;
  return SourceConnectionString(dbmsType, quoteConnectionValue(provider),
                                quoteConnectionValue(source), quoteConnectionValue(databaseName),
                                quoteConnectionValue(user), quoteConnectionValue(password),
                                customization);
}

std::string MaskedSourceConnectionString(int dbmsType, const std::string& provider,
                                         const std::string& source, const std::string& databaseName,
                                         const std::string& user,
                                         const std::string& customization) {
  return SourceConnectionString(dbmsType, provider, source, databaseName, user, "###",
                                db::maskSecretKeywords(customization));
}

std::string SourceDateLiteral(double date, int dbmsType) {
  switch (dbmsType) {
    case 1:
      return " TO_DATE('" + dt::format(date, "dd-mmm-yyyy hh:nn:ss AMPM") +
             "', 'dd-Mon-yyyy HH:MI:SS AM') ";
    case 2:
      return "'" + dt::format(date, "yyyy-mm-dd HH:nn:ss") + "'";
    case 3:
      return "#" + dt::hostDefaultText(date) + "#";
    default:
      return {};
  }
}

bool ValidateTableOwner(const std::string& owner) {
  if (owner.empty() || owner.size() > 128) return false;
  auto letter = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  const unsigned char first = static_cast<unsigned char>(owner[0]);
  if (!letter(first) && first != '_') return false;
  for (unsigned char c : owner)
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '$' && c != '#') return false;
  return true;
}

SourceQuery BuildResultQuery(const SourceQueryOptions& o, double start, double end) {
  SourceQuery q;
  const std::string l1 = SourceDateLiteral(start, o.dbmsType);
  const std::string l2 = SourceDateLiteral(end, o.dbmsType);

  const std::string sampleType = text::trim(o.sampleType);
  q.sampleColumn = sampleType == "TRUE"    ? "SAMPLETYPE"
                   : sampleType == "FALSE" ? "SAMPLESTUDY"
                                           : "MATRIX";

  std::string owner;
  if (o.dbmsType == 1 && !text::isBlank(o.tableOwner)) {
    const std::string trimmed = text::trim(o.tableOwner);
    if (!ValidateTableOwner(trimmed))
      throw NumberedError(CustomSource::kInvalidTableOwnerError,
                          "The table owner '" + o.tableOwner +
                              "' (M70436\\TABLEOWNER) is not a valid identifier: it must begin "
                              "with a letter or '_' and hold only letters, digits, '_', '$' "
                              "and '#'");
    owner = trimmed + ".";
  }

  const std::string dateOnly = text::upper(o.sampleDateOnly);
  q.selectsSampleTime = dateOnly != "TRUE";
  q.usesSampleTime = dateOnly == "FALSE";
  std::string s = q.selectsSampleTime
                      ? "select s.sampledate, s.sampletime, a.analysisid, s.locationid,s."
                      : "select s.sampledate, a.analysisid, s.locationid,s.";
  s += q.sampleColumn +
       ", a.result, a.signfield, s.sampleid, s.dateupdated, s.datecompleted from " + owner +
       "sample s, " + owner + "sampleanalysis a where s.sampleid=a.sampleid ";

  const std::string selection = text::upper(o.selectionDateField);
  if (selection == "UPDATE") {
    q.sql = s + "and s.dateupdated >= " + l1 + " " + "and s.dateupdated < " + l2 + " " +
            "and result is not null " + "order by s.dateupdated";
  } else if (selection == "COMPLETE") {
    q.sql = s + "and s.datecompleted >= " + l1 + " " + "and s.datecompleted < " + l2 + " " +
            "and result is not null " + "order by s.datecompleted";
  } else {
    const std::string b = s + "and result is not null and s.sampledate is not null ";
    q.sql = b + " and (s.dateupdated >= " + l1 + " AND s.dateupdated < " + l2 + ") " + " UNION " +
            " " + b + " and (s.datecompleted >= " + l1 + " AND s.datecompleted < " + l2 + ") " +
            " order by dateupdated, datecompleted";
  }
  return q;
}

// --- the reader ---------------------------------------------------------------

CustomSource::CustomSource(const EngineContext& ctx) : m_ctx(ctx) {}

CustomSource::~CustomSource() {
  DestroyConnection();
}

void CustomSource::PrepareForNextFacility(const std::string&) {
  m_holdLastRundate = false;
}

std::string CustomSource::LogCustomSourceQuery() const {
  return std::string("[SourceTag:] ") + "\t" + "[SourceStat:] " + "\t";
}

std::string CustomSource::GenerateSourceConnString(bool maskPassword) const {
  ConnectionSettings c;
  readConnectionSettings(m_ctx, c);
  if (maskPassword)
    return MaskedSourceConnectionString(c.dbmsType, c.provider, c.source, c.databaseName, c.user,
                                        c.customization);
  return SourceConnectionString(c.dbmsType, c.provider, c.source, c.databaseName, c.user,
                                c.password, c.customization);
}

std::string GenerateSourceConnString(const EngineContext& ctx, bool maskPassword) {
  try {
    CustomSource source(ctx);
    return source.GenerateSourceConnString(maskPassword);
  } catch (const std::exception& e) {
    ctx.writeLog("Building the source connection string failed: " + db::causeOf(e), 1);
    return {};
  }
}

std::string GenerateSourceOpenString(const EngineContext& ctx) {
  try {
    ConnectionSettings c;
    readConnectionSettings(ctx, c);
    return SourceConnectionStringToOpen(c.dbmsType, c.provider, c.source, c.databaseName, c.user,
                                        c.password, c.customization);
  } catch (const std::exception& e) {
    ctx.writeLog("Building the source connection string failed: " + db::causeOf(e), 1);
    return {};
  }
}

void CustomSource::DestroyConnection() {
  if (!m_connection) return;
  try {
    m_connection->close();
  } catch (const std::exception& e) {
    // A connection that cannot be closed is released all the same.
    m_ctx.writeLog("Closing the LIMS connection failed: " + db::causeOf(e), 1);
  }
  m_connection.reset();
}

std::string CustomSource::unsupportedSourceReason() const {
  if (m_dbmsType != 3 || !m_connection) return {};
  std::string driver;
  try {
    driver = db::translateConnectionString(m_connection->connectionString()).driver;
  } catch (const std::exception&) {
    return {};  // no driver for it: opening reports that
  }
  if (!text::iequals(driver, "MDBTools")) return {};
  return "The Microsoft Access source cannot be read through the MDBTools ODBC driver: it runs "
         "only single-table SELECT statements, without joins, UNION, ORDER BY or #date# "
         "literals, and the result query needs all of them. Use an Access ODBC driver that "
         "supports them, or move the LIMS tables to an Oracle or SQL Server source.";
}

std::string MissingSourceFile(std::string_view connectionString) {
  std::string driver;
  try {
    driver = db::translateConnectionString(connectionString).driver;
  } catch (const std::exception&) {
    return {};  // no driver for it: opening reports that
  }
  if (text::upper(driver).find("SQLITE") == std::string::npos) return {};
  for (const auto& pair : db::parseOleDbConnectionString(connectionString)) {
    if (!text::iequals(pair.key, "Data Source")) continue;
    std::error_code ec;
    if (pair.value.empty() || std::filesystem::exists(pair.value, ec)) return {};
    return pair.value;
  }
  return {};
}

bool CustomSource::OpenSourceConnection() {
  m_connection = std::make_unique<db::Connection>();
  ConnectionSettings c;
  c.dbmsType = m_dbmsType;
  try {
    readConnectionSettings(m_ctx, c);
  } catch (const std::exception& e) {
    // The connection keeps what was set and the open decides.
    m_ctx.writeLog("Reading the source connection settings failed: " + db::causeOf(e), 1);
  }
  m_dbmsType = c.dbmsType;
  const std::string cs = SourceConnectionStringToOpen(
      m_dbmsType, c.provider, c.source, c.databaseName, c.user, c.password, c.customization);
  m_connection->setConnectionString(cs);
  m_ctx.writeLog(
      "Connection: " + MaskedSourceConnectionString(m_dbmsType, c.provider, c.source,
                                                    c.databaseName, c.user, c.customization),
      3);
  m_connection->setCommandTimeout(c.commandTimeout);
  m_connection->setConnectionTimeout(c.connectionTimeout);
  // A load may return a million rows: have the driver hand them over in
  // batches rather than read the whole result into memory first.
  m_connection->setStreamingReads(true);

  m_lastOpenError.clear();
  if (const std::string reason = unsupportedSourceReason(); !reason.empty()) {
    m_lastOpenError = std::to_string(kUnsupportedDriverError) + " - " + reason;
    // Retrying cannot help, and the operator must see why at any verbosity.
    m_ctx.activityLog("Unable to read the LIMS source. Error : " +
                          std::to_string(kUnsupportedDriverError) + " - " + reason,
                      0);
    return false;
  }
  if (const std::string missing = MissingSourceFile(cs); !missing.empty()) {
    m_lastOpenError = std::to_string(kMissingSourceFileError) + " - The LIMS file '" + missing +
                      "' does not exist";
    m_ctx.activityLog("Unable to Open Connection to database. Error : " + m_lastOpenError, 1);
    return false;
  }
  if (m_connection->open()) return true;
  long number = db::kGenericErrorNumber;
  std::string description = cs.empty() ? "No connection string for DBMS type " +
                                             std::to_string(m_dbmsType) +
                                             " (1 Oracle, 2 SQL Server, 3 Access)"
                                       : "The connection could not be opened";
  if (!m_connection->errors().empty()) {
    number = m_connection->errors().front().number;
    description = m_connection->errors().front().description;
  }
  m_lastOpenError = std::to_string(number) + " - " + description;
  m_ctx.activityLog("Unable to Open Connection to database. Error : " + m_lastOpenError, 1);
  return false;
}

bool CustomSource::ReadLIMSdata() {
  m_lastReadError = db::Status::success();
  try {
    if (m_connection && !m_connection->isAlive()) DestroyConnection();
    if (!m_connection) {
      if (!OpenSourceConnection()) {
        DestroyConnection();
        return true;
      }
    }
    m_ctx.processPendingEvents();
    if (LoadResultRecords()) return false;
  } catch (const std::exception& e) {
    m_lastReadError = db::Status::fromException(e);
  }
  // After a failed load the link may be gone (server restarted, session
  // ended) without the driver saying so; starting afresh costs one
  // connect and spares every later attempt the same failure.
  DestroyConnection();
  return true;
}

const CommonTypeLimsMatchRec* CustomSource::Get_LimsRec() {
  if (m_cursor < 0 || m_cursor >= m_count || !m_records) return nullptr;
  const LimsRecordSet& set = *m_records;
  const LimsRecordSet::Record& r = set.record(static_cast<size_t>(m_cursor));
  m_current.LimsLocation.assign(set.text(r.location));
  m_current.LimsTest.assign(set.text(r.test));
  m_current.LimsCollectedDate = r.collected;
  LimsRecordSet::toVariant(set.value(r.ud1), m_current.LimsUD1);
  LimsRecordSet::toVariant(set.value(r.ud2), m_current.LimsUD2);
  m_current.LimsUD3 = Variant();
  m_current.LimsUnits = Variant::null();
  LimsRecordSet::toVariant(set.value(r.result), m_current.LimsResult);
  m_current.LimsAINFO = set.ainfo(r);
  return &m_current;
}

namespace {

using In = LimsRecordSet::In;

In inOf(const db::CellView& v) {
  return {v.type, v.number, v.text};
}

// Variant::toText of a value.
std::string textOf(const In& v) {
  switch (v.type) {
    case Variant::Type::Text:
    case Variant::Type::Bytes:
      return std::string(v.text);
    case Variant::Type::Number:
      return Variant(v.number).toText();
    case Variant::Type::DateTime:
      return Variant::dateTime(v.number).toText();
    default:
      return {};
  }
}

std::string textOf(const LimsRecordSet::Value& v) {
  Variant out;
  LimsRecordSet::toVariant(v, out);
  return out.toText();
}

// Date fields a day count can be built from directly: a calendar date, a
// time of day and whole seconds. Anything else takes the general way.
bool plainStamp(const db::StampParts& p) {
  return p.fraction == 0 && dt::isValidDate(p.year, p.month, p.day) && p.hour >= 0 && p.hour < 24 &&
         p.minute >= 0 && p.minute < 60 && p.second >= 0 && p.second < 60;
}

// What decides a load's records, as the key of the run's selection cache.
std::string selectionKey(const std::string& connection, const SourceQuery& q,
                         const std::vector<std::string>& ainfoFields) {
  std::string key = connection;
  key += '\n';
  key += q.sql;
  key += '\n';
  key += q.sampleColumn;
  key += q.selectsSampleTime ? "\n1" : "\n0";
  key += q.usesSampleTime ? "1" : "0";
  for (const std::string& f : ainfoFields) {
    key += '\n';
    key += f;
  }
  return key;
}

// The load's query from the settings. A table owner the query cannot use
// is a configuration fault the operator must see at any verbosity.
SourceQuery resultQuery(const EngineContext& ctx, int dbmsType, double start, double end) {
  SourceQueryOptions o;
  o.dbmsType = dbmsType;
  o.sampleType = setting(ctx, keys::SampleType);
  o.tableOwner = setting(ctx, keys::TableOwner);
  o.sampleDateOnly = setting(ctx, keys::SampleDateOnly);
  o.selectionDateField = setting(ctx, keys::SelectionDateField);
  try {
    return BuildResultQuery(o, start, end);
  } catch (const NumberedError& e) {
    if (e.number() == CustomSource::kInvalidTableOwnerError) ctx.activityLog(e.description(), 0);
    throw;
  }
}

// The records of a selection this run has loaded already, after writing
// the lines its load wrote; null when it has none.
std::shared_ptr<const LimsRecordSet> takeLoaded(const EngineContext& ctx, LimsSelectionCache& cache,
                                                const std::string& key) {
  auto loaded = cache.take(key);
  if (!loaded) return nullptr;
  for (const LimsRecordSet::Line& line : loaded->lines()) {
    if (line.activity)
      ctx.activityLog(line.text, line.level);
    else
      ctx.writeLog(line.text, line.level);
  }
  return loaded;
}

// The lines a load writes besides its records. A note is kept with the
// records too, so that a load served from the run's cache logs what a
// fresh one logged. The lines about single records are held when `hold`
// (verbosity 9, where the record count comes before the first record's
// lines) until every row is read; otherwise they are written as they come.
class LoadTrace {
 public:
  LoadTrace(const EngineContext& ctx, LimsRecordSet& set, bool hold)
      : m_ctx(ctx), m_set(set), m_hold(hold) {}

  // Written now (and kept with the records).
  void note(int level, bool activity, std::string text) {
    write(level, activity, true, std::move(text));
  }
  // About one record: kept with the records, held when holding.
  void recordNote(int level, bool activity, std::string text) {
    if (m_hold)
      m_held.push_back({level, activity, true, std::move(text)});
    else
      write(level, activity, true, std::move(text));
  }
  // A trace line about one record (the log only), held when holding.
  void recordLine(int level, std::string text) {
    if (m_hold)
      m_held.push_back({level, false, false, std::move(text)});
    else
      write(level, false, false, std::move(text));
  }
  bool holding() const { return m_hold; }
  // The count of the rows read (when any) and the lines held.
  void release(std::size_t rows) {
    if (!m_hold) return;
    if (rows > 0) m_ctx.writeLog("Record count: " + std::to_string(rows), 9);
    for (Held& h : m_held) write(h.level, h.activity, h.kept, std::move(h.text));
    m_held.clear();
  }

 private:
  struct Held {
    int level;
    bool activity, kept;
    std::string text;
  };
  void write(int level, bool activity, bool kept, std::string text) {
    if (activity)
      m_ctx.activityLog(text, level);
    else
      m_ctx.writeLog(text, level);
    if (kept) m_set.addLine(level, activity, std::move(text));
  }

  const EngineContext& m_ctx;
  LimsRecordSet& m_set;
  const bool m_hold;
  std::vector<Held> m_held;
};

// Where the columns a record is made of are in the result, found in its
// first row.
struct ResultColumns {
  int date = -1, time = -1, test = -1, loc = -1, ud1 = -1, result = -1, sign = -1, sample = -1;
  std::vector<std::pair<std::string, int>> ainfo;  // upper-case field, column

  bool found() const { return date >= 0; }

  void find(const db::Row& row, const SourceQuery& q, const std::vector<std::string>& ainfoFields,
            LoadTrace& trace) {
    auto column = [&](const std::string& name) {
      auto i = row.index(name);
      if (!i)
        throw NumberedError(db::kItemNotFound,
                            "Item cannot be found in the collection "
                            "corresponding to the requested name or "
                            "ordinal: " +
                                name);
      return *i;
    };
    date = column("sampledate");
    time = q.selectsSampleTime ? column("sampletime") : -1;
    test = column("analysisid");
    loc = column("locationid");
    ud1 = column(q.sampleColumn);
    result = column("result");
    sign = column("signfield");
    sample = column("sampleid");
    ainfo.clear();
    for (const std::string& field : ainfoFields) {
      if (auto i = row.index(field)) {
        ainfo.emplace_back(text::upper(field), *i);
      } else {
        trace.note(1, false,
                   "Additional info source field '" + field +
                       "' is not a column of the LIMS query; it is not read");
      }
    }
  }

  // The record's additional info from the mapped query columns; none
  // when nothing is mapped. A null column gives empty text.
  std::shared_ptr<HashTable<>> ainfoOf(const db::Row& row) const {
    if (ainfo.empty()) return nullptr;
    auto info = std::make_shared<HashTable<>>(static_cast<long>(2 * ainfo.size()));
    for (const auto& [field, index] : ainfo)
      info->setItem(field, Variant(row.value(index).toText()));
    return info;
  }
};

// One result row, read straight from the fetch buffers.
struct FromRow {
  const db::Row& row;
  const int cDate, cTime, cTest, cLoc, cUd1, cResult, cSign, cSample;
  std::string& scratch;
  std::shared_ptr<HashTable<>> ainfo;
  // The collected date from the driver's date fields when they are
  // plain ones (false: the general way decides). `usable` false: the
  // sample date is one this program cannot use.
  bool collected(bool usesTime, double& out, bool& usable) const {
    db::StampParts d;
    if (!row.stamp(cDate, d) || !plainStamp(d)) return false;
    // Date zero stands for no date; years 100 to 9999 as usableDate.
    usable = !(d.year == 1899 && d.month == 12 && d.day == 30 && d.hour == 0 && d.minute == 0 &&
               d.second == 0) &&
             d.year >= 100 && d.year <= 9999;
    if (!usable) return true;
    int hour = d.hour, minute = d.minute, second = d.second;
    if (usesTime) {
      db::StampParts t;
      if (row.stamp(cTime, t)) {
        if (!plainStamp(t)) return false;
        hour = t.hour;
        minute = t.minute;
        second = t.second;
      } else if (!row.isNull(cTime)) {
        return false;
      }
    }
    out = dt::fromParts(d.year, d.month, d.day, hour, minute, second);
    return true;
  }
  bool date(double& out) const { return dateOf(cDate, out); }
  std::string dateText() const { return row.value(cDate).toText(); }
  bool timeIsNull() const { return row.isNull(cTime); }
  bool time(double& out) const { return dateOf(cTime, out); }
  std::string timeText() const { return row.value(cTime).toText(); }
  // Variant::toText of a column; text columns without a copy.
  std::string_view text(int c) const {
    const db::CellView v = row.view(c);
    if (v.type == Variant::Type::Text || v.type == Variant::Type::Bytes) return v.text;
    if (v.type == Variant::Type::Null || v.type == Variant::Type::Empty) return {};
    row.textInto(c, scratch);
    return scratch;
  }
  std::string_view location() const { return text(cLoc); }
  std::string_view test() const { return text(cTest); }
  std::string_view sign() const { return text(cSign); }
  In ud1() const { return inOf(row.view(cUd1)); }
  In sample() const { return inOf(row.view(cSample)); }
  In result() const { return inOf(row.view(cResult)); }
  bool dateOf(int c, double& out) const {
    if (row.type(c) == Variant::Type::DateTime) {
      out = row.dateTime(c);
      return true;
    }
    return row.type(c) == Variant::Type::Text && isDateValue(row.value(c), out);
  }
};

// The record's collected date: the driver's date fields where they are
// plain, else the sample date's day and the time of day of the sample
// date or, when the query uses it and it is set, of the sample time.
// False: the sample date is one this program cannot use.
bool collectedOf(const FromRow& in, bool usesSampleTime, double& collected) {
  bool usable = true;
  if (in.collected(usesSampleTime, collected, usable)) return usable;
  double sampleDate = 0;
  if (!in.date(sampleDate) || !usableDate(sampleDate)) return false;
  const double date = dt::dateOnly(sampleDate);
  const bool timeField = usesSampleTime && !in.timeIsNull();
  double time = timeField ? 0 : dt::timeOfDay(sampleDate);
  if (timeField) {
    double sampleTime = 0;
    if (!in.time(sampleTime))
      throw NumberedError(13, "Type mismatch: sampletime '" + in.timeText() + "' of sample '" +
                                  textOf(in.sample()) + "' is not a time");
    time = dt::timeOfDay(sampleTime);
  }
  // By parts: before 30 Dec 1899 the day count is negative while its time
  // of day is still a positive fraction, so a plain sum is wrong.
  collected = dt::combineDateAndTime(date, time);
  return true;
}

// The lines verbosity 9 writes of how a record's date and time are made,
// from the sample date and time read the general way, whichever way the
// record's own date is read. A sample time that is no time writes no line
// of it (the record fails on it).
void traceCollected(const FromRow& in, bool usesSampleTime, LoadTrace& trace) {
  double sampleDate = 0;
  if (!in.date(sampleDate) || !usableDate(sampleDate)) return;
  trace.recordLine(9, "Initialize date and time to sampledate");
  double sampleTime = 0;
  if (!usesSampleTime || in.timeIsNull() || !in.time(sampleTime)) return;
  trace.recordLine(9, "Changing Time from : " + timeText(dt::timeOfDay(sampleDate)));
  trace.recordLine(9, "To the Time Field  : " + timeText(dt::timeOfDay(sampleTime)));
}

// Makes the result's rows into records as they arrive, so that a large
// load holds only its records, never the whole result.
class ResultLoader {
 public:
  ResultLoader(const EngineContext& ctx, const SourceQuery& q,
               const std::vector<std::string>& ainfoFields, LimsRecordSet& set, std::int32_t& count)
      : m_q(q),
        m_ainfoFields(ainfoFields),
        m_set(set),
        m_count(count),
        m_trace9(logs(ctx, 9)),
        m_trace8(logs(ctx, 8)),
        m_trace(ctx, set, m_trace9) {}

  // Reads the result over `connection`. Throws on the first failure, the
  // records stored before it kept; the lines held for verbosity 9 are
  // written first when the failure is a record's (after the count of
  // every row, read to its end for that line).
  void read(db::Connection& connection) {
    // Only the columns a record is made of are read: the driver need not
    // convert the others (the selection's dates, there for the order).
    std::vector<std::string> wanted = {"sampledate", "analysisid", "locationid", m_q.sampleColumn,
                                       "result",     "signfield",  "sampleid"};
    if (m_q.selectsSampleTime) wanted.push_back("sampletime");
    wanted.insert(wanted.end(), m_ainfoFields.begin(), m_ainfoFields.end());

    std::string scratch;
    std::size_t rows = 0;
    std::exception_ptr failed;
    connection.forEachRow(m_q.sql, {}, wanted, [&](const db::Row& row) {
      if (!m_columns.found()) m_columns.find(row, m_q, m_ainfoFields, m_trace);
      ++rows;
      if (failed) return;
      const ResultColumns& c = m_columns;
      try {
        store(FromRow{row, c.date, c.time, c.test, c.loc, c.ud1, c.result, c.sign, c.sample,
                      scratch, c.ainfoOf(row)});
      } catch (const std::exception&) {
        if (!m_trace.holding()) throw;
        failed = std::current_exception();
      }
    });
    m_trace.release(rows);
    if (failed) std::rethrow_exception(failed);
  }

 private:
  void store(const FromRow& in) {
    if (m_trace9) traceCollected(in, m_q.usesSampleTime, m_trace);
    double collected = 0;
    if (!collectedOf(in, m_q.usesSampleTime, collected)) {
      // Skipped, but never silently: the operator must be able to find
      // the sample whose results did not come over.
      const std::string dateText = in.dateText();
      m_trace.recordNote(
          1, true,
          "Sample '" + textOf(in.sample()) + "' was skipped: its sampledate " +
              (dateText.empty() ? std::string("is empty or not a date")
                                : "'" + dateText + "' is not a date this program can use"));
      return;
    }
    if (m_count == std::numeric_limits<std::int32_t>::max()) throw NumberedError(6, "Overflow");
    if (m_trace9) m_trace.recordLine(9, "Date and Time: " + dt::hostDefaultText(collected));
    LimsRecordSet& set = m_set;
    const std::uint32_t location = set.textId(in.location(), m_lastLocation);
    const std::uint32_t test = set.textId(in.test(), m_lastTest);
    const std::uint32_t ud1 = set.internValue(in.ud1());
    const std::uint32_t ud2 = set.repeatedValue(in.sample());
    const std::string_view sign = in.sign();
    std::uint32_t result;
    if (!sign.empty()) {
      m_signed.assign(sign);
      m_signed += textOf(in.result());
      result = set.addValue({Variant::Type::Text, 0, m_signed});
    } else {
      result = set.addValue(in.result());
    }
    const std::uint32_t ainfo = set.addAinfo(in.ainfo);
    set.addRecord() = {collected, location, test, ud1, ud2, result, ainfo};
    if (m_trace9)
      m_trace.recordLine(9, "DateStamp: " + dt::hostDefaultText(collected) +
                                "LIMS LOC: " + std::string(set.text(location)) +
                                ", LIMS TEST: " + std::string(set.text(test)) + ", LIMS UD1: " +
                                textOf(set.value(ud1)) + ", LIMS UD2: " + textOf(set.value(ud2)));
    if (m_trace8)
      m_trace.recordLine(8, "Record " + std::to_string(static_cast<long long>(m_count) + 1) +
                                ": Collected Date " + dt::hostDefaultText(collected) +
                                ", Location ID " + std::string(set.text(location)) +
                                ", Analysis ID " + std::string(set.text(test)) + ", " +
                                m_q.sampleColumn + " " + textOf(set.value(ud1)) + ", Sample ID " +
                                textOf(set.value(ud2)) + ", Result " + textOf(set.value(result)));
    ++m_count;
  }

  const SourceQuery& m_q;
  const std::vector<std::string>& m_ainfoFields;
  LimsRecordSet& m_set;
  std::int32_t& m_count;
  const bool m_trace9, m_trace8;
  LoadTrace m_trace;
  ResultColumns m_columns;
  std::string m_signed;
  std::uint32_t m_lastLocation = UINT32_MAX, m_lastTest = UINT32_MAX;
};

}  // namespace

bool CustomSource::LoadResultRecords() {
  m_cursor = 0;
  m_count = 0;
  m_records.reset();
  try {
    const SourceQuery q = resultQuery(m_ctx, m_dbmsType, m_start, m_end);
    m_lastQuery = q.sql;
    m_ctx.writeLog("CustomSource.LoadResultRecords() SQL Query  : " + q.sql, 3);
    if (!m_connection)
      throw NumberedError(3704, "Operation is not allowed when the object is closed.");

    // A selection this run has loaded already: its records, and the lines
    // its load wrote. Where every record is logged as it is read, the
    // load is made afresh.
    std::optional<LoadClaim> claim;
    if (m_selections && !logs(m_ctx, 8)) {
      std::string key = selectionKey(m_connection->connectionString(), q, m_ainfoFields);
      if (auto loaded = takeLoaded(m_ctx, *m_selections, key)) {
        m_count = static_cast<std::int32_t>(loaded->size());
        m_records = std::move(loaded);
        return true;
      }
      claim.emplace(m_selections.get(), std::move(key));
    }

    auto records = std::make_shared<LimsRecordSet>();
    m_records = records;
    ResultLoader(m_ctx, q, m_ainfoFields, *records, m_count).read(*m_connection);
    if (claim) claim->publish(records);
    return true;
  } catch (const NumberedError& e) {
    m_ctx.writeLog("ERROR in LoadResultRecords: " + e.description(), 9);
    m_lastReadError = db::Status::fromException(e);
  } catch (const std::exception& e) {
    m_ctx.writeLog(std::string("ERROR in LoadResultRecords: ") + e.what(), 9);
    m_lastReadError = db::Status::fromException(e);
  }
  return false;
}

}  // namespace tessera
