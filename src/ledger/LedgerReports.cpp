/*
 * Answers the run ledger's reports: recent runs, one run with its facilities, unmatched LIMS
 * results, the entry behind one value, and each facility's staleness. Each report opens the ledger
 * read-only, runs one or more SQL statements and prints either a table padded into columns or one
 * JSON document. The report functions run their work inside withLedger, which turns any exception
 * into a message on `err` and exit status 1. The query functions share the same statements but let
 * exceptions through and return plain tables. Statements adapt to the schema version read at open:
 * program_version from version 2, shared unmatched groups from version 3.
 */
#include "ledger/LedgerReports.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "app/EngineContext.h"
#include "app/SettingKeys.h"
#include "common/DateTime.h"
#include "common/Error.h"
#include "common/Text.h"
#include "db/Connection.h"
#include "ledger/RunLedger.h"

namespace tessera::ledger {

namespace {

using nlohmann::ordered_json;

// Texts come from the LIMS (often Latin-1) and the target: a byte that is
// no UTF-8 is replaced, where it would otherwise end the report with an
// error.
constexpr auto kReplaceInvalid = nlohmann::json::error_handler_t::replace;

// The count columns as runs and run_facilities both hold them, spliced into a SELECT list; the
// list has no leading comma, so each statement ends its own columns with ", ".
const char* const kCounts =
    "written, unchanged, refused_lock_date, refused_approval, refused_target, unmatched, "
    "unreadable";

// Null and Empty become JSON null; a number with no fraction becomes a JSON integer, so 3.0 is
// written as 3 while 2.5 stays 2.5; everything else is written as its text.
ordered_json cell(const Variant& v) {
  if (v.isNull() || v.isEmpty()) return nullptr;
  if (v.isNumber()) {
    const double d = v.toNumber(0);
    if (d == static_cast<double>(static_cast<long long>(d))) return static_cast<long long>(d);
    return d;
  }
  return v.toText();
}

// One JSON object per row, keyed by field name in the recordset's column order (ordered_json keeps
// that order).
ordered_json rowsJson(const db::Recordset& rs) {
  ordered_json rows = ordered_json::array();
  for (const auto& row : rs.rows()) {
    ordered_json o = ordered_json::object();
    for (size_t i = 0; i < rs.fieldNames().size(); ++i) o[rs.fieldNames()[i]] = cell(row[i]);
    rows.push_back(std::move(o));
  }
  return rows;
}

// Outside text for one line of the terminal: controls, DEL and bytes that
// are no UTF-8 escaped, so that a LIMS text can neither move the cursor nor
// forge a line.
std::string safe(std::string s) {
  return text::needsEscape(s) ? text::escapeControl(s) : s;
}

// "-" stands for a missing cell so that no column of the table is left blank.
std::string cellText(const Variant& v) {
  if (v.isNull() || v.isEmpty()) return "-";
  if (v.isNumber()) return text::numberToText(v.toNumber(0));
  return safe(v.toText());
}

// A plain table: a header line of the column names and one line per row,
// columns padded to their widest cell.
void printTable(const db::Recordset& rs, std::ostream& out) {
  // Each width starts at the header's length and grows to the widest cell text, measured by the
  // same cellText used for printing.
  const auto& names = rs.fieldNames();
  std::vector<size_t> width(names.size());
  for (size_t i = 0; i < names.size(); ++i) width[i] = names[i].size();
  for (const auto& row : rs.rows())
    for (size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], cellText(row[i]).size());
  // Every column but the last is padded to its width plus two spaces, so lines carry no trailing
  // blanks; with widths 3 and 5, cells "ab" and "x" give "ab   x".
  auto line = [&](auto cellAt) {
    std::string s;
    for (size_t i = 0; i < names.size(); ++i) {
      std::string c = cellAt(i);
      if (i + 1 < names.size()) c.resize(width[i] + 2, ' ');
      s += c;
    }
    out << s << '\n';
  };
  line([&](size_t i) { return names[i]; });
  for (const auto& row : rs.rows()) line([&](size_t i) { return cellText(row[i]); });
}

// The ledger opened for reading only, with the schema version it has: a
// report never changes the file (a run upgrades an older one).
struct Ledger {
  // Owns the read-only connection; `version` is the schema version found when it was opened, and
  // operator-> lets the statements call c->query directly.
  std::unique_ptr<db::Connection> cnn;
  int version = 0;
  db::Connection* operator->() const { return cnn.get(); }
};

// Throws when the file is missing, holds no schema yet, or has a schema newer than this program's.
Ledger readLedger(const std::filesystem::path& file) {
  Ledger l;
  l.cnn = openLedgerReadOnly(file, l.version);
  return l;
}

template <class Work>
int withLedger(const ReportOptions& o, std::ostream& err, Work work) {
  try {
    Ledger l = readLedger(o.file);
    return work(l);
  } catch (const std::exception& e) {
    err << "tessera-lims-cli: unable to read the run ledger: " << safe(errorText(e)) << "\n";
    return 1;
  }
}

// Converts a run id to the long long Variant the statements bind.
Variant id(std::int64_t v) {
  return Variant(static_cast<long long>(v));
}

// The statements behind the reports, shared by the printed and the
// structured forms.
db::Recordset runsQuery(const Ledger& c, int limit) {
  // Newest runs first by id; the limit is bound as a parameter.
  return c->query(
      std::string("SELECT id AS run, started, ended, mode, test, collector, facilities, "
                  "outcome, ") +
          kCounts + " FROM runs ORDER BY id DESC LIMIT ?",
      {Variant(limit)});
}

// On an older schema the NULL column keeps program_version present, so the table and the JSON have
// the same shape on every version.
db::Recordset runQuery(const Ledger& c, std::int64_t run) {
  // Runs name the program's version from schema 2 on.
  return c->query(std::string("SELECT id AS run, started, ended, mode, test, collector, "
                              "facilities, outcome, ") +
                      kCounts +
                      (c.version >= 2 ? ", program_version" : ", NULL AS program_version") +
                      " FROM runs WHERE id = ?",
                  {id(run)});
}

db::Recordset runFacilitiesQuery(const Ledger& c, std::int64_t run) {
  return c->query(
      std::string("SELECT facility, range_start, range_end, last_run_before, last_run_after, "
                  "lock_date, outcome, ") +
          kCounts + " FROM run_facilities WHERE run_id = ? ORDER BY id",
      {id(run)});
}

// Sums each facility, location and test over all runs, test runs included; COUNT(DISTINCT run_id)
// gives how many runs recorded the group.
db::Recordset unmatchedQuery(const Ledger& c, std::optional<double> since) {
  // The newest result comes with MAX(collected) (a bare column beside
  // MAX takes that row's value in SQLite).
  // A facility that shared another's groups in a run counts them as its own
  // (from schema 3 on).
  const std::string shared =
      c.version >= 3
          ? " UNION ALL SELECT u.run_id, s.facility, u.location, u.test, u.ud1, u.results, "
            "u.collected, u.sample_id, u.raw_result FROM run_unmatched_shared s "
            "JOIN run_unmatched u ON u.run_id = s.run_id AND u.facility = s.same_as"
          : "";
  // Both placeholders get the same text: with no `since` it is empty, so `? = ''` holds and every
  // row passes; otherwise only groups whose newest result was collected at or after it remain.
  return c->query(
      "SELECT facility, location, test, SUM(results) AS results, MAX(collected) AS newest, "
      "ud1 AS newest_ud1, sample_id AS newest_sample, raw_result AS newest_result, "
      "COUNT(DISTINCT run_id) AS runs "
      "FROM (SELECT run_id, facility, location, test, ud1, results, collected, sample_id, "
      "raw_result FROM run_unmatched" +
          shared +
          ") "
          "WHERE (? = '' OR collected >= ?) "
          "GROUP BY facility, location, test ORDER BY results DESC, facility, "
          "location, test",
      {Variant(since ? ledgerTime(*since) : std::string()),
       Variant(since ? ledgerTime(*since) : std::string())});
}

// Groups by location and test alone, across facilities; a parameter of 1 keeps test runs, 0 keeps
// only runs with test = 0.
db::Recordset unmatchedGroupsQuery(const Ledger& c, bool withTestRuns) {
  // Only the rows a run recorded itself: a group that facilities sharing
  // their LIMS results read alike was written once, under the facility
  // that read it first, and is counted once; the facilities that shared it
  // are named beside it (from schema 3 on). The newest result comes with
  // MAX(collected), as above.
  const std::string shared =
      c.version >= 3 ? " UNION SELECT g.location, g.test, s.facility FROM run_unmatched_shared s "
                       "JOIN chosen g ON g.run_id = s.run_id AND g.facility = s.same_as"
                     : "";
  // UNION (not UNION ALL) drops duplicate readers; `IS` also pairs groups whose location or test
  // is NULL; read_by lists the distinct facilities sorted and joined by ", ".
  return c->query(
      "WITH chosen AS (SELECT u.* FROM run_unmatched u JOIN runs r ON r.id = u.run_id "
      "WHERE (? = 1 OR r.test = 0)), "
      "readers AS (SELECT location, test, facility FROM chosen" +
          shared +
          ") "
          "SELECT g.location, g.test, SUM(g.results) AS results, MAX(g.collected) AS newest, "
          "g.ud1 AS newest_ud1, g.sample_id AS newest_sample, g.raw_result AS newest_result, "
          "COUNT(DISTINCT g.run_id) AS runs, "
          "(SELECT GROUP_CONCAT(facility, ', ') FROM (SELECT DISTINCT facility FROM readers rd "
          "WHERE rd.location IS g.location AND rd.test IS g.test ORDER BY facility)) AS read_by "
          "FROM chosen g GROUP BY g.location, g.test ORDER BY results DESC, g.location, g.test",
      {Variant(withTestRuns ? 1 : 0)});
}

// Copies the column names and every row into a table that no longer needs the recordset.
LedgerTable tableOf(const db::Recordset& rs) {
  LedgerTable t;
  t.columns = rs.fieldNames();
  t.rows.assign(rs.rows().begin(), rs.rows().end());
  return t;
}

}  // namespace

// A NumberedError gives "number - description"; any other exception gives its what() text.
std::string errorText(const std::exception& e) {
  if (auto* n = dynamic_cast<const NumberedError*>(&e))
    return std::to_string(n->number()) + " - " + n->description();
  return e.what();
}

// A configured value is clamped to 0..52560000 (0 when unreadable) and wins when above 0.
// Otherwise hourly is checked first, then minutely with its minutes clamped to 1..1440 (default
// 10), else daily 1440; the result is twice that, e.g. minutely every 15 gives 30.
double staleThresholdMinutes(const EngineContext& ctx) {
  const auto set =
      text::clampedInteger(ctx.configValue(keys::LedgerStaleMinutes, "0"), 0, 52560000, 0);
  if (set > 0) return static_cast<double>(set);
  double period = 1440;
  if (ctx.configValue(keys::ScheduleHourly) == "YES")
    period = 60;
  else if (ctx.configValue(keys::ScheduleMinutely) == "YES")
    period = static_cast<double>(
        text::clampedInteger(ctx.configValue(keys::ScheduleMinutelyMinute, "10"), 1, 1440, 10));
  return 2 * period;
}

// JSON always writes {"runs": [...]}, even when there are none; text prints a notice instead of an
// empty table.
int reportRuns(const ReportOptions& o, std::ostream& out, std::ostream& err, int limit) {
  return withLedger(o, err, [&](const Ledger& c) {
    db::Recordset rs = runsQuery(c, limit);
    if (o.json)
      out << ordered_json{{"runs", rowsJson(rs)}}.dump(2, ' ', false, kReplaceInvalid) << '\n';
    else if (rs.recordCount() == 0)
      out << "No runs recorded.\n";
    else
      printTable(rs, out);
    return 0;
  });
}

// A run missing from the ledger gives status 1 with a message on `err` and nothing on `out`.
int reportRun(const ReportOptions& o, std::int64_t run, std::ostream& out, std::ostream& err) {
  return withLedger(o, err, [&](const Ledger& c) {
    db::Recordset head = runQuery(c, run);
    if (head.eof()) {
      err << "tessera-lims-cli: no run " << run << " in the run ledger\n";
      return 1;
    }
    db::Recordset facilities = runFacilitiesQuery(c, run);
    if (o.json) {
      // `head` has a row here, since eof was checked above; the facilities are nested under the
      // run's own fields.
      ordered_json doc = rowsJson(head).at(0);
      doc["facilities"] = rowsJson(facilities);
      out << doc.dump(2, ' ', false, kReplaceInvalid) << '\n';
      return 0;
    }
    // The text form prints two tables separated by a blank line; the facilities table shows its
    // header even when the run has none.
    printTable(head, out);
    out << '\n';
    printTable(facilities, out);
    return 0;
  });
}

// The JSON echoes `since` as ledger time text, or null when no cut-off was given.
int reportUnmatched(const ReportOptions& o, std::optional<double> since, std::ostream& out,
                    std::ostream& err) {
  return withLedger(o, err, [&](const Ledger& c) {
    db::Recordset rs = unmatchedQuery(c, since);
    if (o.json)
      out << ordered_json{{"since", since ? ordered_json(ledgerTime(*since)) : ordered_json()},
                          {"unmatched", rowsJson(rs)}}
                 .dump(2, ' ', false, kReplaceInvalid)
          << '\n';
    else if (rs.recordCount() == 0)
      out << "No unmatched results recorded.\n";
    else
      printTable(rs, out);
    return 0;
  });
}

// The facility is upper-cased for both the lookup and the message. The window runs from midnight
// of the asked day up to `time`: asked at 14:30 with entries at 00:00 and 12:00, the 12:00 one is
// chosen, while a slot of the day before is never found. Rows with a NULL slot never match.
int reportWhy(const ReportOptions& o, const std::string& facility, std::int32_t varid, double time,
              std::ostream& out, std::ostream& err) {
  return withLedger(o, err, [&](const Ledger& c) {
    // The slot holding `time`: the newest entry at or before it on that
    // day (sub-daily slots start at or before the time asked for).
    db::Recordset rs = c->query(
        "SELECT v.run_id AS run, r.started AS run_started, r.mode, r.test, v.facility, v.varid, "
        "v.slot, v.outcome, v.sample_id, v.location, v.test AS lims_test, v.ud1, v.ud2, v.ud3, "
        "v.collected, v.raw_result, v.units, v.rule, v.value, v.value_text, v.comment, "
        "v.approval, v.prior_found, v.prior_value, v.prior_text, v.prior_status "
        "FROM run_values v JOIN runs r ON r.id = v.run_id "
        "WHERE v.facility = ? AND v.varid = ? AND v.slot <= ? AND v.slot >= ? "
        "ORDER BY v.slot DESC, v.id DESC LIMIT 1",
        {Variant(text::upper(facility)), Variant(varid), Variant(ledgerTime(time)),
         Variant(ledgerTime(dt::dateOnly(time)))});
    if (rs.eof()) {
      err << "tessera-lims-cli: the run ledger holds no value of " << safe(text::upper(facility))
          << " " << varid << " at " << ledgerTime(time) << "\n";
      return 1;
    }
    if (o.json) {
      out << rowsJson(rs).at(0).dump(2, ' ', false, kReplaceInvalid) << '\n';
      return 0;
    }
    // Every field goes through cellText, so outside texts are escaped and missing ones print as
    // "-".
    auto f = [&](const char* n) { return cellText(rs.field(n)); };
    out << f("facility") << " " << f("varid") << " at " << f("slot") << ": " << f("outcome")
        << "\n";
    // A test run is marked by ", test" after its mode.
    out << "  run         " << f("run") << " (" << f("mode")
        << (rs.field("test").toNumber(0) != 0 ? ", test" : "") << ", started " << f("run_started")
        << ")\n";
    out << "  LIMS        sample " << f("sample_id") << ", location " << f("location") << ", test "
        << f("lims_test") << ", keys " << f("ud1") << " / " << f("ud2") << " / " << f("ud3")
        << ", collected " << f("collected") << "\n";
    out << "  raw result  " << f("raw_result") << " " << f("units") << "\n";
    out << "  rule        " << f("rule") << "\n";
    out << "  value       " << f("value") << "  text " << f("value_text") << "  status "
        << f("approval") << "\n";
    out << "  comment     " << f("comment") << "\n";
    // prior_found tells a slot that held nothing apart from one that held a value, even a zero or
    // empty one.
    if (rs.field("prior_found").toNumber(0) != 0)
      out << "  before      " << f("prior_value") << "  text " << f("prior_text") << "  status "
          << f("prior_status") << "\n";
    else
      out << "  before      (empty slot)\n";
    return 0;
  });
}

// MAX over the text of last_run_after among completed rows picks the latest, since ledger times of
// fixed width sort as text in time order; a facility with no completed row gets NULL.
std::vector<FacilityStatus> statusQuery(const Ledger& c, double now, double staleMinutes) {
  // A successful run of a facility is one that processed it completely
  // and stored its last run.
  db::Recordset rs = c->query(
      "SELECT facility, MAX(CASE WHEN outcome = 'completed' THEN last_run_after END) "
      "AS last_success FROM run_facilities GROUP BY facility ORDER BY facility");
  std::vector<FacilityStatus> out;
  for (const auto& row : rs.rows()) {
    FacilityStatus f;
    f.facility = row[0].toText();
    // A missing last success is kept as an empty string, which callers read as "never".
    f.lastSuccess = row[1].isNull() || row[1].isEmpty() ? "" : row[1].toText();
    const auto lastDate = f.lastSuccess.empty() ? std::nullopt : dt::parseAny(f.lastSuccess);
    // Times are in days, so a difference of 0.5 gives 720 minutes; -1 is only a placeholder,
    // because a facility without a date is stale regardless.
    const double ageMinutes = lastDate ? (now - *lastDate) * 1440.0 : -1;
    if (lastDate) f.ageMinutes = static_cast<long long>(ageMinutes);
    // Stale only when strictly older than the threshold: an age equal to it is still fine.
    f.stale = !lastDate || ageMinutes > staleMinutes;
    out.push_back(std::move(f));
  }
  return out;
}

// The exit status is kExitStale when any facility is stale, in both forms; with no facilities
// recorded it is 0.
int reportStatus(const ReportOptions& o, double now, double staleMinutes, std::ostream& out,
                 std::ostream& err) {
  return withLedger(o, err, [&](const Ledger& c) {
    ordered_json facilities = ordered_json::array();
    bool anyStale = false;
    std::vector<std::string> lines;
    for (const FacilityStatus& f : statusQuery(c, now, staleMinutes)) {
      anyStale = anyStale || f.stale;
      facilities.push_back(
          {{"facility", f.facility},
           {"last_success", f.lastSuccess.empty() ? ordered_json() : ordered_json(f.lastSuccess)},
           {"age_minutes", f.ageMinutes ? ordered_json(*f.ageMinutes) : ordered_json()},
           {"stale", f.stale}});
      // Lines are built during the loop and only printed in text mode; the facility name is
      // escaped so that it stays on one line.
      lines.push_back((f.stale ? "WARNING : " : "OK      : ") + safe(f.facility) +
                      " last successful run " +
                      (f.lastSuccess.empty() ? std::string("never") : f.lastSuccess));
    }
    if (o.json) {
      // The threshold is written to JSON truncated to whole minutes; the text form prints it
      // through numberToText.
      out << ordered_json{{"threshold_minutes", static_cast<long long>(staleMinutes)},
                          {"stale", anyStale},
                          {"facilities", facilities}}
                 .dump(2, ' ', false, kReplaceInvalid)
          << '\n';
    } else {
      out << "Stale after " << text::numberToText(staleMinutes)
          << " minutes without a successful run.\n";
      if (lines.empty()) out << "No facility recorded.\n";
      for (const auto& l : lines) out << l << '\n';
    }
    return anyStale ? kExitStale : 0;
  });
}

// The temporary Ledger lives until the full expression ends, so its connection stays open while
// the statement runs; errors propagate to the caller.
std::vector<FacilityStatus> queryStatus(const std::filesystem::path& file, double now,
                                        double staleMinutes) {
  return statusQuery(readLedger(file), now, staleMinutes);
}

LedgerTable queryRuns(const std::filesystem::path& file, int limit) {
  return tableOf(runsQuery(readLedger(file), limit));
}

// Both statements run on one connection; nullopt when the run is not in the ledger.
std::optional<LedgerRunDetail> queryRun(const std::filesystem::path& file, std::int64_t run) {
  const Ledger l = readLedger(file);
  db::Recordset head = runQuery(l, run);
  if (head.eof()) return std::nullopt;
  return LedgerRunDetail{tableOf(head), tableOf(runFacilitiesQuery(l, run))};
}

LedgerTable queryUnmatched(const std::filesystem::path& file, std::optional<double> since) {
  return tableOf(unmatchedQuery(readLedger(file), since));
}

LedgerTable queryUnmatchedGroups(const std::filesystem::path& file, bool withTestRuns) {
  return tableOf(unmatchedGroupsQuery(readLedger(file), withTestRuns));
}

}  // namespace tessera::ledger
