#pragma once
// Service mode after start-up: the scheduler on a headless event loop until
// the process is asked to end.
//
// How the operator's commands reach the process (documented for systemd in
// the README):
//  - end (end at once): SIGTERM or SIGINT (`systemctl stop`). Waits end at
//    once; a run in progress ends at its next stop check; the process then
//    logs its last line and exits with status 0. A run that does not come
//    back within `stopGraceSeconds` (a long database call) is cut off by
//    ending the process: every write is atomic in the database and a
//    facility's last run is stored only after the facility is done, so the
//    next run repeats the unfinished facilities.
//  - Stop (no further runs, the process stays): SIGUSR1. The scheduler
//    switches its timer off at the next tick and logs it.
//
// Threads: the scheduler and the runs use the calling thread only. A small
// watchdog thread does nothing but end the process when a stop request
// outlives the grace time.
#include "service/CommonNTSERVICE.h"

namespace tessera {

struct ServiceModeOptions {
  double stopGraceSeconds = 5;
  std::string caption;  // the form's caption (the product name)
};

// Runs the scheduler; returns the process exit status (0 after a stop).
int RunServiceMode(KELConfiguration& config, KELLoggerTXT& logger, CommonNTSERVICE::RunFunction run,
                   const ServiceModeOptions& options = {});

}  // namespace tessera
