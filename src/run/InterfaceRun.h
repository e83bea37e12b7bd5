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
//
// CSV output (CSV\CSV_OUTPUT "YES"): ImportAll and ImportSelected write the
// matched values to CSV files (CommonImportCSV) instead of the target.
// CSV input: ImportAllFromCsv and ImportSelectedFromCsv take their
// variables from the CSV variable file and always write CSV files; they
// touch no target database at all; a scheduled one keeps its last runs in
// a state file in the program's home (CsvLastRunFile). With CSV\CSV_EXPORT
// "YES" each facility's files are handed to the uploader set with
// setCsvUploader when the facility ends, and the outcome is logged as
// "File upload succeeded." or "File upload failed."; a facility's last run
// is stored only after its upload succeeded (a run without an uploader
// counts as failed).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "csvcloud/CommonVarGathererCSV.h"
#include "importer/CommonLastRun.h"
#include "run/RunDialogs.h"
#include "run/RunTally.h"
#include "variables/CommonVarGatherer.h"

namespace tessera {

class EngineContext;
class ImportObserver;

// What an import needs from preparation: the gatherer and its last-run
// bookkeeping (kept beside the gatherer so that the variables library does
// not depend on the importer).
struct PreparedRun {
  std::unique_ptr<CommonVarGatherer> gatherer;
  std::shared_ptr<CommonLastRun> lastRun;
};

// The same for a run whose variables come from the CSV variable file.
struct PreparedCsvRun {
  std::unique_ptr<CommonVarGathererCSV> gatherer;
  std::shared_ptr<CommonLastRun> lastRun;
};

// UploadFailed: a CSV run succeeded but the upload of its files did not.
enum class RunOutcome { Succeeded, Failed, NothingToDo, Cancelled, NotPrepared, UploadFailed };

// Uploads the files of a CSV run; true when the upload succeeded.
using CsvUploader = std::function<bool(const std::vector<std::string>& files)>;
// The variable picker for CSV variables: a gatherer holding the ticked
// lines (CommonVarGathererCSV::Select), or nullptr when cancelled.
using CsvVariablePicker =
    std::function<std::unique_ptr<CommonVarGathererCSV>(const CommonVarGathererCSV& all)>;

// The version check of a chosen collector: when its stored lu_version is
// not empty and differs from this program's version, warns in the activity
// list and with the "Version Validation Failed" box.
void WarnOnCollectorVersion(const EngineContext& ctx, const std::string& storedVersion);

// How a run ended in the words of its reports, from the entry point's
// outcome, what the run counted and whether a stop request cut it off:
// a run that ended but left a facility incomplete, or had values refused by
// the target or unreadable, is partial.
RunResult ResultOf(RunOutcome outcome, const RunTally& tally, bool stopped);

class InterfaceRun {
 public:
  // `dialogs` may be null: then no dialog is ever shown (service mode and
  // the command line tool), and the interactive forms that need one end as
  // if cancelled.
  // Everything the run reads, logs and asks goes through `ctx` (not owned;
  // it outlives the run).
  explicit InterfaceRun(const EngineContext& ctx, RunDialogs* dialogs = nullptr)
      : m_ctx(ctx), m_dialogs(dialogs) {}

  RunOutcome ImportAll(bool testMode);
  RunOutcome ImportSelected(bool testMode);

  // Like ImportAll with a given date range instead of the settings or the
  // dialog (the command line tool's --from/--to).
  RunOutcome ImportAllForRange(bool testMode, double start, double end);

  // Variables from the CSV variable file, output to CSV.
  RunOutcome ImportAllFromCsv(bool testMode);
  // The lines ticked in the CSV variable picker; interactive only.
  RunOutcome ImportSelectedFromCsv(bool testMode);
  RunOutcome ImportAllFromCsvForRange(bool testMode, double start, double end);

  // What the scheduler and the command line tool run: ImportAllFromCsv
  // when CSV input is on (the settings cache), else ImportAll; and the
  // same choice for a given range.
  RunOutcome ImportAllAsConfigured(bool testMode);
  RunOutcome ImportAllAsConfiguredForRange(bool testMode, double start, double end);

  void setCsvUploader(CsvUploader uploader) { m_csvUploader = std::move(uploader); }
  void setCsvVariablePicker(CsvVariablePicker picker) { m_csvPicker = std::move(picker); }
  // An onlooker of the imports (besides the run ledger), e.g. the command
  // line tool's diff of a test run; null for none. Not owned.
  void setImportObserver(ImportObserver* observer) { m_observer = observer; }
  // The files the last CSV run of this object wrote (empty otherwise).
  const std::vector<std::string>& csvFilesWritten() const { return m_csvFiles; }
  // What the last run of this object did, counted.
  const RunTally& tally() const { return m_tally; }
  // Why the last run's upload failed, in its own words rather than the
  // last message box's: "facility F: " + the reason, for each facility that
  // failed, joined by "; " (an upload that was dropped: "facility F: its CSV
  // files could not be uploaded: Error 52: Empty reply from server (file
  // ...)"). The run ledger records it with the outcome ("upload failed: "
  // + this). "" unless the last run ended UploadFailed.
  const std::string& failureReason() const { return m_failureReason; }

  // The preparation steps, for tests and for the command line tool's check.
  PreparedRun PrepareTargetVariables();
  // Reads the CSV variable file (no target connection); no gatherer when
  // it cannot be read or holds no variables.
  PreparedCsvRun PrepareCsvVariables();
  // Fills the lastRun's default range; false ends the run.
  bool DetermineDateRange(PreparedRun& run);
  bool DetermineDateRange(PreparedCsvRun& run);
  void CheckCollectorVersion();

 private:
  RunOutcome runImport(PreparedRun& run, bool testMode);
  RunOutcome runImport(PreparedCsvRun& run, bool testMode);
  // The common course of the entry points, for both kinds of prepared run:
  // variables present, the date range (fixed, or from the settings and
  // dialogs), the import.
  template <class Prepared>
  RunOutcome importAllOf(Prepared run, const std::optional<DateRange>& fixed, bool testMode);
  // The same after the variable picker: `picked` replaces the prepared
  // gatherer; `details` writes the per-variable lines.
  template <class Prepared, class Picked, class Details>
  RunOutcome importPickedOf(Prepared run, std::unique_ptr<Picked> picked, Details&& details,
                            bool testMode);
  bool determineDateRange(CommonVarGatherer& g, CommonLastRun& lastRun);
  // Every entry point runs through here: the test-mode banner, the tally,
  // and when the run has ended its reports (the metrics file, the
  // service's journal line).
  template <class Body>
  RunOutcome reported(bool testMode, Body&& body);
  RunOutcome importSelected(bool testMode);
  RunOutcome importSelectedFromCsv(bool testMode);
  // A CSV run (either kind) with its uploads and outcome lines.
  template <class Import, class Gatherer>
  RunOutcome runCsvImport(Import& import, Gatherer& gatherer, CommonLastRun& lastRun,
                          bool testMode);

  const EngineContext& m_ctx;
  RunDialogs* m_dialogs;
  CsvUploader m_csvUploader;
  CsvVariablePicker m_csvPicker;
  std::vector<std::string> m_csvFiles;
  std::string m_failureReason;
  ImportObserver* m_observer = nullptr;
  RunTally m_tally;
};

}  // namespace tessera
