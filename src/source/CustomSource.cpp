#include "source/CustomSource.h"

#include <cmath>
#include <filesystem>

#include <limits>
#include <optional>

#include "app/AppContext.h"
#include "app/KELConfiguration.h"
#include "app/KELLoggerTXT.h"
#include "app/SettingKeys.h"
#include "common/DateTime.h"
#include "common/Error.h"
#include "common/Text.h"
#include "db/Connection.h"
#include "db/ConnectionString.h"
#include "db/DbError.h"
#include "db/Odbc.h"
#include "db/RowReader.h"
#include "db/Status.h"
#include "opsdb/ConnectionManager.h"
#include "source/LimsRecordSet.h"
#include "source/LimsSelectionCache.h"

namespace tessera {

namespace {

std::string setting(std::string_view key) {
  if (!app().config) throw NumberedError(91, "Object variable or With block variable not set");
  return app().config->item(key);
}

// A setting's text as a 16-bit integer, rounded half to even; a text that
// is no number, or a number out of range, is an error.
std::int16_t settingInt16(std::string_view key) {
  const std::string value = setting(key);
  auto n = text::parseNumber(value);
  if (!n) throw NumberedError(13, "Type mismatch");
  const double r = text::roundHalfEven(*n);
  if (r < std::numeric_limits<std::int16_t>::min() || r > std::numeric_limits<std::int16_t>::max())
    throw NumberedError(6, "Overflow");
  return static_cast<std::int16_t>(r);
}

// Per-record log lines are built only when they will be written: a load
// of a million results must not format three million unused texts.
bool logs(int level) {
  return app().logger && app().logger->Verbosity() >= level;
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
void readConnectionSettings(ConnectionSettings& c) {
  c.source = setting(keys::DbConnSource);
  c.user = setting(keys::DbConnUsername);
  c.password = setting(keys::DbConnPassword);
  c.databaseName = setting(keys::DbConnName);
  c.dbmsType = settingInt16(keys::DbConnDbmsType);
  c.provider = setting(keys::DbConnOleDbProvider);
  c.customization = setting(keys::DbConnCustomization);
  c.commandTimeout = settingInt16(keys::DbConnCommandTimeout);
  c.connectionTimeout = settingInt16(keys::DbConnTimeout);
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

CustomSource::CustomSource() = default;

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
  readConnectionSettings(c);
  if (maskPassword)
    return MaskedSourceConnectionString(c.dbmsType, c.provider, c.source, c.databaseName, c.user,
                                        c.customization);
  return SourceConnectionString(c.dbmsType, c.provider, c.source, c.databaseName, c.user,
                                c.password, c.customization);
}

std::string GenerateSourceConnString(bool maskPassword) {
  try {
    CustomSource source;
    return source.GenerateSourceConnString(maskPassword);
  } catch (const std::exception& e) {
    writeLog("Building the source connection string failed: " + db::causeOf(e), 1);
    return {};
  }
}

std::string GenerateSourceOpenString() {
  try {
    ConnectionSettings c;
    readConnectionSettings(c);
    return SourceConnectionStringToOpen(c.dbmsType, c.provider, c.source, c.databaseName, c.user,
                                        c.password, c.customization);
  } catch (const std::exception& e) {
    writeLog("Building the source connection string failed: " + db::causeOf(e), 1);
    return {};
  }
}

void CustomSource::DestroyConnection() {
  if (!m_connection) return;
  try {
    m_connection->close();
  } catch (const std::exception& e) {
    // A connection that cannot be closed is released all the same.
    writeLog("Closing the LIMS connection failed: " + db::causeOf(e), 1);
  }
  m_connection.reset();
}

std::string CustomSource::unsupportedSourceReason() const {
  if (m_dbmsType != 3 || !m_connection) return {};
  std::string driver;
  try {
    driver = db::translateConnectionString(m_connection->connectionString(),
                                           db::odbc::registeredDrivers())
                 .driver;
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
    driver = db::translateConnectionString(connectionString, db::odbc::registeredDrivers()).driver;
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
    readConnectionSettings(c);
  } catch (const std::exception& e) {
    // The connection keeps what was set and the open decides.
    writeLog("Reading the source connection settings failed: " + db::causeOf(e), 1);
  }
  m_dbmsType = c.dbmsType;
  const std::string cs = SourceConnectionStringToOpen(
      m_dbmsType, c.provider, c.source, c.databaseName, c.user, c.password, c.customization);
  m_connection->setConnectionString(cs);
  writeLog("Connection: " + MaskedSourceConnectionString(m_dbmsType, c.provider, c.source,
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
    activityLog("Unable to read the LIMS source. Error : " +
                    std::to_string(kUnsupportedDriverError) + " - " + reason,
                0);
    return false;
  }
  if (const std::string missing = MissingSourceFile(cs); !missing.empty()) {
    m_lastOpenError = std::to_string(kMissingSourceFileError) + " - The LIMS file '" + missing +
                      "' does not exist";
    activityLog("Unable to Open Connection to database. Error : " + m_lastOpenError, 1);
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
  activityLog("Unable to Open Connection to database. Error : " + m_lastOpenError, 1);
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
    processPendingEvents();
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

In inOf(const Variant& v) {
  switch (v.type()) {
    case Variant::Type::Number:
      return {v.type(), v.number(), {}};
    case Variant::Type::DateTime:
      return {v.type(), v.date(), {}};
    case Variant::Type::Text:
      return {v.type(), 0, v.text()};
    case Variant::Type::Bytes:
      return {v.type(), 0,
              std::string_view(reinterpret_cast<const char*>(v.bytes().data()), v.bytes().size())};
    default:
      return {v.type(), 0, {}};
  }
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

}  // namespace

bool CustomSource::LoadResultRecords() {
  m_cursor = 0;
  m_count = 0;
  m_records.reset();
  try {
    SourceQueryOptions o;
    o.dbmsType = m_dbmsType;
    o.sampleType = setting(keys::SampleType);
    o.tableOwner = setting(keys::TableOwner);
    o.sampleDateOnly = setting(keys::SampleDateOnly);
    o.selectionDateField = setting(keys::SelectionDateField);
    SourceQuery q;
    try {
      q = BuildResultQuery(o, m_start, m_end);
    } catch (const NumberedError& e) {
      // A configuration fault the operator must see at any verbosity.
      if (e.number() == kInvalidTableOwnerError) activityLog(e.description(), 0);
      throw;
    }
    m_lastQuery = q.sql;
    writeLog("CustomSource.LoadResultRecords() SQL Query  : " + q.sql, 3);
    if (!m_connection)
      throw NumberedError(3704, "Operation is not allowed when the object is closed.");

    const bool trace9 = logs(9), trace8 = logs(8);

    // A selection this run has loaded already: its records, and the lines
    // its load wrote. Where every record is logged as it is read, the
    // load is made afresh.
    std::optional<LoadClaim> claim;
    if (m_selections && !trace8) {
      std::string key = selectionKey(m_connection->connectionString(), q, m_ainfoFields);
      if (auto loaded = m_selections->take(key)) {
        for (const LimsRecordSet::Line& line : loaded->lines()) {
          if (line.activity)
            activityLog(line.text, line.level);
          else
            writeLog(line.text, line.level);
        }
        m_count = static_cast<std::int32_t>(loaded->size());
        m_records = std::move(loaded);
        return true;
      }
      claim.emplace(m_selections.get(), std::move(key));
    }

    auto records = std::make_shared<LimsRecordSet>();
    m_records = records;
    LimsRecordSet& set = *records;
    // A line of the load, kept with its records for a load served from
    // the cache.
    auto note = [&](int level, bool activity, std::string text) {
      if (activity)
        activityLog(text, level);
      else
        writeLog(text, level);
      set.addLine(level, activity, std::move(text));
    };

    int cDate = -1, cTime = -1, cTest = -1, cLoc = -1, cUd1 = -1, cResult = -1, cSign = -1,
        cSample = -1;
    std::vector<std::pair<std::string, int>> ainfoColumns;
    auto findColumns = [&](const db::Row& row) {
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
      cDate = column("sampledate");
      cTime = q.selectsSampleTime ? column("sampletime") : -1;
      cTest = column("analysisid");
      cLoc = column("locationid");
      cUd1 = column(q.sampleColumn);
      cResult = column("result");
      cSign = column("signfield");
      cSample = column("sampleid");
      ainfoColumns.clear();
      for (const std::string& field : m_ainfoFields) {
        if (auto i = row.index(field)) {
          ainfoColumns.emplace_back(text::upper(field), *i);
        } else {
          note(1, false,
               "Additional info source field '" + field +
                   "' is not a column of the LIMS query; it is not read");
        }
      }
    };
    // The record's additional info from the mapped query columns; none
    // when nothing is mapped. A null column gives empty text.
    auto ainfoOf = [&](const db::Row& row) -> std::shared_ptr<HashTable<>> {
      if (ainfoColumns.empty()) return nullptr;
      auto info = std::make_shared<HashTable<>>(static_cast<long>(2 * ainfoColumns.size()));
      for (const auto& [field, index] : ainfoColumns)
        info->setItem(field, Variant(row.value(index).toText()));
      return info;
    };

    // One result row, read straight from the fetch buffers ...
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
    // ... or kept until the result's end.
    struct Kept {
      Variant sampleDate, sampleTime, ud1v, samplev, resultv;
      std::string loc, tst, sgn;
      std::shared_ptr<HashTable<>> ainfo;
      bool collected(bool, double&, bool&) const { return false; }
      bool date(double& out) const { return isDateValue(sampleDate, out); }
      std::string dateText() const { return sampleDate.toText(); }
      bool timeIsNull() const { return sampleTime.isNull(); }
      bool time(double& out) const { return isDateValue(sampleTime, out); }
      std::string timeText() const { return sampleTime.toText(); }
      std::string_view location() const { return loc; }
      std::string_view test() const { return tst; }
      std::string_view sign() const { return sgn; }
      In ud1() const { return inOf(ud1v); }
      In sample() const { return inOf(samplev); }
      In result() const { return inOf(resultv); }
    };

    std::string signed_;
    std::uint32_t lastLocation = UINT32_MAX, lastTest = UINT32_MAX;
    auto store = [&](const auto& in) {
      double collected = 0;
      bool usable = true;
      if (!in.collected(q.usesSampleTime, collected, usable)) {
        double sampleDate = 0;
        usable = in.date(sampleDate) && usableDate(sampleDate);
        if (usable) {
          const double date = dt::dateOnly(sampleDate);
          const bool timeField = q.usesSampleTime && !in.timeIsNull();
          double time = timeField && !trace9 ? 0 : dt::timeOfDay(sampleDate);
          if (trace9) writeLog("Initialize date and time to sampledate", 9);
          if (timeField) {
            double sampleTime = 0;
            if (!in.time(sampleTime))
              throw NumberedError(13, "Type mismatch: sampletime '" + in.timeText() +
                                          "' of sample '" + textOf(in.sample()) +
                                          "' is not a time");
            if (trace9) writeLog("Changing Time from : " + timeText(time), 9);
            time = dt::timeOfDay(sampleTime);
            if (trace9) writeLog("To the Time Field  : " + timeText(time), 9);
          }
          // By parts: before 30 Dec 1899 the day count is negative while
          // its time of day is still a positive fraction, so a plain sum
          // is wrong.
          collected = dt::combineDateAndTime(date, time);
        }
      }
      if (!usable) {
        // Skipped, but never silently: the operator must be able to find
        // the sample whose results did not come over.
        const std::string dateText = in.dateText();
        note(1, true,
             "Sample '" + textOf(in.sample()) + "' was skipped: its sampledate " +
                 (dateText.empty() ? std::string("is empty or not a date")
                                   : "'" + dateText + "' is not a date this program can use"));
        return;
      }
      if (m_count == std::numeric_limits<std::int32_t>::max()) throw NumberedError(6, "Overflow");
      if (trace9) writeLog("Date and Time: " + dt::hostDefaultText(collected), 9);
      const std::uint32_t location = set.textId(in.location(), lastLocation);
      const std::uint32_t test = set.textId(in.test(), lastTest);
      const std::uint32_t ud1 = set.internValue(in.ud1());
      const std::uint32_t ud2 = set.repeatedValue(in.sample());
      const std::string_view sign = in.sign();
      std::uint32_t result;
      if (!sign.empty()) {
        signed_.assign(sign);
        signed_ += textOf(in.result());
        result = set.addValue({Variant::Type::Text, 0, signed_});
      } else {
        result = set.addValue(in.result());
      }
      const std::uint32_t ainfo = set.addAinfo(in.ainfo);
      set.addRecord() = {collected, location, test, ud1, ud2, result, ainfo};
      if (trace9)
        writeLog("DateStamp: " + dt::hostDefaultText(collected) +
                     "LIMS LOC: " + std::string(set.text(location)) + ", LIMS TEST: " +
                     std::string(set.text(test)) + ", LIMS UD1: " + textOf(set.value(ud1)) +
                     ", LIMS UD2: " + textOf(set.value(ud2)),
                 9);
      if (trace8)
        writeLog("Record " + std::to_string(static_cast<long long>(m_count) + 1) +
                     ": Collected Date " + dt::hostDefaultText(collected) + ", Location ID " +
                     std::string(set.text(location)) + ", Analysis ID " +
                     std::string(set.text(test)) + ", " + q.sampleColumn + " " +
                     textOf(set.value(ud1)) + ", Sample ID " + textOf(set.value(ud2)) +
                     ", Result " + textOf(set.value(result)),
                 8);
      ++m_count;
    };

    // Only the columns a record is made of are read: the driver need not
    // convert the others (the selection's dates, there for the order).
    std::vector<std::string> wanted = {"sampledate", "analysisid", "locationid", q.sampleColumn,
                                       "result",     "signfield",  "sampleid"};
    if (q.selectsSampleTime) wanted.push_back("sampletime");
    wanted.insert(wanted.end(), m_ainfoFields.begin(), m_ainfoFields.end());

    // The rows are made into records as they arrive, so that a large load
    // holds only its records, never the whole result. The record count is
    // logged before the first record; only at that verbosity are the rows
    // kept until the result's end.
    if (!trace9) {
      std::string scratch;
      m_connection->forEachRow(q.sql, {}, wanted, [&](const db::Row& row) {
        if (cDate < 0) findColumns(row);
        store(FromRow{row, cDate, cTime, cTest, cLoc, cUd1, cResult, cSign, cSample, scratch,
                      ainfoOf(row)});
      });
    } else {
      std::vector<Kept> rows;
      m_connection->forEachRow(q.sql, {}, wanted, [&](const db::Row& row) {
        if (cDate < 0) findColumns(row);
        Kept& k = rows.emplace_back();
        k.sampleDate = row.value(cDate);
        if (cTime >= 0) k.sampleTime = row.value(cTime);
        row.textInto(cLoc, k.loc);
        row.textInto(cTest, k.tst);
        k.ud1v = row.value(cUd1);
        k.samplev = row.value(cSample);
        row.textInto(cSign, k.sgn);
        k.resultv = row.value(cResult);
        k.ainfo = ainfoOf(row);
      });
      if (!rows.empty()) writeLog("Record count: " + std::to_string(rows.size()), 9);
      for (const Kept& k : rows) store(k);
    }
    if (claim) claim->publish(records);
    return true;
  } catch (const NumberedError& e) {
    writeLog("ERROR in LoadResultRecords: " + e.description(), 9);
    m_lastReadError = db::Status::fromException(e);
  } catch (const std::exception& e) {
    writeLog(std::string("ERROR in LoadResultRecords: ") + e.what(), 9);
    m_lastReadError = db::Status::fromException(e);
  }
  return false;
}

}  // namespace tessera
