/*
 * Renders the Prometheus text metrics file from one run's RunTally, the run ledger's per-facility
 * status and the previous file's text, and writes it atomically. renderRunMetrics collects every
 * facility named by the tally, the status or the previous file's last-attempt samples. Gauges
 * about this run come from the tally. A facility the run did not visit repeats its previous gauge
 * values. Counters are the previous file's value plus this run's counts. WriteRunMetrics gathers
 * these inputs, renders the text and replaces the file through a temporary file and a rename.
 */
#include "run/RunMetrics.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "app/EngineContext.h"
#include "app/SettingKeys.h"
#include "app/SharedServices.h"
#include "common/DateTime.h"
#include "common/Text.h"
#include "ledger/LedgerReports.h"
#include "ledger/RunLedger.h"
#include "platform/Process.h"

namespace tessera {

namespace {

// The outcomes in the order they are written: every facility gets one sample per outcome in both
// per-outcome families.
constexpr ValueOutcome kValueOutcomes[] = {
    ValueOutcome::Written,         ValueOutcome::Unchanged,     ValueOutcome::RefusedLockDate,
    ValueOutcome::RefusedApproval, ValueOutcome::RefusedTarget, ValueOutcome::Unreadable};

// These names are used both to write samples and to rebuild keys for lookups in the previous file,
// so the rendered key "name{labels}" must match exactly.
constexpr const char* kLastAttempt = "tessera_lims_facility_last_attempt_timestamp_seconds";
constexpr const char* kLastCompleted = "tessera_lims_facility_last_run_completed";
constexpr const char* kLastValues = "tessera_lims_facility_last_run_values";
constexpr const char* kLastUnmatched = "tessera_lims_facility_last_run_unmatched_records";
constexpr const char* kRunsTotal = "tessera_lims_runs_total";
constexpr const char* kValuesTotal = "tessera_lims_facility_values_total";
constexpr const char* kUnmatchedTotal = "tessera_lims_facility_unmatched_records_total";

// A label value as the text format wants it: backslash, quote and line
// feed escaped.
std::string labelValue(std::string_view v) {
  // For example, a facility id of a"b is written as a\"b, and a line feed becomes the two
  // characters \n.
  std::string out;
  for (char c : v) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

std::string facilityLabel(const std::string& facility) {
  return "facility=\"" + labelValue(facility) + "\"";
}

// The previous file's samples: "name{labels}" (or "name") -> value text.
std::map<std::string, std::string> samplesOf(const std::string& text) {
  // Splits each sample line at its last space and skips blank lines and comments. For example,
  // tessera_lims_runs_total{outcome="failed"} 3 gives the key
  // tessera_lims_runs_total{outcome="failed"} and the value "3". A repeated key keeps the later
  // value.
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto space = line.rfind(' ');
    if (space == std::string::npos) continue;
    out[line.substr(0, space)] = line.substr(space + 1);
  }
  return out;
}

double numberOr0(const std::map<std::string, std::string>& samples, const std::string& key) {
  const auto it = samples.find(key);
  // A missing or unreadable value counts as 0, so counters start from 0 when there is no previous
  // file.
  if (it == samples.end()) return 0;
  return text::parseNumber(it->second).value_or(0);
}

std::string number(double v) {
  return text::numberToText(v);
}

// One metric family: its HELP and TYPE lines and its samples, together.
class Family {
 public:
  // The HELP and TYPE lines are written as soon as the family is built, so its samples must be
  // added before the next family starts; each block below scopes one family.
  Family(std::string& out, const char* name, const char* type, const char* help)
      : m_out(out), m_name(name) {
    out += std::string("# HELP ") + name + " " + help + "\n";
    out += std::string("# TYPE ") + name + " " + type + "\n";
  }
  void sample(const std::string& labels, const std::string& value) {
    // With no labels the sample is just the bare name and the value.
    m_out += m_name + (labels.empty() ? "" : "{" + labels + "}") + " " + value + "\n";
  }

 private:
  std::string& m_out;
  std::string m_name;
};

}  // namespace

std::string renderRunMetrics(const RunMetricsInput& in) {
  static const RunTally kEmpty;
  // Without a tally the empty one is used, which gives start time 0 and no facilities.
  const RunTally& tally = in.tally ? *in.tally : kEmpty;
  const auto previous = samplesOf(in.previous);

  // Every facility known to the ledger, to this run or to the previous file.
  std::set<std::string> facilities;
  // If a facility appears more than once in the tally, the later entry overwrites the earlier one
  // here.
  std::map<std::string, const FacilityTally*> visited;
  for (const auto& f : tally.facilities()) {
    facilities.insert(f.facility);
    visited[f.facility] = &f;
  }
  std::map<std::string, const MetricsFacilityStatus*> status;
  for (const auto& s : in.status) {
    facilities.insert(s.facility);
    status[s.facility] = &s;
  }
  // Facilities from the previous file are found only through their last-attempt samples.
  const std::string attemptPrefix = std::string(kLastAttempt) + "{facility=\"";
  for (const auto& [key, value] : previous) {
    if (key.rfind(attemptPrefix, 0) != 0) continue;
    // facility="X"}: unescape the label value back.
    std::string raw = key.substr(attemptPrefix.size());
    if (raw.size() < 2) continue;
    // Drops the closing quote and brace. For example, F1"} becomes F1, and a remainder shorter
    // than two characters is skipped.
    raw.resize(raw.size() - 2);
    std::string facility;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\' && i + 1 < raw.size()) {
        ++i;
        facility += raw[i] == 'n' ? '\n' : raw[i];
      } else {
        facility += raw[i];
      }
    }
    facilities.insert(facility);
  }
  // A facility this run did not visit keeps what the previous file said.
  auto kept = [&](const std::string& key) -> std::optional<std::string> {
    const auto it = previous.find(key);
    if (it == previous.end()) return std::nullopt;
    return it->second;
  };

  std::string out;
  {
    Family f(out, "tessera_lims_last_run_start_timestamp_seconds", "gauge",
             "When the last run started, in seconds since the epoch.");
    f.sample("", std::to_string(tally.started()));
  }
  {
    Family f(out, "tessera_lims_last_run_duration_seconds", "gauge",
             "How long the last run took, in seconds.");
    // Reported as 0 when the end is not after the start, for example when reset was called without
    // a later finish.
    f.sample("",
             std::to_string(tally.ended() > tally.started() ? tally.ended() - tally.started() : 0));
  }
  {
    Family f(out, "tessera_lims_last_run_outcome", "gauge",
             "1 for the outcome of the last run, 0 for the others.");
    // One sample per outcome; only the outcome of this run gets 1.
    for (RunResult r : kRunResults)
      f.sample("outcome=\"" + std::string(runResultLabel(r)) + "\"", r == in.result ? "1" : "0");
  }
  {
    Family f(out, kRunsTotal, "counter", "Runs that ended, by outcome.");
    for (RunResult r : kRunResults) {
      const std::string labels = "outcome=\"" + std::string(runResultLabel(r)) + "\"";
      // For example, if the previous file held failed 3 and this run failed, the new value is 4;
      // the other outcomes repeat their previous values.
      const double before = numberOr0(previous, std::string(kRunsTotal) + "{" + labels + "}");
      f.sample(labels, number(before + (r == in.result ? 1 : 0)));
    }
  }
  {
    Family f(out, "tessera_lims_stale_threshold_seconds", "gauge",
             "Age of the last successful run after which a facility is stale.");
    // Minutes to seconds: 90 minutes gives 5400.
    f.sample("", number(in.staleThresholdMinutes * 60));
  }

  {
    Family f(out, kLastAttempt, "gauge",
             "When a run last tried to import the facility, in seconds since the epoch.");
    for (const auto& fac : facilities) {
      const std::string l = facilityLabel(fac);
      // A visited facility gets this run's start; an unvisited one repeats its previous value, or
      // has no sample when there is none.
      if (visited.count(fac))
        f.sample(l, std::to_string(tally.started()));
      else if (auto v = kept(std::string(kLastAttempt) + "{" + l + "}"))
        f.sample(l, *v);
    }
  }
  {
    Family f(out, "tessera_lims_facility_last_success_timestamp_seconds", "gauge",
             "The facility's last successful run (processed completely, last run stored), in "
             "seconds since the epoch.");
    for (const auto& fac : facilities) {
      const auto it = status.find(fac);
      // Comes only from the ledger status, not from the previous file, so an unreadable ledger
      // drops these samples.
      if (it != status.end() && it->second->lastSuccess)
        f.sample(facilityLabel(fac), std::to_string(*it->second->lastSuccess));
    }
  }
  {
    Family f(out, "tessera_lims_facility_stale", "gauge",
             "1 when the facility has had no successful run for longer than the stale threshold "
             "(as the status command reports it).");
    for (const auto& fac : facilities) {
      const auto it = status.find(fac);
      if (it != status.end()) f.sample(facilityLabel(fac), it->second->stale ? "1" : "0");
    }
  }
  {
    Family f(out, kLastCompleted, "gauge",
             "1 when the last run that visited the facility completed it.");
    for (const auto& fac : facilities) {
      const std::string l = facilityLabel(fac);
      const auto it = visited.find(fac);
      // Only Completed gives 1; Running, Incomplete and Skipped all give 0.
      if (it != visited.end())
        f.sample(l, it->second->state == FacilityTally::State::Completed ? "1" : "0");
      else if (auto v = kept(std::string(kLastCompleted) + "{" + l + "}"))
        f.sample(l, *v);
    }
  }
  {
    Family f(out, kLastValues, "gauge", "Values of the facility's last run, by how they ended.");
    for (const auto& fac : facilities) {
      const auto it = visited.find(fac);
      for (ValueOutcome o : kValueOutcomes) {
        const std::string l =
            facilityLabel(fac) + ",outcome=\"" + std::string(outcomeName(o)) + "\"";
        // A visited facility writes all six counts, zeros included; an unvisited one repeats
        // whichever of its keys the previous file held.
        if (it != visited.end())
          f.sample(l, std::to_string(it->second->count(o)));
        else if (auto v = kept(std::string(kLastValues) + "{" + l + "}"))
          f.sample(l, *v);
      }
    }
  }
  {
    Family f(out, kLastUnmatched, "gauge",
             "LIMS records of the facility's last run that matched no variable.");
    for (const auto& fac : facilities) {
      const std::string l = facilityLabel(fac);
      const auto it = visited.find(fac);
      if (it != visited.end())
        f.sample(l, std::to_string(it->second->unmatched));
      else if (auto v = kept(std::string(kLastUnmatched) + "{" + l + "}"))
        f.sample(l, *v);
    }
  }
  {
    Family f(out, kValuesTotal, "counter", "Values handled for the facility, by how they ended.");
    for (const auto& fac : facilities) {
      const auto it = visited.find(fac);
      for (ValueOutcome o : kValueOutcomes) {
        const std::string l =
            facilityLabel(fac) + ",outcome=\"" + std::string(outcomeName(o)) + "\"";
        const double before = numberOr0(previous, std::string(kValuesTotal) + "{" + l + "}");
        // Every known facility gets a sample, even one the run did not visit; it adds 0 to its
        // previous value, or starts at 0 when it had none.
        f.sample(l, number(before + (it != visited.end() ? it->second->count(o) : 0)));
      }
    }
  }
  {
    Family f(out, kUnmatchedTotal, "counter",
             "LIMS records of the facility that matched no variable.");
    for (const auto& fac : facilities) {
      const std::string l = facilityLabel(fac);
      const auto it = visited.find(fac);
      const double before = numberOr0(previous, std::string(kUnmatchedTotal) + "{" + l + "}");
      f.sample(l, number(before + (it != visited.end() ? it->second->unmatched : 0)));
    }
  }
  return out;
}

bool writeFileAtomically(const std::string& path, const std::string& content, std::string& error,
                         bool serviceMode) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  // Beside the file, so that the rename stays on one file system; a name
  // the textfile collector ignores (it reads only *.prom).
  const fs::path temp = target.parent_path() / ("." + target.filename().string() + ".tmp." +
                                                std::to_string(platform::processId()));
  {
    // Cleared first so that an errno left over from earlier is not reported; when it stays 0 the
    // message carries no system error text.
    errno = 0;
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      const int err = errno;
      error = "cannot create " + temp.string() +
              (err ? std::string(": ") + std::strerror(err) : "") +
              ReadOnlyFolderHint(err, keys::MetricsFile, serviceMode);
      return false;
    }
    out << content;
    // Flushed before the stream state is checked, so a write error shows here while the target is
    // still untouched and the temporary file can be removed.
    out.flush();
    if (!out) {
      error = "cannot write " + temp.string();
      out.close();
      std::error_code ignored;
      fs::remove(temp, ignored);
      return false;
    }
  }
  std::error_code ec;
  // The rename replaces the target in one step; on failure the temporary file is removed and the
  // old file stays as it was.
  fs::rename(temp, target, ec);
  if (ec) {
    error = "cannot rename " + temp.string() + " to " + target.string() + ": " + ec.message();
    std::error_code ignored;
    fs::remove(temp, ignored);
    return false;
  }
  return true;
}

void WriteRunMetrics(const EngineContext& ctx, RunResult result, const RunTally& tally) {
  const std::string path = text::trim(ctx.configValue(keys::MetricsFile));
  // A blank or whitespace-only setting turns the metrics off: nothing is read and nothing is
  // written.
  if (path.empty()) return;
  RunMetricsInput in;
  in.result = result;
  in.tally = &tally;
  in.staleThresholdMinutes = ledger::staleThresholdMinutes(ctx);
  // A ledger that cannot be read is logged at level 1, and the file is still written without the
  // last-success and stale samples.
  try {
    for (const auto& s : ledger::queryStatus(ledger::defaultLedgerFile(ctx), Clock::now(),
                                             in.staleThresholdMinutes)) {
      MetricsFacilityStatus m;
      m.facility = s.facility;
      // A last-success text that cannot be parsed leaves the value empty, so that facility gets no
      // last-success sample.
      if (!s.lastSuccess.empty())
        if (auto d = dt::parseAny(s.lastSuccess)) m.lastSuccess = instantOfLocal(*d);
      m.stale = s.stale;
      in.status.push_back(std::move(m));
    }
  } catch (const std::exception& e) {
    ctx.writeLog("Metrics file: the run ledger could not be read (" + ledger::errorText(e) +
                     "); the last successes and staleness are left out",
                 1);
  }
  {
    std::ifstream old(path, std::ios::binary);
    // A file that cannot be opened leaves the previous text empty, so the counters start again
    // from 0.
    if (old) in.previous.assign(std::istreambuf_iterator<char>(old), {});
  }
  std::string error;
  // A write failure is only logged at level 0, and the function returns normally.
  if (!writeFileAtomically(path, renderRunMetrics(in), error, ctx.serviceMode))
    ctx.writeLog("Unable to write the metrics file " + path + ": " + error, 0);
}

}  // namespace tessera
