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
// SetLastRunDate writes interface_id, FileName and LASTRUN only (adding the
// row when there is none); the audit and host columns stay as they were.
//
// Failure: false, never an exception; the connection stays the caller's.
#include <cstdint>
#include <string>

namespace tessera::db {
class Connection;
}

namespace tessera {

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

}  // namespace tessera
