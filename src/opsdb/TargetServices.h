#pragma once
// Shared services around the target connection: creating a connection
// manager with this installation's password sources, initialising it from
// the configuration, and opening a configured connection with the
// activity lines the operator sees.
#include <memory>
#include <optional>
#include <string>

#include "common/Variant.h"
#include "opsdb/ConnectionManager.h"

namespace tessera::db {
class Connection;
}

namespace tessera {

// A manager whose schema password comes from the password file beside the
// program or, without one, from NORVIKTESSERA\SCHEMA_PASSWORD.
std::unique_ptr<ConnectionManager> makeConnectionManager();

// Reads the six NORVIKTESSERA connection keys and calls Init with them
// (persistence off). Also records the database type process-wide, which
// selects the SQL date-literal dialect. Returns Init's result; false also
// when a key cannot be read.
bool InitConnectionManager(ConnectionManager& manager);

// Opens a configured connection. Service mode opens silently;
// interactively the activity list gets the connecting and connected lines.
// On failure `errorText` is "number - description" and, interactively, the
// activity list gets "Failed to Connect to Norvik Tessera.".
bool ConnectTarget(db::Connection& cnn, std::string& errorText, bool progress = false);

}  // namespace tessera

namespace tessera {

// What the date range window needs from the target when it opens: the
// server clock is measured (so server time is right from then on), and the
// name of the collector's time zone is read when an id is given. Any
// failure is logged and gives "".
std::string PrepareDateRangeWindow(std::optional<int> collectorZoneId);

// The curvalue of the row of `table` whose KEYVALUE is `key`, or Null when
// there is none. The key is bound; the table name must be a plain
// identifier (anything else is refused with a DbError).
Variant ReadSetting(db::Connection& cnn, const std::string& table, const std::string& key);

// The LOCATION names from the top of a location's parent chain down to the
// location, joined with "\". Ids "0", "-1" and "" give "". An error gives
// "Error found in Util.GetLocationPath. Error: " + CR LF + its description.
std::string GetLocationPath(db::Connection& cnn, const std::string& locationId);

}  // namespace tessera
