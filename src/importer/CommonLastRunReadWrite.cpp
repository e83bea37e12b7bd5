/*
 * Reads and writes single g2_server_run rows keyed by collector and facility, and builds and saves
 * the data of the "Last Run Dates" window from them. ReadLastRunDates opens one root connection,
 * lists the facilities, reads each one's row through a shared CommonLastRunReadWrite and opens a
 * separate connection per facility for its lock date via CommonLastRun::QueryLockDateSetting.
 * SaveLastRunDates writes each edit through SetLastRunDate over one root connection. The row
 * methods take a connection the caller has already opened and never close it.
 */
#include "importer/CommonLastRunReadWrite.h"

#include <exception>
#include <vector>

#include "app/EngineContext.h"
#include "app/RunContext.h"
#include "app/SettingKeys.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Error.h"
#include "db/Connection.h"
#include "db/DbError.h"
#include "importer/CommonLastRun.h"
#include "opsdb/ConnectionManager.h"
#include "opsdb/TargetServices.h"
#include "platform/AppPaths.h"
#include "platform/NetInfo.h"
#include "variables/CommonVarGatherer.h"

namespace tessera {

namespace {

// One g2_server_run row of a collector and facility, both bound.
constexpr const char* kLastRunInfo =
    "Select AUDITUSER, FILENAME, LASTRUN, WORKSTATION, NETUSER, IP, LOCALPATH from "
    "g2_server_run where interface_id = ? and filename=?";
// Only used to learn whether the row exists, which decides between insert and update.
constexpr const char* kLastRunKey =
    "Select INTERFACE_ID, FILENAME, LASTRUN from g2_server_run where interface_id = ? and "
    "filename=?";

// Reports the first error record's number and description, or a generic number when the driver
// gave none.
[[noreturn]] void throwOpenFailure(const db::Connection& cnn) {
  if (!cnn.errors().empty())
    throw NumberedError(cnn.errors().front().number, cnn.errors().front().description);
  throw NumberedError(db::kGenericErrorNumber, "The connection could not be opened");
}

}  // namespace

bool CommonLastRunReadWrite::ReadLastRunInfo(const std::string& facilityID, db::Connection& rootCnn,
                                             double& lastRunDate, std::int32_t collectorID) {
  // A collector id of 0 falls back to the one set with setInterfaceID.
  const std::int32_t id = collectorID != 0 ? collectorID : m_interfaceID;
  if (id == 0) return false;
  try {
    db::Recordset rs = rootCnn.query(kLastRunInfo, {Variant(id), Variant(facilityID)});
    // No row answers false and leaves the getters holding whatever the previous successful read
    // stored.
    if (rs.eof()) return false;
    const Variant lastRun = rs.field("LASTRUN");
    lastRunDate = lastRun.isDateTime() ? lastRun.date() : 0;
    // A Null LASTRUN gives date 0 and empty text, yet the row still counts as found.
    m_lastRun = lastRun.isDateTime() ? dt::hostDefaultText(lastRun.date()) : std::string();
    m_auditUser = rs.field("AUDITUSER").toText();
    m_facilityID = rs.field("FILENAME").toText();
    m_workStation = rs.field("WORKSTATION").toText();
    m_netUser = rs.field("NETUSER").toText();
    m_ip = rs.field("IP").toText();
    m_localPath = rs.field("LOCALPATH").toText();
    return true;
  } catch (const std::exception&) {
    // Errors are cleared from the connection before answering false, so the caller can continue
    // using it.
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
    db::Recordset rs = rootCnn.query(kLastRunKey, rowKey);
    // Who changed it by hand, in the columns a run fills when it stores one.
    platform::NetInfo net;
    net.GetNetInfo();
    // Every call records the program's own audit user and this host's identity, with the current
    // time as the timestamp.
    const db::ColumnValues values{
        {"AUDITUSER", Variant(AuditUserOf(nullptr))},
        {"AUDITTIMESTAMP", Variant::dateTime(Clock::now())},
        {"interface_id", Variant(id)},
        {"FileName", Variant(facilityID)},
        {"LASTRUN", Variant::dateTime(lastRunDate)},
        {"WorkStation", Variant(net.WorkStation())},
        {"NetUser", Variant(net.NetUser())},
        {"IP", Variant(net.IPAddrs())},
        {"LOCALPATH", Variant(platform::AppPaths::current().executableFolder().string())}};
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

std::vector<LastRunDatesRow> ReadLastRunDates(const EngineContext& ctx, std::int32_t collectorID) {
  auto manager = makeConnectionManager(ctx);
  if (!InitConnectionManager(ctx, *manager))
    throw NumberedError(db::kGenericErrorNumber,
                        "Unable to init Norvik Tessera Connection Manager");
  db::Connection root;
  manager->ConfigCnn4VIZEDER(root);
  if (!root.open()) throwOpenFailure(root);
  std::vector<LastRunDatesRow> rows;
  for (const auto& f :
       CommonVarGatherer::ReadFacilityList(root, ctx.configValue(keys::NoiuLimitFacility))) {
    LastRunDatesRow r;
    r.id = f.id;
    r.name = f.name;
    rows.push_back(std::move(r));
  }
  CommonLastRunReadWrite rw;
  rw.setInterfaceID(collectorID);
  for (auto& r : rows) {
    double lastRun = 0;
    if (rw.ReadLastRunInfo(r.id, root, lastRun)) {
      // A row with a Null LASTRUN reads as date 0, so hasRun stays false while its audit columns
      // are still copied.
      r.hasRun = lastRun != 0;
      r.lastRun = lastRun;
      r.auditUser = rw.AuditUser();
      r.workStation = rw.WorkStation();
      r.netUser = rw.NetUser();
      r.ip = rw.IP();
      r.localPath = rw.LocalPath();
    }
    // The window only shows the lock date: one that cannot be read is left
    // empty, as is one the facility does not have.
    try {
      db::Connection cnn;
      manager->ConfigCnn4FACILITY(cnn, r.id);
      // A facility whose connection does not open is left without a lock date and is not logged.
      if (cnn.open()) {
        if (auto lock = CommonLastRun::QueryLockDateSetting(cnn)) {
          r.hasLockDate = true;
          r.lockDate = *lock;
        }
        cnn.close();
      }
    } catch (const std::exception& e) {
      // Per-facility failures are caught here, so the remaining facilities are still read.
      ctx.writeLog("Reading the lock date of facility " + r.id + " failed: " + e.what(), 1);
    }
  }
  root.close();
  return rows;
}

bool SaveLastRunDates(const EngineContext& ctx, std::int32_t collectorID,
                      const std::vector<LastRunEdit>& edits) {
  auto manager = makeConnectionManager(ctx);
  if (!InitConnectionManager(ctx, *manager)) return false;
  db::Connection root;
  manager->ConfigCnn4VIZEDER(root);
  // With no edits there is nothing to lose, so a failed open still counts as success.
  if (!root.open()) return edits.empty();
  bool written = true;
  CommonLastRunReadWrite rw;
  rw.setInterfaceID(collectorID);
  for (const LastRunEdit& e : edits)
    if (!rw.SetLastRunDate(e.facility, e.lastRun, root)) written = false;
  root.close();
  return written;
}

}  // namespace tessera
