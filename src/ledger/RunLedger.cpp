#include "ledger/RunLedger.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <vector>

#include "app/AppContext.h"
#include "app/SettingKeys.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Error.h"
#include "common/Text.h"
#include "db/Connection.h"
#include "importer/CommonUnitConvert.h"
#include "importer/ImportRules.h"
#include "opsdb/VarTypeFunctions.h"
#include "variables/CommonTypeLimsMatchRec.h"
#include "variables/CommonTypeVarRec.h"

namespace tessera::ledger {

namespace {

constexpr const char* kCountColumns[] = {"written",          "unchanged",      "refused_lock_date",
                                         "refused_approval", "refused_target", "unmatched",
                                         "unreadable"};

std::string countColumnsDdl() {
  std::string s;
  for (const char* c : kCountColumns) s += std::string(", ") + c + " INTEGER NOT NULL DEFAULT 0";
  return s;
}

// Each entry brings the schema from its index to the next version.
std::vector<std::vector<std::string>> migrations() {
  return {
      {
          "CREATE TABLE runs (id INTEGER PRIMARY KEY AUTOINCREMENT, started TEXT NOT NULL, "
          "ended TEXT, mode TEXT NOT NULL, test INTEGER NOT NULL, collector INTEGER, "
          "outcome TEXT NOT NULL, facilities INTEGER NOT NULL DEFAULT 0" +
              countColumnsDdl() + ")",
          "CREATE INDEX runs_started ON runs(started)",
          "CREATE TABLE run_facilities (id INTEGER PRIMARY KEY AUTOINCREMENT, "
          "run_id INTEGER NOT NULL, facility TEXT NOT NULL, range_start TEXT, range_end TEXT, "
          "last_run_before TEXT, last_run_after TEXT, lock_date TEXT, outcome TEXT NOT NULL" +
              countColumnsDdl() + ")",
          "CREATE INDEX run_facilities_run ON run_facilities(run_id)",
          "CREATE INDEX run_facilities_facility ON run_facilities(facility)",
          "CREATE TABLE run_values (id INTEGER PRIMARY KEY AUTOINCREMENT, "
          "run_id INTEGER NOT NULL, facility TEXT NOT NULL, varid INTEGER NOT NULL, "
          "slot TEXT NOT NULL, sample_id TEXT, location TEXT, test TEXT, ud1 TEXT, ud2 TEXT, "
          "ud3 TEXT, collected TEXT, raw_result TEXT, units TEXT, value REAL, value_text TEXT, "
          "comment TEXT, rule TEXT, outcome TEXT NOT NULL, approval INTEGER, "
          "prior_found INTEGER NOT NULL, prior_value REAL, prior_text TEXT, prior_status INTEGER)",
          "CREATE INDEX run_values_slot ON run_values(facility, varid, slot)",
          "CREATE INDEX run_values_run ON run_values(run_id)",
          // One row per run, facility, location and test: how many results,
          // the first and newest collected and the newest's keys and result.
          "CREATE TABLE run_unmatched (id INTEGER PRIMARY KEY AUTOINCREMENT, "
          "run_id INTEGER NOT NULL, facility TEXT NOT NULL, location TEXT, test TEXT, ud1 TEXT, "
          "results INTEGER NOT NULL, first_collected TEXT, collected TEXT, sample_id TEXT, "
          "raw_result TEXT, units TEXT)",
          "CREATE INDEX run_unmatched_run ON run_unmatched(run_id)",
      },
  };
}

Variant opt(double d) {
  return d == 0 ? Variant::null() : Variant(ledgerTime(d));
}

Variant keyText(const Variant& v) {
  return v.isEmpty() || v.isNull() ? Variant::null() : Variant(v.toText());
}

// The LIMS sample a record came from: its sample identifier when the
// source sets one, else its second key (the LIMS query puts the sample ID
// there).
Variant sampleOf(const CommonTypeLimsMatchRec& r) {
  const Variant id = keyText(r.LimsSampleIdentifier);
  return id.isNull() || id.toText().empty() ? keyText(r.LimsUD2) : id;
}

std::string errorText(const std::exception& e) {
  if (auto* n = dynamic_cast<const NumberedError*>(&e))
    return std::to_string(n->number()) + " - " + n->description();
  return e.what();
}

db::ColumnValues countValues(const Counts& c) {
  return {{"written", Variant(static_cast<long long>(c.written))},
          {"unchanged", Variant(static_cast<long long>(c.unchanged))},
          {"refused_lock_date", Variant(static_cast<long long>(c.refusedLockDate))},
          {"refused_approval", Variant(static_cast<long long>(c.refusedApproval))},
          {"refused_target", Variant(static_cast<long long>(c.refusedTarget))},
          {"unmatched", Variant(static_cast<long long>(c.unmatched))},
          {"unreadable", Variant(static_cast<long long>(c.unreadable))}};
}

std::string ruleCodeText(int rule, double factor) {
  const std::string f = text::numberToText(factor);
  switch (rule) {
    case 0:
      return "the number";
    case 2:
      return "half the number";
    case 3:
      return "the number times " + f;
    case 4:
      return "the factor " + f;
    case 6:
      return "twice the number";
    default:
      return "0 (rule " + std::to_string(rule) + ")";
  }
}

}  // namespace

void Counts::add(ValueOutcome o) {
  switch (o) {
    case ValueOutcome::Written:
      ++written;
      break;
    case ValueOutcome::Unchanged:
      ++unchanged;
      break;
    case ValueOutcome::RefusedLockDate:
      ++refusedLockDate;
      break;
    case ValueOutcome::RefusedApproval:
      ++refusedApproval;
      break;
    case ValueOutcome::RefusedTarget:
      ++refusedTarget;
      break;
    case ValueOutcome::Unreadable:
      ++unreadable;
      break;
  }
}

void Counts::add(const Counts& c) {
  written += c.written;
  unchanged += c.unchanged;
  refusedLockDate += c.refusedLockDate;
  refusedApproval += c.refusedApproval;
  refusedTarget += c.refusedTarget;
  unmatched += c.unmatched;
  unreadable += c.unreadable;
}

std::filesystem::path defaultLedgerFile() {
  const std::filesystem::path folder = app().applicationFolder;
  if (folder.empty()) return {};
  return folder / "tessera-lims-ledger.sqlite";
}

std::string ledgerTime(double d) {
  return dt::format(d, "yyyy-mm-dd HH:nn:ss");
}

std::unique_ptr<db::Connection> openLedger(const std::filesystem::path& file, bool create) {
  if (!create && !std::filesystem::exists(file))
    throw std::runtime_error("no run ledger at " + file.string());
  // A reader and the service may meet on the file: wait for the other's
  // transaction rather than fail at once.
  auto cnn = std::make_unique<db::Connection>("Provider=SQLite3;Data Source=" + file.string() +
                                              ";Timeout=5000;" + (create ? "" : "NoCreat=1;"));
  if (!cnn->open()) throw std::runtime_error(cnn->lastErrorText());
  cnn->execute("CREATE TABLE IF NOT EXISTS ledger_schema (version INTEGER NOT NULL)");
  db::Recordset rs = cnn->query("SELECT MAX(version) FROM ledger_schema");
  int version = rs.eof() || rs.field(0).isNull() ? 0 : static_cast<int>(rs.field(0).toNumber(0));
  if (version > kSchemaVersion)
    throw std::runtime_error("the run ledger " + file.string() + " has schema version " +
                             std::to_string(version) + ", newer than this program's " +
                             std::to_string(kSchemaVersion));
  const auto steps = migrations();
  while (version < kSchemaVersion) {
    cnn->begin();
    try {
      for (const std::string& sql : steps[static_cast<size_t>(version)]) cnn->execute(sql);
      ++version;
      cnn->execute("DELETE FROM ledger_schema");
      cnn->execute("INSERT INTO ledger_schema (version) VALUES (?)", {Variant(version)});
      cnn->commit();
    } catch (...) {
      try {
        cnn->rollback();
      } catch (...) {
      }
      throw;
    }
  }
  return cnn;
}

std::string describeRule(const ObservedValue& v) {
  if (!v.variable) return "";
  const CommonTypeVarRec& var = *v.variable;
  if (v.outcome == ValueOutcome::Unreadable)
    return "symbol '" + text::trim(LeadingSymbol(v.rawResult)) + "' not followed by a number";
  if (vartype::isText(var.gVarType())) {
    const int index = var.GetTextListHashIndex(v.rawResult);
    if (index > 0) return "text list entry " + std::to_string(index);
    return "text, variable not limited to its list: value 1";
  }
  std::string rule;
  const std::string raw = text::trim(v.rawResult);
  bool numeric = text::isNumeric(v.rawResult);
  if (!numeric) {
    const std::string symbol = text::trim(LeadingSymbol(v.rawResult));
    for (int i = 0; i < var.SymbolCount(); ++i) {
      auto s = var.GetSymbolByIndex(i);
      if (!s) continue;
      if (!s->allowNumeric && text::trim(s->symbol) == raw) {
        rule = "symbol '" + s->symbol + "' alone: " +
               (s->rule == 4 ? "the factor " + text::numberToText(s->factor) : std::string("0"));
        return rule;
      }
      if (s->allowNumeric && text::trim(s->symbol) == symbol) {
        rule = "symbol '" + s->symbol + "' rule " + std::to_string(s->rule) + ": " +
               ruleCodeText(s->rule, s->factor);
        break;
      }
    }
    if (rule.empty()) rule = "symbol '" + symbol + "'";
  } else {
    rule = "number";
  }
  if (v.converter) {
    if (auto f = v.converter->FactorFor(v.units, var.gUnits())) {
      rule += "; unit conversion " + text::trim(v.units) + " -> " + var.gUnits() + " ";
      rule += *f == -1.0   ? std::string("(degF to degC)")
              : *f == -2.0 ? std::string("(degC to degF)")
                           : "(factor " + text::numberToText(*f) + ")";
    }
  }
  if (var.gDecPlaces() != CommonTypeVarRec::kKeepDecimals)
    rule += "; rounded to " + std::to_string(var.gDecPlaces()) + " decimals";
  return rule;
}

// --- RunLedger ----------------------------------------------------------------

RunLedger::RunLedger(std::filesystem::path file) : m_file(std::move(file)) {}

RunLedger::~RunLedger() {
  if (m_facilityRowId != 0) closeFacility("interrupted", 0);
}

void RunLedger::fail(const char* what, const std::string& error) {
  if (!m_reported) {
    writeLog("Run ledger " + m_file.string() + ": unable to " + what + " (" + error +
                 "); this run is not recorded further. The import is not affected.",
             1);
    m_reported = true;
  }
  if (m_cnn) {
    try {
      m_cnn->rollback();
    } catch (...) {
    }
    try {
      m_cnn->close();
    } catch (...) {
    }
  }
  m_cnn.reset();
  m_facilityRowId = 0;
}

template <class Work>
void RunLedger::guarded(const char* what, Work work) {
  if (!m_cnn) return;
  try {
    work(*m_cnn);
  } catch (const std::exception& e) {
    fail(what, errorText(e));
  } catch (...) {
    fail(what, "unknown error");
  }
}

bool RunLedger::open() {
  const auto days =
      text::clampedInteger(configValue(keys::LedgerRetentionDays, "90"), 0, 36500, 90);
  return open(static_cast<int>(days));
}

bool RunLedger::open(int retentionDays) {
  if (m_file.empty()) return false;  // a process without a home keeps no ledger
  try {
    m_cnn = openLedger(m_file, true);
  } catch (const std::exception& e) {
    fail("open the ledger", errorText(e));
    return false;
  }
  if (retentionDays > 0) {
    guarded("prune old runs", [&](db::Connection& c) {
      const Variant cutoff(ledgerTime(dt::addDays(Clock::now(), -retentionDays)));
      const char* old = " WHERE run_id IN (SELECT id FROM runs WHERE started < ?)";
      c.begin();
      c.execute(std::string("DELETE FROM run_values") + old, {cutoff});
      c.execute(std::string("DELETE FROM run_unmatched") + old, {cutoff});
      c.execute(std::string("DELETE FROM run_facilities") + old, {cutoff});
      c.execute("DELETE FROM runs WHERE started < ?", {cutoff});
      c.commit();
    });
  }
  return usable();
}

void RunLedger::beginRun(const std::string& mode, bool test, std::int32_t collector) {
  m_runCounts = Counts{};
  guarded("record the run", [&](db::Connection& c) {
    m_runId = static_cast<std::int64_t>(c.insertRow("runs",
                                                    {{"started", Variant(ledgerTime(Clock::now()))},
                                                     {"mode", Variant(mode)},
                                                     {"test", Variant(test ? 1 : 0)},
                                                     {"collector", Variant(collector)},
                                                     {"outcome", Variant("running")}},
                                                    "id")
                                            .toNumber(0));
  });
}

void RunLedger::endRun(const std::string& outcome) {
  if (m_facilityRowId != 0) closeFacility("interrupted", 0);
  if (m_runId == 0) return;
  guarded("record the run's end", [&](db::Connection& c) {
    db::ColumnValues values = countValues(m_runCounts);
    values.insert(values.begin(),
                  {{"ended", Variant(ledgerTime(Clock::now()))}, {"outcome", Variant(outcome)}});
    values.push_back(
        {"facilities", Variant(static_cast<long long>(
                           c.query("SELECT COUNT(*) FROM run_facilities WHERE run_id = ?",
                                   {Variant(static_cast<long long>(m_runId))})
                               .field(0)
                               .toNumber(0)))});
    c.updateRows("runs", values, "id = ?", {Variant(static_cast<long long>(m_runId))});
  });
}

void RunLedger::facilityStarted(const std::string& facility, double start, double end,
                                double lastRunBefore) {
  if (m_facilityRowId != 0) closeFacility("interrupted", 0);
  m_facility = facility;
  m_facilityCounts = Counts{};
  m_unmatched.clear();
  guarded("record a facility", [&](db::Connection& c) {
    c.begin();
    m_facilityRowId =
        static_cast<std::int64_t>(c.insertRow("run_facilities",
                                              {{"run_id", Variant(static_cast<long long>(m_runId))},
                                               {"facility", Variant(facility)},
                                               {"range_start", opt(start)},
                                               {"range_end", opt(end)},
                                               {"last_run_before", opt(lastRunBefore)},
                                               {"outcome", Variant("running")}},
                                              "id")
                                      .toNumber(0));
  });
}

void RunLedger::facilitySkipped(const std::string& facility, double lastRunBefore, double end,
                                double lockDate) {
  if (m_facilityRowId != 0) closeFacility("interrupted", 0);
  guarded("record a facility", [&](db::Connection& c) {
    c.insertRow("run_facilities", {{"run_id", Variant(static_cast<long long>(m_runId))},
                                   {"facility", Variant(facility)},
                                   {"range_end", opt(end)},
                                   {"last_run_before", opt(lastRunBefore)},
                                   {"lock_date", opt(lockDate)},
                                   {"outcome", Variant("skipped: lock date")}});
  });
}

void RunLedger::valueHandled(const ObservedValue& v) {
  m_facilityCounts.add(v.outcome);
  m_runCounts.add(v.outcome);
  if (m_facilityRowId == 0) return;
  try {
    const CommonTypeLimsMatchRec* r = v.record;
    m_values.add(
        {{"run_id", Variant(static_cast<long long>(m_runId))},
         {"facility", Variant(v.facility)},
         {"varid", Variant(v.variable ? v.variable->gID() : 0)},
         {"slot", Variant(ledgerTime(v.slot))},
         {"sample_id", r ? sampleOf(*r) : Variant::null()},
         {"location", r ? Variant(r->LimsLocation) : Variant::null()},
         {"test", r ? Variant(r->LimsTest) : Variant::null()},
         {"ud1", r ? keyText(r->LimsUD1) : Variant::null()},
         {"ud2", r ? keyText(r->LimsUD2) : Variant::null()},
         {"ud3", r ? keyText(r->LimsUD3) : Variant::null()},
         {"collected", r ? opt(r->LimsCollectedDate) : Variant::null()},
         {"raw_result", Variant(v.rawResult)},
         {"units", Variant(v.units)},
         {"value", v.outcome == ValueOutcome::Unreadable ? Variant::null() : Variant(v.value)},
         {"value_text", Variant(v.valueText)},
         {"comment", v.comment.empty() ? Variant::null() : Variant(v.comment)},
         {"rule", Variant(describeRule(v))},
         {"outcome", Variant(outcomeName(v.outcome))},
         {"approval", Variant(v.approval)},
         {"prior_found", Variant(v.priorFound ? 1 : 0)},
         {"prior_value", v.priorFound ? Variant(v.priorValue) : Variant::null()},
         {"prior_text", v.priorFound ? Variant(v.priorText) : Variant::null()},
         {"prior_status", v.priorFound ? Variant(v.priorStatus) : Variant::null()}});
  } catch (const std::exception& e) {
    fail("record a value", e.what());
  }
}

void RunLedger::recordUnmatched(const std::string&, const CommonTypeLimsMatchRec& r) {
  ++m_facilityCounts.unmatched;
  ++m_runCounts.unmatched;
  if (m_facilityRowId == 0) return;
  // Grouped in memory and written when the facility ends: a LIMS may hold
  // many more results than the collector imports.
  // By location and test: the keys vary from sample to sample (the second
  // is the sample itself); the newest's keys are kept.
  try {
    const std::string key = r.LimsLocation + '\x1f' + r.LimsTest;
    auto [it, added] = m_unmatched.try_emplace(key);
    UnmatchedGroup& g = it->second;
    if (added) {
      g.location = r.LimsLocation;
      g.test = r.LimsTest;
      g.first = r.LimsCollectedDate;
    }
    ++g.results;
    g.first = std::min(g.first, r.LimsCollectedDate);
    if (added || r.LimsCollectedDate >= g.newest) {
      g.newest = r.LimsCollectedDate;
      g.result = keyText(r.LimsResult);
      g.sample = sampleOf(r);
      g.ud1 = keyText(r.LimsUD1);
      g.units = keyText(r.LimsUnits);
    }
  } catch (const std::exception& e) {
    fail("record an unmatched result", e.what());
  }
}

void RunLedger::facilityFinished(const std::string&, bool completed, double lastRunAfter) {
  closeFacility(completed ? "completed" : "not completed", lastRunAfter);
}

void RunLedger::closeFacility(const std::string& outcome, double lastRunAfter) {
  if (m_facilityRowId == 0) return;
  guarded("record a facility's end", [&](db::Connection& c) {
    m_values.flush(c);
    for (const auto& [key, g] : m_unmatched)
      m_unmatchedRows.add({{"run_id", Variant(static_cast<long long>(m_runId))},
                           {"facility", Variant(m_facility)},
                           {"location", Variant(g.location)},
                           {"test", Variant(g.test)},
                           {"ud1", g.ud1},
                           {"sample_id", g.sample},
                           {"results", Variant(static_cast<long long>(g.results))},
                           {"first_collected", opt(g.first)},
                           {"collected", opt(g.newest)},
                           {"raw_result", g.result},
                           {"units", g.units}});
    m_unmatchedRows.flush(c);
    db::ColumnValues values = countValues(m_facilityCounts);
    values.insert(values.begin(),
                  {{"outcome", Variant(outcome)}, {"last_run_after", opt(lastRunAfter)}});
    c.updateRows("run_facilities", values, "id = ?",
                 {Variant(static_cast<long long>(m_facilityRowId))});
    c.commit();
  });
  m_facilityRowId = 0;
  m_unmatched.clear();
  m_values.clear();
  m_unmatchedRows.clear();
}

void RowBatch::add(const db::ColumnValues& row) {
  if (m_columns.empty())
    for (const auto& [name, value] : row) m_columns.push_back(name);
  for (const auto& [name, value] : row) m_params.push_back(value);
  ++m_rows;
}

void RowBatch::flush(db::Connection& c) {
  if (m_rows == 0) return;
  const size_t width = m_columns.size();
  // Several rows per statement: the statement's own cost is shared. SQLite
  // takes at most 999 parameters in a statement.
  const size_t perStatement = std::max<size_t>(1, 990 / width);
  std::string head = "INSERT INTO " + m_table + " (";
  std::string tuple = "(";
  for (size_t i = 0; i < width; ++i) {
    head += (i ? ", " : "") + m_columns[i];
    tuple += i ? ", ?" : "?";
  }
  head += ") VALUES ";
  tuple += ")";
  for (size_t first = 0; first < m_rows; first += perStatement) {
    const size_t n = std::min(perStatement, m_rows - first);
    std::string sql = head;
    for (size_t i = 0; i < n; ++i) sql += (i ? ", " : "") + tuple;
    const auto from = m_params.begin() + static_cast<long>(first * width);
    c.execute(sql, std::vector<Variant>(from, from + static_cast<long>(n * width)));
  }
  clear();
}

void RowBatch::clear() {
  m_params.clear();
  m_rows = 0;
}

}  // namespace tessera::ledger
