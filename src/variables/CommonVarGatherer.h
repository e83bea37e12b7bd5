#pragma once
// Finds out which target variables belong to this installation's collector.
//
// ReadAboutCollector reads the collector's row of g2_server (name, audit
// user, time zone ...) and works out two UTC offsets: the collector's, from
// its time zone's keltimezone_bias row for the current year, and the
// computer's own. ReadNorvikTessera lists the facilities of the root table
// FACILITY and collects, per facility, the ids of the enabled variables
// linked to the collector. The result is walked with a two-level cursor:
//
//   g.MoveFirst();
//   for (; !g.EOF_Facility(); g.MoveNext_Facility())
//     for (; !g.EOF_Variable(); g.MoveNext_Variable())
//       import(g.Current_Facility(), g.Current_Variable());
//
// Facilities are visited in the enumeration order of the variable map (a
// HashTable keyed by the upper-cased facility id), variables in the order
// they were added. A variable-picking form fills a second gatherer with
// ADHOCAddVariable and CopyCollectorInfo.
//
// Ownership: the gatherer owns its variable map; the facility-name table and
// the additional-info table are shared objects that callers may replace or
// hand to another gatherer. Connections are opened and closed inside each
// operation; the root connection passed in stays the caller's.
//
// Failure: the operations answer false and never throw; the cause of a
// failure is logged once at level 1 and the collector and facility reads
// keep it in lastError(). A facility whose connection cannot be made, or
// whose query fails, contributes no variables and is noted with its
// reason; time-zone lookups that fail give an offset of 0.
//
// Every value that reaches its SQL (collector, time-zone and year numbers,
// the facility limit) is a bound parameter; the statements logged at
// verbosity 5 are logged as the database would read them, values in place.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/HashTable.h"
#include "db/Status.h"

namespace tessera::db {
class Connection;
}

namespace tessera {

class EngineContext;

class CommonVarGatherer {
 public:
  // Facility id -> its additional-info column map (see GetAinfoColumns).
  using AinfoTable = HashTable<std::shared_ptr<HashTable<>>>;

  // Logs, asks and reads the configuration through `ctx` (not owned; it
  // outlives the gatherer).
  explicit CommonVarGatherer(const EngineContext& ctx);
  // The context it was made with, for a gatherer made from this one.
  const EngineContext& context() const { return m_ctx; }

  // Reads the collector row "interface_id" over the open root connection.
  // False when there is no such row or on any error; lastError() tells
  // which (ok for a missing row).
  bool ReadAboutCollector(std::int32_t interface_id, db::Connection& aRootCNN);
  // Lists the facilities (all, or only OPTIONS\NOIU\LIMITFACILITY when that
  // is set) and gathers each one's enabled variables of the collector.
  // Sets CollectorID. False on an error reading the facility list (what was
  // gathered until then stays).
  bool ReadNorvikTessera(std::int32_t interface_id, db::Connection& aRootCNN);
  // Why the last ReadAboutCollector or ReadNorvikTessera failed for an
  // error (logged once at level 1 as well); ok after a success or when the
  // collector row is simply not there.
  const db::Status& lastError() const { return m_lastError; }
  // Adds a variable id under the (upper-cased) facility unless it is there
  // already; true then too. False on an error (an empty facility id).
  bool ADHOCAddVariable(std::string_view FacilityID, std::int32_t varid);
  // Empties the variable lists; collector data and facility names stay.
  void Clear();

  // Fills `columns` with the additional-info columns of the facility table
  // DATATBL_I reachable over `facilityCnn` (other than its key and audit
  // columns): upper-cased name -> length + TAB + upper-cased type, the
  // length only for VARCHAR, VARCHAR2, NVARCHAR and NVARCHAR2. The catalogue
  // query follows the target database type (EngineContext::targetDbType: 1
  // Oracle, otherwise SQL Server). False, with `columns` empty, when the query
  // gives no rows or fails.
  bool GetAinfoColumns(db::Connection& facilityCnn, HashTable<>& columns) const;

  // One row of the root table FACILITY: its id upper-cased and trimmed.
  struct FacilityEntry {
    std::string id;
    std::string name;
  };
  // The facilities over the open root connection, in id order; only the one
  // whose id is `limit` (compared upper-cased) when `limit` is not empty.
  // Logs nothing; a database error is thrown (db::DbError).
  static std::vector<FacilityEntry> ReadFacilityList(db::Connection& rootCnn,
                                                     const std::string& limit);
  // The additional-info column names (as GetAinfoColumns names them) of
  // every facility of the configured target, for the window that maps
  // them; a facility that cannot be opened adds none. False when the
  // connection manager, the root connection or the facility list fails.
  // Logs nothing (windows call it off their thread).
  static bool ReadTargetAinfoColumnNames(const EngineContext& ctx, std::set<std::string>& names);

  // --- cursor ----------------------------------------------------------
  void MoveFirst();
  bool EOF_Facility() const;
  void MoveNext_Facility();
  std::string Current_Facility() const;
  bool EOF_Variable() const;
  void MoveNext_Variable();
  std::int32_t Current_Variable() const;
  long TotalFacility() const { return m_variables.count(); }
  std::int32_t TotalVariable() const { return m_totalVariable; }

  // Facility ids in enumeration order and one facility's variable ids in
  // the order added, without touching the cursor.
  std::vector<std::string> facilityIds() const { return m_variables.keys(); }
  std::vector<std::int32_t> variablesOf(std::string_view facilityId) const;

  // --- collector data --------------------------------------------------
  std::int32_t CollectorID() const { return m_collectorID; }
  const std::string& CollectorName() const { return m_collectorName; }
  const std::string& CollectorDescription() const { return m_collectorDescription; }
  bool CollectorEnabled() const { return m_collectorEnabled; }
  const std::string& CollectorWriteAsUser() const { return m_collectorWriteAsUser; }
  const std::string& CollectorChangedAuditUSer() const { return m_collectorChangedAuditUser; }
  double CollectorChangedTimeStamp() const { return m_collectorChangedTimeStamp; }
  std::int32_t CollectorTimeZoneID() const { return m_collectorTimeZoneID; }
  double CollectorDateAdjust() const { return m_collectorDateAdjust; }
  // Minutes east of UTC.
  double CollectorTimeZoneOffset() const { return m_collectorTimeZoneOffset; }
  double InterfaceTimezoneOffset() const { return m_interfaceTimezoneOffset; }
  // Copies the collector data above (not the variables) from `other`.
  void CopyCollectorInfo(const CommonVarGatherer& other);

  // --- shared tables ---------------------------------------------------
  // Upper-cased facility id -> facility name, for every facility listed.
  const std::shared_ptr<HashTable<>>& FacilID2FacilNameHash() const { return m_facilNames; }
  void setFacilID2FacilNameHash(std::shared_ptr<HashTable<>> t) { m_facilNames = std::move(t); }
  const std::shared_ptr<AinfoTable>& FacilID2ainfoHash() const { return m_ainfo; }
  void setFacilID2ainfoHash(std::shared_ptr<AinfoTable> t) { m_ainfo = std::move(t); }

  // --- facilities that could not be read -----------------------------------
  // A facility listed in FACILITY whose variables could not be read (no
  // connection, a failing query): it contributes none, and an import run
  // counts it as failed. In the order met, with the driver's error.
  struct UnreadableFacility {
    std::string facility;
    std::string reason;
  };
  const std::vector<UnreadableFacility>& UnreadableFacilities() const { return m_unreadable; }
  // Records one (gathering does so itself), with a log line naming it.
  void noteUnreadableFacility(const std::string& facility, const std::string& reason);

 protected:
  const EngineContext& m_ctx;

 private:
  void gatherFacility(const std::string& facilityId, std::int32_t interface_id);
  double collectorOffset(db::Connection& root) const;
  db::Status m_lastError = db::Status::success();
  void loadCurrentFacilityIds();

  // Variable map: facility id -> ",id,id,..." in the order added.
  HashTable<std::string> m_variables;
  // (facility, id) pairs already added, so that the duplicate test does not
  // rescan a facility's list on every addition.
  std::unordered_set<std::string> m_added;
  std::int32_t m_totalVariable = 0;

  std::vector<std::string> m_facilityKeys;
  long m_facilityIndex = -1;
  std::vector<std::string> m_currentIds;
  long m_variableIndex = -1;

  std::int32_t m_collectorID = 0;
  std::string m_collectorName;
  std::string m_collectorDescription;
  bool m_collectorEnabled = false;
  std::string m_collectorWriteAsUser;
  std::string m_collectorChangedAuditUser;
  double m_collectorChangedTimeStamp = 0;
  std::int32_t m_collectorTimeZoneID = 0;
  double m_collectorDateAdjust = 0;
  double m_collectorTimeZoneOffset = 0;
  double m_interfaceTimezoneOffset = 0;

  std::shared_ptr<HashTable<>> m_facilNames;
  std::vector<UnreadableFacility> m_unreadable;
  std::shared_ptr<AinfoTable> m_ainfo;
};

}  // namespace tessera
