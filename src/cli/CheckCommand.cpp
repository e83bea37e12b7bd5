/*
 * Runs the preflight checks for the process's engine context and adds a warning for each facility
 * the run ledger finds stale. It then reports the results either as one text line per check or as
 * one JSON document. addStalenessWarnings reads the ledger only when its file exists, and turns a
 * read failure into a single warning rather than an error. runCheck counts failures and warnings
 * to choose the exit status, which is the same in both output forms.
 */
#include "cli/CheckCommand.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/AppContext.h"
#include "cli/CliExit.h"
#include "common/Clock.h"
#include "common/Text.h"
#include "ledger/LedgerReports.h"
#include "ledger/RunLedger.h"
#include "run/Preflight.h"

namespace tessera::cli {

namespace {

using nlohmann::ordered_json;
using Status = PreflightCheck::Status;

// The stale facilities as `status` finds them. A home without a ledger
// has no runs yet: no warning.
void addStalenessWarnings(const EngineContext& ctx, std::vector<PreflightCheck>& checks) {
  const auto file = ledger::defaultLedgerFile(ctx);
  std::error_code ec;
  // The error_code form of exists does not throw: a path that cannot be examined counts as absent
  // and adds no warning.
  if (!std::filesystem::exists(file, ec)) return;
  const double threshold = ledger::staleThresholdMinutes(ctx);
  std::vector<ledger::FacilityStatus> status;
  try {
    // A damaged or unreadable ledger throws here; it is caught so that the preflight results are
    // still reported.
    status = ledger::queryStatus(file, Clock::now(), threshold);
  } catch (const std::exception& e) {
    checks.push_back({Status::Warn,
                      "run ledger " + file.string() +
                          " cannot be read: tessera-lims-cli: unable to read the run ledger: " +
                          ledger::errorText(e),
                      "the ledger is rebuilt by the next run when it is removed"});
    return;
  }
  // Truncated toward zero for the message: a threshold of 90.5 minutes shows as "threshold 90
  // minutes".
  const std::string minutes = std::to_string(static_cast<long long>(threshold));
  for (const auto& f : status) {
    if (!f.stale) continue;
    checks.push_back(
        {Status::Warn,
         "facility " + f.facility + " is stale: last successful run " +
             (f.lastSuccess.empty() ? std::string("never") : f.lastSuccess) + " (threshold " +
             minutes + " minutes)",
         "see tessera-lims-cli runs and the service's log for why its runs fail; the threshold "
         "is OPTIONS\\LEDGER\\STALE_AFTER_MINUTES"});
  }
}

}  // namespace

int runCheck(bool json, std::ostream& out) {
  const EngineContext ctx = engineContextFromProcess();
  std::vector<PreflightCheck> checks = runPreflightChecks(ctx);
  addStalenessWarnings(ctx, checks);
  int failed = 0, warnings = 0;
  for (const auto& c : checks) {
    failed += c.status == Status::Fail;
    warnings += c.status == Status::Warn;
  }
  // A failure outranks warnings: one FAIL and three WARN give kExitFailed, and three WARN alone
  // give kExitWarning.
  const int exitStatus = failed ? kExitFailed : warnings ? kExitWarning : kExitOk;
  if (json) {
    ordered_json list = ordered_json::array();
    for (const auto& c : checks) {
      ordered_json o = {{"status", preflightStatusName(c.status)}, {"check", c.what}};
      if (!c.hint.empty()) o["hint"] = c.hint;
      list.push_back(std::move(o));
    }
    // Paths and driver messages need not be UTF-8 (a home folder "h\xe9"):
    // invalid bytes become U+FFFD rather than stop the dump.
    out << ordered_json{{"failed", failed},
                        {"warnings", warnings},
                        {"exit_status", exitStatus},
                        {"checks", list}}
               .dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
        << '\n';
    return exitStatus;
  }
  for (const auto& c : checks) {
    std::string name = preflightStatusName(c.status);
    // Pads the status name to five columns so the messages line up: "OK" becomes "OK" followed by
    // three blanks, matching the five-blank indent of the hint line.
    name.resize(5, ' ');
    // One line each, whatever a path or a driver's message holds.
    out << name << text::escapeControl(c.what) << '\n';
    if (!c.hint.empty()) out << "     hint: " << text::escapeControl(c.hint) << '\n';
  }
  return exitStatus;
}

}  // namespace tessera::cli
