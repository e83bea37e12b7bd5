#pragma once
// A preflight of an installation, for operators setting it up without a
// window: configuration, target connection, collector, the facilities'
// connections and the LIMS source connection. Every check that can run
// runs: a target that cannot be reached skips the checks that need it (the
// collector, its variables and facilities) and still checks the LIMS
// source. Nothing is written to any database.
//
// Each failed check carries a hint for the person fixing it: which setting
// to change (and with which command), or what to do in Norvik Tessera.
#include <ostream>
#include <string>
#include <vector>

namespace tessera {

class EngineContext;

struct PreflightCheck {
  enum class Status { Ok, Fail, Warn };
  Status status = Status::Ok;
  std::string what;  // "target root connection ..."
  std::string hint;  // for a failure or warning: what to change and where
};

// "OK", "FAIL" or "WARN".
const char* preflightStatusName(PreflightCheck::Status s);

std::vector<PreflightCheck> runPreflightChecks(const EngineContext& ctx);

}  // namespace tessera
