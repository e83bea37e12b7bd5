#pragma once
// What belongs to one import run rather than to the process: the run (one
// facility's part of it, when facilities are imported at once) owns it and
// hands it to the parts that write for it, so that two runs, or two
// facilities on their own threads, never see each other's state. The
// process-wide AppContext keeps configuration, paths and the log.
#include <string>

namespace tessera {

struct RunContext {
  // The audit user the run's writes carry: the collector's write-as user,
  // replaced by a LIMS record that names its own; empty: the program's own
  // ("VIA_M70436").
  std::string auditUser;
};

// The audit user of `run`; the program's own without a run or a user.
std::string AuditUserOf(const RunContext* run);

}  // namespace tessera
