/*
 * Builds connection managers from the engine context and the configuration, and opens target
 * connections with the operator's activity lines. It also reads a few lookups over open
 * connections: collector versions and lists, setting rows, location paths and a time-zone name.
 * For background use, StoredTargetConnectionSettings reads the keys, PrepareTargetConnection turns
 * them into a by-value TargetConnectionAttempt, and TryTargetConnection or ReadCollectorList carry
 * it out on a connection of their own. Most failures become false, empty text or fields of an
 * outcome struct. ReadCollectorVersion and a refused table name in ReadSetting throw instead.
 */
#include "opsdb/TargetServices.h"

#include "app/EngineContext.h"
#include "app/KELConfiguration.h"
#include "app/SettingKeys.h"
#include "common/Text.h"
#include "db/Connection.h"
#include "db/ConnectionString.h"
#include "db/Dialect.h"
#include "db/Status.h"
#include "opsdb/TimeUtils.h"

namespace tessera {

namespace {

// Text that does not parse as a number, including empty text, gives 0, so a missing key reads as a
// type or timeout of 0. Numbers are rounded to whole values with roundHalfEven.
long toLong(const std::string& s) {
  auto v = text::parseNumber(s);
  return v ? static_cast<long>(text::roundHalfEven(*v)) : 0;
}

// The "Data Source" part of a connection string, for the activity line.
// The server as the operator typed it: the string used to connect braces its
// values, so it is read with the same parser that opens it.
std::string dataSourceOf(const std::string& connectionString) {
  // The key match ignores case and the first matching pair wins; a string with no Data Source
  // gives "".
  for (const auto& pair : db::parseOleDbConnectionString(connectionString))
    if (text::iequals(pair.key, "Data Source")) return pair.value;
  return {};
}

}  // namespace

namespace {
// Lists the parent of the application folder before the folder itself. For example, "/opt/x/bin"
// gives "/opt/x" and then "/opt/x/bin". A folder whose only slash is at position 0 gives just
// itself, and an empty folder gives an empty list.
std::vector<std::string> passwordFolders(const EngineContext& ctx) {
  std::vector<std::string> folders;
  const std::string& appFolder = ctx.applicationFolder;
  if (!appFolder.empty()) {
    auto slash = appFolder.find_last_of('/');
    if (slash != std::string::npos && slash > 0) folders.push_back(appFolder.substr(0, slash));
    folders.push_back(appFolder);
  }
  return folders;
}
}  // namespace

// The logging lambda captures ctx by reference, so the returned manager must not outlive ctx. A
// given schemaPassword replaces the configured key's value.
std::unique_ptr<ConnectionManager> makeConnectionManager(
    const EngineContext& ctx, const std::optional<std::string>& schemaPassword) {
  return std::make_unique<ConnectionManager>(
      passwordFolders(ctx),
      schemaPassword ? *schemaPassword : ctx.configValue(keys::SchemaPassword),
      [&ctx](const std::string& t, int l) { ctx.writeLog(t, l); });
}

// Uses the same folder list as makeConnectionManager, so it names the file that the manager would
// read.
std::string SchemaPasswordFileInForce(const EngineContext& ctx) {
  return ConnectionManager::passwordFileIn(passwordFolders(ctx));
}

bool InitConnectionManager(const EngineContext& ctx, ConnectionManager& manager) {
  try {
    KELConfiguration& cfg = *ctx.config;
    // Reading a configuration item may throw; the catch below logs that at level 1 and returns
    // false instead of letting it propagate.
    int type = static_cast<int>(toLong(cfg.item(keys::TargetDbType)));
    bool ok = manager.Init(type, cfg.item(keys::TargetProvider), cfg.item(keys::TargetDataSource),
                           cfg.item(keys::TargetCustomizations), false,
                           toLong(cfg.item(keys::TargetTimeout)),
                           toLong(cfg.item(keys::TargetCommandTimeout)));
    return ok;
  } catch (const std::exception& e) {
    ctx.writeLog("Initialising the connection manager failed: " + db::causeOf(e), 1);
    return false;
  }
}

bool ConnectTarget(const EngineContext& ctx, db::Connection& cnn, std::string& errorText,
                   bool /*progress*/) {
  // In service mode nothing goes to the activity list. Interactively, pending events are processed
  // after the connecting line and before open is called.
  const bool interactive = !ctx.serviceMode;
  if (interactive) {
    ctx.activityLog("Connecting to Norvik Tessera server '" + dataSourceOf(cnn.connectionString()) +
                    "' ...");
    ctx.processPendingEvents();
  }
  if (cnn.open()) {
    if (interactive) ctx.activityLog("Connection to Norvik Tessera was established.");
    return true;
  }
  // errorText is written only when open fails; on success it keeps whatever the caller passed in.
  errorText = cnn.lastErrorText();
  if (interactive) ctx.activityLog("Failed to Connect to Norvik Tessera.");
  return false;
}

std::optional<TargetConnectionSettings> StoredTargetConnectionSettings(const EngineContext& ctx) {
  try {
    KELConfiguration& cfg = *ctx.config;
    // schemaPassword is left empty here, so a manager made from these settings uses the stored
    // password.
    TargetConnectionSettings s;
    s.dbType = static_cast<int>(toLong(cfg.item(keys::TargetDbType)));
    s.provider = cfg.item(keys::TargetProvider);
    s.dataSource = cfg.item(keys::TargetDataSource);
    s.customization = cfg.item(keys::TargetCustomizations);
    s.connectionTimeout = toLong(cfg.item(keys::TargetTimeout));
    s.commandTimeout = toLong(cfg.item(keys::TargetCommandTimeout));
    return s;
  } catch (const std::exception& e) {
    ctx.writeLog("Reading the target connection settings failed: " + db::causeOf(e), 1);
    return std::nullopt;
  }
}

std::optional<TargetConnectionAttempt> PrepareTargetConnection(const EngineContext& ctx,
                                                               const TargetConnectionSettings& s,
                                                               bool /*recordType*/) {
  // The manager is local to this call; only the copied connection string and timeouts leave it.
  auto manager = makeConnectionManager(ctx, s.schemaPassword);
  if (!manager->Init(s.dbType, s.provider, s.dataSource, s.customization, false,
                     s.connectionTimeout, s.commandTimeout))
    return std::nullopt;
  // This connection is only configured, never opened. Its string and timeouts are copied into the
  // attempt so that the attempt depends on nothing created here.
  db::Connection cnn;
  manager->ConfigCnn4VIZEDER(cnn);
  TargetConnectionAttempt a;
  a.connectionString = cnn.connectionString();
  a.connectionTimeout = cnn.connectionTimeout();
  a.commandTimeout = cnn.commandTimeout();
  a.dataSource = dataSourceOf(a.connectionString);
  return a;
}

namespace {
bool openAttempt(const TargetConnectionAttempt& a, db::Connection& cnn, std::string& errorText) {
  // If the connection reports no error text, a fixed message replaces it, so a failed attempt
  // always carries some text.
  cnn.setConnectionString(a.connectionString);
  cnn.setCommandTimeout(a.commandTimeout);
  cnn.setConnectionTimeout(a.connectionTimeout);
  if (cnn.open()) return true;
  errorText = cnn.lastErrorText();
  if (errorText.empty()) errorText = "The connection could not be opened";
  return false;
}
}  // namespace

TargetConnectionOutcome TryTargetConnection(const TargetConnectionAttempt& attempt) {
  TargetConnectionOutcome out;
  // An exception from opening is turned into errorText from what(). A connection that opens is
  // closed again at once.
  try {
    db::Connection cnn;
    out.connected = openAttempt(attempt, cnn, out.errorText);
    if (out.connected) cnn.close();
  } catch (const std::exception& e) {
    out.connected = false;
    out.errorText = e.what();
  }
  return out;
}

std::string ReadCollectorVersion(db::Connection& rootCnn, std::int32_t interfaceId) {
  db::Recordset rs = rootCnn.query("select lu_version from g2_server where interface_id=?",
                                   {Variant(interfaceId)});
  // No matching row gives ""; otherwise the first column of the first row is returned as text.
  return rs.eof() ? std::string() : rs.field(0).toText();
}

// A failure to connect and a failure to read are reported apart. The first leaves connected false
// with errorText; the second sets connected and readFailed. If the query fails partway, the rows
// read before the failure stay in collectors.
CollectorListOutcome ReadCollectorList(const TargetConnectionAttempt& attempt) {
  CollectorListOutcome out;
  db::Connection cnn;
  try {
    out.connected = openAttempt(attempt, cnn, out.errorText);
  } catch (const std::exception& e) {
    out.errorText = e.what();
  }
  if (!out.connected) return out;
  try {
    db::Recordset rs =
        cnn.query(std::string("select interface_id, name, lu_version from g2_server where lu_id=") +
                  ConnectionManager::kProductName + " order by lower(name)");
    for (; !rs.eof(); rs.moveNext()) {
      CollectorEntry e;
      // interface_id is read as text and converted with toLong, so a value that does not parse
      // gives 0.
      e.interfaceId = toLong(rs.field("interface_id").toText());
      e.name = rs.field("name").toText();
      e.luVersion = rs.field("lu_version").toText();
      out.collectors.push_back(std::move(e));
    }
  } catch (const std::exception&) {
    out.readFailed = true;
  }
  try {
    cnn.close();
  } catch (const std::exception&) {
    // The list is read: a connection that will not close changes nothing
    // in it (this runs off the window's thread, where nothing is logged).
  }
  return out;
}
}  // namespace tessera

namespace tessera {

Variant ReadSetting(db::Connection& cnn, const std::string& table, const std::string& key) {
  // The table name is pasted into the SQL text, so it must pass the identifier check; the key is
  // bound as a parameter.
  if (!db::isValidIdentifier(table))
    throw db::DbError(db::kGenericErrorNumber, "Invalid table name: " + table);
  db::Recordset rs = cnn.query("SELECT * FROM " + table + " WHERE KEYVALUE=?", {Variant(key)});
  if (rs.eof()) return Variant::null();
  // Only the first matching row is used.
  return rs.field("curvalue");
}

std::string GetLocationPath(db::Connection& cnn, const std::string& locationId) {
  std::string id = text::trim(locationId);
  // Trimming happens first, so " 0 " is also treated as no location.
  if (id.empty() || id == "0" || id == "-1") return {};
  try {
    std::vector<std::string> names;
    // Ids are numbers; bind them as numbers so the comparison is numeric.
    Variant current = text::isNumeric(id) ? Variant(*text::parseNumber(id)) : Variant(id);
    // A parent chain longer than this is a cycle in the table.
    for (int depth = 0; depth < 1000; ++depth) {
      // Walks up the parent chain one query per level, putting each name at the front so the
      // result reads from the top down. For example, LOCID 7 "Pump" with parent 3 "Plant", whose
      // parent is Null, gives "Plant\Pump".
      db::Recordset rs =
          cnn.query("Select LOCATION,LOCID,PARENTID FROM LOCATION WHERE LOCID=?", {current});
      // The walk stops at a missing row, a Null parent or the depth limit, and returns the names
      // collected so far.
      if (rs.eof()) break;
      names.insert(names.begin(), rs.field("LOCATION").toText());
      Variant parent = rs.field("PARENTID");
      if (parent.isNull()) break;
      current = parent;
    }
    return text::join(names, "\\");
  } catch (const std::exception& e) {
    // Errors are returned as the path text rather than thrown, so callers must tell this text
    // apart from a real path.
    return std::string("Error found in Util.GetLocationPath. Error: ") + "\r\n" + e.what();
  }
}

}  // namespace tessera

namespace tessera {

// Uses its own manager and connection. A failed clock measurement is logged by measureServerOffset
// and does not stop the zone lookup.
std::string PrepareDateRangeWindow(const EngineContext& ctx, std::optional<int> collectorZoneId) {
  try {
    auto mgr = makeConnectionManager(ctx);
    if (!InitConnectionManager(ctx, *mgr)) return {};
    db::Connection cnn;
    mgr->ConfigCnn4VIZEDER(cnn);
    if (!cnn.open()) {
      ctx.writeLog("Server clock not measured: " + cnn.lastErrorText(), 1);
      return {};
    }
    timeutils::measureServerOffset(ctx, cnn);
    std::string name;
    if (collectorZoneId) {
      db::Recordset rs =
          cnn.query("SELECT TIMEZONENAME FROM KELTIMEZONE WHERE  (KELTIMEZONEID = ?)",
                    {Variant(*collectorZoneId)});
      // The name stays "" when no id is given or the id has no row.
      if (!rs.eof()) name = rs.field(0).toText();
    }
    cnn.close();
    return name;
  } catch (const std::exception& e) {
    ctx.writeLog(std::string("Date range window: ") + e.what(), 1);
    return {};
  }
}

}  // namespace tessera
