/*
 * Collects the events of an import run and prints them as activity lines, a live progress line and
 * a final summary in text or JSON. Each facility that starts or is skipped gets one FacilityReport
 * in m_facilities. Counts reach the most recent Running entry of the same name, and m_shown tracks
 * which entry the progress line follows. Activity lines are first checked for a facility-failure
 * line so that its reason is kept, then printed, passed to the echo sink, or dropped, depending on
 * the options. The progress line is cleared before any other output goes to m_out, and
 * printSummary or printJson render the reports once the run has ended.
 */
#include "cli/ImportReport.h"

#include <nlohmann/json.hpp>

#include "app/AppContext.h"
#include "app/KELLoggerTXT.h"
#include "common/Text.h"

namespace tessera::cli {

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::ordered_json;

// The order of the keys in each JSON "values" object; countsJson walks this array, and outcomeName
// gives each key.
constexpr ValueOutcome kOutcomes[] = {ValueOutcome::Written,         ValueOutcome::Unchanged,
                                      ValueOutcome::RefusedLockDate, ValueOutcome::RefusedApproval,
                                      ValueOutcome::RefusedTarget,   ValueOutcome::Unreadable};

// The lines the run writes for each value it handles.
bool isPerValueLine(const std::string& line) {
  // rfind(prefix, 0) == 0 is a starts-with test. On a terminal these lines are hidden unless
  // --verbose is given, because the progress line already counts them.
  return line.rfind("Wrote ", 0) == 0 || line.rfind("Would write ", 0) == 0 ||
         line.rfind("(Test) Wrote ", 0) == 0 ||
         line.rfind("Approval Level of Data (Or Lock Date) disallowed", 0) == 0;
}

// A facility still Running when the report is printed did not finish, so it is reported the same
// way as Incomplete.
const char* stateName(FacilityReport::State s) {
  switch (s) {
    case FacilityReport::State::Running:
    case FacilityReport::State::Incomplete:
      return "incomplete";
    case FacilityReport::State::Completed:
      return "completed";
    case FacilityReport::State::Skipped:
      return "skipped";
  }
  // Reached only for a value outside the enumeration.
  return "incomplete";
}

// For example, plural(1, "value", "values") gives "1 value" and plural(0, ...) gives "0 values".
std::string plural(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The line CommonImport::failFacility writes: "Facility " + id + " was not
// imported: " + reason.
constexpr std::string_view kFailedPrefix = "Facility ";
// appendActivity uses this to split the failure line: "Facility F1 was not imported: no records"
// becomes ("F1", "no records").
constexpr std::string_view kFailedInfix = " was not imported: ";

// With csv set, "written" becomes "written to CSV"; the first number is the sum over all outcomes.
std::string countsText(const FacilityReport& f, bool csv) {
  std::string s =
      plural(f.valueCount(), "value", "values") + ": " +
      std::to_string(f.count(ValueOutcome::Written)) + (csv ? " written to CSV, " : " written, ") +
      std::to_string(f.count(ValueOutcome::Unchanged)) + " unchanged, " +
      std::to_string(f.count(ValueOutcome::RefusedLockDate)) + " refused by lock date, " +
      std::to_string(f.count(ValueOutcome::RefusedApproval)) + " refused by approval level, " +
      std::to_string(f.count(ValueOutcome::RefusedTarget)) + " refused by the target, " +
      std::to_string(f.count(ValueOutcome::Unreadable)) + " unreadable";
  return s;
}

ordered_json countsJson(const FacilityReport& f) {
  ordered_json o = ordered_json::object();
  for (ValueOutcome v : kOutcomes) o[outcomeName(v)] = f.count(v);
  return o;
}

}  // namespace

ImportReport::ImportReport(Options options, std::ostream& out, ActivitySink* echo)
    : m_options(options), m_out(out), m_echo(echo) {}

// The last facility, but only while it is still Running; otherwise null, and appendActivity then
// does not redraw progress.
FacilityReport* ImportReport::current() {
  if (m_facilities.empty() || m_facilities.back().state != FacilityReport::State::Running)
    return nullptr;
  return &m_facilities.back();
}

// Facilities imported at once report in turns: each call names its own.
FacilityReport* ImportReport::running(const std::string& facility) {
  // Searching from the back lets the latest entry win when a facility name appears twice.
  for (auto f = m_facilities.rbegin(); f != m_facilities.rend(); ++f)
    if (f->facility == facility && f->state == FacilityReport::State::Running) {
      // Records the entry's index so that drawProgress follows the facility that reported last.
      m_shown = &*f - m_facilities.data();
      return &*f;
    }
  return nullptr;
}

void ImportReport::appendActivity(const std::string& line) {
  // Failures are recorded before the quiet and json checks, so the summary and the JSON still have
  // their reasons. A line with the prefix but no infix is ignored.
  if (line.starts_with(kFailedPrefix)) {
    const size_t infix = line.find(kFailedInfix, kFailedPrefix.size());
    if (infix != std::string::npos)
      m_failures.emplace_back(line.substr(kFailedPrefix.size(), infix - kFailedPrefix.size()),
                              line.substr(infix + kFailedInfix.size()));
  }
  if (m_options.quiet || m_options.json) return;
  const bool progress = m_options.terminal;
  // Only per-value lines are hidden on a terminal; every other line is still shown.
  if (progress && !m_options.verbose && isPerValueLine(line)) return;
  if (!progress && m_echo) {
    // Not a terminal: the lines go on in bulk, flushed at least once a
    // second and at each facility's end.
    m_echo->appendActivity(line);
    return;
  }
  // Clears the progress line so the activity line does not run into it; it is redrawn straight
  // after, forced past the 100 ms throttle.
  clearProgress();
  // Shown, never acted on by the terminal: control characters escaped.
  if (lineNeedsEscape(line))
    m_out << escapedLine(line) << '\n';
  else
    m_out << line << '\n';
  m_out.flush();
  if (progress && current()) drawProgress(true);
}

void ImportReport::flushActivity() {
  if (m_echo) m_echo->flushActivity();
}

// Used only for the "of N" in the progress line; when it is zero or less, that part is left out.
void ImportReport::runStarted(std::int32_t facilities) {
  m_facilityCount = facilities;
}

void ImportReport::recordsLoaded(const std::string& facility, std::int32_t count) {
  if (FacilityReport* f = running(facility)) f->recordsLoaded = count;
}

void ImportReport::facilityStarted(const std::string& facility, double, double, double) {
  FacilityReport f;
  f.facility = facility;
  m_facilities.push_back(f);
  // The progress line switches to the new facility, and its rate is timed from this moment.
  m_shown = m_facilities.size() - 1;
  m_facilityStart = Clock::now();
}

void ImportReport::facilitySkipped(const std::string& facility, double, double, double) {
  FacilityReport f;
  f.facility = facility;
  f.state = FacilityReport::State::Skipped;
  // A skipped entry leaves m_shown and the timer alone; drawProgress ignores entries that are not
  // Running.
  m_facilities.push_back(f);
}

void ImportReport::valueHandled(const ObservedValue& value) {
  FacilityReport* f = running(value.facility);
  if (!f) return;
  // The outcome's enumerator indexes the count array; the redraw is throttled.
  ++f->values[static_cast<size_t>(value.outcome)];
  drawProgress(false);
}

void ImportReport::recordUnmatched(const std::string& facility, const CommonTypeLimsMatchRec&) {
  FacilityReport* f = running(facility);
  if (!f) return;
  ++f->unmatched;
  drawProgress(false);
}

void ImportReport::facilityFinished(const std::string& facility, bool completed, double) {
  FacilityReport* f = running(facility);
  if (!f) return;
  // Draws the final counts while the entry is still Running, since drawProgress returns early for
  // any other state. It then clears the line before the state changes.
  drawProgress(true);
  clearProgress();
  f->state = completed ? FacilityReport::State::Completed : FacilityReport::State::Incomplete;
}

// Returns the most recent failure reason given for the facility, or "" when there is none.
std::string ImportReport::failureReason(const std::string& facility) const {
  for (auto f = m_failures.rbegin(); f != m_failures.rend(); ++f)
    if (f->first == facility) return f->second;
  return {};
}

// A facility still Running counts as well, as when the run stopped partway through it.
bool ImportReport::anyIncomplete() const {
  for (const auto& f : m_facilities)
    if (f.state == FacilityReport::State::Incomplete || f.state == FacilityReport::State::Running)
      return true;
  return false;
}

bool ImportReport::anyCompleted() const {
  for (const auto& f : m_facilities)
    if (f.state == FacilityReport::State::Completed) return true;
  return false;
}

std::int64_t ImportReport::total(ValueOutcome o) const {
  std::int64_t n = 0;
  for (const auto& f : m_facilities) n += f.count(o);
  return n;
}

void ImportReport::drawProgress(bool force) {
  if (!m_options.terminal || m_options.quiet || m_options.json) return;
  // m_shown can be out of range before the first facility starts.
  if (m_shown >= m_facilities.size()) return;
  const FacilityReport* f = &m_facilities[m_shown];
  if (f->state != FacilityReport::State::Running) return;
  const auto now = Clock::now();
  if (!force && now - m_lastDraw < std::chrono::milliseconds(100)) return;
  m_lastDraw = now;
  // The rate is shown only after half a second, so it is not inflated by a tiny elapsed time: 1200
  // values after 2.0 s gives "600 values/s".
  const double seconds = std::chrono::duration<double>(now - m_facilityStart).count();
  // "values written" counts both Written and Unchanged values.
  const std::int64_t written = f->count(ValueOutcome::Written) + f->count(ValueOutcome::Unchanged);
  std::string line = "facility " + std::to_string(m_shown + 1);
  if (m_facilityCount > 0) line += " of " + std::to_string(m_facilityCount);
  line += " " + text::escapeControl(f->facility) + ": ";
  // A negative recordsLoaded means the number is not known yet, so it is left out.
  line += f->recordsLoaded >= 0 ? std::to_string(f->recordsLoaded) + " records, " : "";
  line += std::to_string(written) + " values written";
  if (seconds >= 0.5)
    line += ", " + std::to_string(static_cast<long long>(f->valueCount() / seconds)) + " values/s";
  // Carriage return and erase-to-end-of-line: the line is redrawn in place.
  m_out << "\r\x1b[K" << line << std::flush;
  m_progressShown = true;
}

void ImportReport::clearProgress() {
  if (!m_progressShown) return;
  m_out << "\r\x1b[K" << std::flush;
  m_progressShown = false;
}

// Builds the lines from the list it is given rather than from members; reasonOf may be empty, and
// the generic "the log says why" text is then used.
std::vector<std::string> ImportReport::summaryLines(
    const std::vector<FacilityReport>& facilities, bool testMode, bool csv,
    const std::function<std::string(const FacilityReport&)>& reasonOf) {
  std::vector<std::string> lines;
  lines.push_back(testMode ? "Summary (test run: nothing was written to the target; \"written\" "
                             "counts what would be):"
                           : "Summary:");
  if (facilities.empty()) lines.push_back("  no facility was imported");
  FacilityReport total;
  total.facility = "total";
  for (const auto& f : facilities) {
    std::string line = "  " + text::escapeControl(f.facility) + ": ";
    // A skipped facility adds nothing to the totals.
    if (f.state == FacilityReport::State::Skipped) {
      lines.push_back(line + "skipped: its lock date forbids the range");
      continue;
    }
    // Matched means loaded minus unmatched: 120 loaded with 5 unmatched gives "120 records loaded
    // (115 matched, 5 unmatched); ".
    if (f.state == FacilityReport::State::Completed && f.recordsLoaded >= 0)
      line += plural(f.recordsLoaded, "record", "records") + " loaded (" +
              std::to_string(f.recordsLoaded - f.unmatched) + " matched, " +
              std::to_string(f.unmatched) + " unmatched); ";
    else if (const std::string why = reasonOf ? reasonOf(f) : std::string(); !why.empty())
      line += "did not complete (" + text::escapeControl(why) + "); so far " +
              std::to_string(f.unmatched) + " unmatched records; ";
    else
      line += "did not complete (the log says why); so far " + std::to_string(f.unmatched) +
              " unmatched records; ";
    lines.push_back(line + countsText(f, csv));
    for (size_t i = 0; i < total.values.size(); ++i) total.values[i] += f.values[i];
    total.unmatched += f.unmatched;
  }
  // A single facility's line already is the total.
  if (facilities.size() > 1)
    lines.push_back("  total: " + std::to_string(total.unmatched) + " unmatched records; " +
                    countsText(total, csv));
  return lines;
}

void ImportReport::printSummary(bool testMode) {
  clearProgress();
  // CSV wording is used when CSV output or CSV input is on.
  const bool csv = app().csv.output || app().csv.input;
  for (const std::string& line :
       summaryLines(m_facilities, testMode, csv,
                    [this](const FacilityReport& f) { return failureReason(f.facility); }))
    m_out << line << '\n';
  m_out.flush();
}

void ImportReport::printJson(bool testMode, const std::string& outcome, int exitStatus,
                             const std::string& logFile) {
  clearProgress();
  ordered_json facilities = ordered_json::array();
  FacilityReport total;
  for (const auto& f : m_facilities) {
    ordered_json o = {{"facility", f.facility}, {"state", stateName(f.state)}};
    // records_matched is null unless the facility completed with a known load count, the same rule
    // the text summary uses.
    const bool known = f.state == FacilityReport::State::Completed && f.recordsLoaded >= 0;
    o["records_loaded"] = f.recordsLoaded >= 0 ? ordered_json(f.recordsLoaded) : ordered_json();
    o["records_matched"] = known ? ordered_json(f.recordsLoaded - f.unmatched) : ordered_json();
    o["unmatched"] = f.unmatched;
    o["values"] = countsJson(f);
    // A reason is given only for facilities that were neither completed nor skipped.
    if (f.state != FacilityReport::State::Completed && f.state != FacilityReport::State::Skipped)
      if (const std::string why = failureReason(f.facility); !why.empty())
        o["reason"] = text::toValidUtf8(why);
    facilities.push_back(std::move(o));
    for (size_t i = 0; i < total.values.size(); ++i) total.values[i] += f.values[i];
    total.unmatched += f.unmatched;
  }
  ordered_json totals = countsJson(total);
  totals["unmatched"] = total.unmatched;
  // ordered_json keeps the keys in the order written here.
  m_out << ordered_json{{"test", testMode}, {"outcome", outcome},       {"exit_status", exitStatus},
                        {"log", logFile},   {"facilities", facilities}, {"totals", totals}}
               // A log path need not be UTF-8 (a home folder "h\xe9"): invalid
               // bytes become U+FFFD rather than stop the dump.
               .dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
        << '\n';
  m_out.flush();
}

}  // namespace tessera::cli
