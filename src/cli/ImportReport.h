#pragma once
// What `tessera-lims-cli import` shows of a run: it looks on (as an
// ImportObserver and as the activity sink) and never changes what the run
// does.
//
// - Activity lines go to standard output as before, except on a terminal,
//   where the per-value lines ("Wrote Data ...") give way to one progress
//   line per facility (facility n of N, records loaded, values written,
//   rate) redrawn in place; --verbose shows the per-value lines there too.
//   Output that is not a terminal never gets the progress line. --quiet
//   and --json show no activity at all. The log file keeps every line.
// - After the run, a summary per facility whose numbers add up: records
//   loaded = matched + unmatched; values = written + unchanged + refused by
//   lock date + refused by approval level + refused by the target +
//   unreadable. With --json the same as one JSON document.
//
// The counts come from the observer calls; why a facility failed from the
// run's own line "Facility F was not imported: reason", which the summary
// shows in place of "the log says why" and the JSON as "reason". In CSV
// mode (CSV\CSV_OUTPUT or CSV\CSV_INPUT on) the summary counts the values
// "written to CSV".
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/OperatorInterfaces.h"
#include "importer/ImportObserver.h"
#include "run/RunTally.h"

namespace tessera::cli {

// What the summary shows of one facility: the run's own count of it.
using FacilityReport = FacilityTally;

class ImportReport : public ImportObserver, public ActivitySink {
 public:
  struct Options {
    bool terminal = false;  // standard output is a terminal
    bool verbose = false;
    bool quiet = false;
    bool json = false;
  };
  // `echo`, when given, takes the activity lines when standard output is
  // not a terminal, so that they are not flushed one by one.
  ImportReport(Options options, std::ostream& out, ActivitySink* echo = nullptr);

  void appendActivity(const std::string& line) override;
  void flushActivity() override;

  void runStarted(std::int32_t facilities) override;
  void recordsLoaded(const std::string& facility, std::int32_t count) override;

  void facilityStarted(const std::string& facility, double start, double end,
                       double lastRunBefore) override;
  void facilitySkipped(const std::string& facility, double lastRunBefore, double end,
                       double lockDate) override;
  void valueHandled(const ObservedValue& value) override;
  void recordUnmatched(const std::string& facility, const CommonTypeLimsMatchRec& rec) override;
  void facilityFinished(const std::string& facility, bool completed, double lastRunAfter) override;

  const std::vector<FacilityReport>& facilities() const { return m_facilities; }
  // A facility that started and did not complete.
  bool anyIncomplete() const;
  bool anyCompleted() const;
  std::int64_t total(ValueOutcome o) const;

  // The closing summary as text, one line per facility and a total.
  void printSummary(bool testMode);
  // The same summary's lines (without line ends) for any run's facilities,
  // e.g. the window's after an import. `csv`: the values went to CSV
  // files. `reasonOf` gives why a facility did not complete ("" when not
  // known: "the log says why").
  static std::vector<std::string> summaryLines(
      const std::vector<FacilityReport>& facilities, bool testMode, bool csv,
      const std::function<std::string(const FacilityReport&)>& reasonOf);
  // The same as one JSON document, with the run's outcome and exit status.
  void printJson(bool testMode, const std::string& outcome, int exitStatus,
                 const std::string& logFile);

  // Removes the progress line (before other output, and at the end).
  void clearProgress();

 private:
  FacilityReport* current();
  // The reason the run gave for `facility`, when it gave one.
  std::string failureReason(const std::string& facility) const;
  FacilityReport* running(const std::string& facility);
  void drawProgress(bool force);

  Options m_options;
  std::ostream& m_out;
  std::vector<FacilityReport> m_facilities;
  ActivitySink* m_echo = nullptr;
  // Facilities the run failed, with its reason, in the order it said so.
  std::vector<std::pair<std::string, std::string>> m_failures;
  int m_facilityCount = 0;  // 0: not known yet
  std::size_t m_shown = 0;  // the facility the progress line is about
  bool m_progressShown = false;
  std::chrono::steady_clock::time_point m_facilityStart{}, m_lastDraw{};
};

}  // namespace tessera::cli
