/*
 * Runs the installation's preflight checks and returns them in order, each with a status, a
 * description and, on failure, a hint. runPreflightChecks first records that the configuration was
 * read, then runs the target checks and then the LIMS source checks. Both check functions append
 * to one shared Checks list. The target checks stop at the first failure that later steps depend
 * on (settings, root connection, collector id, variable gathering). The source checks run whatever
 * the target checks found.
 */
#include "run/Preflight.h"

#include "app/EngineContext.h"
#include "app/KELConfiguration.h"
#include "app/ProgramEntryPoint.h"
#include "app/SettingKeys.h"
#include "common/Text.h"
#include "db/Connection.h"
#include "importer/CommonFacilityWriter.h"
#include "opsdb/TargetServices.h"
#include "source/CustomSource.h"
#include "variables/CommonVarGatherer.h"

namespace tessera {

namespace {

using Status = PreflightCheck::Status;

// Start of the command given in hints; callers append either "KEY VALUE" or a setting key followed
// by a placeholder such as ID or PATH.
const std::string kSet = "tessera-lims-cli config set ";

// Collects check results in the order they run; an OK result keeps an empty hint.
struct Checks {
  std::vector<PreflightCheck> list;
  void ok(const std::string& what) { list.push_back({Status::Ok, what, {}}); }
  void fail(const std::string& what, const std::string& hint) {
    list.push_back({Status::Fail, what, hint});
  }
  // Routes one condition to ok or fail, so the hint is kept only when the check failed.
  void report(bool passed, const std::string& what, const std::string& hint) {
    passed ? ok(what) : fail(what, hint);
  }
};

// Shared hint for a target root connection that would not open; it names the three settings the
// connection is built from.
const std::string kTargetLogin =
    "check " + std::string(keys::TargetDataSource) + " (host,port or server\\instance), " +
    std::string(keys::TargetProvider) + " (its ODBC driver must be in /etc/odbcinst.ini) and " +
    std::string(keys::SchemaPassword) + "; change them with " + kSet + "KEY VALUE";

// The target's checks: its connection, the collector, its variables and the
// facilities' connections. A check that cannot run for want of an earlier
// one is left out.
void checkTarget(const EngineContext& ctx, Checks& c) {
  auto mgr = makeConnectionManager(ctx);
  // Without an initialised manager no target or facility connection can be configured, so none of
  // the later target checks can run.
  if (!InitConnectionManager(ctx, *mgr)) {
    c.fail("target connection settings (type, provider, data source)",
           "set " + std::string(keys::TargetDbType) + " (1 Oracle, 2 SQL Server), " +
               std::string(keys::TargetProvider) + " and " + std::string(keys::TargetDataSource) +
               " with " + kSet + "KEY VALUE");
    return;
  }
  db::Connection root;
  mgr->ConfigCnn4VIZEDER(root);
  // The manager's template connection text; it goes into the result messages in both the OK and
  // the failed case.
  const std::string shown = mgr->TemplateCnnString();
  // The collector, its variables and its version are all read through this root connection, so a
  // failure here ends the target checks.
  if (!root.open()) {
    c.fail("target root connection " + shown + ": " + root.lastErrorText(), kTargetLogin);
    return;
  }
  c.ok("target root connection " + shown);

  auto idValue = text::parseNumber(ctx.config->item(keys::G2ServerInterfaceId));
  // A setting that is missing or not a number gives id 0, which is then reported as no collector
  // chosen; a parsed value is narrowed to 32 bits.
  const std::int32_t id = idValue ? static_cast<std::int32_t>(*idValue) : 0;
  CommonVarGatherer g(ctx);
  const std::string idHint = "set " + std::string(keys::G2ServerInterfaceId) +
                             " to the interface_id of this interface's collector in g2_server (" +
                             kSet + std::string(keys::G2ServerInterfaceId) + " ID)";
  if (id == 0) {
    c.fail("collector: none chosen (" + std::string(keys::G2ServerInterfaceId) + " is 0)", idHint);
    return;
  }
  // A false result is reported as the id not existing, and nothing more about this collector is
  // read.
  if (!g.ReadAboutCollector(id, root)) {
    c.fail("collector id " + std::to_string(id) + " exists", idHint);
    return;
  }
  c.report(g.CollectorEnabled(),
           "collector '" + g.CollectorName() + "' (id " + std::to_string(id) + ") is enabled",
           "enable the collector in Norvik Tessera (g2_server.enabled)");
  // A version that cannot be read is reported as a failure, but the checks go on to the variables.
  try {
    std::string stored = ReadCollectorVersion(root, id);
    // An empty stored version passes; any other value must equal this application's version
    // exactly.
    c.report(stored.empty() || stored == ApplicationFacts::version(),
             "collector version '" + stored + "' matches " + ApplicationFacts::version(),
             "publish this version's definition package (tessera-lims-cli definition upload "
             "PACKAGE.zip) or choose the collector of this version");
  } catch (const std::exception& e) {
    c.fail(std::string("collector version: ") + e.what(),
           "the target's g2_server table must be readable by the login of " +
               std::string(keys::SchemaPassword));
  }

  // The facility list below comes from this gathering, so its failure ends the target checks.
  if (!g.ReadNorvikTessera(id, root)) {
    c.fail("gathering the collector's variables",
           "the log says which facility could not be read; check its database and login");
    return;
  }
  // Zero variables is reported as a failure, but the facility connections are still checked.
  c.report(g.TotalVariable() > 0,
           std::to_string(g.TotalVariable()) + " variable(s) in " +
               std::to_string(g.TotalFacility()) + " facility(s)",
           "link variables to collector " + std::to_string(id) +
               " in Norvik Tessera (their LIMS location and test keys)");
  // Each facility is checked on its own connection; a failure is recorded and the loop moves on to
  // the next one.
  for (const std::string& facility : g.facilityIds()) {
    db::Connection cnn;
    mgr->ConfigCnn4FACILITY(cnn, facility);
    const std::string hint = "the facility's database (SQL Server) or schema user (Oracle) " +
                             facility + " must exist and accept the login of " +
                             std::string(keys::SchemaPassword);
    if (!cnn.open()) {
      c.fail("facility " + facility + ": " + cnn.lastErrorText(), hint);
      continue;
    }
    try {
      (void)CommonFacilityWriter::CountApprovalLevels(cnn);
      c.ok("facility " + facility + " connection and approval levels");
    } catch (const std::exception& e) {
      c.fail("facility " + facility + ": " + e.what(), hint);
    }
  }
}

// Checks the LIMS source with one of three outcomes: settings missing, file missing, or the result
// of opening the connection.
void checkSource(const EngineContext& ctx, Checks& c) {
  const std::string settings =
      std::string(keys::DbConnSource) + ", " + std::string(keys::DbConnName) + ", " +
      std::string(keys::DbConnUsername) + ", " + std::string(keys::DbConnPassword) + " and " +
      std::string(keys::DbConnOleDbProvider);
  // The LIMS source: the connection string the run would use, opened once.
  const std::string sourceCs = GenerateSourceOpenString(ctx);
  // The connection text used in messages, built separately from the string actually opened.
  const std::string sourceShown = GenerateSourceConnString(ctx, true);
  // An empty open string means the source settings do not yield a connection.
  if (sourceCs.empty()) {
    c.fail("LIMS source settings (M70436 section)",
           "set " + settings + " with " + kSet + "KEY VALUE");
  } else if (const std::string missing = MissingSourceFile(sourceCs); !missing.empty()) {
    // Opening it would create an empty file: a check changes nothing.
    c.fail("LIMS source file " + missing + " does not exist",
           "set " + std::string(keys::DbConnSource) + " to the LIMS database file (" + kSet +
               std::string(keys::DbConnSource) + " PATH)");
  } else {
    // Opened once; the result decides between OK and FAIL.
    db::Connection source(sourceCs);
    if (source.open())
      c.ok("LIMS source connection " + sourceShown);
    else
      c.fail("LIMS source connection " + sourceShown + ": " + source.lastErrorText(),
             "check " + settings + " (the provider's ODBC driver must be in /etc/odbcinst.ini)");
  }
}

}  // namespace

const char* preflightStatusName(PreflightCheck::Status s) {
  switch (s) {
    case Status::Ok:
      return "OK";
    case Status::Fail:
      return "FAIL";
    case Status::Warn:
      return "WARN";
  }
  // Reached only for a value outside the enumerators, which is reported as FAIL.
  return "FAIL";
}

std::vector<PreflightCheck> runPreflightChecks(const EngineContext& ctx) {
  Checks c;
  // Added without any test: getting this far means the configuration was read and its path is
  // known.
  c.ok("configuration read from " + ctx.config->path());
  checkTarget(ctx, c);
  checkSource(ctx, c);
  // Moves the list out, so the Checks object is not used after this.
  return std::move(c.list);
}

}  // namespace tessera
