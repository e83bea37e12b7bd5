/*
 * Imports LIMS source records into the target facility by facility. StartImport loads the
 * variables and builds the run's source, selection cache and unit converter, then runs
 * importFacility for each gathered facility, either one after another or on worker threads through
 * importFacilitiesAtOnce. Each facility is checked against its lock date and start date, then its
 * records are read with retries. Each record is matched to variables or a logbook, converted, and
 * written through a per-facility CommonFacilityWriter that also retries on target errors; a
 * completed facility may store its last run date. Workers are copies that share the run's
 * read-only data and sum their counters back into the run after all threads join, and
 * WriteSessionStatistics reports the totals.
 */
#include "importer/CommonImport.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "app/EngineContext.h"
#include "app/KELConfiguration.h"
#include "app/RunContext.h"
#include "app/SettingKeys.h"
#include "app/SharedServices.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Text.h"
#include "db/Connection.h"
#include "db/Status.h"
#include "importer/CommonAINFOnavigator.h"
#include "importer/CommonFacilityWriter.h"
#include "importer/CommonLastRun.h"
#include "importer/CommonUnitConvert.h"
#include "importer/ImportObserver.h"
#include "importer/ImportRules.h"
#include "opsdb/TargetServices.h"
#include "opsdb/VarTypeFunctions.h"
#include "platform/Sleep.h"
#include "source/CustomSource.h"
#include "source/LimsSelectionCache.h"
#include "variables/CommonTypeLimsMatchRec.h"
#include "variables/CommonTypeVar.h"
#include "variables/CommonVarGatherer.h"
#include "variables/CustomSourceMatchFinder.h"

namespace tessera {

namespace {

// Logged by withTargetRecovery once every target attempt for a write has failed.
constexpr const char* kUnableTarget = "Unable to connect to Norvik Tessera.";
constexpr std::size_t kMaxCommentChars = 2000;
// Upper bound for the parallel-facilities setting; StartImport clamps the setting into 1..16.
constexpr int kMaxFacilitiesAtOnce = 16;

// Reads a configuration value as a 32-bit integer through text::clampedInteger, bounded to the
// int32 range so the cast cannot narrow it, with the caller's fallback passed on.
std::int32_t settingInt(const EngineContext& ctx, std::string_view key, std::int32_t fallback) {
  return static_cast<std::int32_t>(
      text::clampedInteger(ctx.configValue(key), INT32_MIN, INT32_MAX, fallback));
}

// The run's stopwatch, in seconds. Monotonic, so that a run across
// midnight (or a clock adjustment) still reports how long it took.
double runClock() {
  using namespace std::chrono;
  // steady_clock's epoch has no meaning of its own, so only differences of these values (run
  // length, read time) are used.
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Seconds precision, for the facility date-range line.
std::string rangeText(double d) {
  return dt::format(d, "mm/dd/yyyy HH:nn:ss");
}
// Minute precision, for the Wrote/Would write lines.
std::string writeText(double d) {
  return dt::format(d, "mm/dd/yyyy HH:nn");
}

// The number of characters (code points) of a UTF-8 text.
std::size_t codePointCount(const std::string& s) {
  std::size_t n = 0;
  // Counts every byte that is not a continuation byte (10xxxxxx), so each multi-byte character
  // counts once: the two bytes 0xC3 0xA9 count as 1.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// An outside value (a LIMS text, a variable's name or units) as it enters
// an activity line: escaped whole, TABs included, so that the TABs of the
// program's own lines stay their only column separators (the log and the
// activity sinks escape every other control character, not TAB). Plain
// values, nearly all on this hot path, are appended without a copy.
void appendShown(std::string& line, std::string_view value) {
  // The escape check comes first so a plain value is appended directly instead of through an
  // escaped copy.
  if (text::needsEscape(value))
    line += text::escapeControl(value);
  else
    line += value;
}

// Unlike appendShown, always builds an escaped copy; used for message text that is not on the
// per-value hot path.
std::string shown(std::string_view value) {
  return text::escapeControl(value);
}

// The first `n` characters (not bytes) of a UTF-8 text.
std::string firstChars(const std::string& s, size_t n) {
  size_t i = 0, chars = 0;
  while (i < s.size() && chars < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length: 0xxxxxxx is 1 byte, 110xxxxx is 2, 1110xxxx is 3,
    // 11110xxx is 4. A stray continuation byte or invalid lead byte counts as a one-byte
    // character.
    size_t len = c < 0x80           ? 1
                 : (c >> 5) == 0x6  ? 2
                 : (c >> 4) == 0xE  ? 3
                 : (c >> 3) == 0x1E ? 4
                                    : 1;
    i += len;
    ++chars;
  }
  // The min keeps the cut inside the text when a truncated last sequence claims more bytes than
  // remain. Example: "aé" with n=1 stops at i=1 and gives "a".
  return s.substr(0, std::min(i, s.size()));
}

// Gives "number-description", the same form facilityConnection builds for open errors, with the
// generic error number for exceptions that carry none.
std::string errorText(const std::exception& e) {
  if (auto* n = dynamic_cast<const NumberedError*>(&e))
    return std::to_string(n->number()) + "-" + n->description();
  return std::to_string(db::kGenericErrorNumber) + "-" + e.what();
}

}  // namespace

// Reads the two write switches once per import object. Each switch matches only the exact text
// "YES" or "TRUE", compared case-sensitively.
CommonImport::CommonImport(const EngineContext& ctx)
    : m_ctx(ctx), m_ainfo(std::make_shared<CommonAINFOnavigator>(ctx)) {
  m_dontOverwrite = m_ctx.configValue(keys::DontOverwriteTessera) == "YES";
  if (m_dontOverwrite) m_ctx.activityLog("Configuration set to 'Not' overwrite Tessera data", 0);
  m_commentWriter = m_ctx.configValue(keys::CommentWriterEnabled) == "TRUE";
}

// Skips reading the overwrite and comment-writer settings and logs nothing at construction.
CommonImport::CommonImport(const EngineContext& ctx, NoTargetWrites)
    : m_ctx(ctx), m_ainfo(std::make_shared<CommonAINFOnavigator>(ctx)) {}

// Worker copy for one thread of importFacilitiesAtOnce. The gatherer, last-run store, variables,
// converter, logbook maps and additional-info navigator are shared with the run, and m_run starts
// from the run's start context. Counters and the failed-facility list are not copied, so the sums
// made after the join add only this worker's own work.
CommonImport::CommonImport(const CommonImport& run, FacilityWorkerTag)
    : m_ctx(run.m_ctx),
      m_dontOverwrite(run.m_dontOverwrite),
      m_commentWriter(run.m_commentWriter),
      m_testMode(run.m_testMode),
      m_gatherer(run.m_gatherer),
      m_lastRun(run.m_lastRun),
      m_vars(run.m_vars),
      m_converter(run.m_converter),
      m_logbookIds(run.m_logbookIds),
      m_logbookFacilities(run.m_logbookFacilities),
      m_logbookXrefs(run.m_logbookXrefs),
      m_ainfo(run.m_ainfo),
      m_run(run.m_runContextStart),
      m_runContextStart(run.m_runContextStart) {
  // Each worker gets its own source, since a source carries the current facility and record
  // cursor; it still uses the run's shared selection cache.
  m_source = std::make_unique<CustomSource>(m_ctx);
  m_source->setSelectionCache(run.m_selections);
  // Same additional-info column setup as StartImport, so worker records carry the mapped columns
  // too.
  if (m_ainfo->Count_Map() > 0) m_source->setAdditionalInfoFields(m_ainfo->SourceFieldIds());
}

namespace {

// The run's onlooker sees the calls of facilities imported at once one at
// a time, each call whole.
class SerializedObserver : public ImportObserver {
 public:
  // Does not own `inner`; the run's observer must outlive this wrapper.
  explicit SerializedObserver(ImportObserver* inner) : m_inner(inner) {}
  void facilityStarted(const std::string& facility, double start, double end,
                       double lastRunBefore) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inner->facilityStarted(facility, start, end, lastRunBefore);
  }
  void facilityLockDate(const std::string& facility, double lockDate) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inner->facilityLockDate(facility, lockDate);
  }
  void facilitySkipped(const std::string& facility, double lastRunBefore, double end,
                       double lockDate) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inner->facilitySkipped(facility, lastRunBefore, end, lockDate);
  }
  void valueHandled(const ObservedValue& value) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inner->valueHandled(value);
  }
  void commentHandled(const ObservedValue& comment) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inner->commentHandled(comment);
  }
  void recordUnmatched(const std::string& facility, const CommonTypeLimsMatchRec& rec) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inner->recordUnmatched(facility, rec);
  }
  void facilityFinished(const std::string& facility, bool completed, double lastRunAfter) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inner->facilityFinished(facility, completed, lastRunAfter);
  }
  void runStarted(std::int32_t facilities) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inner->runStarted(facilities);
  }
  void recordsLoaded(const std::string& facility, std::int32_t count) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inner->recordsLoaded(facility, count);
  }
  void recordProcessed(const std::string& facility, std::int32_t n) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inner->recordProcessed(facility, n);
  }

 private:
  ImportObserver* m_inner;
  std::mutex m_mutex;
};

}  // namespace

// Runs `facilities` on `atOnce` threads, each taking the next unclaimed facility with its own
// worker copy. Returns false when any facility lost the target; once that happens, no thread
// starts a new facility and running workers leave their record loops through m_runLost.
bool CommonImport::importFacilitiesAtOnce(const std::vector<std::string>& facilities, int atOnce) {
  // What the facilities share is complete before they start, and only read.
  m_vars->prepareLookups();
  // The wrapper lives in this frame, and every thread is joined before the frame ends, so workers
  // never see it destroyed.
  std::optional<SerializedObserver> observer;
  if (m_observer) observer.emplace(m_observer);

  // One slot per facility index: each thread writes only the slots it claimed, so no lock is
  // needed. Workers stay alive here until their counters are summed.
  std::vector<std::unique_ptr<CommonImport>> done(facilities.size());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> lost{false}, stopped{false};
  auto work = [&] {
    for (;;) {
      if (lost.load()) return;
      if (platform::stopRequested()) {
        stopped = true;
        return;
      }
      // The atomic post-increment hands out each index exactly once. With 3 facilities and 2
      // threads, the threads get 0 and 1, then 2, and then draw 3 and 4 and end.
      const std::size_t i = next++;
      if (i >= facilities.size()) return;
      auto worker = std::unique_ptr<CommonImport>(new CommonImport(*this, FacilityWorkerTag{}));
      worker->m_observer = observer ? &*observer : nullptr;
      worker->m_runLost = &lost;
      try {
        // importFacility returns false only when the target was lost for good.
        if (!worker->importFacility(facilities[i])) lost = true;
      } catch (const std::exception& e) {
        // Nothing below is meant to throw; a facility that does is a
        // failed one, as it would be on its own.
        worker->failFacility(facilities[i],
                             std::string("it ended with an error (") + e.what() + ")");
      }
      // The writer and connection are released as soon as the facility ends, so finished workers
      // hold no target connections while others still run.
      worker->m_writer.reset();
      worker->dropOwnConnection();
      done[i] = std::move(worker);
    }
  };
  std::vector<std::thread> threads;
  // At most `atOnce` threads; all are joined before `done` is read.
  for (int t = 0; t < atOnce; ++t) threads.emplace_back(work);
  for (auto& t : threads) t.join();

  for (const auto& w : done) {
    // A slot stays empty for a facility never started because the run was lost or stopped.
    if (!w) continue;
    m_logicalWrites += w->m_logicalWrites;
    m_physicalWrites += w->m_physicalWrites;
    m_skippedWrites += w->m_skippedWrites;
    m_sourceFailures += w->m_sourceFailures;
    m_targetFailures += w->m_targetFailures;
    m_readSeconds += w->m_readSeconds;
    m_readRecords += w->m_readRecords;
    m_protectedValues += w->m_protectedValues;
    m_unreadableResults += w->m_unreadableResults;
    m_refusedValues += w->m_refusedValues;
    m_failedFacilities.insert(m_failedFacilities.end(), w->m_failedFacilities.begin(),
                              w->m_failedFacilities.end());
    // The audit time stamp of the last worker, in facility order, that set one is the run's.
    if (!w->m_auditTimeStamp.isEmpty()) m_auditTimeStamp = w->m_auditTimeStamp;
    if (w->m_stopped) m_stopped = true;
  }
  if (stopped) m_stopped = true;
  // A stop request alone does not make this false; StartImport reports a stop through m_stopped.
  return !lost;
}

// The writer goes before the own connection, in the same order importFacility closes them.
CommonImport::~CommonImport() {
  m_writer.reset();
  dropOwnConnection();
}

// Runs a whole import. Returns false when the variables cannot be read, the target is lost, the
// run is stopped, or any facility failed.
bool CommonImport::StartImport(CommonVarGatherer& gatherer, CommonLastRun& lastRun, bool testMode) {
  // Variables, source and selection cache are fresh for each run; workers later share the cache.
  m_vars = std::make_shared<CommonTypeVar>(m_ctx);
  m_source = std::make_unique<CustomSource>(m_ctx);
  m_selections = std::make_shared<LimsSelectionCache>();
  m_source->setSelectionCache(m_selections);
  // Records carry the query columns the additional-info map names.
  if (m_ainfo->Count_Map() > 0) m_source->setAdditionalInfoFields(m_ainfo->SourceFieldIds());
  m_gatherer = &gatherer;
  m_lastRun = &lastRun;
  m_testMode = testMode;
  // Cleared because loadVariables refills these maps for logbook matching.
  m_logbookIds.clear();
  m_logbookFacilities.clear();
  m_logbookXrefs.clear();
  // Nothing is imported, and no statistics are written, when the variables cannot be read.
  if (!loadVariables(gatherer)) return false;
  // Facilities whose variables could not even be gathered are failed ones.
  for (const auto& f : gatherer.UnreadableFacilities())
    failFacility(f.facility, "its variables could not be read (" + f.reason + ")");

  // Every value of the run carries this audit user until a source record
  // names its own.
  m_runContextStart.auditUser = text::isBlank(gatherer.CollectorWriteAsUser())
                                    ? std::string()
                                    : gatherer.CollectorWriteAsUser();
  // m_run is reset from this start context at the start of each facility.
  m_run = m_runContextStart;
  // Start of the elapsed time reported by WriteSessionStatistics.
  m_runStart = runClock();

  // One converter per run, from the configuration as it is now.
  auto converter = std::make_unique<CommonUnitConvert>(m_ctx);
  // Only a converter whose Init succeeds is installed. While m_converter is null, convertResult
  // stores numbers without unit conversion.
  if (converter->Init()) m_converter = std::move(converter);

  // A stop request (the service being stopped) ends the run between
  // facilities and between records; every write is complete on its own and
  // the cut-off facility's last run is not stored, so the next run repeats it.
  std::vector<std::string> facilities;
  // The facility list is collected first, so its count is known to runStarted and to the thread
  // count below.
  for (gatherer.MoveFirst(); !gatherer.EOF_Facility(); gatherer.MoveNext_Facility())
    facilities.push_back(gatherer.Current_Facility());
  if (m_observer) m_observer->runStarted(static_cast<std::int32_t>(facilities.size()));
  // Facilities at once only where each has a target connection of its own;
  // CSV output stays one facility after the other (they may share a file).
  const int atOnce = std::min<int>(
      static_cast<int>(text::clampedInteger(m_ctx.configValue(keys::PerformanceParallelFacilities),
                                            1, kMaxFacilitiesAtOnce, 1)),
      static_cast<int>(facilities.size()));
  if (atOnce > 1 && !m_ctx.csv.output) {
    // A lost target returns at once, before FinishRun_CleanUp, the statistics and the activity
    // flush.
    if (!importFacilitiesAtOnce(facilities, atOnce)) return false;
  } else {
    for (const std::string& facility : facilities) {
      if (m_stopped || platform::stopRequested()) {
        m_stopped = true;
        break;
      }
      if (!importFacility(facility)) return false;
    }
  }

  // A cleanup error is only logged and does not change the run's result.
  try {
    m_source->FinishRun_CleanUp();
  } catch (const std::exception&) {
    m_ctx.writeLog("Error after all facilities processed data in Cleaning Up", 1);
  }
  WriteSessionStatistics();
  // A stopped run reports false even when no facility failed.
  if (m_stopped) {
    m_ctx.activityLog("Import was stopped before it ended.", 0);
    m_ctx.flushActivity();
    return false;
  }
  m_ctx.flushActivity();
  // Facilities failed for unreadable variables, a missing lock date or start date, or an
  // unreadable source all make the run report false.
  return m_failedFacilities.empty();
}

bool CommonImport::loadVariables(CommonVarGatherer& gatherer) {
  // Fills the three logbook maps that processRecord later hands to MatchExistsLogbook.
  return m_vars->ReadNorvikTessera(gatherer, m_logbookIds, m_logbookFacilities, m_logbookXrefs);
}

// The writer gets the facility's lock date and a pointer to m_run, so audit-user changes made
// while records are processed reach later writes.
void CommonImport::openFacilityWriter(const std::string& facility, double lockDate) {
  m_writer = std::make_unique<CommonFacilityWriter>(m_ctx);
  m_writer->setFacilID(facility);
  m_writer->setLockDate(lockDate);
  m_writer->setTestMode(m_testMode);
  m_writer->setRunContext(&m_run);
}

void CommonImport::closeFacilityWriter() {
  m_writer.reset();
}

// Only records and logs the failure; the caller decides whether the facility goes on.
void CommonImport::failFacility(const std::string& facility, const std::string& reason) {
  m_failedFacilities.push_back({facility, reason});
  m_ctx.activityLog("Facility " + facility + " was not imported: " + reason, 0);
}

// Also sets m_facilityFailed, which importFacility's record loop checks after a failed record to
// end just this facility.
void CommonImport::failCurrentFacility(const std::string& facility, const std::string& reason) {
  failFacility(facility, reason);
  m_facilityFailed = true;
}

// Imports one facility. Returns false only when a write lost the target while no stop was
// requested; every other outcome returns true, with failures kept in m_failedFacilities.
bool CommonImport::importFacility(const std::string& facility) {
  // The facility's end date, read before any work, is the last run date stored if the facility
  // completes.
  const double persistDate = m_lastRun->enddate(facility);
  std::string name;
  // The name stays empty when the gatherer holds no id-to-name table.
  if (const auto& names = m_gatherer->FacilID2FacilNameHash())
    name = names->item(facility).toText();
  m_ctx.activityLog("Processing facility '" + name + "' (" + facility + ")", 0);

  // Without its lock date a facility cannot be written safely, and without
  // a start its range is unknown: the facility fails, the others go on.
  // The onlooker sees such a facility as one that never completed.
  const auto observeFailed = [&] {
    if (!m_observer) return;
    m_observer->facilityStarted(facility, 0, persistDate, m_lastRun->StoredLastRun(facility));
    m_observer->facilityFinished(facility, false, 0);
  };
  // The lock-date check comes before the start-date check, so a facility with both problems is
  // reported for its lock date.
  if (auto problem = m_lastRun->LockDateFailure(facility)) {
    failFacility(facility, "its lock date could not be read (" + *problem + ")");
    observeFailed();
    return true;
  }
  if (auto problem = m_lastRun->StartDateProblem(facility)) {
    failFacility(facility, *problem);
    observeFailed();
    return true;
  }

  // A lock-date violation skips the facility without failing it, so the run can still succeed.
  if (m_lastRun->ViolatesLockDate(facility)) {
    m_ctx.activityLog("Unable to import into '" + name +
                          "' because selected date range violates Lock Date of " +
                          dt::hostDefaultText(m_lastRun->LockDate(facility)),
                      0);
    if (m_observer)
      m_observer->facilitySkipped(facility, m_lastRun->StoredLastRun(facility), persistDate,
                                  m_lastRun->LockDate(facility));
    return true;
  }

  // A LIMS record's audit user holds for the records after it within its
  // facility, never into another facility's values.
  m_run = m_runContextStart;
  const double lastRunBefore = m_lastRun->StoredLastRun(facility);
  double start = m_lastRun->StartDate(facility);
  const double end = m_lastRun->enddate(facility);
  // Minutes added to the start only; a negative setting such as -30 starts the range 30 minutes
  // earlier. The end is unchanged, and the range log line and observer see the shifted start.
  const std::int32_t shift = settingInt(m_ctx, keys::StartDateShiftMinute, 0);
  if (shift != 0) start = dt::addMinutes(start, shift);

  m_source->PrepareForNextFacility(facility);
  m_ctx.activityLog("Date Range for import into " + facility + " is set to " + rangeText(start) +
                        " to " + rangeText(end),
                    0);

  if (m_observer) {
    m_observer->facilityStarted(facility, start, end, lastRunBefore);
    m_observer->facilityLockDate(facility, m_lastRun->LockDateSetting(facility));
  }
  // Per-facility state: the stored last run reported to the observer and the flag set by
  // failCurrentFacility.
  m_lastRunStored = 0;
  m_facilityFailed = false;

  openFacilityWriter(facility, m_lastRun->LockDate(facility));
  // Cleared so withTargetRecovery rereads the target retry settings for each facility.
  m_targetRecovery.reset();
  m_source->setStartDate(start);
  m_source->setEnddate(end);

  m_ctx.activityLog("Loading records from source ...", 0);
  bool complete = false;
  if (ReadSourceWithRecovery()) {
    m_ctx.activityLog(
        "Loaded " + std::to_string(m_source->RecordCount()) + " record(s) from source.", 0);
    if (m_observer) m_observer->recordsLoaded(facility, m_source->RecordCount());
    // 1-based record number, used only in log lines and observer calls.
    std::int32_t n = 1;
    complete = true;
    for (; !m_source->EOF_LimsRec(); m_source->MoveNext_LimsRec(), ++n) {
      if (m_stopped || platform::stopRequested()) {
        m_stopped = true;
        complete = false;
        break;
      }
      // Set by importFacilitiesAtOnce when another worker lost the target.
      if (m_runLost && m_runLost->load()) {
        complete = false;
        break;
      }
      const CommonTypeLimsMatchRec* rec = m_source->Get_LimsRec();
      // A null record is passed over but still counted in n.
      if (rec && !processRecord(*rec, facility, n)) {
        // A facility failed on its own (its output could not be written)
        // ends here; the run goes on with the next one.
        if (m_facilityFailed) {
          complete = false;
          break;
        }
        // A stop during the waits between write attempts cuts the run off;
        // anything else lost the target for good.
        if (!m_stopped) return false;
        complete = false;
        break;
      }
      if (m_observer) m_observer->recordProcessed(facility, n);
    }
  } else if (!m_stopped) {
    const std::string error = m_source->LastOpenError();
    failFacility(facility, "the LIMS source could not be read" +
                               (error.empty() ? std::string() : " (" + error + ")"));
  }
  // A facility cut off by a stop request is not done: the next run repeats it.
  if (complete) complete = finishFacility(facility, persistDate);
  closeFacilityWriter();
  dropOwnConnection();
  // The observer gets 0 as the last run after a facility that did not complete or whose last run
  // was not stored.
  if (m_observer) m_observer->facilityFinished(facility, complete, complete ? m_lastRunStored : 0);
  // An echo that holds lines back shows the whole facility now.
  m_ctx.flushActivity();
  return true;
}

// Always reports completion; a failed store of the last run date only logs a warning. The date is
// stored only when the source does not hold it back, the program runs as a service, this is not a
// test run, and persistsLastRuns allows it.
bool CommonImport::finishFacility(const std::string& facility, double persistDate) {
  // A test run changes nothing in the target, its last runs included:
  // the next real run must import this range.
  if (!m_source->HoldLastRundate() && m_ctx.serviceMode && !m_testMode && persistsLastRuns()) {
    if (!persistLastRun(facility, persistDate))
      m_ctx.activityLog(
          "WARNING : Unable to persist Last Run Date " + dt::hostDefaultText(persistDate), 0);
    else
      m_lastRunStored = persistDate;
  }
  return true;
}

bool CommonImport::persistLastRun(const std::string& facility, double lastRun) {
  // Passes the current run context, carrying whatever audit user the facility's records set.
  return m_lastRun->PersistLastRunDate(m_gatherer->CollectorID(), facility, lastRun, &m_run);
}

// Writes one source record. Returns false only when a value or comment write lost the target. A
// logbook match is tried only when no variable matched.
bool CommonImport::processRecord(const CommonTypeLimsMatchRec& rec, const std::string& facility,
                                 std::int32_t n) {
  CustomSourceMatchFinder finder(m_ctx);
  if (finder.MatchExists(*m_vars, rec, facility)) {
    if (m_ctx.willLog(3))
      m_ctx.activityLog("Found " + std::to_string(finder.RecordCound()) +
                            " variables matching source record #" + std::to_string(n),
                        3);
    for (; !finder.Eof(); finder.MoveNext()) {
      auto variable = finder.CurrentTypeVarRec();
      if (!variable) continue;
      const Variant result = finder.getCustomResult();
      // The write slot is the collection date truncated to the time increment of the variable's
      // type.
      const double stamp =
          vartype::VT_TruncateToTimeIncrement(rec.LimsCollectedDate, variable->gVarType());
      bool ok;
      // A record with a null result writes only its comment.
      if (result.isNull()) {
        ok = WriteCommentWithRecovery(rec.LIMSResultComment, *variable, stamp, rec);
      } else {
        const std::int32_t approval = takeRecordApproval(rec, variable->gDataApproval());
        ok = WriteResultWithRecovery(result, rec.LIMSResultComment, *variable, stamp,
                                     rec.LimsUnits.toText(), rec, approval, n);
      }
      // The first lost write ends the record; later matched variables are not written.
      if (!ok) return false;
    }
    return true;
  }

  std::string logbookId;
  if (writesLogbookEntries() && finder.MatchExistsLogbook(logbookId, rec, facility, m_logbookIds,
                                                          m_logbookFacilities, m_logbookXrefs)) {
    // A non-blank audit user carries over to the rest of the facility's records, as in
    // takeRecordApproval.
    if (!text::isBlank(rec.LimsAuditUser.toText())) m_run.auditUser = rec.LimsAuditUser.toText();
    WriteLogBookEntry(logbookId, facility, rec.LimsCollectedDate, rec.LIMSResultComment);
    if (m_ctx.willLog(9))
      m_ctx.activityLog("Logbook Entry record written for source record #" + std::to_string(n), 9);
  } else {
    if (m_observer) m_observer->recordUnmatched(facility, rec);
    if (m_ctx.willLog(9))
      m_ctx.activityLog("Variable or logbook not found for source record #" + std::to_string(n), 9);
  }
  return true;
}

// A status that is empty, null, blank or numerically 1 leaves the variable's own approval and
// takes the record's audit user and time stamp. Any other status is the approval itself, as an
// int32 with 0 as fallback, and the audit fields are left alone. Status "2" gives 2; status "1"
// gives variableApproval.
std::int32_t CommonImport::takeRecordApproval(const CommonTypeLimsMatchRec& rec,
                                              std::int32_t variableApproval) {
  const Variant& status = rec.LimsResultStatus;
  const bool ownApproval = status.isEmpty() || status.isNull() ||
                           text::trim(status.toText()).empty() || status.toNumber(-1) == 1;
  if (!ownApproval)
    return static_cast<std::int32_t>(
        text::clampedInteger(status.toText(), INT32_MIN, INT32_MAX, 0));
  if (!text::isBlank(rec.LimsAuditUser.toText())) m_run.auditUser = rec.LimsAuditUser.toText();
  m_auditTimeStamp = rec.LimsAuditTimeStamp;
  return variableApproval;
}

// --- source ------------------------------------------------------------------

CommonImport::Recovery CommonImport::readRecovery(std::string_view attemptsKey,
                                                  std::string_view secondsKey) const {
  // Attempts default to 1; the raw seconds text is kept for the "Waiting for" log line.
  Recovery r;
  r.attempts = settingInt(m_ctx, attemptsKey, 1);
  r.secondsText = m_ctx.configValue(secondsKey);
  // The wait is taken in milliseconds as a 32-bit number; a longer wait
  // would overflow, so it is held at the longest one that fits.
  const std::int32_t seconds = settingInt(m_ctx, secondsKey, 0);
  // INT32_MAX / 1000 is 2147483 by integer division, so a setting of 3000000 seconds waits
  // 2147483.
  r.seconds = std::min<double>(seconds, INT32_MAX / 1000);
  return r;
}

// Pending events are handled after each wait, before the next attempt.
void CommonImport::waitBeforeRetry(double seconds) const {
  platform::sleepSeconds(seconds);
  m_ctx.processPendingEvents();
}

// Reads the facility's records, retrying up to the configured attempts. An attempts setting of 0
// or less makes no read at all and returns false.
bool CommonImport::ReadSourceWithRecovery() {
  const Recovery r = readRecovery(keys::SourceRecoveryAttempts, keys::SourceRecoverySeconds);
  for (std::int32_t i = 1; i <= r.attempts; ++i) {
    m_ctx.writeLog("TXT_Query(): " + m_source->LogCustomSourceQuery(), 3);
    const double before = runClock();
    // ReadLIMSdata reports true on failure.
    const bool error = m_source->ReadLIMSdata();
    const double after = runClock();
    if (!error) {
      // Only successful reads add to the read time and record counts.
      AddReadStatistics(before, after, m_source->RecordCount());
      return true;
    }
    ++m_sourceFailures;
    // A failed query names the driver's error; a failed open has just
    // logged its own.
    m_ctx.activityLog(
        db::withCause("Connection error occured while communicating with source. Will "
                      "attempt to re-connect to source for " +
                          std::to_string(r.attempts - i + 1) + " times",
                      m_source->LastReadError()),
        1);
    m_ctx.activityLog(
        "Waiting for " + r.secondsText + " seconds before attempting to re-connect ... ", 1);
    // The connection is destroyed so the next attempt opens a new one; the wait follows even the
    // last failed attempt.
    m_source->DestroyConnection();
    waitBeforeRetry(r.seconds);
    if (platform::stopRequested()) {
      m_stopped = true;
      break;
    }
  }
  m_ctx.activityLog("Unable to connect to source.", 0);
  return false;
}

void CommonImport::AddReadStatistics(double before, double after, std::int32_t count) {
  // The floor means even an instant read adds some time to the read total.
  m_readSeconds += std::max(after - before, 0.00001);
  m_readRecords += count;
}

// --- target ------------------------------------------------------------------

template <class Attempt>
CommonImport::WriteOutcome CommonImport::withTargetRecovery(Attempt attempt) {
  if (!m_targetRecovery)
    m_targetRecovery = readRecovery(keys::TargetRecoveryAttempts, keys::TargetRecoverySeconds);
  const Recovery r = *m_targetRecovery;
  for (std::int32_t i = 1; i <= r.attempts; ++i) {
    if (attempt()) return WriteOutcome::Written;
    // The target would not take this value: a connection that is fine
    // needs no reconnecting, and trying again gives the same answer.
    if (m_writer->DataRefusedWrite()) return WriteOutcome::Refused;
    ++m_targetFailures;
    m_ctx.activityLog(
        "Connection error occured while communicating with Norvik Tessera. Will attempt to "
        "re-connect to source for " +
            std::to_string(r.attempts - i + 1) + " times",
        1);
    m_ctx.activityLog(
        "Waiting for " + r.secondsText + " seconds before attempting to re-connect ... ", 1);
    // Both target connections, the writer's and this object's own, are dropped so the next attempt
    // reconnects.
    m_writer->DestroyConnection();
    dropOwnConnection();
    waitBeforeRetry(r.seconds);
    if (platform::stopRequested()) {
      m_stopped = true;
      break;
    }
  }
  m_ctx.activityLog(kUnableTarget, 0);
  return WriteOutcome::Lost;
}

// The refused text is shown to its first 40 characters, with "..." added when it was cut; both
// sides of that comparison are byte lengths.
void CommonImport::refuseValue(const char* what, const std::string& text,
                               const CommonTypeVarRec& variable,
                               const CommonTypeLimsMatchRec& rec) {
  ++m_refusedValues;
  m_ctx.activityLog(std::string(what) + " of variable '" + std::to_string(variable.gID()) + "' (" +
                        recordKeys(rec) + ") was refused by Norvik Tessera: '" +
                        shown(firstChars(text, 40)) +
                        (firstChars(text, 40).size() < text.size() ? "...'" : "'") + " - " +
                        m_writer->RefusalReason(),
                    1);
}

std::shared_ptr<HashTable<>> CommonImport::mappedInfo(const CommonTypeLimsMatchRec& rec,
                                                      const CommonTypeVarRec& variable) const {
  const CommonAINFOnavigator& nav = *m_ainfo;
  // No mapping or no additional info on the record gives null, which the writers receive as a null
  // pointer.
  if (nav.Count_Map() <= 0 || !rec.LimsAINFO || rec.LimsAINFO->count() == 0) return nullptr;
  return nav.TransposeSource2Result(rec.LimsAINFO.get(), variable.gFacilID(),
                                    m_gatherer->FacilID2ainfoHash().get());
}

// Writes one result and its comment. Returns false only when the target was lost during the value
// write or the comment write.
bool CommonImport::WriteResultWithRecovery(const Variant& result, const std::string& comment,
                                           const CommonTypeVarRec& variable, double timeStamp,
                                           const std::string& units,
                                           const CommonTypeLimsMatchRec& rec, std::int32_t approval,
                                           std::int32_t n) {
  // With overwriting off, a slot that already holds data is left alone, and the record's comment
  // is not written either.
  if (m_dontOverwrite && IsDataWritten(variable, timeStamp)) {
    m_ctx.writeLog("Variable '" + std::to_string(variable.gID()) + "' for " +
                       SqlDateLiteral(dt::dateOnly(timeStamp), m_ctx.targetDbType()) +
                       "was not written as it was previously written",
                   9);
    ++m_protectedValues;
    return true;
  }

  const ConvertedResult c = convertResult(result, variable, units);
  Variant extraComment = c.extraComment;

  // A result that is not a storable number is logged and observed, and its comment is not written.
  if (c.notANumber) {
    unreadableResult(result.toText(), variable, rec);
    observeValue(variable, rec, result, units, timeStamp, c, comment, approval, false);
    return true;
  }

  bool valueHandled = false;
  bool valueRefused = false;
  if (c.writeValue) {
    auto info = mappedInfo(rec, variable);
    const WriteOutcome outcome = withTargetRecovery([&] {
      return m_writer->WriteToNorvikTessera(variable.gVarType(), variable.gID(), timeStamp, c.value,
                                            c.valueText, approval, info.get(),
                                            rec.LimsCollectedDate);
    });
    if (outcome == WriteOutcome::Lost) {
      // A lost write is reported to the observer as a target refusal.
      observeValue(variable, rec, result, units, timeStamp, c, comment, approval, true);
      return false;
    }
    const bool refused = outcome == WriteOutcome::Refused;
    if (refused)
      refuseValue("Value", c.valueText, variable, rec);
    else
      LogDataWrite(variable, c.valueText);
    // A value of an increment the target has no table for is one the
    // target cannot take: counted with the refused ones, as every report
    // of the run counts it.
    if (!refused && m_writer->UnsupportedIncrementRefusedWrite()) ++m_refusedValues;
    valueHandled = true;
    valueRefused = refused;
  }

  // The conversion's extra comment comes first and the record's comment after it: "x" and
  // "diluted" become "x; diluted".
  if (!text::isBlank(comment)) {
    extraComment = extraComment.isNull()
                       ? Variant(text::trim(comment))
                       : Variant(text::trim(extraComment.toText()) + "; " + text::trim(comment));
  }
  // When nothing of the value was observed here, the comment write below carries the raw result to
  // the observer instead.
  if (valueHandled || c.unreadable)
    observeValue(variable, rec, result, units, timeStamp, c,
                 extraComment.isNull() ? std::string() : extraComment.toText(), approval,
                 valueRefused);

  if (!extraComment.isNull()) {
    // With the comment writer off, the comment is dropped silently and the result is not reported
    // as passed over.
    if (!m_commentWriter) return true;
    return writeCommentAttempts(variable, timeStamp, extraComment.toText(), rec,
                                valueHandled || c.unreadable ? nullptr : &result);
  }
  if (valueHandled) return true;

  // Nothing to write: a symbol took the result but no number follows it.
  // The record is passed over; the rest of the run is unaffected.
  passOverResult(result.toText(), variable, n, c.unreadable);
  return true;
}

// The slot starts as the requested stamp; observeValue and writeCommentAttempts replace it with
// the writer's actual stamp when that is set.
ObservedValue CommonImport::observedOf(const CommonTypeVarRec& variable,
                                       const CommonTypeLimsMatchRec& rec, double timeStamp) const {
  ObservedValue v;
  v.variable = &variable;
  v.record = &rec;
  v.converter = m_converter.get();
  v.facility = variable.gFacilID();
  v.slot = timeStamp;
  return v;
}

// Outcome precedence: a target refusal first, then an unreadable or unwritten value, then the
// writer's state. The writer's state gives a lock-date refusal when the slot is before its lock
// date and approval blocked the write, otherwise an approval refusal, a target refusal when no
// logical write happened, or Unchanged when the prior slot held the same value, text and status.
// Any other case keeps ObservedValue's default outcome.
void CommonImport::observeValue(const CommonTypeVarRec& variable, const CommonTypeLimsMatchRec& rec,
                                const Variant& result, const std::string& units, double timeStamp,
                                const ConvertedResult& c, const std::string& comment,
                                std::int32_t approval, bool targetRefused) {
  if (!m_observer) return;
  ObservedValue v = observedOf(variable, rec, timeStamp);
  v.rawResult = result.toText();
  v.units = units;
  v.value = c.value;
  v.valueText = c.valueText;
  v.comment = comment;
  v.approval = approval;
  if (targetRefused) {
    v.outcome = ValueOutcome::RefusedTarget;
  } else if (c.notANumber || !c.writeValue) {
    v.outcome = ValueOutcome::Unreadable;
  } else if (m_writer) {
    const CommonFacilityWriter& w = *m_writer;
    if (w.PerfromedWriteDateStamp() != 0) v.slot = w.PerfromedWriteDateStamp();
    const auto& prior = w.PriorSlot();
    v.priorFound = prior.found;
    v.priorValue = prior.value;
    v.priorText = prior.text;
    v.priorStatus = prior.status;
    if (w.ApprovalLevelDisabledWrite())
      v.outcome =
          v.slot < w.LockDate() ? ValueOutcome::RefusedLockDate : ValueOutcome::RefusedApproval;
    else if (!w.PerfromedLogicalWrite())
      v.outcome = ValueOutcome::RefusedTarget;  // a value the target has no slot for
    else if (prior.found && prior.value == c.value && prior.text == c.valueText &&
             prior.status == approval)
      v.outcome = ValueOutcome::Unchanged;
  }
  m_observer->valueHandled(v);
}

std::string CommonImport::recordKeys(const CommonTypeLimsMatchRec& rec) {
  // The sample falls back to LimsUD2 when the sample identifier is blank.
  const std::string sample = text::isBlank(rec.LimsSampleIdentifier.toText())
                                 ? rec.LimsUD2.toText()
                                 : rec.LimsSampleIdentifier.toText();
  return "sample '" + shown(sample) + "', test '" + shown(rec.LimsTest) + "'";
}

void CommonImport::unreadableResult(const std::string& resultText, const CommonTypeVarRec& variable,
                                    const CommonTypeLimsMatchRec& rec) {
  ++m_unreadableResults;
  m_ctx.activityLog("Result '" + shown(resultText) + "' for variable '" +
                        std::to_string(variable.gID()) + "' (" + recordKeys(rec) +
                        ") was not written: it is not a number this program can store",
                    1);
}

void CommonImport::passOverResult(const std::string& resultText, const CommonTypeVarRec& variable,
                                  std::int32_t n, bool unreadable) {
  // Counted as unreadable only when the symbol conversion itself failed.
  if (unreadable) ++m_unreadableResults;
  m_ctx.activityLog("Result '" + shown(resultText) + "' of source record #" + std::to_string(n) +
                        " was not written to variable '" + std::to_string(variable.gID()) +
                        "': its symbol is not followed by a number",
                    1);
}

// Turns a raw result into what the writer stores. Text variables store a list index: an index of 0
// on a variable not limited to its list becomes 1, and without a positive index the text goes on
// as a comment. Numeric variables convert units, round, and pad the text.
CommonImport::ConvertedResult CommonImport::convertResult(const Variant& result,
                                                          const CommonTypeVarRec& variable,
                                                          const std::string& units) const {
  ConvertedResult c;
  const std::string resultText = result.toText();
  if (vartype::isText(variable.gVarType())) {
    c.valueText = resultText;
    std::int32_t index = variable.GetTextListHashIndex(c.valueText);
    if (!variable.gLimitToLIST() && index == 0) index = 1;
    if (index > 0) {
      c.value = index;
      c.writeValue = true;
    } else {
      c.extraComment = Variant(resultText);
    }
  } else {
    // Decimals for padding come from the result text and the variable's decimal places, before any
    // conversion.
    const int decimals = ResultDecimals(resultText, variable.gDecPlaces());
    if (!text::isNumeric(resultText)) {
      SymbolConversion sc = ConvertSymbolResult(result, variable, units, m_converter.get());
      c.value = sc.value;
      c.extraComment = sc.extraComment;
      c.writeValue = sc.writeValue;
      c.unreadable = sc.conversionError;
      c.valueText = PadResultText(sc.valueText, decimals);
    } else {
      // Numeric text that is no finite double ("1e400", 400 digits) has no
      // value to store: writing 0 or Infinity would be wrong data.
      const auto parsed = text::parseNumber(resultText);
      if (!parsed) {
        c.notANumber = true;
        return c;
      }
      c.value = *parsed;
      // Converts from the record's units to the variable's, then rounds unless the variable keeps
      // all decimals.
      if (m_converter) c.value = m_converter->GetConvertedResult(c.value, units, variable.gUnits());
      if (variable.gDecPlaces() != CommonTypeVarRec::kKeepDecimals)
        c.value = RoundValue(c.value, variable.gDecPlaces());
      c.valueText = PadResultText(text::numberToText(c.value), decimals);
      c.writeValue = true;
    }
    // A value made non-finite by conversion or symbol handling is dropped whole, its extra comment
    // included.
    if (c.writeValue && !std::isfinite(c.value)) {
      c = ConvertedResult{};
      c.notANumber = true;
    }
  }
  return c;
}

// Writes a comment with target retries. Returns false only when the target was lost. A non-null
// onlyResult means no value of this record was observed, so the observer hears of the comment
// here, with the raw result when it is not null.
bool CommonImport::writeCommentAttempts(const CommonTypeVarRec& variable, double timeStamp,
                                        const std::string& comment,
                                        const CommonTypeLimsMatchRec& rec,
                                        const Variant* onlyResult) {
  auto info = mappedInfo(rec, variable);
  // The comment column holds 2000 characters: a longer comment is cut by
  // the writer, and the cut is reported here.
  if (codePointCount(comment) > kMaxCommentChars)
    m_ctx.activityLog("Comment of variable '" + std::to_string(variable.gID()) + "' (" +
                          recordKeys(rec) + ") is " + std::to_string(codePointCount(comment)) +
                          " characters long and was cut to its first " +
                          std::to_string(kMaxCommentChars),
                      1);
  const WriteOutcome outcome = withTargetRecovery([&] {
    return m_writer->WriteCOMtoNorvikTessera(variable.gVarType(), variable.gID(), timeStamp,
                                             comment, info.get());
  });
  if (outcome == WriteOutcome::Refused)
    refuseValue("Comment", comment, variable, rec);
  else if (outcome == WriteOutcome::Written)
    LogCommentWrite(variable, comment);
  if (onlyResult && m_observer) {
    ObservedValue v = observedOf(variable, rec, timeStamp);
    if (!onlyResult->isNull()) v.rawResult = onlyResult->toText();
    v.units = rec.LimsUnits.toText();
    v.comment = comment;
    // Both a refusal and a lost write are reported as target refusals.
    if (outcome != WriteOutcome::Written) {
      v.outcome = ValueOutcome::RefusedTarget;
    } else {
      if (m_writer->PerfromedWriteDateStamp() != 0) v.slot = m_writer->PerfromedWriteDateStamp();
      if (m_writer->ApprovalLevelDisabledWrite())
        v.outcome = v.slot < m_writer->LockDate() ? ValueOutcome::RefusedLockDate
                                                  : ValueOutcome::RefusedApproval;
    }
    m_observer->commentHandled(v);
  }
  return outcome != WriteOutcome::Lost;
}

// A blank comment, or a disabled comment writer, returns true with nothing written or observed.
bool CommonImport::WriteCommentWithRecovery(const std::string& comment,
                                            const CommonTypeVarRec& variable, double timeStamp,
                                            const CommonTypeLimsMatchRec& rec) {
  if (text::isBlank(comment)) return true;
  if (!m_commentWriter) return true;
  // A null result, so the observer sees the comment without a raw result; it lives until the call
  // returns.
  const Variant noResult = Variant::null();
  return writeCommentAttempts(variable, timeStamp, comment, rec, &noResult);
}

// Takes the stamp and write flags the writer kept from its last write.
void CommonImport::LogDataWrite(const CommonTypeVarRec& variable, const std::string& valueText) {
  LogDataWrite(variable, valueText, m_writer->PerfromedWriteDateStamp(),
               m_writer->PerfromedLogicalWrite(), m_writer->PerfromedPhysicalWrite(),
               m_writer->ApprovalLevelDisabledWrite());
}

// A logical write is counted and logged, a physical write only counted, and a write blocked by
// approval level or lock date counted as skipped and logged at level 1. The line is the prefix,
// the write time to the minute, facility:number, TAB, name, TAB, then value and units.
void CommonImport::LogDataWrite(const CommonTypeVarRec& variable, const std::string& valueText,
                                double writeDate, bool logical, bool physical, bool refused) {
  // A test run writes nothing: its lines say what a real run would have
  // written, in the same columns.
  std::string line = (m_testMode ? "Would write " : "Wrote Data ") + writeText(writeDate) + "  ";
  appendShown(line, variable.gFacilID());
  line += ":" + std::to_string(variable.gNumber()) + "\t";
  appendShown(line, variable.gName());
  line += '\t';
  appendShown(line, valueText);
  line += ' ';
  appendShown(line, variable.gUnits());
  if (logical) {
    ++m_logicalWrites;
    m_ctx.activityLog(line, 0);
  }
  if (physical) ++m_physicalWrites;
  if (refused) {
    ++m_skippedWrites;
    m_ctx.activityLog(
        "Approval Level of Data (Or Lock Date) disallowed interface to write record '" + line + "'",
        1);
  }
}

// Same logging and counting as LogDataWrite, for the comment just written, from the writer's
// current state.
void CommonImport::LogCommentWrite(const CommonTypeVarRec& variable, const std::string& comment) {
  std::string line = (m_testMode ? "Would write Comment " : "Wrote Comment ") +
                     writeText(m_writer->PerfromedWriteDateStamp()) + "  ";
  appendShown(line, variable.gFacilID());
  line += ":" + std::to_string(variable.gNumber()) + "\t";
  appendShown(line, variable.gName());
  line += '\t';
  appendShown(line, comment);
  if (m_writer->PerfromedLogicalWrite()) {
    ++m_logicalWrites;
    m_ctx.activityLog(line, 0);
  }
  if (m_writer->PerfromedPhysicalWrite()) ++m_physicalWrites;
  if (m_writer->ApprovalLevelDisabledWrite()) {
    ++m_skippedWrites;
    m_ctx.activityLog(
        "Approval Level of Data (Or Lock Date) disallowed interface to write comment '" + line +
            "'",
        1);
  }
}

// --- facility connection, overwrite check, logbook -------------------------

db::Connection* CommonImport::facilityConnection(const std::string& facility, std::string& error) {
  if (m_writer) {
    db::Connection* w = m_writer->connection();
    if (w && w->isOpen() && text::upper(m_writer->facilID()) == text::upper(facility)) return w;
  }
  if (m_ownCnn && m_ownCnnFacility == facility && m_ownCnn->isOpen()) return m_ownCnn.get();
  dropOwnConnection();
  auto manager = makeConnectionManager(m_ctx);
  if (!InitConnectionManager(m_ctx, *manager)) {
    error = std::to_string(db::kGenericErrorNumber) +
            "-Unable to init Norvik Tessera Connection Manager";
    return nullptr;
  }
  auto cnn = std::make_unique<db::Connection>();
  manager->ConfigCnn4FACILITY(*cnn, facility);
  if (!cnn->open()) {
    const auto& errs = cnn->errors();
    error = errs.empty() ? std::to_string(db::kGenericErrorNumber) + "-"
                         : std::to_string(errs.front().number) + "-" + errs.front().description;
    return nullptr;
  }
  m_ownCnn = std::move(cnn);
  m_ownCnnFacility = facility;
  return m_ownCnn.get();
}

void CommonImport::dropOwnConnection() {
  if (!m_ownCnn) return;
  // Errors on close are ignored; the connection is discarded either way.
  try {
    m_ownCnn->close();
  } catch (const std::exception&) {
  }
  m_ownCnn.reset();
  m_ownCnnFacility.clear();
}

// Answers whether the variable's data table already holds a row for this slot; daily types compare
// by date only. Any failure answers false, so the value is then written.
bool CommonImport::IsDataWritten(const CommonTypeVarRec& variable, double timeStamp) {
  const std::string& type = variable.gVarType();
  const double stamp = vartype::isDaily(type) ? dt::dateOnly(timeStamp) : timeStamp;
  std::string error;
  try {
    db::Connection* cnn = facilityConnection(variable.gFacilID(), error);
    if (!cnn) {
      m_ctx.writeLog("IsDataWritten: " + error, 9);
      return false;
    }
    db::Recordset rs = cnn->query(
        "Select VARID from " + vartype::dataTable(type) + " WHERE VARID = ? AND DATESTAMP= ?",
        {Variant(variable.gID()), Variant::dateTime(stamp)});
    return !rs.eof();
  } catch (const std::exception& e) {
    m_ctx.writeLog("IsDataWritten: " + errorText(e), 9);
    // A connection of our own that failed is not trusted again.
    dropOwnConnection();
    return false;
  }
}

// Inserts, updates or skips the logbook entry for one collection date. Errors are only logged and
// the own connection dropped, so the record still counts as processed.
void CommonImport::WriteLogBookEntry(const std::string& logbookId, const std::string& facilityId,
                                     double collectedDate, const std::string& comment) {
  const dt::Parts p = dt::toParts(collectedDate);
  // The entry keys on the collection day and, separately, its hour and minute on the fixed base
  // day passed to dt::fromParts; seconds are dropped.
  const double date = dt::fromParts(p.year, p.month, p.day);
  const double time = dt::fromParts(1899, 12, 30, p.hour, p.minute, 0);
  const std::string tail = dt::hostDefaultText(collectedDate) + " for LBID: " + logbookId + " " +
                           shown(firstChars(comment, 40)) + "...";
  if (m_testMode) {
    // A test run changes nothing in the target.
    m_ctx.writeLog("(Test) Logbook Entry not written: " + tail, 9);
    return;
  }
  try {
    std::string error;
    db::Connection* cnn = facilityConnection(facilityId, error);
    if (!cnn) {
      m_ctx.writeLog("WriteLogBookEntry: " + error, 1);
      return;
    }
    const auto number = text::parseNumber(logbookId);
    // A numeric logbook id is bound as a number, any other as text.
    const Variant lbid = number ? Variant(*number) : Variant(logbookId);
    db::Recordset rs =
        cnn->query("Select * from LogBookEntries WHERE LBID = ? AND DATESTAMP= ? and TimeStamp = ?",
                   {lbid, Variant::dateTime(date), Variant::dateTime(time)});
    // The audit user comes from m_run, as set by earlier records of this facility; the audit time
    // is now.
    const db::ColumnValues values = {{"AUDITUSER", Variant(AuditUserOf(&m_run))},
                                     {"AUDITTIMESTAMP", Variant::dateTime(Clock::now())},
                                     {"LBID", lbid},
                                     {"DATESTAMP", Variant::dateTime(date)},
                                     {"TIMESTAMP", Variant::dateTime(time)},
                                     {"COMMENT", Variant(comment)}};
    if (rs.eof()) {
      cnn->insertRow("LogBookEntries", values);
      m_ctx.activityLog("Wrote Logbook Entry " + tail, 0);
    } else if (rs.field("Comment").toText() == comment) {
      m_ctx.writeLog("Logbook Entry skipped as it already exists: " + tail, 9);
    } else {
      cnn->updateRows("LogBookEntries", values, "ID = ?", {rs.field("ID")});
      m_ctx.activityLog("Updated Logbook Entry " + tail, 0);
    }
  } catch (const std::exception& e) {
    m_ctx.writeLog("WriteLogBookEntry: " + errorText(e), 1);
    dropOwnConnection();
  }
}

// --- statistics -------------------------------------------------------------

void CommonImport::WriteSessionStatistics() {
  // Both time floors keep the per-second rates from dividing by zero: 500 records read in 2
  // seconds give 250.
  const double elapsed = std::max(runClock() - m_runStart, 0.00001);
  const double readSeconds = std::max(m_readSeconds, 0.00001);
  // Each statistic is one activity line of label, TAB, value.
  auto line = [this](const char* label, const std::string& value) {
    m_ctx.activityLog(std::string(label) + "\t" + value, 0);
  };
  auto num = [](double v) { return text::numberToText(v); };
  m_ctx.activityLog("Session Statistics :", 0);
  line(" # of Logical Write Transactions   : ", num(m_logicalWrites));
  line(" # of Physical Write Transactions  : ", num(m_physicalWrites));
  line(" # of Skipped Write Transactions   : ", num(m_skippedWrites));
  line(" # of Source Connection Failures   : ", num(m_sourceFailures));
  line(" # of Target Connection Failures   : ", num(m_targetFailures));
  line(" # Seconds Elapsed                 : ", num(RoundValue(elapsed, 0)));
  line(" # Read Total Records              : ", num(m_readRecords));
  line(" # Read Records per Second         : ", num(RoundValue(m_readRecords / readSeconds, 2)));
  // Write rate over the whole run's elapsed time, counting logical writes only.
  line(" # Write Transactions per Second   : ", num(RoundValue(m_logicalWrites / elapsed, 2)));
  // Counts of what did not go as it should, on lines of their own after
  // the block, followed by each failed facility and why.
  line(" # of Failed Facilities            : ",
       num(static_cast<double>(m_failedFacilities.size())));
  line(" # of Values Refused by Target     : ", num(m_refusedValues));
  line(" # of Unreadable Results           : ", num(m_unreadableResults));
  for (const FailedFacility& f : m_failedFacilities)
    m_ctx.activityLog("Failed facility " + f.facility + " : " + f.reason, 0);
}

}  // namespace tessera
