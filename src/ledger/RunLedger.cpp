#include "ledger/RunLedger.h"

#ifdef __linux__
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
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
#include "db/ConnectionString.h"
#include "importer/CommonUnitConvert.h"
#include "importer/ImportRules.h"
#include "opsdb/VarTypeFunctions.h"
#include "platform/FileAccess.h"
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
      {
          // A facility of a run whose unmatched groups are the same as those
          // of another facility of the run (both read the same results):
          // its groups are that facility's rows, written once.
          "CREATE TABLE run_unmatched_shared (run_id INTEGER NOT NULL, facility TEXT NOT NULL, "
          "same_as TEXT NOT NULL)",
      },
      {
          // A value refused before a slot was found for it (a type code
          // without an increment) has none: slot may be null. SQLite cannot
          // drop a NOT NULL, so the table is made anew.
          "CREATE TABLE run_values_4 (id INTEGER PRIMARY KEY AUTOINCREMENT, "
          "run_id INTEGER NOT NULL, facility TEXT NOT NULL, varid INTEGER NOT NULL, "
          "slot TEXT, sample_id TEXT, location TEXT, test TEXT, ud1 TEXT, ud2 TEXT, "
          "ud3 TEXT, collected TEXT, raw_result TEXT, units TEXT, value REAL, value_text TEXT, "
          "comment TEXT, rule TEXT, outcome TEXT NOT NULL, approval INTEGER, "
          "prior_found INTEGER NOT NULL, prior_value REAL, prior_text TEXT, prior_status INTEGER)",
          "INSERT INTO run_values_4 SELECT id, run_id, facility, varid, slot, sample_id, location, "
          "test, ud1, ud2, ud3, collected, raw_result, units, value, value_text, comment, rule, "
          "outcome, approval, prior_found, prior_value, prior_text, prior_status FROM run_values",
          "DROP TABLE run_values",
          "ALTER TABLE run_values_4 RENAME TO run_values",
          "CREATE INDEX run_values_slot ON run_values(facility, varid, slot)",
          "CREATE INDEX run_values_run ON run_values(run_id)",
      },
  };
}

// The file as an SQLite URI ("file:///..." with every byte but letters,
// digits and "/._~-" percent-encoded): no character of the program's home
// can end the connection string's value or add a keyword to it (";LoadExt=
// ..." would load a library), and a ";" in a folder name works.
std::string ledgerUri(const std::filesystem::path& file, bool readOnly) {
  const std::string path = std::filesystem::absolute(file).string();
  static const char hex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
        c == '.' || c == '_' || c == '~' || c == '-') {
      uri += ch;
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  if (readOnly) uri += "?mode=ro";
  return uri;
}

std::unique_ptr<db::Connection> ledgerConnection(const std::filesystem::path& file, bool create,
                                                 bool readOnly) {
  // A reader and the service may meet on the file: wait for the other's
  // transaction rather than fail at once.
  return std::make_unique<db::Connection>(
      "Provider=SQLite3;Data Source=" + db::quoteConnectionValue(ledgerUri(file, readOnly)) +
      ";Timeout=5000;" + (create ? "" : "NoCreat=1;"));
}

// The ledger is never reached through a symbolic link: one at its name or
// at the names SQLite gives its journals would send its plant data (and
// its tables) into whatever file the link names.
void refuseLinks(const std::filesystem::path& file) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const std::filesystem::path p = file.string() + suffix;
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(p, ec)))
      throw std::runtime_error(p.string() +
                               " is a symbolic link, which the run ledger never follows");
  }
}

// The ledger file opened (created when missing) without following a link,
// readable by its owner and group only; SQLite gives its -wal and -shm the
// same permissions. A file an older program left readable by others is
// made private. Kept open until SQLite has opened the file, so that the
// file SQLite opened can be checked to be this one.
class PrivateFile {
 public:
  explicit PrivateFile(const std::filesystem::path& file)
      : m_file(platform::openNoFollow(file, platform::OpenMode::Append, 0640)) {
    if (!m_file)
      throw std::runtime_error("unable to open " + file.string() + ": " + std::strerror(errno));
#ifdef __linux__
    struct stat st {};
    if (::fstat(::fileno(m_file), &st) == 0 && (st.st_mode & 027) != 0)
      ::fchmod(::fileno(m_file), st.st_mode & 0750);
#endif
  }
  ~PrivateFile() {
    std::fclose(m_file);
  }
  PrivateFile(const PrivateFile&) = delete;
  PrivateFile& operator=(const PrivateFile&) = delete;

  // Throws when the name no longer leads to this file (swapped meanwhile).
  void checkSame(const std::filesystem::path& file) const {
#ifdef __linux__
    struct stat mine {
    }, named{};
    if (::fstat(::fileno(m_file), &mine) != 0 || ::lstat(file.c_str(), &named) != 0 ||
        mine.st_dev != named.st_dev || mine.st_ino != named.st_ino)
      throw std::runtime_error(file.string() + " was replaced while the run ledger opened it");
#else
    (void)file;
#endif
  }

 private:
  std::FILE* m_file;
};

Variant opt(double d) {
  return d == 0 ? Variant::null() : Variant(ledgerTime(d));
}

// A facility imported alone writes its values once this many are gathered
// (in its transaction, still open until it ends), so that memory stays small.
constexpr size_t kFlushValues = 20000;

// The LIMS sample a record came from: its sample identifier when the
// source sets one, else its second key (the LIMS query puts the sample ID
// there).
const Variant& sampleOf(const Variant& sampleIdentifier, const Variant& ud2) {
  if (sampleIdentifier.isEmpty() || sampleIdentifier.isNull()) return ud2;
  if (sampleIdentifier.isText() ? sampleIdentifier.text().empty()
                                : sampleIdentifier.toText().empty())
    return ud2;
  return sampleIdentifier;
}

// "yyyy-mm-dd HH:nn:ss" appended to `out`: the ledger writes thousands of
// them per run, where a formatted print costs more than the rest of a row.
void appendLedgerTime(std::string& out, double d) {
  const dt::Parts p = dt::toParts(d);
  if (p.year < 0 || p.year > 9999) {
    char buf[40];
    const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month,
                                p.day, p.hour, p.minute, p.second);
    out.append(buf, static_cast<size_t>(std::max(n, 0)));
    return;
  }
  char buf[19];
  auto two = [&](int at, int v) {
    buf[at] = static_cast<char>('0' + v / 10);
    buf[at + 1] = static_cast<char>('0' + v % 10);
  };
  two(0, p.year / 100);
  two(2, p.year % 100);
  buf[4] = '-';
  two(5, p.month);
  buf[7] = '-';
  two(8, p.day);
  buf[10] = ' ';
  two(11, p.hour);
  buf[13] = ':';
  two(14, p.minute);
  buf[16] = ':';
  two(17, p.second);
  out.append(buf, sizeof buf);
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
  std::string s;
  appendLedgerTime(s, d);
  return s;
}

std::unique_ptr<db::Connection> openLedgerReadOnly(const std::filesystem::path& file,
                                                   int& version) {
  refuseLinks(file);
  if (!std::filesystem::exists(file)) throw std::runtime_error("no run ledger at " + file.string());
  auto cnn = ledgerConnection(file, false, true);
  if (!cnn->open()) throw std::runtime_error(cnn->lastErrorText());
  version = 0;
  if (!cnn->query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'ledger_schema'")
           .eof()) {
    db::Recordset rs = cnn->query("SELECT MAX(version) FROM ledger_schema");
    version = rs.eof() || rs.field(0).isNull() ? 0 : static_cast<int>(rs.field(0).toNumber(0));
  }
  if (version < 1)
    throw std::runtime_error("the run ledger " + file.string() +
                             " holds no runs yet (the next run sets it up)");
  if (version > kSchemaVersion)
    throw std::runtime_error("the run ledger " + file.string() + " has schema version " +
                             std::to_string(version) + ", newer than this program's " +
                             std::to_string(kSchemaVersion));
  return cnn;
}

std::unique_ptr<db::Connection> openLedger(const std::filesystem::path& file, bool create,
                                           int wanted) {
  refuseLinks(file);
  if (!create && !std::filesystem::exists(file))
    throw std::runtime_error("no run ledger at " + file.string());
  std::optional<PrivateFile> own;
  if (create) own.emplace(file);
  auto cnn = ledgerConnection(file, create, false);
  if (!cnn->open()) throw std::runtime_error(cnn->lastErrorText());
  if (own) own->checkSame(file);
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
    } catch (const std::exception&) {
      try {
        cnn->rollback();
      } catch (const std::exception&) {
        // The error raised below says why the step failed.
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

std::string describeComment(const ObservedValue& v) {
  std::string why;
  if (v.rawResult.empty())
    why = "no result: the record's comment";
  else if (!v.variable)
    why = "the result as a comment";
  else if (vartype::isText(v.variable->gVarType()))
    why = "text not in the variable's list: written as a comment";
  else if (!v.variable->gAllowSymbol())
    why = "not a number and the variable takes no symbols: written as a comment";
  else
    why = "no symbol rule takes the result: written as a comment";
  switch (v.outcome) {
    case ValueOutcome::RefusedLockDate:
      return why + "; refused by the lock date";
    case ValueOutcome::RefusedApproval:
      return why + "; refused by the approval level";
    case ValueOutcome::RefusedTarget:
      return why + "; refused by the target";
    default:
      return why;
  }
}

// --- RunLedger ----------------------------------------------------------------

// What the ledger keeps of a value until the writer makes a row of it: the
// fields as the import had them (copied, most of them short enough to need
// no allocation), turned into text only on the writer's thread.
struct RunLedger::ValueRow {
  std::int32_t varid = 0;
  bool hasRecord = false;
  bool unreadable = false;
  bool priorFound = false;
  bool commentOnly = false;  // a result that left only a comment
  ValueOutcome outcome = ValueOutcome::Written;
  double slot = 0, collected = 0, value = 0, priorValue = 0;
  std::int32_t approval = 0, priorStatus = 0;
  Variant sample, ud1, ud2, ud3;
  std::string location, test, rawResult, units, valueText, comment, rule, priorText;
};

// The results of one location and test that matched nothing: how many, the
// first and newest collected, and the newest's fields as they came (a copy
// reuses the previous one's storage; turned into text only when written).
struct RunLedger::UnmatchedGroup {
  Variant ud1, sample, result, units;
  std::int64_t results = 0;
  double first = 0, newest = 0;

  bool operator==(const UnmatchedGroup&) const = default;
};

struct RunLedger::GroupKey {
  std::string location, test;

  bool operator==(const GroupKey&) const = default;
};

// Looked up by the record's own texts, without making a key of them.
struct RunLedger::GroupHash {
  using is_transparent = void;
  size_t operator()(std::pair<std::string_view, std::string_view> k) const {
    const size_t h = std::hash<std::string_view>{}(k.first);
    return h ^
           (std::hash<std::string_view>{}(k.second) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
  }
  size_t operator()(const GroupKey& k) const {
    return (*this)(std::pair<std::string_view, std::string_view>(k.location, k.test));
  }
};

struct RunLedger::GroupEqual {
  using is_transparent = void;
  using View = std::pair<std::string_view, std::string_view>;
  static View view(const GroupKey& k) { return {k.location, k.test}; }
  static View view(View v) { return v; }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return view(a) == view(b);
  }
};

// A facility between its start and its end, as the import's thread gathers
// it.
struct RunLedger::Facility {
  std::string name;
  double start = 0, end = 0, lastRunBefore = 0;
  bool recorded = false;  // the writer records it
  Counts counts;
  std::vector<ValueRow> values;
  UnmatchedGroups unmatched;
};

// A finished facility's unmatched groups as the ledger holds them, kept
// until the run ends: those its writer job wrote (shared with the job, so
// never changed here), less those whose location and test matched in a
// facility after it (removed from the file in a later transaction).
struct RunLedger::FacilityGroups {
  std::string facility;
  bool recorded = false;
  std::shared_ptr<const UnmatchedGroups> groups;
  std::unordered_set<GroupKey, GroupHash, GroupEqual> removed;
  std::string sameAs;  // the facility whose rows are these groups ("": its own)
  std::int64_t results = 0;

  // The same groups as `other`, a facility's groups none of which matched.
  bool holds(const UnmatchedGroups& other) const {
    if (groups->size() - removed.size() != other.size()) return false;
    for (const auto& [key, g] : other) {
      auto it = groups->find(key);
      if (it == groups->end() || !(it->second == g) || removed.count(key)) return false;
    }
    return true;
  }
};

// What a facility's end or the run's end changes in the unmatched groups
// written before: the rows whose location and test matched since, and the
// facilities' counts that change with them.
struct RunLedger::UnmatchedChanges {
  std::string removedRows;  // JSON [[facility, location, test], ...]; "" when none
  std::vector<std::pair<std::string, std::int64_t>> counts;  // facility -> unmatched

  void apply(db::Connection& c, const Variant& run) const {
    if (!removedRows.empty())
      c.execute(
          "DELETE FROM run_unmatched WHERE run_id = ? AND (facility, location, test) IN "
          "(SELECT value ->> 0, value ->> 1, value ->> 2 FROM json_each(?))",
          {run, Variant(removedRows)});
    for (const auto& [facility, results] : counts)
      c.execute(
          "UPDATE run_facilities SET unmatched = ? WHERE run_id = ? AND facility = ? AND "
          "outcome <> 'skipped: lock date'",
          {Variant(static_cast<long long>(results)), run, Variant(facility)});
  }
};

RunLedger::UnmatchedChanges RunLedger::takeNewlyMatched() {
  UnmatchedChanges changes;
  if (m_newlyMatched.empty()) return changes;
  std::string rows = "[";
  std::unordered_set<std::string> changed;
  for (FacilityGroups& f : m_finishedGroups) {
    if (!f.sameAs.empty() || !f.groups) continue;
    for (const GroupKey& key : m_newlyMatched) {
      auto it = f.groups->find(key);
      if (it == f.groups->end() || !f.removed.insert(key).second) continue;
      f.results -= it->second.results;
      changed.insert(f.facility);
      if (!f.recorded) continue;
      rows += rows.size() > 1 ? ",[" : "[";
      RowBatch::appendJsonText(rows, f.facility);
      rows += ',';
      RowBatch::appendJsonText(rows, key.location);
      rows += ',';
      RowBatch::appendJsonText(rows, key.test);
      rows += ']';
    }
  }
  m_newlyMatched.clear();
  if (rows.size() > 1) changes.removedRows = rows + "]";
  // A facility that shares another's groups counts what that one holds.
  for (FacilityGroups& f : m_finishedGroups) {
    const std::string& owner = f.sameAs.empty() ? f.facility : f.sameAs;
    if (!changed.count(owner)) continue;
    if (!f.sameAs.empty())
      for (const FacilityGroups& o : m_finishedGroups)
        if (o.facility == f.sameAs) f.results = o.results;
    if (f.recorded) changes.counts.emplace_back(f.facility, f.results);
  }
  return changes;
}

namespace {

const std::vector<std::string> kValueColumns = {
    "varid", "slot",      "sample_id",  "location",    "test",        "ud1",        "ud2",
    "ud3",   "collected", "raw_result", "units",       "value",       "value_text", "comment",
    "rule",  "outcome",   "approval",   "prior_found", "prior_value", "prior_text", "prior_status"};

const std::vector<std::string> kUnmatchedColumns = {"location",  "test",       "ud1",
                                                    "sample_id", "results",    "first_collected",
                                                    "collected", "raw_result", "units"};

}  // namespace

// The thread that talks to the file: it runs the jobs it is given one after
// the other, on a connection of its own. The first job that fails closes
// the connection (rolling back the open transaction) and every later job
// is dropped; the failure waits in `error` for the import's thread to log
// it.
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
  std::int64_t facilityRows = 0;  // of the run
  // The facility whose transaction is open ("" when none): a facility
  // imported alone writes its values as they come, in its transaction.
  std::string transactionOf;
  // Rows the file would not take, described, until the import's thread
  // logs them.
  std::vector<std::string>* leftOut() { return &m_leftOut; }
  std::vector<std::string> takeLeftOut() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_leftOutTaken, {});
  }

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
      if (!m_leftOut.empty()) {
        m_leftOutTaken.insert(m_leftOutTaken.end(), std::make_move_iterator(m_leftOut.begin()),
                              std::make_move_iterator(m_leftOut.end()));
        m_leftOut.clear();
      }
      m_busy = false;
      if (m_jobs.empty()) m_idle.notify_all();
    }
  }
  void fail(const char* what, const std::string& error) {
    if (m_cnn) {
      // `error` is what the ledger reports; what these add would only
      // repeat that the connection is unusable.
      try {
        m_cnn->rollback();
      } catch (const std::exception&) {
      }
      try {
        m_cnn->close();
      } catch (const std::exception&) {
      }
      m_cnn.reset();
    }
    transactionOf.clear();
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
  std::vector<std::string> m_leftOut;       // the writer's thread's
  std::vector<std::string> m_leftOutTaken;  // under m_mutex
  std::thread m_thread;                     // last: started when the rest is ready
};

RunLedger::RunLedger(std::filesystem::path file) : m_file(std::move(file)) {}

RunLedger::~RunLedger() {
  while (!m_open.empty()) closeFacility(*m_open.front(), "interrupted", 0);
  if (!m_writer) return;
  m_writer->waitIdle();
  reportFailure();
  m_writer.reset();
}

void RunLedger::reportFailure() {
  if (!m_writer) return;
  // A handful of rows left out is worth a line each; more say how many.
  constexpr std::int64_t kLinesPerRun = 10;
  const std::vector<std::string> leftOut = m_writer->takeLeftOut();
  for (const std::string& row : leftOut) {
    ++m_leftOutLogged;
    if (m_leftOutLogged <= kLinesPerRun)
      writeLog("Run ledger " + text::escapeControl(m_file.string()) + ": " + row +
                   " could not be recorded and is left out; the rest of the run is recorded.",
               1);
  }
  if (m_leftOutLogged > kLinesPerRun && !leftOut.empty())
    writeLog("Run ledger " + text::escapeControl(m_file.string()) + ": " +
                 std::to_string(m_leftOutLogged) + " rows of this run left out so far.",
             1);
  if (m_reported || !m_writer->failed()) return;
  fail("", m_writer->error());
}

void RunLedger::fail(const char* what, const std::string& error) {
  if (m_reported) return;
  const std::string reason = *what ? std::string("unable to ") + what + " (" + error + ")" : error;
  writeLog("Run ledger " + text::escapeControl(m_file.string()) + ": " +
               text::escapeControl(reason) +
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
  // Opening, migrating and pruning happen on the writer's thread while the
  // import reads its variables.
  m_writer->post("open the ledger",
                 [file = m_file](Writer& w) { w.m_cnn = openLedger(file, true); });
  if (retentionDays > 0) {
    m_writer->post("prune old runs", [cutoff](Writer& w) {
      db::Connection& c = w.cnn();
      const char* old = " WHERE run_id IN (SELECT id FROM runs WHERE started < ?)";
      // Mostly there is nothing to prune: a read costs no commit.
      if (c.query("SELECT 1 FROM runs WHERE started < ? LIMIT 1", {cutoff}).eof()) return;
      c.begin();
      for (const char* table :
           {"run_values", "run_unmatched", "run_unmatched_shared", "run_facilities"})
        c.execute(std::string("DELETE FROM ") + table + old, {cutoff});
      c.execute("DELETE FROM runs WHERE started < ?", {cutoff});
      c.commit();
    });
  }
  return true;
}

void RunLedger::beginRun(const std::string& mode, bool test, std::int32_t collector) {
  m_runCounts = Counts{};
  m_leftOutLogged = 0;
  m_finishedGroups.clear();
  m_newlyMatched.clear();
  m_matchedPairs = std::make_unique<std::unordered_set<GroupKey, GroupHash, GroupEqual>>();
  if (!usable()) return;
  m_writer->post("record the run", [started = ledgerTime(Clock::now()), mode, test, collector,
                                    program = ApplicationFacts::version()](Writer& w) {
    w.facilityRows = 0;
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
  while (!m_open.empty()) closeFacility(*m_open.front(), "interrupted", 0);
  // The results unmatched in one facility whose location and test matched
  // in a later one are no unmatched results of the run.
  auto changes = std::make_shared<UnmatchedChanges>();
  try {
    *changes = takeNewlyMatched();
  } catch (const std::exception& e) {
    fail("record the unmatched results", e.what());
  }
  m_runCounts.unmatched = 0;
  for (const FacilityGroups& f : m_finishedGroups) m_runCounts.unmatched += f.results;
  m_finishedGroups.clear();
  m_matchedPairs.reset();
  m_open.clear();
  m_last = nullptr;
  reportFailure();
  if (!usable()) return;
  m_writer->post("record the run's end", [ended = ledgerTime(Clock::now()), outcome,
                                          counts = m_runCounts, changes](Writer& w) {
    if (w.runId == 0) return;
    db::Connection& c = w.cnn();
    const Variant run(static_cast<long long>(w.runId));
    c.begin();
    changes->apply(c, run);
    db::ColumnValues values = countValues(counts);
    values.insert(values.begin(), {{"ended", Variant(ended)}, {"outcome", Variant(outcome)}});
    values.push_back({"facilities", Variant(static_cast<long long>(w.facilityRows))});
    c.updateRows("runs", values, "id = ?", {run});
    c.commit();
  });
}

RunLedger::Facility* RunLedger::openFacility(std::string_view name) {
  if (m_last && m_last->name == name) return m_last;
  for (auto& f : m_open)
    if (f->name == name) return m_last = f.get();
  return nullptr;
}

void RunLedger::facilityStarted(const std::string& facility, double start, double end,
                                double lastRunBefore) {
  if (Facility* f = openFacility(facility)) closeFacility(*f, "interrupted", 0);
  reportFailure();
  try {
    auto f = std::make_unique<Facility>();
    f->name = facility;
    f->start = start;
    f->end = end;
    f->lastRunBefore = lastRunBefore;
    f->recorded = usable();
    m_last = f.get();
    m_open.push_back(std::move(f));
  } catch (const std::exception& e) {
    fail("record a facility", e.what());
  }
}

void RunLedger::facilitySkipped(const std::string& facility, double lastRunBefore, double end,
                                double lockDate) {
  if (Facility* f = openFacility(facility)) closeFacility(*f, "interrupted", 0);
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
    ++w.facilityRows;
  });
}

void RunLedger::valueHandled(const ObservedValue& v) {
  gather(v, false);
}

void RunLedger::commentHandled(const ObservedValue& v) {
  gather(v, true);
}

void RunLedger::gather(const ObservedValue& v, bool comment) {
  if (!comment) m_runCounts.add(v.outcome);
  try {
    const CommonTypeLimsMatchRec* r = v.record;
    if (r && m_matchedPairs) {
      const std::pair<std::string_view, std::string_view> pair{r->LimsLocation, r->LimsTest};
      if (m_matchedPairs->find(pair) == m_matchedPairs->end()) {
        m_matchedPairs->insert(GroupKey{r->LimsLocation, r->LimsTest});
        m_newlyMatched.push_back(GroupKey{r->LimsLocation, r->LimsTest});
      }
    }
    Facility* f = openFacility(v.facility);
    if (!f) return;
    if (!comment) f->counts.add(v.outcome);
    if (!f->recorded || !usable()) return;
    ValueRow& row = f->values.emplace_back();
    row.commentOnly = comment;
    row.varid = v.variable ? v.variable->gID() : 0;
    row.slot = v.slot;
    if (r) {
      row.hasRecord = true;
      row.sample = sampleOf(r->LimsSampleIdentifier, r->LimsUD2);
      row.location = r->LimsLocation;
      row.test = r->LimsTest;
      row.ud1 = r->LimsUD1;
      row.ud2 = r->LimsUD2;
      row.ud3 = r->LimsUD3;
      row.collected = r->LimsCollectedDate;
    }
    row.rawResult = v.rawResult;
    row.units = v.units;
    row.unreadable = v.outcome == ValueOutcome::Unreadable;
    row.value = v.value;
    row.valueText = v.valueText;
    row.comment = v.comment;
    row.rule = comment ? describeComment(v) : describeRule(v);
    row.outcome = v.outcome;
    row.approval = v.approval;
    row.priorFound = v.priorFound;
    if (v.priorFound) {
      row.priorValue = v.priorValue;
      row.priorText = v.priorText;
      row.priorStatus = v.priorStatus;
    }
    // A long facility imported alone has its values written as they come
    // (in its one transaction), so that memory stays small.
    if (f->values.size() >= kFlushValues && m_open.size() == 1) {
      auto rows = std::make_shared<std::vector<ValueRow>>(std::move(f->values));
      f->values = {};
      m_writer->post("record values", [rows, facility = f->name](Writer& w) {
        db::Connection& c = w.cnn();
        if (w.transactionOf.empty()) {
          c.begin();
          w.transactionOf = facility;
        } else if (w.transactionOf != facility) {
          throw std::runtime_error("values of " + facility + " inside the transaction of " +
                                   w.transactionOf);
        }
        RowBatch b("run_values", {"run_id", "facility"}, kValueColumns);
        appendValues(b, *rows);
        b.flush(c, {Variant(static_cast<long long>(w.runId)), Variant(facility)}, w.leftOut());
      });
    }
  } catch (const std::exception& e) {
    fail("record a value", e.what());
  }
}

void RunLedger::recordUnmatched(const std::string& facility, const CommonTypeLimsMatchRec& r) {
  ++m_runCounts.unmatched;
  // Grouped in memory and written when the facility ends: a LIMS may hold many
  // more results than the collector imports. By location and test: the
  // keys vary from sample to sample (the second is the sample itself); the
  // newest's keys are kept.
  try {
    Facility* f = openFacility(facility);
    if (!f) return;
    ++f->counts.unmatched;
    const std::pair<std::string_view, std::string_view> key{r.LimsLocation, r.LimsTest};
    auto it = f->unmatched.find(key);
    const bool added = it == f->unmatched.end();
    if (added) {
      it = f->unmatched.try_emplace(GroupKey{r.LimsLocation, r.LimsTest}).first;
      it->second.first = r.LimsCollectedDate;
    }
    UnmatchedGroup& g = it->second;
    ++g.results;
    if (r.LimsCollectedDate < g.first) g.first = r.LimsCollectedDate;
    if (added || r.LimsCollectedDate >= g.newest) {
      g.newest = r.LimsCollectedDate;
      g.result = r.LimsResult;
      g.sample = sampleOf(r.LimsSampleIdentifier, r.LimsUD2);
      g.ud1 = r.LimsUD1;
      g.units = r.LimsUnits;
    }
  } catch (const std::exception& e) {
    fail("record an unmatched result", e.what());
  }
}

void RunLedger::facilityFinished(const std::string& facility, bool completed, double lastRunAfter) {
  if (Facility* f = openFacility(facility))
    closeFacility(*f, completed ? "completed" : "not completed", lastRunAfter);
}

void RunLedger::closeFacility(Facility& f, const std::string& outcome, double lastRunAfter) {
  // Out of the open ones first: nothing below may leave it there.
  std::unique_ptr<Facility> closing;
  for (auto it = m_open.begin(); it != m_open.end(); ++it)
    if (it->get() == &f) {
      closing = std::move(*it);
      m_open.erase(it);
      break;
    }
  if (m_last == &f) m_last = nullptr;
  if (!closing) return;
  reportFailure();
  try {
    // Its unmatched groups, less those that matched in any facility so
    // far; those of earlier facilities that matched in this one go.
    UnmatchedChanges changes = takeNewlyMatched();
    std::int64_t results = 0;
    for (auto it = closing->unmatched.begin(); it != closing->unmatched.end();) {
      if (m_matchedPairs && m_matchedPairs->count(it->first)) {
        it = closing->unmatched.erase(it);
      } else {
        results += it->second.results;
        ++it;
      }
    }
    const bool recorded = closing->recorded && usable();
    FacilityGroups groups;
    groups.facility = closing->name;
    groups.recorded = recorded;
    groups.results = results;
    // Facilities that read the same results have the same groups: the
    // first one's rows stand for the others'.
    if (recorded)
      for (const FacilityGroups& earlier : m_finishedGroups)
        if (earlier.recorded && earlier.sameAs.empty() && earlier.holds(closing->unmatched)) {
          groups.sameAs = earlier.facility;
          break;
        }
    if (groups.sameAs.empty())
      groups.groups = std::make_shared<const UnmatchedGroups>(std::move(closing->unmatched));
    closing->unmatched = {};
    auto written = groups.groups;
    const std::string sameAs = groups.sameAs;
    m_finishedGroups.push_back(std::move(groups));
    if (!recorded) return;
    // The facility's count is that of the groups written with it: the
    // ledger never counts what it does not hold.
    closing->counts.unmatched = results;
    struct End {
      std::shared_ptr<Facility> facility;
      std::string outcome;
      double lastRunAfter;
      UnmatchedChanges changes;
      std::shared_ptr<const UnmatchedGroups> unmatched;  // null: those of `sameAs`
      std::string sameAs;
      void operator()(Writer& w) const {
        const Facility& f = *facility;
        db::Connection& c = w.cnn();
        const Variant run(static_cast<long long>(w.runId));
        // Alone, the facility's rows commit now. Another facility imported
        // alone until this one started has written values in its open
        // transaction: this one's rows commit with it (together still).
        const bool own = w.transactionOf.empty() || w.transactionOf == f.name;
        if (w.transactionOf.empty()) c.begin();
        changes.apply(c, run);
        db::ColumnValues row = {{"run_id", run},
                                {"facility", Variant(f.name)},
                                {"range_start", opt(f.start)},
                                {"range_end", opt(f.end)},
                                {"last_run_before", opt(f.lastRunBefore)},
                                {"last_run_after", opt(lastRunAfter)},
                                {"outcome", Variant(outcome)}};
        const db::ColumnValues counts = countValues(f.counts);
        row.insert(row.end(), counts.begin(), counts.end());
        c.insertRow("run_facilities", row);
        ++w.facilityRows;
        if (!f.values.empty()) {
          RowBatch b("run_values", {"run_id", "facility"}, kValueColumns);
          appendValues(b, f.values);
          b.flush(c, {run, Variant(f.name)}, w.leftOut());
        }
        if (unmatched) {
          RowBatch rows("run_unmatched", {"run_id", "facility"}, kUnmatchedColumns);
          for (const auto& [key, g] : *unmatched) {
            rows.beginRow();
            rows.text(key.location);
            rows.text(key.test);
            rows.key(g.ud1);
            rows.key(g.sample);
            rows.integer(g.results);
            rows.time(g.first);
            rows.time(g.newest);
            rows.key(g.result);
            rows.key(g.units);
            rows.endRow();
          }
          rows.flush(c, {run, Variant(f.name)}, w.leftOut());
        } else {
          c.execute("INSERT INTO run_unmatched_shared (run_id, facility, same_as) VALUES (?, ?, ?)",
                    {run, Variant(f.name), Variant(sameAs)});
        }
        if (own) {
          c.commit();
          w.transactionOf.clear();
        }
      }
    };
    m_writer->post("record a facility's end",
                   End{std::shared_ptr<Facility>(std::move(closing)), outcome, lastRunAfter,
                       std::move(changes), std::move(written), sameAs});
  } catch (const std::exception& e) {
    fail("record a facility's end", e.what());
  }
}

void RunLedger::appendValues(RowBatch& b, const std::vector<ValueRow>& rows) {
  for (const ValueRow& v : rows) {
    b.beginRow();
    b.integer(v.varid);
    b.time(v.slot);
    if (v.hasRecord) {
      b.key(v.sample);
      b.text(v.location);
      b.text(v.test);
      b.key(v.ud1);
      b.key(v.ud2);
      b.key(v.ud3);
      b.time(v.collected);
    } else {
      for (int i = 0; i < 7; ++i) b.null();
    }
    b.text(v.rawResult);
    b.text(v.units);
    if (v.unreadable || v.commentOnly)
      b.null();
    else
      b.number(v.value);
    b.text(v.valueText);
    if (v.comment.empty())
      b.null();
    else
      b.text(v.comment);
    b.text(v.rule);
    b.text(v.commentOnly ? "comment" : outcomeName(v.outcome));
    if (v.commentOnly)
      b.null();
    else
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
  }
}

RowBatch::RowBatch(std::string table, std::vector<std::string> fixedColumns,
                   std::vector<std::string> columns)
    : m_table(table) {
  std::string names, cells;
  for (const std::string& f : fixedColumns) {
    names += (names.empty() ? "" : ", ") + f;
    cells += (cells.empty() ? "?" : ", ?");
  }
  for (size_t i = 0; i < columns.size(); ++i) {
    names += (names.empty() ? "" : ", ") + columns[i];
    cells += (cells.empty() ? "" : ", ") + std::string("json_extract(value, '$[") +
             std::to_string(i) + "]')";
  }
  // Each row's text is taken from json_each once: referred to directly,
  // json_each would make it anew for every column read from it.
  m_sql = "INSERT INTO " + table + " (" + names +
          ") WITH r(value) AS MATERIALIZED (SELECT value FROM json_each(?)) SELECT " + cells +
          " FROM r";
}

void RowBatch::beginRow() {
  m_json += m_rows == 0 ? "[" : ",";
  m_rowStarts.push_back(m_json.size());
  m_json += '[';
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
  size_t plain = 0;  // the start of the bytes not yet copied
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c != '"' && c != '\\' && c >= 0x20) continue;
    out.append(s.data() + plain, i - plain);
    plain = i + 1;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      static const char hex[] = "0123456789abcdef";
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  out.append(s.data() + plain, s.size() - plain);
  out += '"';
}

void RowBatch::number(double d) {
  if (!std::isfinite(d)) return null();
  separator();
  // The shortest text that reads back as the same double.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, d);
  m_json.append(buf, r.ptr);
}

void RowBatch::integer(long long i) {
  separator();
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, i);
  m_json.append(buf, r.ptr);
}

void RowBatch::time(double d) {
  if (d == 0) return null();
  separator();
  m_json += '"';
  appendLedgerTime(m_json, d);
  m_json += '"';
}

void RowBatch::key(const Variant& v) {
  if (v.isEmpty() || v.isNull()) return null();
  if (v.isText()) return text(v.text());
  text(v.toText());
}

namespace {

// Errors of a row rather than of the file: a constraint (19), a type (20),
// a size (18). The statement is undone, the transaction goes on.
bool rowError(const std::exception& e) {
  auto* n = dynamic_cast<const NumberedError*>(&e);
  return n && (n->number() == 18 || n->number() == 19 || n->number() == 20);
}

}  // namespace

void RowBatch::flush(db::Connection& c, const std::vector<Variant>& fixed,
                     std::vector<std::string>* leftOut) {
  if (m_rows == 0) return;
  m_json += ']';
  std::vector<Variant> params;
  params.reserve(fixed.size() + 1);
  params.emplace_back(Variant::null());
  params.insert(params.end(), fixed.begin(), fixed.end());
  if (!leftOut) {
    params[0] = Variant(std::move(m_json));
    c.execute(m_sql, params);
    clear();
    return;
  }
  try {
    params[0] = Variant(std::move(m_json));
    c.execute(m_sql, params);
  } catch (const std::exception& e) {
    if (!rowError(e)) throw;
    // One row spoils the statement: the rows are inserted one by one and
    // those the file will not take are left out.
    const std::string json = params[0].text();
    for (size_t i = 0; i < m_rowStarts.size(); ++i) {
      const size_t end = i + 1 < m_rowStarts.size() ? m_rowStarts[i + 1] - 1 : json.size() - 1;
      const std::string row = json.substr(m_rowStarts[i], end - m_rowStarts[i]);
      try {
        params[0] = Variant("[" + row + "]");
        c.execute(m_sql, params);
      } catch (const std::exception& rowFailure) {
        if (!rowError(rowFailure)) throw;
        leftOut->push_back(describeRow(fixed, row) + " (" +
                           text::escapeControl(errorText(rowFailure)) + ")");
      }
    }
  }
  clear();
}

std::string RowBatch::describeRow(const std::vector<Variant>& fixed, const std::string& row) const {
  // The facility and the row's first cells (a value's variable and slot,
  // a group's location and test), made safe for the log.
  std::string d = "a row of " + m_table;
  if (fixed.size() > 1) d += " of " + text::escapeControl(fixed[1].toText());
  const auto cells = nlohmann::json::parse(row, nullptr, false);
  if (cells.is_array() && cells.size() >= 2) {
    std::string first;
    for (size_t i = 0; i < 2; ++i) {
      const auto& cell = cells[i];
      first += (i ? ", " : "") + (cell.is_string() ? cell.get<std::string>() : cell.dump());
    }
    d += " (" + text::escapeControl(first) + ")";
  }
  return d;
}

void RowBatch::clear() {
  m_json.clear();
  m_rowStarts.clear();
  m_rows = 0;
}

}  // namespace tessera::ledger
