#pragma once
// The service's failures on standard error as well as in its own log, so
// that the journal has them: systemd reads a leading "<N>" on a line of
// standard error as the line's priority (SyslogLevelPrefix=, on by
// default), and `journalctl -u tessera-lims -p warning` then lists exactly
// what went wrong. Only the service installs one; the window and the
// command line tool keep their output as it is.
//
// What is written, one line each, "<N>tessera-lims: " + text:
//  - each run's outcome (runEnded): the result and the counts the command
//    line tool's summary shows; <6> succeeded or nothing to do, <4> partial
//    or stopped, <3> failed or upload failed;
//  - each message box of a run (service mode logs boxes, nobody sees them):
//    <3>, or <4> for a box that begins with "Warning", <6> for one with the
//    information icon;
//  - each line logged at level 0 or 1 that reports a failure (journalPriority
//    below): <3> at level 0, <4> at level 1 (warnings and reconnections).
// Outside text is escaped to one visible line. A line equal to the one
// written just before is not repeated (a run often logs a failure and
// shows it in a box).
//
// Thread-safe: facilities imported at once log from several threads.
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

#include "app/OperatorInterfaces.h"
#include "run/RunTally.h"

namespace tessera {

// The journal priority of a logged line, or 0 when it reports no failure.
// Conservative: a line counts only when it is logged at level 0 or 1 and
// begins with "WARNING" (then 4), or holds "error", "fail", "unable",
// "cannot", "could not" or "not complete" at the start of a word (then 3 at
// level 0, 4 at level 1). The statistics block's lines (" # of Failed
// Facilities : 0") never count.
int journalPriority(std::string_view text, int level);

// The one line of a run's outcome, without priority and program name:
// "run succeeded: 2 facilities (2 completed, 0 did not complete, 0
// skipped); 120 records loaded, 20 unmatched; 100 values: 90 written, ...;
// 3 s".
std::string runOutcomeLine(RunResult result, const RunTally& tally);
// The priority of that line: 6, 4 or 3.
int runOutcomePriority(RunResult result);

class ServiceJournal : public LogListener {
 public:
  explicit ServiceJournal(std::ostream& out) : m_out(out) {}

  void lineLogged(const std::string& text, int level) override;
  void messageBoxAsked(const std::string& prompt, int buttons, const std::string& title) override;
  void runEnded(RunResult result, const RunTally& tally, const std::string& logFile);

  // Makes `journal` the one runs report their end to; nullptr removes it.
  // (The entry point also makes it the log listener of the context it
  // hands the runs.)
  static void install(ServiceJournal* journal);
  static ServiceJournal* installed();

 private:
  void write(int priority, const std::string& text);

  std::ostream& m_out;
  std::mutex m_mutex;
  std::string m_last;
};

}  // namespace tessera
