/*
 * Keeps one Interface Run's per-facility start, end and lock dates and stores each facility's last
 * run. ReadNorvikTessera loads the collector's g2_server_run rows into m_lastRun,
 * ReadNorvikTesseraFacilLockDates opens each facility's own connection to read its Settings
 * 'LockDate' into m_lockDates, and the import then asks StartDate, enddate, LockDate and
 * ViolatesLockDate per facility. PersistLastRunDate inserts or updates the g2_server_run row over
 * a fresh root connection and may queue a CALCQUEUE row through SubmitCalcRequest, which reads
 * StartDate again. m_lastRun is shared by concurrent facility imports and is guarded by
 * m_lastRunMutex in StartDate, StoredLastRun and StartDateProblem.
 */
#include "importer/CommonLastRun.h"

#include <exception>

#include "app/EngineContext.h"
#include "app/KELConfiguration.h"
#include "app/RunContext.h"
#include "app/SettingKeys.h"
#include "app/SharedServices.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Error.h"
#include "common/Text.h"
#include "db/Connection.h"
#include "db/DbError.h"
#include "opsdb/TargetServices.h"
#include "platform/AppPaths.h"
#include "platform/NetInfo.h"

namespace tessera {

namespace {

constexpr double kDefaultLockDate = 25569;  // 01/01/1970 00:00:00

// The statements of g2_server_run and of a facility's lock date.
constexpr const char* kStoredLastRuns =
    "Select Filename,lastrun from g2_server_run where interface_id = ?";
constexpr const char* kLockDateSetting = "Select curvalue from Settings Where Setting = 'LockDate'";

// OPTIONS\AUTOMATED_IMPORT\STARTDATE_SHIFT_MINUTE as whole minutes; 0 when
// it is not a number.
double startShiftMinutes(const EngineContext& ctx) {
  auto n = text::parseNumber(ctx.configValue(keys::StartDateShiftMinute));
  return n ? text::roundHalfEven(*n) : 0;
}

// A Null or non-date LASTRUN is logged through its plain text form instead of a formatted date.
std::string dateText(const Variant& v) {
  return v.isDateTime() ? dt::hostDefaultText(v.date()) : v.toText();
}

// Uses the error's own number when the exception carries one (NumberedError, which includes
// database errors), otherwise the generic database number, so every log line reads "lead number -
// text".
void logError(const EngineContext& ctx, const std::string& lead, const std::exception& e) {
  long number = db::kGenericErrorNumber;
  if (auto* ne = dynamic_cast<const NumberedError*>(&e)) number = ne->number();
  ctx.writeLog(lead + std::to_string(number) + " - " + e.what(), 0);
}

}  // namespace

CommonLastRun::CommonLastRun(const EngineContext& ctx)
    : m_ctx(ctx), m_defaultStart(Clock::now()), m_defaultEnd(m_defaultStart) {}

bool CommonLastRun::ReadNorvikTessera(std::int32_t collectorID, db::Connection& rootCnn) {
  // The table is emptied on every call, interactive runs included, so stale last runs from a
  // previous preparation never survive.
  m_lastRun = HashTable<>(2048);
  if (!m_ctx.serviceMode) return true;
  try {
    db::Recordset rs = rootCnn.query(kStoredLastRuns, {Variant(collectorID)});
    for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
      const std::string facility = rs.field("FileName").toText();
      const Variant lastRun = rs.field("lastrun");
      // A LASTRUN that is not a date is stored as Null rather than skipped, so StartDate later
      // logs it as empty and uses the default start, and StartDateProblem still reports it.
      m_lastRun.add(facility, lastRun.isDateTime() ? lastRun : Variant::null());
      m_ctx.writeLog(
          "Last Run Date for facility " + facility + " was detected to be " + dateText(lastRun), 0);
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Unlike ReadFacilityLockDate this neither opens nor closes the connection and lets database
// errors propagate to the caller.
std::optional<double> CommonLastRun::QueryLockDateSetting(db::Connection& facilityCnn) {
  db::Recordset rs = facilityCnn.query(kLockDateSetting);
  if (rs.eof()) return std::nullopt;
  const Variant v = rs.field("curvalue");
  if (v.isDateTime()) return v.date();
  // Text values are trimmed before parsing; text that parses to no date yields nothing, the same
  // as a missing row.
  if (v.isText()) return dt::parseAny(text::trim(v.text()));
  return std::nullopt;
}

bool CommonLastRun::ReadFacilityLockDate(const std::string& facilityID, double& lockDate,
                                         std::string* error, bool* fromSetting) const {
  // The default is set before anything can fail, so callers see 1 Jan 1970 even when false is
  // returned.
  lockDate = kDefaultLockDate;
  if (fromSetting) *fromSetting = false;
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  try {
    auto manager = makeConnectionManager(m_ctx);
    if (!InitConnectionManager(m_ctx, *manager))
      return fail("Unable to init Norvik Tessera Connection Manager");
    db::Connection cnn;
    // A fresh connection manager and connection are built for each facility; the root connection
    // is not used here.
    manager->ConfigCnn4FACILITY(cnn, facilityID);
    if (!cnn.open()) {
      const auto& errs = cnn.errors();
      // Falls back to a fixed message when the driver reported no error record.
      return fail(errs.empty()
                      ? std::string("the connection could not be opened")
                      : std::to_string(errs.front().number) + " - " + errs.front().description);
    }
    db::Recordset rs = cnn.query(kLockDateSetting);
    // A facility without a 'LockDate' row succeeds with the default date and fromSetting left
    // false.
    if (rs.eof()) return true;
    const Variant v = rs.field("curvalue");
    if (v.isDateTime()) {
      lockDate = v.date();
      if (fromSetting) *fromSetting = true;
    } else if (v.isText()) {
      // Text that is not a date keeps the default and leaves fromSetting false, while the call
      // still succeeds.
      if (auto d = dt::parseAny(text::trim(v.text()))) {
        lockDate = *d;
        if (fromSetting) *fromSetting = true;
      }
    }
    cnn.close();
    m_ctx.activityLog(
        "Facility " + facilityID + " lockdate set to " + dt::hostDefaultText(lockDate), 9);
    return true;
  } catch (const std::exception& e) {
    // Same number selection as logError, but the text goes to the caller's error string instead of
    // the log.
    long number = db::kGenericErrorNumber;
    if (auto* ne = dynamic_cast<const NumberedError*>(&e)) number = ne->number();
    return fail(std::to_string(number) + " - " + e.what());
  }
}

bool CommonLastRun::ReadNorvikTesseraFacilLockDates(const std::string& facilityIDs) {
  bool all = true;
  // Empty or blank pieces, as in "A~~B" or a trailing "~", are skipped and do not affect the
  // answer.
  for (const std::string& part : text::split(facilityIDs, '~')) {
    const std::string id = text::trim(part);
    if (id.empty()) continue;
    // Keys are upper-cased, so "fac1" and "FAC1" are the same facility; every later lookup
    // upper-cases its argument too.
    const std::string key = text::upper(id);
    double lock = 0;
    std::string error;
    bool fromSetting = false;
    // A repeat keeps the first result (date or failure), is not read again, is not recorded as a
    // failure and makes the answer false.
    if (m_lockDates.exists(key) || m_lockDateFailures.count(key)) {
      all = false;  // a facility listed twice
      continue;
    }
    if (!ReadFacilityLockDate(id, lock, &error, &fromSetting)) {
      // Only this facility is affected: the run imports the others and
      // fails this one.
      m_ctx.writeLog("Lock date of facility " + id + " could not be read: " + error, 1);
      m_lockDateFailures[key] = error;
      all = false;
      continue;
    }
    // Stored even when it is the 1970 default; m_lockDateSettings is what tells a real setting
    // from the default.
    m_lockDates.add(key, Variant::dateTime(lock));
    if (fromSetting) m_lockDateSettings.insert(key);
  }
  return all;
}

std::optional<std::string> CommonLastRun::LockDateFailure(const std::string& facilityID) const {
  auto it = m_lockDateFailures.find(text::upper(facilityID));
  if (it == m_lockDateFailures.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> CommonLastRun::StartDateProblem(const std::string& facilityID) const {
  std::lock_guard<std::mutex> lock(*m_lastRunMutex);
  // Facilities with a stored date can always be given a range, so only those without one report
  // the problem.
  if (m_defaultStartProblem.empty()) return std::nullopt;
  const Variant* stored = m_lastRun.lookup(text::upper(facilityID));
  if (stored && stored->isDateTime()) return std::nullopt;
  return m_defaultStartProblem;
}

void CommonLastRun::setStoredLastRun(const std::string& facilityID, double lastRun) {
  // Upper-cased here, so a later StartDate or StoredLastRun for the same facility in any case
  // finds this date.
  const std::string id = text::upper(facilityID);
  if (m_lastRun.exists(id))
    m_lastRun.setItem(id, Variant::dateTime(lastRun));
  else
    m_lastRun.add(id, Variant::dateTime(lastRun));
}

double CommonLastRun::StartDate(const std::string& facilityID) {
  std::lock_guard<std::mutex> guard(*m_lastRunMutex);
  const std::string id = text::upper(facilityID);
  // An empty id gets the default start without touching the table or the lock date.
  if (id.empty()) return m_defaultStart;
  const Variant* stored = m_lastRun.lookup(id);
  if (!stored) {
    // Remembering the default means every later call for this facility, SubmitCalcRequest
    // included, answers the same start even if setDefaultStart changes meanwhile.
    m_lastRun.add(id, Variant::dateTime(m_defaultStart));
    stored = m_lastRun.lookup(id);
  } else if (!stored->isDateTime()) {
    // A row whose LASTRUN is Null holds no date to continue from: such a
    // facility starts where a facility without a row starts.
    m_ctx.writeLog("Last Run Date for facility " + id + " is empty; the default start " +
                       dt::hostDefaultText(m_defaultStart) + " is used",
                   1);
    m_lastRun.setItem(id, Variant::dateTime(m_defaultStart));
    stored = m_lastRun.lookup(id);
  }
  double start = stored->date();
  // LockDate answers 0 for a facility without a loaded lock date, so such a start is never raised.
  const double lock = LockDate(id);
  // The start is raised to the lock date, never lowered: stored 45000 with lock 45010 gives 45010,
  // while stored 45020 stays 45020.
  if (start < lock) start = lock;
  return start;
}

double CommonLastRun::StoredLastRun(const std::string& facilityID) const {
  std::lock_guard<std::mutex> lock(*m_lastRunMutex);
  const Variant* stored = m_lastRun.lookup(text::upper(facilityID));
  // 0 stands for both no row and a Null LASTRUN.
  return stored && stored->isDateTime() ? stored->date() : 0;
}

// Every facility shares the one end set by setDefaultEnd; the id is ignored.
double CommonLastRun::enddate(const std::string&) const {
  return m_defaultEnd;
}

double CommonLastRun::LockDate(const std::string& facilityID) const {
  const std::string id = text::upper(facilityID);
  if (id.empty()) return 0;
  const Variant* v = m_lockDates.lookup(id);
  return v && v->isDateTime() ? v->date() : 0;
}

double CommonLastRun::LockDateSetting(const std::string& facilityID) const {
  return m_lockDateSettings.count(text::upper(facilityID)) ? LockDate(facilityID) : 0;
}

bool CommonLastRun::ViolatesLockDate(const std::string& facilityID) const {
  // Strictly later only: lock 45010 with end 45010 does not violate, lock 45011 does.
  return LockDate(facilityID) > enddate(facilityID);
}

bool CommonLastRun::PersistLastRunDate(std::int32_t collectorID, const std::string& facilityID,
                                       double lastRunDate, const RunContext* run) {
  try {
    m_ctx.writeLog("PersistLastRunDate: About to Setup connection", 9);
    auto manager = makeConnectionManager(m_ctx);
    // No log line is written when the manager cannot be initialised.
    if (!InitConnectionManager(m_ctx, *manager)) return false;

    m_ctx.writeLog("PersistLastRunDate: About to get NetInfo", 9);
    platform::NetInfo net;
    net.GetNetInfo();
    m_ctx.writeLog("NetInfo Complete: IP=" + net.IPAddrs(), 9);

    db::Connection root;
    manager->ConfigCnn4VIZEDER(root);
    if (!root.open()) {
      const auto& errors = root.errors();
      // A failed open is turned into an exception so the outer handler logs it with its number; a
      // generic record is made when the driver gave none.
      throw db::DbError(errors.empty()
                            ? std::vector<db::ErrorRecord>{{db::kGenericErrorNumber, "",
                                                            "The root connection did not open"}}
                            : errors);
    }
    m_ctx.writeLog("VIZEDER Connection Opened", 9);

    const std::string sql =
        "Select AUDITUSER,AUDITTIMESTAMP,interface_id,FileName,LASTRUN,WorkStation,NetUser,IP,"
        "LOCALPATH from g2_server_run where interface_id = ? and filename=?";
    // The same two bound values select the row and later serve as the key of the update's where
    // clause.
    const std::vector<Variant> rowKey{Variant(collectorID), Variant(facilityID)};
    db::Recordset rs = root.query(sql, rowKey);
    m_ctx.writeLog("SQL " + sql + " (interface_id = " + std::to_string(collectorID) +
                       ", filename = '" + facilityID + "')",
                   9);
    // No matching row means a first run for this collector and facility, so a row is inserted
    // rather than updated.
    const bool add = rs.eof();
    if (add) m_ctx.writeLog("Record not found, adding", 9);

    db::ColumnValues values{{"AUDITUSER", Variant(AuditUserOf(run))},
                            {"AUDITTIMESTAMP", Variant::dateTime(Clock::now())}};
    m_ctx.writeLog("Audit Fields set", 9);
    values.emplace_back("interface_id", Variant(collectorID));
    values.emplace_back("FileName", Variant(facilityID));
    values.emplace_back("LASTRUN", Variant::dateTime(lastRunDate));
    m_ctx.writeLog("InterfaceID,FileName, LastRun set" + std::to_string(collectorID) + " " +
                       facilityID + " " + dt::hostDefaultText(lastRunDate),
                   9);
    values.emplace_back("WorkStation", Variant(net.WorkStation()));
    values.emplace_back("NetUser", Variant(net.NetUser()));
    values.emplace_back("IP", Variant(net.IPAddrs()));
    m_ctx.writeLog("PC Info Set", 9);
    values.emplace_back("LOCALPATH",
                        Variant(platform::AppPaths::current().executableFolder().string()));

    if (add)
      root.insertRow("g2_server_run", values);
    else
      root.updateRows("g2_server_run", values, "interface_id = ? and filename = ?", rowKey);
    m_ctx.writeLog("Rec Updated", 9);
    m_ctx.writeLog("Updated Last Run Date for facility " + facilityID + " to " +
                       dt::hostDefaultText(lastRunDate),
                   0);

    // Only the exact text "YES" enables the calc request; failures inside it never make this call
    // fail.
    if (m_ctx.configValue(keys::SubmitCalcRequest) == "YES")
      SubmitCalcRequest(root, facilityID, lastRunDate, run);
    try {
      // Errors from closing are ignored because the row is already written.
      root.close();
    } catch (const std::exception&) {
    }
    return true;
  } catch (const std::exception& e) {
    logError(m_ctx, "PersistLastRunDate Error: ", e);
    return false;
  }
}

void CommonLastRun::SubmitCalcRequest(db::Connection& rootCnn, const std::string& facilityID,
                                      double lastRunDate, const RunContext* run) {
  try {
    // The queued range starts at midnight of the facility's start date, shifted by the configured
    // minutes: a start of 45000.75 with a shift of 90 gives 45000 plus 90 minutes, and a negative
    // shift moves it earlier.
    double start = dt::dateOnly(StartDate(facilityID));
    const double shift = startShiftMinutes(m_ctx);
    if (shift != 0) start = dt::addMinutes(start, shift);
    rootCnn.insertRow("CALCQUEUE", {{"status", Variant(0)},
                                    {"vlist", Variant("")},
                                    {"datestart", Variant::dateTime(start)},
                                    {"dateend", Variant::dateTime(lastRunDate)},
                                    {"facility", Variant(facilityID)},
                                    {"audituser", Variant(AuditUserOf(run))}});
    m_ctx.writeLog("Submitted Calc Request for facility " + facilityID + " for dates from " +
                       dt::format(start, "mm/dd/yyyy HH:nn:ss") + " to " +
                       dt::format(lastRunDate, "mm/dd/yyyy HH:nn:ss"),
                   0);
  } catch (const std::exception&) {
    // A missing calc request is not worth failing the run for: the last
    // run is already stored.
    rootCnn.clearErrors();
  }
}

}  // namespace tessera
