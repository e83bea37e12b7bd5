/*
 * Drives one import run from preparation to its reports. Each public entry point hands a body to
 * reported(), which shows the test-mode banner, resets and finishes m_tally, derives a RunResult
 * with ResultOf and writes the metrics and the service journal line. The body prepares the run,
 * takes a fixed date range or one from determineDateRange, and calls runImport. Preparation comes
 * from PrepareTargetVariables, which connects to the target and reads the collector, variables,
 * last runs and lock dates, or from PrepareCsvVariables, which reads the CSV variable file.
 * runImport wraps CommonImport or a CSV importer in a LedgerScope, and its results are left in
 * m_tally, m_failureReason and m_csvFiles for callers to read afterwards.
 */
#include "run/InterfaceRun.h"

#include "app/EngineContext.h"
#include "app/KELConfiguration.h"
#include "app/KELLoggerTXT.h"
#include "app/ProgramEntryPoint.h"
#include "app/SettingKeys.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Text.h"
#include "csvcloud/CommonImportCSV.h"
#include "csvcloud/CommonImportCSVFromCSV.h"
#include "csvcloud/CsvLastRunFile.h"
#include "db/Connection.h"
#include "db/Status.h"
#include "importer/CommonAINFOnavigator.h"
#include "importer/CommonImport.h"
#include "ledger/ImportDiff.h"
#include "ledger/RunLedger.h"
#include "opsdb/TargetServices.h"
#include "opsdb/TimeUtils.h"
#include "opsdb/VarTypeFunctions.h"
#include "platform/Sleep.h"
#include "run/RunMetrics.h"
#include "run/ServiceJournal.h"

namespace tessera {

namespace {

// Parses the collector id setting and rounds half to even, so "12.5" gives 12; a missing or
// non-numeric setting gives 0, which callers treat as no collector configured.
std::int32_t configuredCollectorId(const EngineContext& ctx) {
  auto v = text::parseNumber(ctx.configValue(keys::G2ServerInterfaceId));
  return v ? static_cast<std::int32_t>(text::roundHalfEven(*v)) : 0;
}

// The month-first text used in the "Date Range selected" activity lines.
std::string fmt(double d) {
  return dt::format(d, "mm/dd/yyyy HH:nn:ss");
}

// Opens the root connection for the schema owner, with the messages of a
// failed initialisation or connection.
bool openRoot(const EngineContext& ctx, ConnectionManager& mgr, db::Connection& cnn) {
  // Both failures have already shown their box when this returns false, so callers only need to
  // stop.
  if (!InitConnectionManager(ctx, mgr)) {
    ctx.msgBox("Unable to init Norvik Tessera Connection Manager", kMbOk | kMbIconExclamation);
    return false;
  }
  mgr.ConfigCnn4VIZEDER(cnn);
  std::string error;
  if (!ConnectTarget(ctx, cnn, error, false)) {
    ctx.msgBox("Error :\r\n" + error, kMbOk | kMbIconExclamation,
               "Failed to connect to Norvik Tessera");
    return false;
  }
  return true;
}

}  // namespace

void WarnOnCollectorVersion(const EngineContext& ctx, const std::string& stored) {
  std::string running = ApplicationFacts::version();
  // An empty stored version counts as a match, so a collector that holds no version never produces
  // the warning.
  if (stored.empty() || stored == running) return;
  std::string text = "The collector that you selected links to a different version (" + stored +
                     ")  of the interface than the inteface that is current running (" + running +
                     ")";
  ctx.activityLog("Warning : " + text);
  ctx.msgBoxService->KelMsgBox(
      "Warning :\r\n" + text + "\r\n" +
          "You need to update your g2_server_lu file or link the collector to the correct "
          "version in Norvik Tessera client.",
      kMbOk | kMbIconExclamation | kMbHelpButton, std::string("Version Validation Failed"),
      ctx.helpFolder, 12230L);
}

// Opens its own connection, separate from any the caller holds. A failed open has already shown
// its message and just returns, and nothing here ever stops the run.
void InterfaceRun::CheckCollectorVersion() {
  try {
    auto mgr = makeConnectionManager(m_ctx);
    db::Connection cnn;
    if (!openRoot(m_ctx, *mgr, cnn)) return;
    std::int32_t id = configuredCollectorId(m_ctx);
    // Id 0 means no collector is configured, so there is no stored version to compare against.
    if (id != 0) {
      WarnOnCollectorVersion(m_ctx, ReadCollectorVersion(cnn, id));
    }
    cnn.close();
  } catch (const std::exception& e) {
    // A failed check only warns; its own errors are logged, not shown.
    m_ctx.writeLog("Checking the collector's version failed: " + db::causeOf(e), 1);
  }
}

// Every failure returns `none`, whose gatherer is null. Callers test the gatherer to tell a
// prepared run from a failed one, and the open connection is simply dropped on those paths.
PreparedRun InterfaceRun::PrepareTargetVariables() {
  PreparedRun none;
  if (m_ctx.logger) m_ctx.logger->LSM_Run();

  auto mgr = makeConnectionManager(m_ctx);
  db::Connection cnn;
  if (!openRoot(m_ctx, *mgr, cnn)) return none;

  // Only interactive runs ask for credentials and check the version; service mode skips both.
  if (!m_ctx.serviceMode) {
    if (m_ctx.configValue(keys::PasswordProtectInteractiveImport) == "YES") {
      m_ctx.activityLog("Waiting for user to provide Norvik Tessera Super User credentials ...");
      std::optional<std::string> user;
      // Without dialogs `user` stays empty, so a protected interactive import ends here as
      // cancelled.
      if (m_dialogs) user = m_dialogs->superUserLogin(cnn);
      if (!user) {
        m_ctx.activityLog("Import cancelled by user.");
        return none;
      }
      m_ctx.activityLog("Norvik Tessera user '" + text::upper(*user) +
                        "' credentials were provided.");
    }
    // Runs while `cnn` is still open, on a second connection of its own; it can only warn.
    CheckCollectorVersion();
  }

  PreparedRun run;
  run.gatherer = std::make_unique<CommonVarGatherer>(m_ctx);
  run.lastRun = std::make_shared<CommonLastRun>(m_ctx);
  CommonVarGatherer& g = *run.gatherer;
  const std::int32_t id = configuredCollectorId(m_ctx);
  // After a failed read, a collector id left in the gatherer gets the short message. Without an id
  // the text says the collector does not exist and appends any database error from g.lastError().
  if (!g.ReadAboutCollector(id, cnn)) {
    if (g.CollectorID() != 0) {
      const std::string text = "Cannot import without valid collector information.";
      m_ctx.activityLog(text);
      m_ctx.msgBox(text, kMbOk | kMbIconExclamation);
    } else {
      // A database error is named after the text: the collector may well
      // exist.
      const std::string text =
          db::withCause("Collector (id=" + m_ctx.configValue(keys::G2ServerInterfaceId) +
                            ") does not exist or has been deleted. Use 'Configuration \\ "
                            "Collector Configuration' to select a collector.",
                        g.lastError());
      m_ctx.activityLog(text);
      m_ctx.activityLog("Unable to import at this time");
      m_ctx.msgBox(text, kMbOk | kMbIconExclamation);
    }
    return none;
  }
  // A disabled collector ends the run, naming the user and time of the change from the collector's
  // audit fields.
  if (!g.CollectorEnabled()) {
    const std::string text = "Collector '" + g.CollectorName() +
                             "' was marked as DISABLED by Norvik Tessera user '" +
                             g.CollectorChangedAuditUSer() + "' on '" +
                             dt::hostDefaultText(g.CollectorChangedTimeStamp()) + "'";
    m_ctx.activityLog(text);
    m_ctx.activityLog("Unable to import at this time");
    m_ctx.msgBox(text, kMbOk | kMbIconExclamation);
    return none;
  }

  m_ctx.activityLog("Scanning all facilities for variables that are linked to Collector '" +
                    g.CollectorName() + "' ...");
  // Without the variable list there is nothing to match values to, so this failure ends the run.
  if (!g.ReadNorvikTessera(id, cnn)) {
    m_ctx.msgBox("Failed to read Norvik Tessera for list of variables to import into.",
                 kMbOk | kMbIconExclamation);
    return none;
  }
  // Only warns: the run goes on with the default range set later by determineDateRange.
  if (!run.lastRun->ReadNorvikTessera(g.CollectorID(), cnn))
    m_ctx.activityLog("WARNING : Unable to read Last Run Settings from Norvik Tessera");
  cnn.close();

  m_ctx.activityLog("Found " + std::to_string(g.TotalVariable()) + " variable(s) in " +
                    std::to_string(g.TotalFacility()) +
                    " facility(s) that are linked to Collector '" + g.CollectorName() + "'");
  // The lock dates are looked up by facility id later, so the list holds ids.
  std::string facilities;
  // Joins the facility ids with "~", e.g. "F1~F2", and logs each variable of each facility at
  // detail level 1 while walking.
  for (g.MoveFirst(); !g.EOF_Facility(); g.MoveNext_Facility()) {
    if (!facilities.empty()) facilities += "~";
    facilities += g.Current_Facility();
    for (; !g.EOF_Variable(); g.MoveNext_Variable())
      m_ctx.activityLog("Found Variable Detail : " + g.Current_Facility() + "~" +
                            std::to_string(g.Current_Variable()),
                        1);
  }
  // A lock-date failure shows its box, but the prepared run is still returned and the import goes
  // ahead.
  if (!run.lastRun->ReadNorvikTesseraFacilLockDates(facilities))
    m_ctx.msgBox("Failed to read Lock Dates for Norvik Tessera facilites.",
                 kMbOk | kMbIconExclamation);
  else
    m_ctx.processPendingEvents();
  return run;
}

bool InterfaceRun::DetermineDateRange(PreparedRun& run) {
  return determineDateRange(*run.gatherer, *run.lastRun);
}

bool InterfaceRun::DetermineDateRange(PreparedCsvRun& run) {
  return determineDateRange(*run.gatherer, *run.lastRun);
}

// Picks the default range from one of three sources. Service mode uses the DefaultLastRun setting,
// a hidden UI uses the fixed start and end settings, and otherwise the user picks it in a dialog.
// False only when the dialog is cancelled or unavailable.
bool InterfaceRun::determineDateRange(CommonVarGatherer& g, CommonLastRun& lastRun) {
  // The indirect flag is trimmed and compared case-insensitively; the hide-UI flag must be exactly
  // "TRUE".
  const bool indirect = text::upper(text::trim(m_ctx.configValue(keys::G2IndirectType))) == "TRUE";
  const bool hideUi = m_ctx.configValue(keys::NoiuHideUi) == "TRUE";
  DateRange range;
  std::string unusableStart;
  if (m_ctx.serviceMode) {
    // A default start that is not a date must not become day zero (1899):
    // that would import the whole LIMS history. Facilities without a
    // stored last run then fail with the reason; the others go on.
    const std::string defaultText = m_ctx.configValue(keys::DefaultLastRun);
    const std::optional<double> parsedStart = dt::parseSettingDate(defaultText);
    if (!parsedStart)
      unusableStart = std::string(keys::DefaultLastRun) + " '" + defaultText +
                      "' is not a date (MM-dd-yyyy HH:mm:ss), and the facility has no stored "
                      "last run to start from";
    // An unparsable start becomes 0 here, but `unusableStart` carries the reason, so facilities
    // without a stored last run do not start from it.
    double defaultStart = parsedStart.value_or(0);
    if (indirect) {
      // Indirect collectors work in UTC: the start is shifted by the collector's offset, and the
      // end is server time cut to the hour, then shifted by the interface's offset.
      range.start = dt::addMinutes(defaultStart, -g.CollectorTimeZoneOffset());
      // The format/parse round trip drops minutes and seconds: 14:37:12 becomes 14:00:00, and with
      // an interface offset of 60 the end is 13:00:00.
      double hour = *dt::parse(dt::format(timeutils::serverTimeNow(), "yyyy/mm/dd hh:00:00"),
                               "yyyy/mm/dd hh:nn:ss");
      range.end = dt::addMinutes(hour, -g.InterfaceTimezoneOffset());
      m_ctx.writeLog("NT Service UTC Dates from: " + dt::hostDefaultText(range.start) + " to " +
                         dt::hostDefaultText(range.end),
                     5);
    } else {
      range.start = defaultStart;
      // Direct collectors import up to the local clock's current time.
      range.end = Clock::now();
    }
  } else if (hideUi) {
    range.start = dt::parseSettingDate(m_ctx.configValue(keys::NoiuFixStartDate)).value_or(0);
    range.end = dt::parseSettingDate(m_ctx.configValue(keys::NoiuFixEndDate)).value_or(0);
  } else {
    m_ctx.activityLog("Waiting for user to select import date range ...");
    std::optional<DateRange> picked;
    // With no dialogs `picked` stays empty and the run ends as cancelled.
    if (m_dialogs)
      picked = indirect ? m_dialogs->pickDateRangeUTC(g.CollectorTimeZoneID(),
                                                      g.CollectorTimeZoneOffset(),
                                                      g.InterfaceTimezoneOffset())
                        : m_dialogs->pickDateRange();
    if (!picked) {
      m_ctx.activityLog("Import cancelled by user.");
      return false;
    }
    range = *picked;
    m_ctx.activityLog("Date Range selected : from " + fmt(range.start) + " to " + fmt(range.end));
  }
  // These defaults are set on the shared lastRun, which the import reads later.
  lastRun.setDefaultStart(range.start);
  lastRun.setDefaultEnd(range.end);
  if (!unusableStart.empty()) lastRun.setDefaultStartUnusable(unusableStart);
  return true;
}

namespace {

// Every import run is recorded in the run ledger. The ledger only looks
// on: one that cannot be opened or written is logged once and the run goes
// on exactly as without it.
// The run's own tally looks on beside them.
class LedgerScope {
 public:
  // Opening the ledger decides whether it takes part. When it cannot be opened or used, the inner
  // tee gets null in its place, so only the caller's observer and the tally see the events.
  LedgerScope(const EngineContext& ctx, bool testMode, std::int32_t collector,
              ImportObserver* other, RunTally* tally)
      : m_ledger(ctx, ledger::defaultLedgerFile(ctx)) {
    if (m_ledger.open())
      m_ledger.beginRun(ctx.serviceMode ? "service" : "interactive", testMode, collector);
    m_inner = ledger::ObserverTee(m_ledger.usable() ? &m_ledger : nullptr, other);
    m_tee = ledger::ObserverTee(m_inner.observer(), tally);
  }
  ImportObserver* observer() { return m_tee.observer(); }
  // `reason`: the failure's own cause, recorded with the outcome.
  void end(RunOutcome outcome, bool stopped, const std::string& reason = {}) {
    if (stopped)
      m_ledger.endRun("stopped");
    else if (outcome == RunOutcome::UploadFailed)
      m_ledger.endRun(reason.empty() ? "upload failed" : "upload failed: " + reason);
    else
      m_ledger.endRun(outcome == RunOutcome::Succeeded ? "succeeded" : "failed");
  }

 private:
  // Declared before the tees that point at it, so it is built first and destroyed last.
  ledger::RunLedger m_ledger;
  ledger::ObserverTee m_inner;
  ledger::ObserverTee m_tee;
};

}  // namespace

// Clears the previous reason first, so failureReason() reflects only this run. The LedgerScope
// lives for the whole call, so every return records an end.
RunOutcome InterfaceRun::runImport(PreparedRun& run, bool testMode) {
  m_failureReason.clear();
  LedgerScope ledger(m_ctx, testMode, run.gatherer->CollectorID(), m_observer, &m_tally);
  // CSV output replaces writing to the target; its outcome can also be UploadFailed.
  if (m_ctx.csv.output) {
    m_ctx.activityLog("Import started. Output to CSV.");
    CommonImportCSV import(m_ctx);
    import.setObserver(ledger.observer());
    const RunOutcome outcome = runCsvImport(import, *run.gatherer, *run.lastRun, testMode);
    ledger.end(outcome, import.wasStopped(), m_failureReason);
    return outcome;
  }
  m_ctx.activityLog("Import started.");
  bool ok, stopped;
  {
    CommonImport import(m_ctx);
    import.additionalInfo().LoadMap();
    import.setObserver(ledger.observer());
    ok = import.StartImport(*run.gatherer, *run.lastRun, testMode);
    stopped = import.wasStopped();
  }
  // A target import never yields UploadFailed; a stopped one still counts as Failed here.
  const RunOutcome outcome = ok ? RunOutcome::Succeeded : RunOutcome::Failed;
  ledger.end(outcome, stopped);
  // A run cut off has said so after its statistics; it did not succeed.
  if (!stopped)
    m_ctx.activityLog(ok ? "Import was successful." : "Import terminated with error(s).");
  return outcome;
}

RunOutcome InterfaceRun::runImport(PreparedCsvRun& run, bool testMode) {
  // Variables from the file always go to CSV files: there is no target
  // they could be written into.
  m_ctx.activityLog("Import started. Output to CSV.");
  m_failureReason.clear();
  // Collector 0 in the ledger: these variables come from the file, not from a target collector.
  LedgerScope ledger(m_ctx, testMode, 0, m_observer, &m_tally);
  CommonImportCSVFromCSV import(m_ctx);
  import.setObserver(ledger.observer());
  const RunOutcome outcome = runCsvImport(import, *run.gatherer, *run.lastRun, testMode);
  ledger.end(outcome, import.wasStopped(), m_failureReason);
  return outcome;
}

// Outcome precedence: a stop gives Failed with no outcome line, then a failed upload gives
// UploadFailed, then !ok gives Failed. An upload that was requested but had no uploader also gives
// UploadFailed.
template <class Import, class Gatherer>
RunOutcome InterfaceRun::runCsvImport(Import& import, Gatherer& gatherer, CommonLastRun& lastRun,
                                      bool testMode) {
  // Each facility's files are uploaded when the facility ends, before its
  // last run is stored, so that a failed upload (or a later facility's
  // failure) never skips data.
  const bool upload = m_ctx.csv.upload && m_csvUploader;
  if (upload) import.setUploader(m_csvUploader);
  const bool ok = import.StartImport(gatherer, lastRun, testMode);
  // Set even when the run is stopped or failed, so csvFilesWritten() lists whatever was written.
  m_csvFiles = import.allWrittenFiles();
  // A run cut off has said so after its statistics; it did not succeed.
  if (import.wasStopped()) return RunOutcome::Failed;
  m_ctx.activityLog(ok ? "Import was successful." : "Import terminated with error(s).");
  if (import.uploadFailed()) {
    // Appends to any earlier reasons of this run, e.g. "facility A: timeout; facility B: refused".
    for (const auto& f : import.failedFacilities())
      m_failureReason +=
          (m_failureReason.empty() ? "" : "; ") + ("facility " + f.facility + ": " + f.reason);
    return RunOutcome::UploadFailed;
  }
  if (!ok) return RunOutcome::Failed;
  // Succeeds when no upload was asked for, or when one was asked for and an uploader was set.
  if (!m_ctx.csv.upload || upload) return RunOutcome::Succeeded;
  m_ctx.writeLog("CSV upload: this program has no uploader", 1);
  m_ctx.activityLog("File upload failed.");
  return RunOutcome::UploadFailed;
}

// Returns an empty PreparedCsvRun, with null gatherer and lastRun, when the file cannot be read.
PreparedCsvRun InterfaceRun::PrepareCsvVariables() {
  if (m_ctx.logger) m_ctx.logger->LSM_Run();
  PreparedCsvRun run;
  run.gatherer = std::make_unique<CommonVarGathererCSV>(m_ctx);
  run.lastRun = std::make_shared<CommonLastRun>(m_ctx);
  m_ctx.activityLog("Reading variables to process from csv file.");
  if (!run.gatherer->ReadNorvikTessera()) {
    m_ctx.msgBox("Failed to read Norvik Tessera for list of variables to import into.",
                 kMbOk | kMbIconExclamation);
    return {};
  }
  CommonVarGathererCSV& g = *run.gatherer;
  // No target holds the last runs of these runs: a scheduled run continues
  // where the last one ended, from the state file in the program's home.
  if (m_ctx.serviceMode) {
    // Only scheduled runs load the state file; interactive runs start from the chosen range alone.
    for (const auto& [facility, date] : CsvLastRunFile(CsvLastRunFile::defaultPath(m_ctx)).read()) {
      run.lastRun->setStoredLastRun(facility, date);
      m_ctx.writeLog("Last Run Date for facility " + facility + " was detected to be " +
                         dt::hostDefaultText(date),
                     0);
    }
  }
  m_ctx.activityLog("Found " + std::to_string(g.TotalVariable()) + " variable(s) in " +
                    std::to_string(g.TotalFacility()) +
                    " facility(s) that are linked to Collector '" + g.CollectorName() + "'");
  for (const CommonVarGathererCSV::Line* line : g.lines())
    m_ctx.activityLog("Found Variable Detail : " + std::string(CommonVarGathererCSV::kFacility) +
                          "~" + text::replaceAll(g.VariableText(line->position), "*!*", ","),
                      1);
  return run;
}

namespace {

// A test run decides, counts and logs "Wrote ..." lines like a real one:
// its start and end say plainly that the target is left alone.
class TestModeBanner {
 public:
  // The closing line comes from the destructor, so it is written on every return of the run body,
  // early ones included.
  TestModeBanner(const EngineContext& ctx, bool testMode) : m_ctx(ctx), m_on(testMode) {
    if (m_on) m_ctx.activityLog("Test mode: nothing is written to the target.");
  }
  ~TestModeBanner() {
    if (m_on) m_ctx.activityLog("Test mode ended: nothing was written to the target.");
  }
  // Copying would write each banner line twice.
  TestModeBanner(const TestModeBanner&) = delete;
  TestModeBanner& operator=(const TestModeBanner&) = delete;

 private:
  const EngineContext& m_ctx;
  bool m_on;
};

}  // namespace

// A stop outranks everything. Succeeded, or Failed with at least one completed facility, becomes
// Partial when there was any failure, incomplete facility, refused or unreadable value, else
// Succeeded. For example, Failed with one completed facility is Partial. Cancelled and NotPrepared
// become Failed.
RunResult ResultOf(RunOutcome outcome, const RunTally& tally, bool stopped) {
  if (stopped) return RunResult::Stopped;
  if (outcome == RunOutcome::Succeeded || (outcome == RunOutcome::Failed && tally.anyCompleted())) {
    const bool problems = outcome != RunOutcome::Succeeded || tally.anyIncomplete() ||
                          tally.total(ValueOutcome::RefusedTarget) > 0 ||
                          tally.total(ValueOutcome::Unreadable) > 0;
    return problems ? RunResult::Partial : RunResult::Succeeded;
  }
  if (outcome == RunOutcome::NothingToDo) return RunResult::NothingToDo;
  if (outcome == RunOutcome::UploadFailed) return RunResult::UploadFailed;
  return RunResult::Failed;
}

template <class Body>
RunOutcome InterfaceRun::reported(bool testMode, Body&& body) {
  // Created before the tally is reset, so the banner lines frame the whole counted run.
  const TestModeBanner banner(m_ctx, testMode);
  m_tally.reset(Clock::nowInstant());
  const RunOutcome outcome = body();
  m_tally.finish(Clock::nowInstant());
  // The stop request is read after the body ends, so a stop during the run yields Stopped whatever
  // outcome the body returned.
  const RunResult result = ResultOf(outcome, m_tally, platform::stopRequested());
  // A test run writes nothing, the metrics included.
  if (!testMode) WriteRunMetrics(m_ctx, result, m_tally);
  if (ServiceJournal* journal = ServiceJournal::installed())
    journal->runEnded(result, m_tally, m_ctx.logger ? m_ctx.logger->currentFileName() : "");
  return outcome;
}

// Takes the prepared run by value, so its gatherer and lastRun are owned here for the whole
// import. A null gatherer means preparation failed.
template <class Prepared>
RunOutcome InterfaceRun::importAllOf(Prepared run, const std::optional<DateRange>& fixed,
                                     bool testMode) {
  if (!run.gatherer) return RunOutcome::NotPrepared;
  if (run.gatherer->TotalVariable() == 0) {
    m_ctx.activityLog("Nothing to import into at this time.");
    return RunOutcome::NothingToDo;
  }
  // A fixed range skips the settings and dialogs entirely, so no unusable-start reason is ever set
  // on this path.
  if (fixed) {
    run.lastRun->setDefaultStart(fixed->start);
    run.lastRun->setDefaultEnd(fixed->end);
    m_ctx.activityLog("Date Range selected : from " + fmt(fixed->start) + " to " + fmt(fixed->end));
  } else if (!DetermineDateRange(run)) {
    return RunOutcome::Cancelled;
  }
  return runImport(run, testMode);
}

template <class Prepared, class Picked, class Details>
RunOutcome InterfaceRun::importPickedOf(Prepared run, std::unique_ptr<Picked> picked,
                                        Details&& details, bool testMode) {
  // Callers pass only a non-null `picked`; an empty selection ends before the range is asked for.
  if (picked->TotalVariable() == 0) {
    m_ctx.activityLog("Nothing to import into at this time.");
    return RunOutcome::NothingToDo;
  }
  m_ctx.activityLog("User selected " + std::to_string(picked->TotalVariable()) +
                    " variable(s) in " + std::to_string(picked->TotalFacility()) +
                    " facility(s) that are linked to Collector " +
                    std::to_string(picked->CollectorID()));
  details(*picked);
  // Only the gatherer is replaced; the lastRun from preparation, with the last runs and lock dates
  // read for all variables, stays in use.
  run.gatherer = std::move(picked);
  if (!DetermineDateRange(run)) return RunOutcome::Cancelled;
  return runImport(run, testMode);
}

RunOutcome InterfaceRun::ImportAllFromCsv(bool testMode) {
  return reported(testMode,
                  [&] { return importAllOf(PrepareCsvVariables(), std::nullopt, testMode); });
}

RunOutcome InterfaceRun::ImportAllFromCsvForRange(bool testMode, double start, double end) {
  return reported(testMode, [&] {
    return importAllOf(PrepareCsvVariables(), DateRange{start, end}, testMode);
  });
}

RunOutcome InterfaceRun::ImportSelectedFromCsv(bool testMode) {
  return reported(testMode, [&] { return importSelectedFromCsv(testMode); });
}

RunOutcome InterfaceRun::importSelectedFromCsv(bool testMode) {
  // The picker is interactive, so service mode refuses this form.
  if (m_ctx.serviceMode) {
    m_ctx.activityLog("Operation is not supported in NTSERVICE mode.");
    return RunOutcome::NotPrepared;
  }
  PreparedCsvRun run = PrepareCsvVariables();
  if (!run.gatherer) return RunOutcome::NotPrepared;
  std::unique_ptr<CommonVarGathererCSV> picked;
  // With no picker set, `picked` stays null and the run ends as cancelled.
  if (m_csvPicker) picked = m_csvPicker(*run.gatherer);
  if (!picked) {
    m_ctx.activityLog("Import cancelled by user.");
    return RunOutcome::Cancelled;
  }
  auto details = [this](CommonVarGathererCSV& g) {
    for (const CommonVarGathererCSV::Line* line : g.lines())
      m_ctx.activityLog(
          "User Selected Variable Detail : " + std::string(CommonVarGathererCSV::kFacility) + "~" +
              text::replaceAll(g.VariableText(line->position), "*!*", ","),
          1);
  };
  return importPickedOf(std::move(run), std::move(picked), details, testMode);
}

RunOutcome InterfaceRun::ImportAllAsConfigured(bool testMode) {
  // The choice follows the settings cache's CSV input flag.
  return m_ctx.csv.input ? ImportAllFromCsv(testMode) : ImportAll(testMode);
}

RunOutcome InterfaceRun::ImportAllAsConfiguredForRange(bool testMode, double start, double end) {
  return m_ctx.csv.input ? ImportAllFromCsvForRange(testMode, start, end)
                         : ImportAllForRange(testMode, start, end);
}

RunOutcome InterfaceRun::ImportAll(bool testMode) {
  return reported(testMode, [&] {
    // A facility's connections of the run log in once (gathering, variables,
    // lock date, writer).
    const db::ConnectionReuse reuse;
    return importAllOf(PrepareTargetVariables(), std::nullopt, testMode);
  });
}

RunOutcome InterfaceRun::ImportAllForRange(bool testMode, double start, double end) {
  return reported(testMode, [&] {
    // Same reuse scope as ImportAll, covering the preparation and the import.
    const db::ConnectionReuse reuse;
    return importAllOf(PrepareTargetVariables(), DateRange{start, end}, testMode);
  });
}

RunOutcome InterfaceRun::ImportSelected(bool testMode) {
  return reported(testMode, [&] { return importSelected(testMode); });
}

// Mirrors importSelectedFromCsv for the target: prepare, pick, then the common picked course.
RunOutcome InterfaceRun::importSelected(bool testMode) {
  if (m_ctx.serviceMode) {
    m_ctx.activityLog("Operation is not supported in NTSERVICE mode.");
    return RunOutcome::NotPrepared;
  }
  PreparedRun run = PrepareTargetVariables();
  if (!run.gatherer) return RunOutcome::NotPrepared;
  std::unique_ptr<CommonVarGatherer> picked;
  if (m_dialogs) picked = m_dialogs->pickVariables(*run.gatherer);
  if (!picked) {
    m_ctx.activityLog("Import cancelled by user.");
    return RunOutcome::Cancelled;
  }
  // A gatherer with no facility, no variable and no collector id counts as nothing returned; a
  // null one counts as cancelled.
  if (picked->TotalFacility() == 0 && picked->TotalVariable() == 0 && picked->CollectorID() == 0) {
    m_ctx.activityLog("Nothing returned. Unable to import.");
    return RunOutcome::NothingToDo;
  }
  auto details = [this](CommonVarGatherer& g) {
    // Same walk as in PrepareTargetVariables, logged as the user's selection.
    for (g.MoveFirst(); !g.EOF_Facility(); g.MoveNext_Facility())
      for (; !g.EOF_Variable(); g.MoveNext_Variable())
        m_ctx.activityLog("User Selected Variable Detail : " + g.Current_Facility() + "~" +
                              std::to_string(g.Current_Variable()),
                          1);
  };
  return importPickedOf(std::move(run), std::move(picked), details, testMode);
}

}  // namespace tessera
