/*
 * Gathers, for one collector (interface id), its identity and current time-zone offset from the
 * root connection, then opens each facility, or only the configured one, and records which
 * variable ids that collector has enabled there. Ids are kept per upper-cased facility as one
 * ",id,id" string, with a facility~id set so that a variable is counted once however often it is
 * added. Facilities that cannot be opened or queried are noted with a reason, and the run goes on
 * without them. A cursor walks the result: MoveFirst snapshots the facility keys, then
 * MoveNext_Facility and MoveNext_Variable step through the facilities and their ids until the EOF
 * checks report the end.
 */
#include "variables/CommonVarGatherer.h"

#include <exception>

#include "app/EngineContext.h"
#include "app/KELConfiguration.h"
#include "app/SettingKeys.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Error.h"
#include "common/Text.h"
#include "db/Connection.h"
#include "db/DbError.h"
#include "db/Status.h"
#include "opsdb/ConnectionManager.h"
#include "opsdb/TargetServices.h"
#include "opsdb/TimeUtils.h"

namespace tessera {

namespace {

// Shown when a facility's connection manager cannot be initialised; that facility then adds no
// variables and gets no unreadable-facility note.
constexpr const char* kInitFailedMessage = "Unable to init Norvik Tessera Connection Manager";

// The statements of the collector's tables and of FACILITY.
constexpr const char* kCollectorRow =
    "Select audituser, audittimestamp, name,description,enabled,override_audituser,"
    "collector_dateadjust, collector_keltimezoneid from g2_server where interface_id=?";
// Bound with the collector's zone id and the current year, so each year has its own bias row.
constexpr const char* kZoneBias =
    "select bias_standard, bias_daylight , start_standard, start_daylight from "
    "keltimezone_bias where keltimezoneid = ? and yearid=?";
// Both facility statements sort by the upper-cased file name, which is also the facility id used
// everywhere below.
constexpr const char* kFacilities =
    "Select upper(filename),name from Facility order by upper(filename)";
constexpr const char* kOneFacility =
    "Select upper(filename),name from Facility where upper(filename) = ? order by "
    "upper(filename)";
// The collector's enabled variables of one facility; logged with the
// collector's id in place of the marker.
constexpr const char* kCollectorVariablesHead =
    "Select Varid from Vardesc where G2_Interface_ID = ";
// Only rows whose G2_Enabled equals -1 are taken; the varid ordering appends each facility's ids
// in ascending order.
constexpr const char* kCollectorVariablesTail = " and G2_Enabled = -1 order by varid";

std::string trimmedText(const Variant& v) {
  return text::trim(v.toText());
}

// Whole-number column value; Null and other non-numbers give 0.
std::int32_t toInt32(const Variant& v) {
  // toNumber(0) makes Null 0, and the range test also rejects NaN because every comparison with
  // NaN is false; for example 3.5 becomes 4, 2.5 becomes 2 and 3e9 becomes 0.
  double d = v.toNumber(0);
  if (!(d >= -2147483648.0 && d <= 2147483647.0)) return 0;
  return static_cast<std::int32_t>(text::roundHalfEven(d));
}

// A date-time column: date zero when Null or not a date.
double toDateOrZero(const Variant& v) {
  if (v.isDateTime()) return v.date();
  // Text that does not parse as a date also gives date zero.
  if (v.isText()) return dt::parseAny(v.text()).value_or(0);
  return 0;
}

bool isNullOrBlank(const Variant& v) {
  // Text holding only blanks counts as no value.
  return v.isNull() || v.isEmpty() || (v.isText() && text::isBlank(v.text()));
}

}  // namespace

// Starts with empty facility-name and additional-info tables, so both exist before any read.
CommonVarGatherer::CommonVarGatherer(const EngineContext& ctx)
    : m_ctx(ctx),
      m_facilNames(std::make_shared<HashTable<>>()),
      m_ainfo(std::make_shared<AinfoTable>()) {}

// --- collector ---------------------------------------------------------------

bool CommonVarGatherer::ReadAboutCollector(std::int32_t interface_id, db::Connection& aRootCNN) {
  // Reset first, so an earlier failure does not linger after a read that succeeds or finds no row.
  m_lastError = db::Status::success();
  try {
    db::Recordset rs = aRootCNN.query(kCollectorRow, {Variant(interface_id)});
    // No row for this interface leaves every collector field untouched and still reports success
    // in m_lastError.
    if (rs.eof()) return false;
    m_collectorName = trimmedText(rs["name"]);
    m_collectorDescription = trimmedText(rs["description"]);
    m_collectorEnabled = rs["enabled"].toNumber(0) != 0;
    m_collectorWriteAsUser = trimmedText(rs["override_audituser"]);
    m_collectorChangedAuditUser = trimmedText(rs["audituser"]);
    m_collectorChangedTimeStamp = toDateOrZero(rs["audittimestamp"]);
    m_collectorID = interface_id;
    m_collectorTimeZoneID = toInt32(rs["collector_keltimezoneid"]);
    m_interfaceTimezoneOffset = timeutils::interfaceTimezoneOffset();
    // Needs m_collectorTimeZoneID, which is set two lines above, so this call must stay after that
    // assignment.
    m_collectorTimeZoneOffset = collectorOffset(aRootCNN);
    m_collectorDateAdjust = rs["collector_dateadjust"].toNumber(0);
    return true;
  } catch (const std::exception& e) {
    m_lastError = db::Status::fromException(e);
    m_ctx.writeLog("Reading collector " + std::to_string(interface_id) +
                       " failed: " + text::escapeControl(m_lastError.message()),
                   1);
    // Clears the root connection's error list so the caller can keep using the connection.
    aRootCNN.clearErrors();
    return false;
  }
}

// The collector's offset for now, from its zone's row for the current year:
// the daylight bias between the daylight start (inclusive) and the standard
// start (exclusive), the standard bias otherwise or when the row names no
// daylight start.
double CommonVarGatherer::collectorOffset(db::Connection& root) const {
  try {
    const double now = Clock::now();
    db::Recordset rs =
        root.query(kZoneBias, {Variant(m_collectorTimeZoneID), Variant(dt::toParts(now).year)});
    if (rs.eof()) return 0;
    // The stored bias is negated; a bias_standard of 300 gives an offset of -300.
    const double standard = -rs["bias_standard"].toNumber(0);
    if (isNullOrBlank(rs["start_daylight"])) return standard;
    const double daylightStart = rs["start_daylight"].toDate();
    const double standardStart = rs["start_standard"].toDate();
    // Northern layout: daylight runs from daylightStart up to, but not including, standardStart.
    bool daylight = now >= daylightStart && now < standardStart;
    // South of the equator standard time starts first in the calendar year
    // and daylight time runs over the turn of the year.
    if (standardStart > 0 && standardStart < daylightStart)
      daylight = now >= daylightStart || now < standardStart;
    return daylight ? -rs["bias_daylight"].toNumber(0) : standard;
  } catch (const std::exception& e) {
    m_ctx.writeLog("Reading the collector's time zone bias failed: " + db::causeOf(e), 1);
    root.clearErrors();
    // Any read error gives offset 0, the same answer as when no row exists.
    return 0;
  }
}

// Copies the collector's identity, settings and both offsets only; variables, facility tables and
// cursor stay as they are.
void CommonVarGatherer::CopyCollectorInfo(const CommonVarGatherer& other) {
  m_collectorID = other.m_collectorID;
  m_collectorName = other.m_collectorName;
  m_collectorDescription = other.m_collectorDescription;
  m_collectorEnabled = other.m_collectorEnabled;
  m_collectorWriteAsUser = other.m_collectorWriteAsUser;
  m_collectorChangedAuditUser = other.m_collectorChangedAuditUser;
  m_collectorChangedTimeStamp = other.m_collectorChangedTimeStamp;
  m_collectorTimeZoneID = other.m_collectorTimeZoneID;
  m_collectorDateAdjust = other.m_collectorDateAdjust;
  m_collectorTimeZoneOffset = other.m_collectorTimeZoneOffset;
  m_interfaceTimezoneOffset = other.m_interfaceTimezoneOffset;
}

// --- facilities and variables ------------------------------------------------

bool CommonVarGatherer::ReadNorvikTessera(std::int32_t interface_id, db::Connection& aRootCNN) {
  m_lastError = db::Status::success();
  try {
    // The tables are replaced rather than emptied, so anyone still holding the earlier shared
    // tables keeps their contents; m_variables is not reset, and ids accumulate across calls until
    // Clear.
    m_facilNames = std::make_shared<HashTable<>>();
    m_ainfo = std::make_shared<AinfoTable>();
    m_unreadable.clear();

    // Without a configuration there is nothing to read; the answer is false and m_lastError stays
    // success.
    if (!m_ctx.config) return false;
    const std::string limit = m_ctx.config->item(keys::NoiuLimitFacility);
    if (!limit.empty())
      m_ctx.writeLog("Limiting gathering variables to facility: " + text::upper(limit), 1);
    else
      m_ctx.writeLog(std::string("Facility SQL - ") + kFacilities, 5);
    const std::vector<FacilityEntry> facilities = ReadFacilityList(aRootCNN, limit);
    m_ctx.writeLog("Found '" + std::to_string(facilities.size()) + "'" + " Facilities", 5);

    for (const FacilityEntry& f : facilities) {
      m_ctx.writeLog("Processing Facility '" + f.id + "'", 5);
      // The facility's name is recorded even when gatherFacility noted it as unreadable.
      gatherFacility(f.id, interface_id);
      m_facilNames->add(f.id, Variant(f.name));
    }
    m_collectorID = interface_id;
    return true;
  } catch (const std::exception& e) {
    m_lastError = db::Status::fromException(e);
    m_ctx.writeLog(
        "Reading the facility list failed: " + text::escapeControl(m_lastError.message()), 1);
    aRootCNN.clearErrors();
    return false;
  }
}

void CommonVarGatherer::gatherFacility(const std::string& facilityId, std::int32_t interface_id) {
  // Each facility gets its own connection manager and connection, opened and closed here.
  std::unique_ptr<ConnectionManager> manager = makeConnectionManager(m_ctx);
  if (!InitConnectionManager(m_ctx, *manager)) {
    m_ctx.msgBox(kInitFailedMessage, kMbOk | kMbIconExclamation);
    return;
  }
  try {
    db::Connection cnn;
    manager->ConfigCnn4FACILITY(cnn, facilityId);
    // The reason text uses the first reported connection error as "number - description", or a
    // fixed phrase when the list is empty.
    if (!cnn.open()) {
      const auto& errs = cnn.errors();
      noteUnreadableFacility(
          facilityId, errs.empty()
                          ? std::string("the connection could not be opened")
                          : std::to_string(errs.front().number) + " - " + errs.front().description);
      return;
    }
    m_ctx.writeLog("SQL to collect variables from Facility '" + facilityId + "' - " +
                       kCollectorVariablesHead + std::to_string(interface_id) +
                       kCollectorVariablesTail,
                   5);
    // The log line shows the id inline, while the statement itself binds it as a parameter.
    db::Recordset rs =
        cnn.query(std::string(kCollectorVariablesHead) + "?" + kCollectorVariablesTail,
                  {Variant(interface_id)});
    // Repeated ids are passed over inside ADHOCAddVariable, so the list order is the order of
    // first appearance.
    for (; !rs.eof(); rs.moveNext()) ADHOCAddVariable(facilityId, toInt32(rs.field(0)));
    // The facility's additional-info columns, which decide which mapped
    // fields it can take; read only when the mapping is switched on.
    if (m_ctx.configValue(keys::AinfoEnabled) == "TRUE") {
      auto columns = std::make_shared<HashTable<>>(64);
      if (GetAinfoColumns(cnn, *columns)) {
        m_ainfo->setItem(facilityId, columns);
      } else {
        m_ctx.writeLog("Facility '" + facilityId +
                           "' has no additional-info columns (DATATBL_I); no additional info is "
                           "written there",
                       1);
      }
    }
    cnn.close();
  } catch (const std::exception& e) {
    // The facility contributes nothing; the run goes on and counts it as
    // failed.
    long number = db::kGenericErrorNumber;
    // Errors that carry their own number keep it in the reason; all others get the generic number.
    if (auto* ne = dynamic_cast<const NumberedError*>(&e)) number = ne->number();
    noteUnreadableFacility(facilityId, std::to_string(number) + " - " + e.what());
  }
}

void CommonVarGatherer::noteUnreadableFacility(const std::string& facility,
                                               const std::string& reason) {
  // The reason is kept for the run and also written to the activity log at level 1.
  m_unreadable.push_back({facility, reason});
  m_ctx.activityLog("Facility '" + facility + "' could not be read for its variables: " + reason,
                    1);
}

bool CommonVarGatherer::ADHOCAddVariable(std::string_view FacilityID, std::int32_t varid) {
  try {
    const std::string facility = text::upper(FacilityID);
    const std::string id = std::to_string(varid);
    // Example: adding 1001 and then 1002 for "wtp1" gives key "WTP1" holding ",1001,1002", with
    // pair keys "WTP1~1001" and "WTP1~1002".
    const std::string pairKey = facility + '~' + id;
    if (std::string* list = m_variables.findMutable(facility)) {
      // A repeat answers true without changing the list or the total.
      if (m_added.count(pairKey)) return true;
      *list += "," + id;
    } else {
      m_variables.add(facility, "," + id);
    }
    m_added.insert(pairKey);
    ++m_totalVariable;
    return true;
  } catch (const std::exception& e) {
    m_ctx.writeLog("Adding variable " + std::to_string(varid) + " failed: " + e.what(), 1);
    return false;
  }
}

// Leaves the facility-name and additional-info tables and the cursor positions as they are;
// MoveFirst takes a new snapshot.
void CommonVarGatherer::Clear() {
  m_variables.removeAll();
  m_added.clear();
  m_totalVariable = 0;
}

std::vector<std::int32_t> CommonVarGatherer::variablesOf(std::string_view facilityId) const {
  std::vector<std::int32_t> out;
  const std::string* list = m_variables.lookup(text::upper(facilityId));
  // A missing facility, or a list shorter than ",x", gives no ids.
  if (!list || list->size() < 2) return out;
  // substr(1) drops the leading comma, so ",1001,1002" yields 1001 and 1002.
  for (const std::string& id : text::split(std::string_view(*list).substr(1), ','))
    out.push_back(static_cast<std::int32_t>(std::stol(id)));
  return out;
}

// --- additional-info columns -------------------------------------------------

bool CommonVarGatherer::GetAinfoColumns(db::Connection& facilityCnn, HashTable<>& columns) const {
  static const char* kOracle =
      "SELECT column_name name, data_type type, data_length length FROM user_tab_columns WHERE "
      "table_name='DATATBL_I' and column_name <> 'AUDITUSER' and column_name <> 'AUDITTIMESTAMP' "
      "and column_name <> 'DATESTAMP' and column_name  <> 'VARID'";
  static const char* kSqlServer =
      "SELECT c.name, t.name type, c.length FROM syscolumns c, systypes t, sysobjects o WHERE "
      "o.name = 'DATATBL_I' AND o.id = c.id AND c.xtype = t.xtype and c.name <> 'AUDITUSER' and "
      "c.name <> 'AUDITTIMESTAMP' and c.name <> 'DATESTAMP' and c.name <> 'VARID' and t.name <> "
      "'sysname' order by c.id";
  try {
    columns.removeAll();
    // Target type 1 reads the Oracle catalog, any other value the SQL Server catalog; both leave
    // out the audit, DATESTAMP and VARID columns.
    db::Recordset rs = facilityCnn.query(m_ctx.targetDbType() == 1 ? kOracle : kSqlServer);
    // A table without further columns counts as having no additional-info columns.
    if (rs.eof()) return false;
    for (; !rs.eof(); rs.moveNext()) {
      const std::string name = rs["name"].toText();
      if (name.empty()) continue;
      const std::string type = text::upper(rs["type"].toText());
      const bool sized =
          type == "VARCHAR2" || type == "VARCHAR" || type == "NVARCHAR" || type == "NVARCHAR2";
      // The value is "length TAB TYPE" for the variable-length text types and "TAB TYPE"
      // otherwise; for example a VARCHAR2 of length 40 gives "40\tVARCHAR2" and a NUMBER gives
      // "\tNUMBER".
      columns.add(text::upper(name), Variant((sized ? rs["length"].toText() : "") + "\t" + type));
    }
    return true;
  } catch (const std::exception& e) {
    m_ctx.writeLog("Reading the additional-info columns failed: " + db::causeOf(e), 1);
    facilityCnn.clearErrors();
    // Emptied again so that a partial read never reaches the caller.
    columns.removeAll();
    return false;
  }
}

std::vector<CommonVarGatherer::FacilityEntry> CommonVarGatherer::ReadFacilityList(
    db::Connection& rootCnn, const std::string& limit) {
  // The configured name is bound, never pasted into the statement.
  db::Recordset rs = limit.empty() ? rootCnn.query(kFacilities)
                                   : rootCnn.query(kOneFacility, {Variant(text::upper(limit))});
  std::vector<FacilityEntry> out;
  for (; !rs.eof(); rs.moveNext())
    out.push_back({text::upper(text::trim(rs.field(0).toText())), rs.field(1).toText()});
  return out;
}

// Collects the upper-cased additional-info column names of every facility and ignores the
// configured facility limit; facilities that cannot be opened are skipped, and the answer is still
// true.
bool CommonVarGatherer::ReadTargetAinfoColumnNames(const EngineContext& ctx,
                                                   std::set<std::string>& names) {
  try {
    auto manager = makeConnectionManager(ctx);
    if (!InitConnectionManager(ctx, *manager)) return false;
    db::Connection root;
    manager->ConfigCnn4VIZEDER(root);
    if (!root.open()) return false;
    const std::vector<FacilityEntry> facilities = ReadFacilityList(root, "");
    root.close();
    // A temporary gatherer, used only to run GetAinfoColumns with this context.
    CommonVarGatherer gatherer(ctx);
    for (const FacilityEntry& f : facilities) {
      db::Connection cnn;
      manager->ConfigCnn4FACILITY(cnn, f.id);
      if (!cnn.open()) continue;
      HashTable<> columns;
      if (gatherer.GetAinfoColumns(cnn, columns))
        columns.forEach([&](const std::string& k, const Variant&) { names.insert(k); });
      cnn.close();
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// --- cursor ------------------------------------------------------------------

void CommonVarGatherer::loadCurrentFacilityIds() {
  m_currentIds.clear();
  const std::string* list =
      m_variables.lookup(m_facilityKeys[static_cast<size_t>(m_facilityIndex)]);
  // Ids stay as text here and are parsed only when Current_Variable reads them.
  if (list && list->size() >= 2) m_currentIds = text::split(std::string_view(*list).substr(1), ',');
}

void CommonVarGatherer::MoveFirst() {
  m_facilityIndex = -1;
  m_variableIndex = -1;
  // With no variables both indexes stay -1, so both EOF checks are true at once.
  if (m_totalVariable == 0) return;
  // A snapshot in the table's key order; variables added after this are not seen until MoveFirst
  // runs again.
  m_facilityKeys = m_variables.keys();
  m_facilityIndex = 0;
  loadCurrentFacilityIds();
  m_variableIndex = 0;
}

bool CommonVarGatherer::EOF_Facility() const {
  return m_facilityIndex == -1 || m_facilityIndex >= TotalFacility();
}

void CommonVarGatherer::MoveNext_Facility() {
  if (m_facilityIndex == -1) return;
  if (m_facilityIndex + 1 < static_cast<long>(m_facilityKeys.size())) {
    ++m_facilityIndex;
    loadCurrentFacilityIds();
    m_variableIndex = 0;
  } else {
    // Past the last facility the index is parked at the key count, which EOF_Facility reports as
    // the end; the id list is not reloaded.
    m_facilityIndex = static_cast<long>(m_facilityKeys.size());
  }
}

std::string CommonVarGatherer::Current_Facility() const {
  if (m_facilityIndex < 0 || m_facilityIndex >= static_cast<long>(m_facilityKeys.size())) return {};
  return text::upper(m_facilityKeys[static_cast<size_t>(m_facilityIndex)]);
}

bool CommonVarGatherer::EOF_Variable() const {
  return m_variableIndex == -1 || m_variableIndex >= static_cast<long>(m_currentIds.size());
}

void CommonVarGatherer::MoveNext_Variable() {
  // Before MoveFirst (index -1) stepping does nothing.
  if (m_variableIndex != -1) ++m_variableIndex;
}

std::int32_t CommonVarGatherer::Current_Variable() const {
  // Out of range, including before MoveFirst, gives 0.
  if (m_variableIndex < 0 || m_variableIndex >= static_cast<long>(m_currentIds.size())) return 0;
  return static_cast<std::int32_t>(std::stol(m_currentIds[static_cast<size_t>(m_variableIndex)]));
}

}  // namespace tessera
