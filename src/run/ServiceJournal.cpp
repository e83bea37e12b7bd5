/*
 * Turns logged lines, message boxes and run endings into single journal lines prefixed with a
 * priority, written to the stream the journal was built on. journalPriority and runOutcomePriority
 * choose the priority, and oneLine flattens outside text. write serializes output under the mutex
 * and drops a line identical to the one before it; runEnded then forgets that line, so the next
 * run's first line is never suppressed. install and installed keep one process-wide pointer that
 * runs look up to report their end.
 */
#include "run/ServiceJournal.h"

#include <cctype>

#include "app/OperatorInterfaces.h"
#include "common/Text.h"

namespace tessera {

namespace {

// Process-wide and unguarded by the mutex; set through install and read through installed.
ServiceJournal* g_installed = nullptr;

constexpr std::string_view kFailureWords[] = {"error",  "fail",      "unable",
                                              "cannot", "could not", "not complete"};

// True only when some occurrence of word starts the text or follows a non-alphanumeric character,
// so "error" inside "terror" is skipped but "Error:" counts; every occurrence is tried, not just
// the first. Expects text already lower-cased.
bool wordAt(std::string_view lower, std::string_view word) {
  for (std::size_t at = lower.find(word); at != std::string_view::npos;
       at = lower.find(word, at + 1))
    if (at == 0 || !std::isalnum(static_cast<unsigned char>(lower[at - 1]))) return true;
  return false;
}

// For example, plural(1, "record", "records") gives "1 record" and plural(0, ...) gives "0
// records".
std::string plural(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// One line: line breaks of a box become blanks, other controls escaped.
std::string oneLine(std::string_view s) {
  std::string flat;
  flat.reserve(s.size());
  for (char c : s) {
    // Carriage returns are dropped rather than blanked, so a "\r\n" break becomes one space, not
    // two.
    if (c == '\r') continue;
    flat += c == '\n' ? ' ' : c;
  }
  // Trimming follows the newline replacement, so a trailing line break leaves no trailing blank.
  return text::escapeControl(text::trim(flat));
}

}  // namespace

int journalPriority(std::string_view text, int level) {
  if (level > 1) return 0;
  const std::string trimmed = text::trim(text);
  // Statistics lines such as " # of Failed Facilities : 0" trim to a leading '#', so their
  // "Failed" is never tested.
  if (trimmed.empty() || trimmed[0] == '#') return 0;
  const std::string lower = text::lower(trimmed);
  // rfind at position 0 is a prefix test: a line starting with "warning" gets 4 at either level,
  // before any failure word is looked for.
  if (lower.rfind("warning", 0) == 0) return 4;
  for (std::string_view w : kFailureWords)
    if (wordAt(lower, w)) return level == 0 ? 3 : 4;
  return 0;
}

std::string runOutcomeLine(RunResult result, const RunTally& t) {
  using S = FacilityTally::State;
  const auto& f = t.facilities();
  std::string s = "run " + std::string(runResultText(result)) + ": ";
  s += plural(static_cast<std::int64_t>(f.size()), "facility", "facilities") + " (" +
       std::to_string(t.countIn(S::Completed)) + " completed, " +
       std::to_string(t.countIn(S::Incomplete)) + " did not complete, " +
       std::to_string(t.countIn(S::Skipped)) + " skipped); ";
  // The six outcomes summed give the value count shown before their breakdown.
  const std::int64_t values =
      t.total(ValueOutcome::Written) + t.total(ValueOutcome::Unchanged) +
      t.total(ValueOutcome::RefusedLockDate) + t.total(ValueOutcome::RefusedApproval) +
      t.total(ValueOutcome::RefusedTarget) + t.total(ValueOutcome::Unreadable);
  s += plural(t.totalRecordsLoaded(), "record", "records") + " loaded, " +
       std::to_string(t.totalUnmatched()) + " unmatched; ";
  s += plural(values, "value", "values") + ": " + std::to_string(t.total(ValueOutcome::Written)) +
       " written, " + std::to_string(t.total(ValueOutcome::Unchanged)) + " unchanged, " +
       std::to_string(t.total(ValueOutcome::RefusedLockDate)) + " refused by lock date, " +
       std::to_string(t.total(ValueOutcome::RefusedApproval)) + " refused by approval level, " +
       std::to_string(t.total(ValueOutcome::RefusedTarget)) + " refused by the target, " +
       std::to_string(t.total(ValueOutcome::Unreadable)) + " unreadable; ";
  // An end not after the start shows "0 s" rather than a negative duration.
  s += std::to_string(t.ended() > t.started() ? t.ended() - t.started() : 0) + " s";
  return s;
}

int runOutcomePriority(RunResult result) {
  switch (result) {
    case RunResult::Succeeded:
    case RunResult::NothingToDo:
      return 6;
    case RunResult::Partial:
    case RunResult::Stopped:
      return 4;
    case RunResult::Failed:
    case RunResult::UploadFailed:
      return 3;
  }
  // Reached only for a value outside the listed enumerators, which is treated as a failure.
  return 3;
}

void ServiceJournal::write(int priority, const std::string& text) {
  std::lock_guard lock(m_mutex);
  // The comparison and the update happen under the lock, so two threads logging the same text
  // still produce one line.
  if (text == m_last) return;
  m_last = text;
  m_out << '<' << priority << ">tessera-lims: " << text << '\n';
  // Flushed after every line so that each one reaches the reader at once instead of waiting in a
  // buffer.
  m_out.flush();
}

void ServiceJournal::lineLogged(const std::string& text, int level) {
  if (level > 1) return;  // the hot per-record lines leave at once
  // A zero priority means the line reports no failure, so nothing is written.
  if (const int p = journalPriority(text, level)) write(p, oneLine(text));
}

void ServiceJournal::messageBoxAsked(const std::string& prompt, int buttons,
                                     const std::string& title) {
  int priority = 3;
  // Only the masked part of buttons is compared with the information-icon flag. An information box
  // gets 6; otherwise a prompt beginning "Warning" gets 4, and anything else gets 3.
  if ((buttons & 0x70) == kMbIconInformation)
    priority = 6;
  else if (text::lower(text::trim(prompt)).rfind("warning", 0) == 0)
    priority = 4;
  // With a title, a box titled "Import" with the prompt "Cannot open file" is written as "Import:
  // Cannot open file".
  write(priority, oneLine(title.empty() ? prompt : title + ": " + prompt));
}

void ServiceJournal::runEnded(RunResult result, const RunTally& tally, const std::string& logFile) {
  write(runOutcomePriority(result),
        runOutcomeLine(result, tally) + (logFile.empty() ? "" : " (details in " + logFile + ")"));
  // Forgetting the last line after the outcome lets the next run's first failure be written even
  // when it repeats the line that ended this run.
  std::lock_guard lock(m_mutex);
  m_last.clear();
}

void ServiceJournal::install(ServiceJournal* journal) {
  g_installed = journal;
}

ServiceJournal* ServiceJournal::installed() {
  return g_installed;
}

}  // namespace tessera
