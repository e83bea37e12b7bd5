#pragma once
// `tessera-lims-cli check`: every preflight check that can run (see
// run/Preflight.h), then a warning for each facility the run ledger finds
// stale (the `status` rule: no successful run within the threshold). One
// line per check, "OK", "FAIL" or "WARN", each failure and warning followed
// by a hint; or with `json` one document for monitoring.
//
// Returns the exit status: 1 when any check failed, 4 when only warnings
// were found, 0 otherwise.
#include <ostream>

namespace tessera::cli {

int runCheck(bool json, std::ostream& out);

}  // namespace tessera::cli
