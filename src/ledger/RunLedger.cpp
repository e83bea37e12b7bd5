#include "ledger/RunLedger.h"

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
          "CREATE TABLE run_unmatched (id INTEGER PRIMARY KEY AUTOINCREMENT, "
          "run_id INTEGER NOT NULL, facility TEXT NOT NULL, location TEXT, test TEXT, ud1 TEXT, "
          "ud2 TEXT, ud3 TEXT, sample_id TEXT, collected TEXT, raw_result TEXT, units TEXT)",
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
  guarded("record a value", [&](db::Connection& c) {
    const CommonTypeLimsMatchRec* r = v.record;
    c.insertRow(
        "run_values",
        {{"run_id", Variant(static_cast<long long>(m_runId))},
         {"facility", Variant(v.facility)},
         {"varid", Variant(v.variable ? v.variable->gID() : 0)},
         {"slot", Variant(ledgerTime(v.slot))},
         {"sample_id", r ? keyText(r->LimsSampleIdentifier) : Variant::null()},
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
  });
}

void RunLedger::recordUnmatched(const std::string& facility, const CommonTypeLimsMatchRec& r) {
  ++m_facilityCounts.unmatched;
  ++m_runCounts.unmatched;
  if (m_facilityRowId == 0) return;
  guarded("record an unmatched result", [&](db::Connection& c) {
    c.insertRow("run_unmatched", {{"run_id", Variant(static_cast<long long>(m_runId))},
                                  {"facility", Variant(facility)},
                                  {"location", Variant(r.LimsLocation)},
                                  {"test", Variant(r.LimsTest)},
                                  {"ud1", keyText(r.LimsUD1)},
                                  {"ud2", keyText(r.LimsUD2)},
                                  {"ud3", keyText(r.LimsUD3)},
                                  {"sample_id", keyText(r.LimsSampleIdentifier)},
                                  {"collected", opt(r.LimsCollectedDate)},
                                  {"raw_result", keyText(r.LimsResult)},
                                  {"units", keyText(r.LimsUnits)}});
  });
}

void RunLedger::facilityFinished(const std::string&, bool completed, double lastRunAfter) {
  closeFacility(completed ? "completed" : "source unreachable", lastRunAfter);
}

void RunLedger::closeFacility(const std::string& outcome, double lastRunAfter) {
  if (m_facilityRowId == 0) return;
  guarded("record a facility's end", [&](db::Connection& c) {
    db::ColumnValues values = countValues(m_facilityCounts);
    values.insert(values.begin(),
                  {{"outcome", Variant(outcome)}, {"last_run_after", opt(lastRunAfter)}});
    c.updateRows("run_facilities", values, "id = ?",
                 {Variant(static_cast<long long>(m_facilityRowId))});
    c.commit();
  });
  m_facilityRowId = 0;
}

}  // namespace tessera::ledger
