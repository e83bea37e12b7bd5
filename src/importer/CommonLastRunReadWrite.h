#pragma once
// Reads or writes one g2_server_run row (collector, facility) over an open
// root connection: the single-record access behind the "Last Run Dates"
// window.
//
// The collector id is the argument, or InterfaceID when the argument is 0;
// when both are 0 the call answers false without a query. Facility and
// collector ids are bound parameters.
//
// ReadLastRunInfo keeps the row's fields for the getters (a Null column
// reads as empty text; a Null LASTRUN gives date 0 and LastRun() "").
// SetLastRunDate writes interface_id, FileName and LASTRUN (adding the row
// when there is none) and records who changed it as a run does: AUDITUSER
// (the program's own audit user), AUDITTIMESTAMP (now), WorkStation,
// NetUser, IP and LOCALPATH of this host and program.
//
// Failure: false, never an exception; the connection stays the caller's.
#include <cstdint>
#include <string>
#include <vector>

namespace tessera::db {
class Connection;
}

namespace tessera {

class EngineContext;

class CommonLastRunReadWrite {
 public:
  // Text of the last-run date read (the host default date-time text).
  const std::string& LastRun() const { return m_lastRun; }
  const std::string& AuditUser() const { return m_auditUser; }
  const std::string& FacilityID() const { return m_facilityID; }
  const std::string& WorkStation() const { return m_workStation; }
  const std::string& NetUser() const { return m_netUser; }
  const std::string& IP() const { return m_ip; }
  const std::string& LocalPath() const { return m_localPath; }

  std::int32_t InterfaceID() const { return m_interfaceID; }
  void setInterfaceID(std::int32_t id) { m_interfaceID = id; }

  bool SetLastRunDate(const std::string& facilityID, double lastRunDate, db::Connection& rootCnn,
                      std::int32_t collectorID = 0);
  bool ReadLastRunInfo(const std::string& facilityID, db::Connection& rootCnn, double& lastRunDate,
                       std::int32_t collectorID = 0);

 private:
  std::int32_t m_interfaceID = 0;
  std::string m_lastRun, m_auditUser, m_facilityID, m_workStation, m_netUser, m_ip, m_localPath;
};

// One facility as the "Last Run Dates" window shows it.
struct LastRunDatesRow {
  std::string name, id;
  bool hasRun = false;  // a stored LASTRUN (the audit columns below are read with it)
  double lastRun = 0;
  std::string auditUser, workStation, netUser, ip, localPath;
  bool hasLockDate = false;  // the facility's settings hold a lock date
  double lockDate = 0;
};

// Every facility of the configured target (only OPTIONS\NOIU\LIMITFACILITY
// when that is set), in id order, with the collector's stored last run and
// the lock date its settings hold (none when it cannot be read). Logs
// nothing, so a window may call it off its thread. Throws NumberedError
// when the connection manager cannot be initialised, the root connection
// does not open or the facility list cannot be read.
std::vector<LastRunDatesRow> ReadLastRunDates(const EngineContext& ctx, std::int32_t collectorID);

// A last run set by hand in the "Last Run Dates" window.
struct LastRunEdit {
  std::string facility;
  double lastRun = 0;
};
// Writes each edit with SetLastRunDate over one root connection. False when
// one of them was not written, or when there are edits and the connection
// manager or the root connection fails. Logs nothing.
bool SaveLastRunDates(const EngineContext& ctx, std::int32_t collectorID,
                      const std::vector<LastRunEdit>& edits);

}  // namespace tessera
