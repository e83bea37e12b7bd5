#pragma once
// One Interface Run: the preparation that connects to the target, checks
// the collector, gathers its facilities and variables and reads the last
// runs and lock dates; the date range; the import; and the outcome lines
// in the activity list.
//
// Every failure of preparation ends the run before anything is read or
// written, and is reported in the activity list and by message box (which
// service mode logs instead of showing). The entry points answer whether
// an import ran and succeeded, for callers that need an exit status.
#include <cstdint>
#include <memory>
#include <string>

#include "importer/CommonLastRun.h"
#include "run/RunDialogs.h"
#include "variables/CommonVarGatherer.h"

namespace tessera {

// What an import needs from preparation: the gatherer and its last-run
// bookkeeping (kept beside the gatherer so that the variables library does
// not depend on the importer).
struct PreparedRun {
  std::unique_ptr<CommonVarGatherer> gatherer;
  std::shared_ptr<CommonLastRun> lastRun;
};

enum class RunOutcome { Succeeded, Failed, NothingToDo, Cancelled, NotPrepared };

class InterfaceRun {
 public:
  // `dialogs` may be null: then no dialog is ever shown (service mode and
  // the command line tool), and the interactive forms that need one end as
  // if cancelled.
  explicit InterfaceRun(RunDialogs* dialogs = nullptr) : m_dialogs(dialogs) {}

  RunOutcome ImportAll(bool testMode);
  RunOutcome ImportSelected(bool testMode);

  // Like ImportAll with a given date range instead of the settings or the
  // dialog (the command line tool's --from/--to).
  RunOutcome ImportAllForRange(bool testMode, double start, double end);

  // The preparation steps, for tests and for the command line tool's check.
  PreparedRun PrepareTargetVariables();
  // Fills the lastRun's default range; false ends the run.
  bool DetermineDateRange(PreparedRun& run);
  void CheckCollectorVersion();

 private:
  RunOutcome runImport(PreparedRun& run, bool testMode);

  RunDialogs* m_dialogs;
};

}  // namespace tessera
