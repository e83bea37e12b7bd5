#include "importer/CommonLastRunReadWrite.h"

#include <exception>
#include <vector>

#include "common/DateTime.h"
#include "db/Connection.h"

namespace tessera {

bool CommonLastRunReadWrite::ReadLastRunInfo(const std::string& facilityID, db::Connection& rootCnn,
                                             double& lastRunDate, std::int32_t collectorID) {
  const std::int32_t id = collectorID != 0 ? collectorID : m_interfaceID;
  if (id == 0) return false;
  try {
    db::Recordset rs = rootCnn.query(
        "Select AUDITUSER, FILENAME, LASTRUN, WORKSTATION, NETUSER, IP, LOCALPATH from "
        "g2_server_run where interface_id = ? and filename=?",
        {Variant(id), Variant(facilityID)});
    if (rs.eof()) return false;
    const Variant lastRun = rs.field("LASTRUN");
    lastRunDate = lastRun.isDateTime() ? lastRun.date() : 0;
    m_lastRun = lastRun.isDateTime() ? dt::hostDefaultText(lastRun.date()) : std::string();
    m_auditUser = rs.field("AUDITUSER").toText();
    m_facilityID = rs.field("FILENAME").toText();
    m_workStation = rs.field("WORKSTATION").toText();
    m_netUser = rs.field("NETUSER").toText();
    m_ip = rs.field("IP").toText();
    m_localPath = rs.field("LOCALPATH").toText();
    return true;
  } catch (const std::exception&) {
    rootCnn.clearErrors();
    return false;
  }
}

bool CommonLastRunReadWrite::SetLastRunDate(const std::string& facilityID, double lastRunDate,
                                            db::Connection& rootCnn, std::int32_t collectorID) {
  const std::int32_t id = collectorID != 0 ? collectorID : m_interfaceID;
  if (id == 0) return false;
  try {
    const std::vector<Variant> rowKey{Variant(id), Variant(facilityID)};
    db::Recordset rs = rootCnn.query(
        "Select INTERFACE_ID, FILENAME, LASTRUN from g2_server_run where interface_id = ? and "
        "filename=?",
        rowKey);
    const db::ColumnValues values{{"interface_id", Variant(id)},
                                  {"FileName", Variant(facilityID)},
                                  {"LASTRUN", Variant::dateTime(lastRunDate)}};
    if (rs.eof())
      rootCnn.insertRow("g2_server_run", values);
    else
      rootCnn.updateRows("g2_server_run", values, "interface_id = ? and filename = ?", rowKey);
    return true;
  } catch (const std::exception&) {
    rootCnn.clearErrors();
    return false;
  }
}

}  // namespace tessera
