#include "cli/CheckCommand.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/CliExit.h"
#include "common/Clock.h"
#include "ledger/LedgerReports.h"
#include "ledger/RunLedger.h"
#include "run/Preflight.h"

namespace tessera::cli {

namespace {

using nlohmann::ordered_json;
using Status = PreflightCheck::Status;

// The stale facilities as `status` finds them (its JSON read back, so the
// rule lives in one place). A home without a ledger has no runs yet: no
// warning.
void addStalenessWarnings(std::vector<PreflightCheck>& checks) {
  const auto file = ledger::defaultLedgerFile();
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return;
  std::ostringstream out, err;
  const double threshold = ledger::staleThresholdMinutes();
  const int rc = ledger::reportStatus({file, true}, Clock::now(), threshold, out, err);
  if (rc != 0 && rc != ledger::kExitStale) {
    std::string why = err.str();
    while (!why.empty() && why.back() == '\n') why.pop_back();
    checks.push_back({Status::Warn, "run ledger " + file.string() + " cannot be read: " + why,
                      "the ledger is rebuilt by the next run when it is removed"});
    return;
  }
  const ordered_json status = ordered_json::parse(out.str(), nullptr, false);
  if (status.is_discarded()) return;
  const std::string minutes = std::to_string(static_cast<long long>(threshold));
  for (const auto& f : status.value("facilities", ordered_json::array())) {
    if (!f.value("stale", false)) continue;
    const std::string last =
        f["last_success"].is_string() ? f["last_success"].get<std::string>() : std::string("never");
    checks.push_back(
        {Status::Warn,
         "facility " + f.value("facility", std::string()) + " is stale: last successful run " +
             last + " (threshold " + minutes + " minutes)",
         "see tessera-lims-cli runs and the service's log for why its runs fail; the threshold "
         "is OPTIONS\\LEDGER\\STALE_AFTER_MINUTES"});
  }
}

}  // namespace

int runCheck(bool json, std::ostream& out) {
  std::vector<PreflightCheck> checks = runPreflightChecks();
  addStalenessWarnings(checks);
  int failed = 0, warnings = 0;
  for (const auto& c : checks) {
    failed += c.status == Status::Fail;
    warnings += c.status == Status::Warn;
  }
  const int exitStatus = failed ? kExitFailed : warnings ? kExitWarning : kExitOk;
  if (json) {
    ordered_json list = ordered_json::array();
    for (const auto& c : checks) {
      ordered_json o = {{"status", preflightStatusName(c.status)}, {"check", c.what}};
      if (!c.hint.empty()) o["hint"] = c.hint;
      list.push_back(std::move(o));
    }
    out << ordered_json{{"failed", failed},
                        {"warnings", warnings},
                        {"exit_status", exitStatus},
                        {"checks", list}}
               .dump(2)
        << '\n';
    return exitStatus;
  }
  for (const auto& c : checks) {
    std::string name = preflightStatusName(c.status);
    name.resize(5, ' ');
    out << name << c.what << '\n';
    if (!c.hint.empty()) out << "     hint: " << c.hint << '\n';
  }
  return exitStatus;
}

}  // namespace tessera::cli
