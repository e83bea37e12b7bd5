#pragma once
// Shared services around the target connection: creating a connection
// manager with this installation's password sources, initialising it from
// the configuration, and opening a configured connection with the
// activity lines the operator sees.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Variant.h"
#include "opsdb/ConnectionManager.h"

namespace tessera::db {
class Connection;
}

namespace tessera {

class EngineContext;

// A manager whose schema password comes from the password file beside the
// program or, without one, from NORVIKTESSERA\SCHEMA_PASSWORD (or from
// `schemaPassword` when one is given: a password typed but not yet stored).
std::unique_ptr<ConnectionManager> makeConnectionManager(
    const EngineContext& ctx, const std::optional<std::string>& schemaPassword = std::nullopt);
// The password file that makeConnectionManager reads, "" when there is none
// and the stored schema password is in force.
std::string SchemaPasswordFileInForce(const EngineContext& ctx);

// Reads the six NORVIKTESSERA connection keys and calls Init with them
// (persistence off). (The SQL date-literal dialect follows the same
// configured type: EngineContext::targetDbType.) Returns Init's result;
// false also when a key cannot be read.
bool InitConnectionManager(const EngineContext& ctx, ConnectionManager& manager);

// Opens a configured connection. Service mode opens silently;
// interactively the activity list gets the connecting and connected lines.
// On failure `errorText` is "number - description" and, interactively, the
// activity list gets "Failed to Connect to Norvik Tessera.".
bool ConnectTarget(const EngineContext& ctx, db::Connection& cnn, std::string& errorText,
                   bool progress = false);

// A root-schema connection attempt, prepared on the caller's thread from
// the settings and carried out on any thread: it holds everything by value
// and touches no process-wide state, so a window can run it in the
// background while it stays responsive.
struct TargetConnectionSettings {
  int dbType = 0;  // 1 Oracle, 2 SQL Server
  std::string provider;
  std::string dataSource;
  std::string customization;
  long connectionTimeout = 15;
  long commandTimeout = 30;
  // A schema password typed in a form; nothing: the stored one. The
  // password file still takes precedence.
  std::optional<std::string> schemaPassword;
};
struct TargetConnectionAttempt {
  std::string connectionString;  // with the password: never shown or logged
  int connectionTimeout = 15;
  int commandTimeout = 30;
  std::string dataSource;  // as the activity line shows it
};
struct TargetConnectionOutcome {
  bool connected = false;
  std::string errorText;  // "number - description" when not connected
};
// One collector of this interface type (a row of g2_server).
struct CollectorEntry {
  long interfaceId = 0;
  std::string name;
  std::string luVersion;
};
struct CollectorListOutcome {
  bool connected = false;
  std::string errorText;                   // the connection's error, when not connected
  bool readFailed = false;                 // connected, but the query failed
  std::vector<CollectorEntry> collectors;  // in lower(name) order
};

// The settings of the NORVIKTESSERA section; nothing when a key cannot be read.
std::optional<TargetConnectionSettings> StoredTargetConnectionSettings(const EngineContext& ctx);
// A connection manager initialised with `settings` configures a root
// connection; nothing when Init refuses the settings. (`recordType` is kept
// for the forms that pass it: the SQL dialect now follows the configured
// type, which the form saves.)
std::optional<TargetConnectionAttempt> PrepareTargetConnection(
    const EngineContext& ctx, const TargetConnectionSettings& settings, bool recordType = false);
// Opens the attempt's connection and closes it again.
TargetConnectionOutcome TryTargetConnection(const TargetConnectionAttempt& attempt);
// Opens the attempt's connection and reads the collectors of this interface
// type: "select interface_id, name, lu_version from g2_server where
// lu_id=70436 order by lower(name)".
CollectorListOutcome ReadCollectorList(const TargetConnectionAttempt& attempt);
// The lu_version of collector `interfaceId` over the open root connection:
// "select lu_version from g2_server where interface_id=" + id, the id bound;
// "" when there is no such collector. A database error is thrown
// (db::DbError).
std::string ReadCollectorVersion(db::Connection& rootCnn, std::int32_t interfaceId);

}  // namespace tessera

namespace tessera {

// What the date range window needs from the target when it opens: the
// server clock is measured (so server time is right from then on), and the
// name of the collector's time zone is read when an id is given. Any
// failure is logged and gives "".
std::string PrepareDateRangeWindow(const EngineContext& ctx, std::optional<int> collectorZoneId);

// The curvalue of the row of `table` whose KEYVALUE is `key`, or Null when
// there is none. The key is bound; the table name must be a plain
// identifier (anything else is refused with a DbError).
Variant ReadSetting(db::Connection& cnn, const std::string& table, const std::string& key);

// The LOCATION names from the top of a location's parent chain down to the
// location, joined with "\". Ids "0", "-1" and "" give "". An error gives
// "Error found in Util.GetLocationPath. Error: " + CR LF + its description.
std::string GetLocationPath(db::Connection& cnn, const std::string& locationId);

}  // namespace tessera
