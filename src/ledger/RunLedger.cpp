#include "ledger/RunLedger.h"

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/AppContext.h"
#include "app/ProgramEntryPoint.h"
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
      {
          // Which version of the program made the run (null: before this).
          "ALTER TABLE runs ADD COLUMN program_version TEXT",
      },
  };
}

Variant opt(double d) {
  return d == 0 ? Variant::null() : Variant(ledgerTime(d));
}

Variant keyText(const Variant& v) {
  return v.isEmpty() || v.isNull() ? Variant::null() : Variant(v.toText());
}

// Values gathered beyond this many bytes are written before the facility
// ends (still in its transaction).
constexpr size_t kFlushBytes = 8u << 20;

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
  const dt::Parts p = dt::toParts(d);
  char buf[40];
  const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month,
                              p.day, p.hour, p.minute, p.second);
  return std::string(buf, static_cast<size_t>(std::max(n, 0)));
}

std::unique_ptr<db::Connection> openLedger(const std::filesystem::path& file, bool create,
                                           int wanted) {
  if (!create && !std::filesystem::exists(file))
    throw std::runtime_error("no run ledger at " + file.string());
  // A reader and the service may meet on the file: wait for the other's
  // transaction rather than fail at once.
  auto cnn = std::make_unique<db::Connection>("Provider=SQLite3;Data Source=" + file.string() +
                                              ";Timeout=5000;" + (create ? "" : "NoCreat=1;"));
  if (!cnn->open()) throw std::runtime_error(cnn->lastErrorText());
  if (create) {
    // Write-ahead log: a commit appends to the log without waiting for the
    // disk (synchronous NORMAL), and readers (the reports) never block the
    // run nor the run them. A power cut may lose the last commits - the
    // ledger then holds less, never something that did not happen - and
    // never damages the file. Without the log (a file system that cannot
    // share memory) the ledger keeps the default journal.
    cnn->query("PRAGMA journal_mode=WAL");
    cnn->execute("PRAGMA synchronous=NORMAL");
  }
  cnn->execute("CREATE TABLE IF NOT EXISTS ledger_schema (version INTEGER NOT NULL)");
  db::Recordset rs = cnn->query("SELECT MAX(version) FROM ledger_schema");
  int version = rs.eof() || rs.field(0).isNull() ? 0 : static_cast<int>(rs.field(0).toNumber(0));
  if (version > kSchemaVersion)
    throw std::runtime_error("the run ledger " + file.string() + " has schema version " +
                             std::to_string(version) + ", newer than this program's " +
                             std::to_string(kSchemaVersion));
  const auto steps = migrations();
  wanted = std::clamp(wanted, 1, kSchemaVersion);
  while (version < wanted) {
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

// The thread that talks to the file: it runs the jobs it is given one after
// the other, on a connection of its own. The first job that fails closes
// the connection (rolling back the open facility) and every later job is
// dropped; the failure waits in `error` for the import's thread to log it.
class RunLedger::Writer {
 public:
  using Job = std::function<void(Writer&)>;

  Writer() : m_thread([this] { run(); }) {}
  ~Writer() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
  }

  // Never throws: a job that cannot be queued fails the ledger.
  void post(const char* what, Job job) noexcept {
    if (m_failed) return;
    try {
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.emplace_back(what, std::move(job));
      }
      m_wake.notify_one();
    } catch (const std::exception& e) {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!m_failed) m_error = std::string("unable to ") + what + " (" + e.what() + ")";
      m_failed = true;
    }
  }
  void waitIdle() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [&] { return m_jobs.empty() && !m_busy; });
  }
  bool failed() const { return m_failed; }
  std::string error() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
  }

  // For the jobs, on the writer's thread only.
  db::Connection& cnn() {
    if (!m_cnn) throw std::runtime_error("the ledger is not open");
    return *m_cnn;
  }
  std::unique_ptr<db::Connection> m_cnn;
  std::int64_t runId = 0;
  std::int64_t facilityRowId = 0;  // 0 while no facility is open

 private:
  void run() {
#ifdef __linux__
    // Background work: where the machine is busy, the import goes first.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
#endif
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [&] { return m_stop || !m_jobs.empty(); });
      if (m_jobs.empty()) return;
      auto [what, job] = std::move(m_jobs.front());
      m_jobs.pop_front();
      m_busy = true;
      lock.unlock();
      if (!m_failed) {
        try {
          job(*this);
        } catch (const std::exception& e) {
          fail(what, errorText(e));
        } catch (...) {
          fail(what, "unknown error");
        }
      }
      lock.lock();
      m_busy = false;
      if (m_jobs.empty()) m_idle.notify_all();
    }
  }
  void fail(const char* what, const std::string& error) {
    if (m_cnn) {
      try {
        m_cnn->rollback();
      } catch (...) {
      }
      try {
        m_cnn->close();
      } catch (...) {
      }
      m_cnn.reset();
    }
    facilityRowId = 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_error = std::string("unable to ") + what + " (" + error + ")";
    m_failed = true;
    m_jobs.clear();
  }

  std::mutex m_mutex;
  std::condition_variable m_wake, m_idle;
  std::deque<std::pair<const char*, Job>> m_jobs;
  bool m_busy = false, m_stop = false;
  std::atomic<bool> m_failed{false};
  std::string m_error;
  std::thread m_thread;  // last: started when the rest is ready
};

RunLedger::RunLedger(std::filesystem::path file)
    : m_file(std::move(file)),
      m_values("run_values",
               {"facility",    "varid",       "slot",       "sample_id",   "location",   "test",
                "ud1",         "ud2",         "ud3",        "collected",   "raw_result", "units",
                "value",       "value_text",  "comment",    "rule",        "outcome",    "approval",
                "prior_found", "prior_value", "prior_text", "prior_status"}) {}

RunLedger::~RunLedger() {
  if (m_facilityOpen) closeFacility("interrupted", 0);
  if (!m_writer) return;
  m_writer->waitIdle();
  reportFailure();
  m_writer.reset();
}

void RunLedger::reportFailure() {
  if (m_reported || !m_writer || !m_writer->failed()) return;
  fail("", m_writer->error());
}

void RunLedger::fail(const char* what, const std::string& error) {
  if (m_reported) return;
  const std::string reason = *what ? std::string("unable to ") + what + " (" + error + ")" : error;
  writeLog("Run ledger " + m_file.string() + ": " + reason +
               "; this run is not recorded further. The import is not affected.",
           1);
  m_reported = true;
}

bool RunLedger::usable() const {
  return m_writer && !m_writer->failed() && !m_reported;
}

bool RunLedger::waitWritten() {
  if (!m_writer) return false;
  m_writer->waitIdle();
  reportFailure();
  return usable();
}

std::int64_t RunLedger::runId() {
  if (!m_writer) return 0;
  m_writer->waitIdle();
  return m_writer->runId;
}

bool RunLedger::open() {
  const auto days =
      text::clampedInteger(configValue(keys::LedgerRetentionDays, "90"), 0, 36500, 90);
  return open(static_cast<int>(days));
}

bool RunLedger::open(int retentionDays) {
  if (m_file.empty()) return false;  // a process without a home keeps no ledger
  if (m_writer) return usable();
  m_writer = std::make_unique<Writer>();
  const Variant cutoff(ledgerTime(dt::addDays(Clock::now(), -retentionDays)));
  m_writer->post("open the ledger",
                 [file = m_file](Writer& w) { w.m_cnn = openLedger(file, true); });
  if (retentionDays > 0) {
    m_writer->post("prune old runs", [cutoff](Writer& w) {
      db::Connection& c = w.cnn();
      const char* old = " WHERE run_id IN (SELECT id FROM runs WHERE started < ?)";
      // Mostly there is nothing to prune: a read costs no commit.
      if (c.query("SELECT 1 FROM runs WHERE started < ? LIMIT 1", {cutoff}).eof()) return;
      c.begin();
      c.execute(std::string("DELETE FROM run_values") + old, {cutoff});
      c.execute(std::string("DELETE FROM run_unmatched") + old, {cutoff});
      c.execute(std::string("DELETE FROM run_facilities") + old, {cutoff});
      c.execute("DELETE FROM runs WHERE started < ?", {cutoff});
      c.commit();
    });
  }
  return true;
}

void RunLedger::beginRun(const std::string& mode, bool test, std::int32_t collector) {
  m_runCounts = Counts{};
  if (!usable()) return;
  m_writer->post("record the run", [started = ledgerTime(Clock::now()), mode, test, collector,
                                    program = ApplicationFacts::version()](Writer& w) {
    w.runId = static_cast<std::int64_t>(w.cnn()
                                            .insertRow("runs",
                                                       {{"started", Variant(started)},
                                                        {"mode", Variant(mode)},
                                                        {"test", Variant(test ? 1 : 0)},
                                                        {"collector", Variant(collector)},
                                                        {"outcome", Variant("running")},
                                                        {"program_version", Variant(program)}},
                                                       "id")
                                            .toNumber(0));
  });
}

void RunLedger::endRun(const std::string& outcome) {
  if (m_facilityOpen) closeFacility("interrupted", 0);
  // The results unmatched in one facility whose location and test matched
  // in another are no unmatched results of the run.
  std::string matched = "[";
  m_runCounts.unmatched = 0;
  for (const auto& [key, results] : m_runUnmatched) {
    if (!m_matchedPairs.count(key)) {
      m_runCounts.unmatched += results;
      continue;
    }
    RowBatch::appendJsonText(matched, key);
    matched += ',';
  }
  if (matched.size() > 1) matched.pop_back();
  matched += ']';
  m_runUnmatched.clear();
  m_matchedPairs.clear();
  reportFailure();
  if (!usable()) return;
  m_writer->post(
      "record the run's end", [ended = ledgerTime(Clock::now()), outcome, counts = m_runCounts,
                               matched = std::move(matched)](Writer& w) {
        if (w.runId == 0) return;
        db::Connection& c = w.cnn();
        const Variant run(static_cast<long long>(w.runId));
        c.begin();
        c.execute(
            "DELETE FROM run_unmatched WHERE run_id = ? AND location || char(31) || test IN "
            "(SELECT value FROM json_each(?))",
            {run, Variant(matched)});
        c.execute(
            "UPDATE run_facilities SET unmatched = (SELECT COALESCE(SUM(u.results), 0) FROM "
            "run_unmatched u WHERE u.run_id = run_facilities.run_id AND u.facility = "
            "run_facilities.facility) WHERE run_id = ? AND outcome <> 'skipped: lock date'",
            {run});
        db::ColumnValues values = countValues(counts);
        values.insert(values.begin(), {{"ended", Variant(ended)}, {"outcome", Variant(outcome)}});
        values.push_back({"facilities",
                          Variant(static_cast<long long>(
                              c.query("SELECT COUNT(*) FROM run_facilities WHERE run_id = ?", {run})
                                  .field(0)
                                  .toNumber(0)))});
        c.updateRows("runs", values, "id = ?", {run});
        c.commit();
      });
}

void RunLedger::facilityStarted(const std::string& facility, double start, double end,
                                double lastRunBefore) {
  if (m_facilityOpen) closeFacility("interrupted", 0);
  reportFailure();
  m_facility = facility;
  m_facilityCounts = Counts{};
  m_unmatched.clear();
  m_values.clear();
  m_facilityOpen = true;
  m_facilityRecorded = usable();
  if (!m_facilityRecorded) return;
  m_writer->post("record a facility", [facility, start = opt(start), end = opt(end),
                                       before = opt(lastRunBefore)](Writer& w) {
    db::Connection& c = w.cnn();
    c.begin();
    w.facilityRowId =
        static_cast<std::int64_t>(c.insertRow("run_facilities",
                                              {{"run_id", Variant(static_cast<long long>(w.runId))},
                                               {"facility", Variant(facility)},
                                               {"range_start", start},
                                               {"range_end", end},
                                               {"last_run_before", before},
                                               {"outcome", Variant("running")}},
                                              "id")
                                      .toNumber(0));
  });
}

void RunLedger::facilitySkipped(const std::string& facility, double lastRunBefore, double end,
                                double lockDate) {
  if (m_facilityOpen) closeFacility("interrupted", 0);
  reportFailure();
  if (!usable()) return;
  m_writer->post("record a facility", [facility, end = opt(end), before = opt(lastRunBefore),
                                       lock = opt(lockDate)](Writer& w) {
    w.cnn().insertRow("run_facilities", {{"run_id", Variant(static_cast<long long>(w.runId))},
                                         {"facility", Variant(facility)},
                                         {"range_end", end},
                                         {"last_run_before", before},
                                         {"lock_date", lock},
                                         {"outcome", Variant("skipped: lock date")}});
  });
}

void RunLedger::valueHandled(const ObservedValue& v) {
  m_facilityCounts.add(v.outcome);
  m_runCounts.add(v.outcome);
  try {
    const CommonTypeLimsMatchRec* r = v.record;
    if (r) {
      m_groupKey.assign(r->LimsLocation);
      m_groupKey += '\x1f';
      m_groupKey += r->LimsTest;
      if (!m_matchedPairs.count(m_groupKey)) m_matchedPairs.insert(m_groupKey);
    }
    if (!m_facilityRecorded || !usable()) return;
    RowBatch& b = m_values;
    b.beginRow();
    b.text(v.facility);
    b.integer(v.variable ? v.variable->gID() : 0);
    b.time(v.slot);
    if (r) {
      b.key(sampleOf(*r));
      b.text(r->LimsLocation);
      b.text(r->LimsTest);
      b.key(r->LimsUD1);
      b.key(r->LimsUD2);
      b.key(r->LimsUD3);
      b.time(r->LimsCollectedDate);
    } else {
      for (int i = 0; i < 7; ++i) b.null();
    }
    b.text(v.rawResult);
    b.text(v.units);
    if (v.outcome == ValueOutcome::Unreadable)
      b.null();
    else
      b.number(v.value);
    b.text(v.valueText);
    if (v.comment.empty())
      b.null();
    else
      b.text(v.comment);
    b.text(describeRule(v));
    b.text(outcomeName(v.outcome));
    b.integer(v.approval);
    b.integer(v.priorFound ? 1 : 0);
    if (v.priorFound) {
      b.number(v.priorValue);
      b.text(v.priorText);
      b.integer(v.priorStatus);
    } else {
      b.null();
      b.null();
      b.null();
    }
    b.endRow();
    // A long facility's values go to the file as they come (in its one
    // transaction), so that memory stays small.
    if (b.bytes() > kFlushBytes && usable())
      m_writer->post("record values", [rows = std::make_shared<RowBatch>(b.take())](Writer& w) {
        rows->flush(w.cnn(), w.runId);
      });
  } catch (const std::exception& e) {
    fail("record a value", e.what());
  }
}

void RunLedger::recordUnmatched(const std::string&, const CommonTypeLimsMatchRec& r) {
  ++m_facilityCounts.unmatched;
  ++m_runCounts.unmatched;
  // Grouped in memory and written when the facility ends: a LIMS may hold
  // many more results than the collector imports.
  // By location and test: the keys vary from sample to sample (the second
  // is the sample itself); the newest's keys are kept.
  try {
    m_groupKey.assign(r.LimsLocation);
    m_groupKey += '\x1f';
    m_groupKey += r.LimsTest;
    auto it = m_unmatched.find(m_groupKey);
    const bool added = it == m_unmatched.end();
    if (added) {
      it = m_unmatched.try_emplace(m_groupKey).first;
      it->second.location = r.LimsLocation;
      it->second.test = r.LimsTest;
      it->second.first = r.LimsCollectedDate;
    }
    UnmatchedGroup& g = it->second;
    ++g.results;
    g.first = std::min(g.first, r.LimsCollectedDate);
    if (added || r.LimsCollectedDate >= g.newest) {
      g.newest = r.LimsCollectedDate;
      g.result = r.LimsResult;
      g.sampleIdentifier = r.LimsSampleIdentifier;
      g.ud2 = r.LimsUD2;
      g.ud1 = r.LimsUD1;
      g.units = r.LimsUnits;
    }
  } catch (const std::exception& e) {
    fail("record an unmatched result", e.what());
  }
}

void RunLedger::facilityFinished(const std::string&, bool completed, double lastRunAfter) {
  closeFacility(completed ? "completed" : "not completed", lastRunAfter);
}

void RunLedger::closeFacility(const std::string& outcome, double lastRunAfter) {
  if (!m_facilityOpen) return;
  m_facilityOpen = false;
  reportFailure();
  try {
    for (const auto& [key, g] : m_unmatched) m_runUnmatched[key] += g.results;
    if (m_facilityRecorded && usable()) {
      // The job takes the rows and groups with it (shared: a job is copied
      // into the queue), the import's thread goes on at once.
      struct Closing {
        RowBatch values;
        UnmatchedGroups unmatched;
      };
      auto closing = std::make_shared<Closing>(Closing{m_values.take(), std::move(m_unmatched)});
      m_writer->post("record a facility's end", [closing, facility = m_facility,
                                                 counts = m_facilityCounts, outcome,
                                                 after = opt(lastRunAfter)](Writer& w) {
        if (w.facilityRowId == 0) return;
        db::Connection& c = w.cnn();
        closing->values.flush(c, w.runId);
        writeUnmatched(c, w.runId, facility, closing->unmatched);
        db::ColumnValues values = countValues(counts);
        values.insert(values.begin(), {{"outcome", Variant(outcome)}, {"last_run_after", after}});
        c.updateRows("run_facilities", values, "id = ?",
                     {Variant(static_cast<long long>(w.facilityRowId))});
        c.commit();
        w.facilityRowId = 0;
      });
    }
  } catch (const std::exception& e) {
    fail("record a facility's end", e.what());
  }
  m_unmatched = UnmatchedGroups{};
  m_values.clear();
}

void RunLedger::writeUnmatched(db::Connection& c, std::int64_t runId, const std::string& facility,
                               const UnmatchedGroups& groups) {
  RowBatch b("run_unmatched", {"facility", "location", "test", "ud1", "sample_id", "results",
                               "first_collected", "collected", "raw_result", "units"});
  for (const auto& [key, g] : groups) {
    b.beginRow();
    b.text(facility);
    b.text(g.location);
    b.text(g.test);
    b.key(g.ud1);
    // The sample: its identifier when the source sets one, else the second key.
    const bool identified = !g.sampleIdentifier.isNull() && !g.sampleIdentifier.isEmpty() &&
                            !g.sampleIdentifier.toText().empty();
    b.key(identified ? g.sampleIdentifier : g.ud2);
    b.integer(g.results);
    b.time(g.first);
    b.time(g.newest);
    b.key(g.result);
    b.key(g.units);
    b.endRow();
  }
  b.flush(c, runId);
}

RowBatch::RowBatch(std::string table, std::vector<std::string> columns)
    : m_table(std::move(table)), m_columns(std::move(columns)) {
  std::string names, cells;
  for (size_t i = 0; i < m_columns.size(); ++i) {
    names += (i ? ", " : "") + m_columns[i];
    cells += (i ? ", " : "") + std::string("json_extract(value, '$[") + std::to_string(i) + "]')";
  }
  m_sql = "INSERT INTO " + m_table + " (run_id, " + names + ") SELECT ?, " + cells +
          " FROM json_each(?)";
}

void RowBatch::beginRow() {
  m_json += m_rows == 0 ? "[[" : ",[";
  m_firstCell = true;
}

void RowBatch::endRow() {
  m_json += ']';
  ++m_rows;
}

void RowBatch::separator() {
  if (!m_firstCell) m_json += ',';
  m_firstCell = false;
}

void RowBatch::null() {
  separator();
  m_json += "null";
}

void RowBatch::text(std::string_view s) {
  separator();
  appendJsonText(m_json, s);
}

void RowBatch::appendJsonText(std::string& out, std::string_view s) {
  out += '"';
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      static const char hex[] = "0123456789abcdef";
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += ch;
    }
  }
  out += '"';
}

void RowBatch::number(double d) {
  if (!std::isfinite(d)) return null();
  separator();
  char buf[32];
  // 17 digits: the double comes back exactly.
  const int n = std::snprintf(buf, sizeof buf, "%.17g", d);
  m_json.append(buf, static_cast<size_t>(n));
}

void RowBatch::integer(long long i) {
  separator();
  m_json += std::to_string(i);
}

void RowBatch::time(double d) {
  if (d == 0) return null();
  text(ledgerTime(d));
}

void RowBatch::key(const Variant& v) {
  if (v.isEmpty() || v.isNull()) return null();
  if (v.isText()) return text(v.text());
  text(v.toText());
}

void RowBatch::flush(db::Connection& c, std::int64_t runId) {
  if (m_rows == 0) return;
  m_json += ']';
  c.execute(m_sql, {Variant(static_cast<long long>(runId)), Variant(std::move(m_json))});
  clear();
}

RowBatch RowBatch::take() {
  RowBatch rows(std::move(*this));
  m_table = rows.m_table;
  m_columns = rows.m_columns;
  m_sql = rows.m_sql;
  clear();
  return rows;
}

void RowBatch::clear() {
  m_json.clear();
  m_rows = 0;
}

}  // namespace tessera::ledger
