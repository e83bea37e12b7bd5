#pragma once
// The last-run and lock-date bookkeeping of one Interface Run.
//
// Preparation fills it: ReadNorvikTessera loads the collector's stored last
// runs (service mode only), ReadNorvikTesseraFacilLockDates each facility's
// lock date, then setDefaultStart/setDefaultEnd. The import run asks per
// facility for enddate, ViolatesLockDate, StartDate and LockDate, and after
// a facility in service mode calls PersistLastRunDate, which writes the
// g2_server_run row and, when OPTIONS\AUTOMATED_IMPORT\SUBMIT_CALC_REQUEST
// is "YES", queues a calc request for the imported range.
//
// Range rules: a facility starts at its stored last run, or at DefaultStart
// when it has none (or its stored LASTRUN is Null), never before its lock
// date; every facility ends at DefaultEnd. A lock date after the end
// violates the range; an equal one does not.
//
// Facility ids and the collector id reach the SQL only as bound parameters.
// Persisting does not change the in-memory table: StartDate keeps answering
// the start of the range just imported.
//
// Failure: operations answer false and never throw; PersistLastRunDate
// logs "PersistLastRunDate Error: number - description" and leaves the
// stored row as it was.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "common/HashTable.h"

namespace tessera::db {
class Connection;
}

namespace tessera {

class EngineContext;
struct RunContext;

class CommonLastRun {
 public:
  // DefaultStart and DefaultEnd start as the present local date-time.
  // Reads the configuration and logs through `ctx` (not owned; it outlives
  // the object).
  explicit CommonLastRun(const EngineContext& ctx);

  // `run`: whose audit user the row (and a calc request) carries; none:
  // the program's own.
  bool PersistLastRunDate(std::int32_t collectorID, const std::string& facilityID,
                          double lastRunDate, const RunContext* run = nullptr);
  // Loads FileName -> LASTRUN of the collector's g2_server_run rows over the
  // open root connection (service mode only; interactively it only empties
  // the table). False on an error, including a facility stored twice; rows
  // loaded before the error stay.
  bool ReadNorvikTessera(std::int32_t collectorID, db::Connection& rootCnn);
  // Facility ids joined by "~". Every listed facility is read; one whose
  // lock date cannot be read is remembered with the reason
  // (LockDateFailure) and makes the answer false, the others are still
  // read. An empty list gives true.
  bool ReadNorvikTesseraFacilLockDates(const std::string& facilityIDs);
  // Why the facility's lock date could not be read; nothing when it was
  // read (or never asked for).
  std::optional<std::string> LockDateFailure(const std::string& facilityID) const;

  double StartDate(const std::string& facilityID);
  // The last run loaded for the facility; 0 when none was loaded (ask
  // before StartDate, which fills in the default start).
  double StoredLastRun(const std::string& facilityID) const;
  double enddate(const std::string& facilityID) const;
  // The loaded lock date; 0 for a facility never loaded.
  double LockDate(const std::string& facilityID) const;
  // The lock date as the facility's settings hold it: LockDate when its
  // Settings row 'LockDate' held a date, 0 when it held none (LockDate is
  // then the 1970 default) or the facility was never loaded. This is the
  // lock date the run's record and the "Last Run Dates" window show.
  double LockDateSetting(const std::string& facilityID) const;
  bool ViolatesLockDate(const std::string& facilityID) const;

  void setDefaultStart(double d) {
    m_defaultStart = d;
    m_defaultStartProblem.clear();
  }
  // There is no usable default start (`problem` says why, e.g. a
  // DEFAULT_LAST_RUN that is not a date): a facility without a stored last
  // run cannot be given a range (StartDateProblem); the others can.
  void setDefaultStartUnusable(const std::string& problem) { m_defaultStartProblem = problem; }
  // Why the facility has no start; nothing when StartDate can answer.
  std::optional<std::string> StartDateProblem(const std::string& facilityID) const;
  // A stored last run of a facility kept elsewhere than in g2_server_run
  // (the state file of runs without a target database). Replaces any held.
  void setStoredLastRun(const std::string& facilityID, double lastRun);
  void setDefaultEnd(double d) { m_defaultEnd = d; }

  // The lock date of one facility read from its Settings row 'LockDate';
  // 1 Jan 1970 when there is no row or its value is Null or not a date.
  // False when the connection manager cannot be initialised or the
  // facility cannot be read.
  // `error`, when given, receives the reason of a failure; `fromSetting`,
  // when given, whether the date came from the row (false: the default).
  bool ReadFacilityLockDate(const std::string& facilityID, double& lockDate,
                            std::string* error = nullptr, bool* fromSetting = nullptr) const;
  // The date of the Settings row 'LockDate' over an open connection to the
  // facility; nothing when there is no row or its curvalue is Null or not a
  // date. Logs nothing; a database error is thrown (db::DbError).
  static std::optional<double> QueryLockDateSetting(db::Connection& facilityCnn);

 private:
  const EngineContext& m_ctx;
  void SubmitCalcRequest(db::Connection& rootCnn, const std::string& facilityID, double lastRunDate,
                         const RunContext* run = nullptr);

  double m_defaultStart;
  double m_defaultEnd;
  std::string m_defaultStartProblem;
  // Upper-cased facility id -> why its lock date could not be read.
  std::map<std::string, std::string> m_lockDateFailures;
  // Facility id -> stored LASTRUN (a date-time, or Null when stored so).
  // StartDate fills it in while facilities imported at once read it: the
  // three that touch it during an import hold this lock.
  HashTable<> m_lastRun{2048};
  std::shared_ptr<std::mutex> m_lastRunMutex = std::make_shared<std::mutex>();
  // Upper-cased facility id -> lock date.
  HashTable<> m_lockDates{2048};
  // Upper-cased ids of the facilities whose lock date came from their row.
  std::set<std::string> m_lockDateSettings;
};

}  // namespace tessera
