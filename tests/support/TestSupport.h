#pragma once
// Helpers for tests that talk to real databases through real ODBC drivers:
// a private driver registration (so tests do not depend on /etc/odbcinst.ini
// and psqlODBC writes no CommLog files), temporary folders and SQLite files,
// and the private PostgreSQL cluster that the "testdb" CTest fixture starts.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessera::testsupport {

// Writes an odbcinst.ini registering "PostgreSQL Unicode", "PostgreSQL ANSI"
// (both with CommLog=0), "SQLite3" and "MDBTools" into a folder of its own
// and points ODBCSYSINI at it. Call before the first ODBC call; later calls
// do nothing.
void usePrivateOdbcinst();

// A fresh folder under the system temp folder, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

// A whole file's bytes ("" when it cannot be read), and a file written whole.
std::string readFile(const std::filesystem::path& p);
void writeFile(const std::filesystem::path& p, const std::string& content);

// `s` as one word of a POSIX shell command line.
std::string shellQuoted(const std::string& s);

struct CommandResult {
  int status = -1;  // exit status; -1 when the command did not exit
  std::string out, err;
};
// Runs `commandLine` through the shell with standard input closed; its
// output and errors are caught in files in `scratch`.
CommandResult runCommand(const std::string& commandLine, const std::filesystem::path& scratch);

// Writes the small LIMS set to `file` as a SQLite database.
bool makeSmallSqliteLims(const std::filesystem::path& file);
// The same, made once per test program; empty when it could not be made.
const std::string& smallSqliteLims();

// The messages of a log file, without their "hh:mm:ss : " stamps (none
// when the name is empty or the file cannot be read).
std::vector<std::string> logFileMessages(const std::string& file);

// The OLE DB string for an SQLite file through the "SQLite3" driver.
std::string sqliteConnectionString(const std::filesystem::path& file);

// The cluster the "testdb" fixture started: TESSERA_TEST_STATE/cluster.env.
struct Cluster {
  std::string host;
  std::string port;
  std::string password;  // of the login "DUVADI"
  std::string database;  // TESTDB_DATABASE, else "VIZEDER"
  // Every key of cluster.env with its value unescaped (the file writes
  // values shell-quoted, "2026-01-05\ 00:00:00"): TESTDB_LIMS_* and others.
  std::map<std::string, std::string> env;
  // env[key], or `fallback` when the key is missing.
  std::string value(const std::string& key, const std::string& fallback = {}) const {
    auto it = env.find(key);
    return it == env.end() ? fallback : it->second;
  }
};
// Empty when TESSERA_TEST_STATE is not set (a test binary run by hand:
// database tests skip). When it is set the suite is running and the cluster
// must be there: a missing or incomplete cluster.env throws, so that the
// tests that need it fail.
std::optional<Cluster> cluster();

// "Provider=PostgreSQL Unicode;Persist Security Info=False;Data Source=
// host:port;Initial Catalog=...;User ID=...;Password=...;" plus `extra`.
std::string postgresConnectionString(const Cluster& c, std::string_view database = {},
                                     std::string_view user = "DUVADI",
                                     std::optional<std::string_view> password = std::nullopt,
                                     std::string_view extra = {});

// A TCP port on 127.0.0.1 that accepts connections into its backlog but
// never answers: a server that hangs. Closed on destruction.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  int port() const { return m_port; }

 private:
  int m_fd = -1;
  int m_port = 0;
};

// A port on 127.0.0.1 with nothing listening.
int closedPort();

}  // namespace tessera::testsupport
