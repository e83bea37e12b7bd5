#include "run/Preflight.h"

#include "app/AppContext.h"
#include "app/KELConfiguration.h"
#include "app/ProgramEntryPoint.h"
#include "app/SettingKeys.h"
#include "common/Text.h"
#include "db/Connection.h"
#include "opsdb/TargetServices.h"
#include "source/CustomSource.h"
#include "variables/CommonVarGatherer.h"

namespace tessera {

namespace {

struct Checks {
  std::ostream& out;
  bool allOk = true;
  void report(bool ok, const std::string& what) {
    out << (ok ? "OK   " : "FAIL ") << what << '\n';
    allOk = allOk && ok;
  }
};

}  // namespace

bool runPreflight(std::ostream& out) {
  Checks c{out};
  c.report(true, "configuration read from " + app().config->path());

  auto mgr = makeConnectionManager();
  if (!InitConnectionManager(*mgr)) {
    c.report(false, "target connection settings (type, provider, data source)");
    return false;
  }
  db::Connection root;
  mgr->ConfigCnn4VIZEDER(root);
  const std::string shown = mgr->TemplateCnnString();
  if (!root.open()) {
    c.report(false, "target root connection " + shown + ": " + root.lastErrorText());
    return false;
  }
  c.report(true, "target root connection " + shown);

  auto idValue = text::parseNumber(app().config->item(keys::G2ServerInterfaceId));
  const std::int32_t id = idValue ? static_cast<std::int32_t>(*idValue) : 0;
  CommonVarGatherer g;
  if (id == 0 || !g.ReadAboutCollector(id, root)) {
    c.report(false, "collector id " + std::to_string(id) + " exists");
    return false;
  }
  c.report(g.CollectorEnabled(),
           "collector '" + g.CollectorName() + "' (id " + std::to_string(id) + ") is enabled");
  try {
    db::Recordset rs =
        root.query("select lu_version from g2_server where interface_id=" + std::to_string(id));
    std::string stored = rs.eof() ? std::string() : rs.field(0).toText();
    c.report(stored.empty() || stored == ApplicationFacts::version(),
             "collector version '" + stored + "' matches " + ApplicationFacts::version());
  } catch (const std::exception& e) {
    c.report(false, std::string("collector version: ") + e.what());
  }

  if (!g.ReadNorvikTessera(id, root)) {
    c.report(false, "gathering the collector's variables");
    return false;
  }
  c.report(g.TotalVariable() > 0, std::to_string(g.TotalVariable()) + " variable(s) in " +
                                      std::to_string(g.TotalFacility()) + " facility(s)");
  for (const std::string& facility : g.facilityIds()) {
    db::Connection cnn;
    mgr->ConfigCnn4FACILITY(cnn, facility);
    if (!cnn.open()) {
      c.report(false, "facility " + facility + ": " + cnn.lastErrorText());
      continue;
    }
    try {
      cnn.query("select count(id) from approvalini");
      c.report(true, "facility " + facility + " connection and approval levels");
    } catch (const std::exception& e) {
      c.report(false, "facility " + facility + ": " + e.what());
    }
  }
  root.close();

  // The LIMS source: the connection string the run would use, opened once.
  const std::string sourceCs = GenerateSourceOpenString();
  const std::string sourceShown = GenerateSourceConnString(true);
  if (sourceCs.empty()) {
    c.report(false, "LIMS source settings (M70436 section)");
  } else if (const std::string missing = MissingSourceFile(sourceCs); !missing.empty()) {
    // Opening it would create an empty file: a check changes nothing.
    c.report(false, "LIMS source file " + missing + " does not exist");
  } else {
    db::Connection source(sourceCs);
    if (source.open())
      c.report(true, "LIMS source connection " + sourceShown);
    else
      c.report(false, "LIMS source connection " + sourceShown + ": " + source.lastErrorText());
  }
  return c.allOk;
}

}  // namespace tessera
