// The run ledger's file: where it is, how it is opened (never through a
// link, private to its owner and group), and its schema's versions and
// migrations.
#include "ledger/RunLedger.h"

#ifdef __linux__
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "app/EngineContext.h"
#include "db/Connection.h"
#include "db/ConnectionString.h"
#include "platform/FileAccess.h"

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

}  // namespace

std::filesystem::path defaultLedgerFile(const EngineContext& ctx) {
  const std::filesystem::path folder = ctx.applicationFolder;
  if (folder.empty()) return {};
  return folder / "tessera-lims-ledger.sqlite";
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

}  // namespace tessera::ledger
