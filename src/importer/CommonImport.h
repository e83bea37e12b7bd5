#pragma once
// One import run into the target database: for every facility the
// collector serves, load the facility's LIMS results for its date range,
// find the variables each result belongs to, turn the result into a value,
// a text and a comment, and write them through a CommonFacilityWriter.
//
//   CommonImport import;                     // reads the run's switches
//   bool ok = import.StartImport(gatherer, lastRun, testMode);
//
// Per facility: a range that its lock date forbids is skipped; the start is
// shifted by OPTIONS\AUTOMATED_IMPORT\STARTDATE_SHIFT_MINUTE; a LIMS source
// that stays unreachable after SOURCE\RECOVERY\ATTEMPTS loads skips the
// facility (the run goes on); a write that still fails after
// TARGET\RECOVERY\ATTEMPTS ends the whole run at once with false, before
// any later value and before the facility's last run is stored. In service
// mode (and not in test mode) a fully processed facility's last run is
// persisted. The run ends with the "Session Statistics :" block.
//
// Test mode takes every decision and counts every write, but changes
// nothing in the target: no values, comments, logbook entries, last runs or
// calc requests.
//
// Ownership: the run creates and owns its variable set, its LIMS source,
// one writer per facility and its unit converter (built from the
// configuration for every run, used when the configuration enables it).
// Overwrite checks and logbook entries use the facility's open connection:
// the writer's when it holds one, else one connection of the run's own for
// the facility, closed when the facility is done.
//
// Failure: StartImport answers false when the variable set cannot be
// loaded or a write to the target fails after all attempts; everything
// else is logged and the run goes on. Nothing here throws.
//
// Variants of the run that write elsewhere (the CSV output) derive from it
// and replace the protected steps marked virtual: loading the variables,
// the facility's writer, the per-record step, the value and comment steps
// and whether unmatched records become logbook entries or last runs are
// persisted. The facility loop, the source recovery, the result rules and
// the statistics stay here.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/RunContext.h"
#include "common/HashTable.h"
#include "common/Variant.h"

namespace tessera::db {
class Connection;
}

namespace tessera {

class CommonAINFOnavigator;
class CommonVarGatherer;
class EngineContext;
class CommonLastRun;
class CommonTypeVar;
class CommonTypeVarRec;
class CommonFacilityWriter;
class CommonUnitConvert;
class CustomSource;
class LimsSelectionCache;
class ImportObserver;
struct CommonTypeLimsMatchRec;
struct ObservedValue;

class CommonImport {
 public:
  // Reads OPTIONS\DONT_OVERWRITE_TESSERA and TARGET\COMMENTWRITER\ENABLED.
  // Everything the run logs, asks and reads goes through `ctx` (not owned;
  // it outlives the run).
  explicit CommonImport(const EngineContext& ctx);
  virtual ~CommonImport();
  CommonImport(const CommonImport&) = delete;
  CommonImport& operator=(const CommonImport&) = delete;

  // Runs the import once. True when every facility was processed.
  bool StartImport(CommonVarGatherer& gatherer, CommonLastRun& lastRun, bool testMode);

  // The run's additional-info map (empty until its LoadMap): the records
  // carry the source fields it names, and their values are mapped to the
  // facility's columns. The facilities imported at once share it.
  CommonAINFOnavigator& additionalInfo() { return *m_ainfo; }

  // An onlooker told of every facility, value and unmatched record (the run
  // ledger); null for none. Not owned; it must outlive StartImport.
  void setObserver(ImportObserver* observer) { m_observer = observer; }

  // --- run statistics (zero until StartImport) -----------------------------
  std::int32_t logicalWrites() const { return m_logicalWrites; }
  std::int32_t physicalWrites() const { return m_physicalWrites; }
  std::int32_t skippedWrites() const { return m_skippedWrites; }
  std::int32_t sourceConnectionFailures() const { return m_sourceFailures; }
  std::int32_t targetConnectionFailures() const { return m_targetFailures; }
  std::int32_t readRecords() const { return m_readRecords; }
  double readSeconds() const { return m_readSeconds; }
  // Values refused because the slot already held one (overwrite protection).
  std::int32_t protectedValues() const { return m_protectedValues; }
  // Results passed over because a symbol matched but no number followed,
  // or because their number is not finite or out of range.
  std::int32_t unreadableResults() const { return m_unreadableResults; }
  // Values and comments the target would not take (the connection was fine).
  std::int32_t refusedValues() const { return m_refusedValues; }
  // Facilities that could not be imported, with the reason, in run order.
  struct FailedFacility {
    std::string facility;
    std::string reason;
  };
  const std::vector<FailedFacility>& failedFacilities() const { return m_failedFacilities; }
  // The run was cut off by a stop request (the program ending).
  bool wasStopped() const { return m_stopped; }

  bool overwriteProtection() const { return m_dontOverwrite; }
  bool commentWriterEnabled() const { return m_commentWriter; }
  // The audit time stamp of the last record with status 1 or empty (the
  // record's LimsAuditTimeStamp; Empty while none was seen).
  const Variant& auditTimeStamp() const { return m_auditTimeStamp; }

  // True when the variable's slot for `timeStamp` (its date for daily
  // types) already holds a value. Errors are logged and answer false.
  bool IsDataWritten(const CommonTypeVarRec& variable, double timeStamp);
  // Adds, updates or leaves the logbook entry of `logbookId` at the
  // collected date and minute. Errors are logged; nothing is raised.
  void WriteLogBookEntry(const std::string& logbookId, const std::string& facilityId,
                         double collectedDate, const std::string& comment);

 protected:
  // What a result becomes for a variable under the result rules: the value
  // and its text, a comment taken from the result (Null when none), and
  // whether there is a value to write. `unreadable`: a symbol took the
  // result but no number follows it.
  struct ConvertedResult {
    double value = 0;
    std::string valueText;
    Variant extraComment = Variant::null();
    bool writeValue = false;
    bool unreadable = false;
    // The result reads as a number but is no finite number in range: no
    // value and no comment are written for it.
    bool notANumber = false;
  };

  // A run that does not write into the target (the CSV output): it neither
  // reads nor announces overwrite protection or the comment-writer switch.
  struct NoTargetWrites {};
  CommonImport(const EngineContext& ctx, NoTargetWrites);

  // --- steps a variant may replace ------------------------------------------
  // Loads the run's variables for `gatherer`; false ends the run at once.
  virtual bool loadVariables(CommonVarGatherer& gatherer);
  // Creates the facility's writer, right after its date range is logged.
  virtual void openFacilityWriter(const std::string& facility, double lockDate);
  // Releases it when the facility is done.
  virtual void closeFacilityWriter();
  // One source record (record number `n`); false ends the run at once.
  virtual bool processRecord(const CommonTypeLimsMatchRec& rec, const std::string& facility,
                             std::int32_t n);
  virtual bool WriteResultWithRecovery(const Variant& result, const std::string& comment,
                                       const CommonTypeVarRec& variable, double timeStamp,
                                       const std::string& units, const CommonTypeLimsMatchRec& rec,
                                       std::int32_t approval, std::int32_t n);
  virtual bool WriteCommentWithRecovery(const std::string& comment,
                                        const CommonTypeVarRec& variable, double timeStamp,
                                        const CommonTypeLimsMatchRec& rec);
  // Whether a record that matches no variable may become a logbook entry.
  virtual bool writesLogbookEntries() const { return true; }
  // Whether a service run stores each processed facility's last run.
  virtual bool persistsLastRuns() const { return true; }
  // A facility whose records were all processed: stores its last run (a
  // service run). False when the facility is not done after all.
  virtual bool finishFacility(const std::string& facility, double persistDate);
  // Stores one facility's last run (g2_server_run); false when it could
  // not be stored.
  virtual bool persistLastRun(const std::string& facility, double lastRun);

  // --- pieces the variants share ----------------------------------------------
  // The result rules (text list, symbols, unit conversion, rounding,
  // padding) applied to `result` for `variable`.
  ConvertedResult convertResult(const Variant& result, const CommonTypeVarRec& variable,
                                const std::string& units) const;
  // The approval level a value of `rec` is written with. A record with
  // status 1 or none also hands its audit user (when not blank) and audit
  // time stamp to the run.
  std::int32_t takeRecordApproval(const CommonTypeLimsMatchRec& rec, std::int32_t variableApproval);
  // Counts and logs one value write from the writer's reports.
  void LogDataWrite(const CommonTypeVarRec& variable, const std::string& valueText,
                    double writeDate, bool logical, bool physical, bool refused);
  // A result that leaves nothing to write (no value, no comment) is passed
  // over with a level-1 line; `unreadable` counts it as such.
  void passOverResult(const std::string& resultText, const CommonTypeVarRec& variable,
                      std::int32_t n, bool unreadable);
  // A result that is no finite number in range: counted as unreadable and
  // logged at level 1 with its variable, sample, test and text.
  void unreadableResult(const std::string& resultText, const CommonTypeVarRec& variable,
                        const CommonTypeLimsMatchRec& rec);
  // "sample 'S', test 'T'" of a source record, for the lines about it.
  static std::string recordKeys(const CommonTypeLimsMatchRec& rec);
  // Records that `facility` could not be imported and why; the run goes on
  // with the next facility and ends with false. The facility's last run is
  // not stored.
  void failFacility(const std::string& facility, const std::string& reason);
  // The same from within the facility's records (its output cannot be
  // written): the record step that calls it then answers false, which ends
  // this facility only, not the run.
  void failCurrentFacility(const std::string& facility, const std::string& reason);

  // What every observed value or comment starts from: the variable, the
  // record, the converter, the facility and the slot asked for.
  ObservedValue observedOf(const CommonTypeVarRec& variable, const CommonTypeLimsMatchRec& rec,
                           double timeStamp) const;
  // Tells the observer (when there is one) how a value ended.
  void observeValue(const CommonTypeVarRec& variable, const CommonTypeLimsMatchRec& rec,
                    const Variant& result, const std::string& units, double timeStamp,
                    const ConvertedResult& c, const std::string& comment, std::int32_t approval,
                    bool targetRefused);
  ImportObserver* observer() const { return m_observer; }

  const CommonTypeVar& variables() const { return *m_vars; }
  CommonUnitConvert* converter() const { return m_converter.get(); }
  bool testMode() const { return m_testMode; }

 protected:
  const EngineContext& m_ctx;

 private:
  // One facility's part of a run whose facilities are imported at once:
  // settings, variables, converter and last runs are the run's (only read
  // while facilities run); source, writer, connection, counters and
  // RunContext are its own.
  struct FacilityWorkerTag {};
  CommonImport(const CommonImport& run, FacilityWorkerTag);
  // Imports the run's facilities, up to `atOnce` at the same time, each on
  // a thread and target connection of its own; folds their counts into
  // this run's in facility order. False when the target was lost.
  bool importFacilitiesAtOnce(const std::vector<std::string>& facilities, int atOnce);

  struct Recovery {
    std::int32_t attempts = 0;
    double seconds = 0;
    std::string secondsText;
  };

  bool importFacility(const std::string& facility);
  bool ReadSourceWithRecovery();
  void AddReadStatistics(double before, double after, std::int32_t count);
  // `onlyResult`: the result when the comment is all it left (no value),
  // which the observer is then told of.
  bool writeCommentAttempts(const CommonTypeVarRec& variable, double timeStamp,
                            const std::string& comment, const CommonTypeLimsMatchRec& rec,
                            const Variant* onlyResult = nullptr);
  // Calls `attempt` up to TARGET\RECOVERY\ATTEMPTS times with the waits and
  // messages of a lost target; false after the last failed attempt.
  enum class WriteOutcome { Written, Refused, Lost };
  template <class Attempt>
  WriteOutcome withTargetRecovery(Attempt attempt);
  // Logs and counts a value or comment the target refused.
  void refuseValue(const char* what, const std::string& text, const CommonTypeVarRec& variable,
                   const CommonTypeLimsMatchRec& rec);

  void LogDataWrite(const CommonTypeVarRec& variable, const std::string& valueText);
  void LogCommentWrite(const CommonTypeVarRec& variable, const std::string& comment);
  void WriteSessionStatistics();
  // The record's additional info mapped to the facility's columns; null
  // when there is nothing to map.
  std::shared_ptr<HashTable<>> mappedInfo(const CommonTypeLimsMatchRec& rec,
                                          const CommonTypeVarRec& variable) const;

  // The facility connection for checks and logbook entries; null when none
  // can be opened (the reason is in `error`).
  db::Connection* facilityConnection(const std::string& facility, std::string& error);
  void dropOwnConnection();

  Recovery readRecovery(std::string_view attemptsKey, std::string_view secondsKey) const;
  // The target's recovery settings, read at a facility's first write rather
  // than at every value's (three configuration look-ups each).
  std::optional<Recovery> m_targetRecovery;
  void waitBeforeRetry(double seconds) const;

  bool m_dontOverwrite = false;
  bool m_commentWriter = true;
  bool m_testMode = false;

  CommonVarGatherer* m_gatherer = nullptr;
  CommonLastRun* m_lastRun = nullptr;
  std::shared_ptr<CommonTypeVar> m_vars;
  std::unique_ptr<CustomSource> m_source;
  // The LIMS selections of this run: facilities with the same one read it once.
  std::shared_ptr<LimsSelectionCache> m_selections;
  std::unique_ptr<CommonFacilityWriter> m_writer;
  std::shared_ptr<CommonUnitConvert> m_converter;  // null unless enabled
  std::unique_ptr<db::Connection> m_ownCnn;
  std::string m_ownCnnFacility;
  std::vector<std::string> m_logbookIds, m_logbookFacilities, m_logbookXrefs;

  ImportObserver* m_observer = nullptr;
  std::shared_ptr<CommonAINFOnavigator> m_ainfo;
  RunContext m_run;
  RunContext m_runContextStart;  // each facility starts from it
  // Set when another facility of the same run lost the target: the
  // facilities still running end as the run would have ended.
  const std::atomic<bool>* m_runLost = nullptr;
  // The last run this run stored for the facility being imported (0: none).
  double m_lastRunStored = 0;
  // The facility being imported was failed by failCurrentFacility.
  bool m_facilityFailed = false;
  Variant m_auditTimeStamp;
  double m_runStart = 0;  // seconds on the run's clock

  std::int32_t m_logicalWrites = 0;
  std::int32_t m_physicalWrites = 0;
  std::int32_t m_skippedWrites = 0;
  std::int32_t m_sourceFailures = 0;
  std::int32_t m_targetFailures = 0;
  double m_readSeconds = 0;
  std::int32_t m_readRecords = 0;
  std::int32_t m_protectedValues = 0;
  std::int32_t m_unreadableResults = 0;
  std::int32_t m_refusedValues = 0;
  std::vector<FailedFacility> m_failedFacilities;
  bool m_stopped = false;
};

}  // namespace tessera
