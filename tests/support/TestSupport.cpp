/*
 * Shared helpers of the test programs: temporary folders removed with their contents, a private
 * ODBC driver list, the suite cluster's settings, connection strings, loopback ports with a
 * listener or with none, file and shell helpers, and a small SQLite LIMS. cluster() returns
 * nothing when no suite is running, and throws when a running suite's cluster.env is missing or
 * names no host and port. usePrivateOdbcinst and smallSqliteLims keep their folders in
 * function-local statics, so their work happens once per process and later calls reuse it.
 */
#include "support/TestSupport.h"
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>

namespace tessera::testsupport {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp replaces the trailing XXXXXX in place, so the string's own buffer is passed, and
  // afterwards it holds the created folder's name.
  std::string tmpl = (fs::temp_directory_path() / "tessera-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  m_path = tmpl;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(m_path, ec);
}

void usePrivateOdbcinst() {
  // The folder is static, so it lives until the process ends, for as long as the variables set
  // below point at it.
  static TempDir dir;
  // The lambda runs once per process; ODBCSYSINI makes the driver manager read this odbcinst.ini,
  // whose section names match the Provider values the tests use, and ODBCINI points at an empty
  // odbc.ini.
  static bool done = [] {
    std::ofstream ini(dir.path() / "odbcinst.ini");
    ini << "[PostgreSQL Unicode]\nDriver=psqlodbcw.so\nCommLog=0\nDebug=0\n\n"
           "[PostgreSQL ANSI]\nDriver=psqlodbca.so\nCommLog=0\nDebug=0\n\n"
           "[SQLite3]\nDriver=libsqlite3odbc.so\n\n"
           "[MDBTools]\nDriver=libmdbodbc.so\n";
    std::ofstream(dir.path() / "odbc.ini");
    setenv("ODBCSYSINI", dir.path().c_str(), 1);
    setenv("ODBCINI", (dir.path() / "odbc.ini").c_str(), 1);
    return true;
  }();
  (void)done;
}

std::string sqliteConnectionString(const fs::path& file) {
  return "Provider=SQLite3;Data Source=" + file.string() + ";";
}

std::optional<Cluster> cluster() {
  const char* state = std::getenv("TESSERA_TEST_STATE");
  if (!state || !*state) return std::nullopt;
  // The suite is running: a cluster that is not there is a failure, never a
  // reason to test nothing.
  const fs::path file = fs::path(state) / "cluster.env";
  std::ifstream in(file);
  if (!in)
    throw std::runtime_error("no test cluster: " + file.string() +
                             " is missing (did the testdb fixture start?)");
  std::map<std::string, std::string> env;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("export ", 0) == 0) line.erase(0, 7);
    auto eq = line.find('=');
    // The = check comes before line[0], so an empty line is skipped before its first character is
    // read; lines starting with # are comments.
    if (eq == std::string::npos || line[0] == '#') continue;
    std::string v = line.substr(eq + 1);
    // One pair of matching outer quotes is removed, so 'a b' becomes a b, while a lone or
    // mismatched quote stays.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    env[line.substr(0, eq)] = v;
  }
  if (!env.count("TESTDB_HOST") || !env.count("TESTDB_PORT"))
    throw std::runtime_error("no test cluster: " + file.string() + " names no host and port");
  Cluster c{env["TESTDB_HOST"],
            env["TESTDB_PORT"],
            env.count("TESTDB_PASSWORD") ? env["TESTDB_PASSWORD"] : "norvk",
            env.count("TESTDB_DATABASE") ? env["TESTDB_DATABASE"] : "VIZEDER",
            {}};
  for (const auto& [key, raw] : env) {
    std::string v;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
      v += raw[i];
    }
    c.env[key] = v;
  }
  return c;
}

std::string postgresConnectionString(const Cluster& c, std::string_view database,
                                     std::string_view user,
                                     std::optional<std::string_view> password,
                                     std::string_view extra) {
  // An empty database and a missing password fall back to the cluster's values, while an
  // explicitly empty password stays empty; extra is appended after the final semicolon.
  std::string s = "Provider=PostgreSQL Unicode;Persist Security Info=False;Data Source=" + c.host +
                  ":" + c.port + ";Initial Catalog=" +
                  std::string(database.empty() ? std::string_view(c.database) : database) +
                  ";User ID=" + std::string(user) +
                  ";Password=" + std::string(password.value_or(c.password)) + ";";
  return s + std::string(extra);
}

SilentListener::SilentListener() {
  // The zeroed address leaves the port at 0, so bind takes a free loopback port and getsockname
  // reads which one it got.
  m_fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(m_fd, 8) != 0 || getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("cannot open a listening socket");
  m_port = ntohs(a.sin_port);
}

SilentListener::~SilentListener() {
  if (m_fd >= 0) close(m_fd);
}

// Uses the same free-port method, but closes the socket at once, so the returned port has no
// socket of this process behind it.
int closedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  close(fd);
  return port;
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::filesystem::path& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

// Wraps the string in single quotes and turns each quote into '\'', so it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

CommandResult runCommand(const std::string& commandLine, const std::filesystem::path& scratch) {
  const auto out = scratch / "stdout", err = scratch / "stderr";
  // Output goes to two files in scratch and input comes from /dev/null, so a command that reads
  // stdin sees end of file; a command ended by a signal reports -1.
  const int status = std::system((commandLine + " >" + shellQuoted(out.string()) + " 2>" +
                                  shellQuoted(err.string()) + " </dev/null")
                                     .c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out), readFile(err)};
}

bool makeSmallSqliteLims(const std::filesystem::path& file) {
  const char* src = std::getenv("TESSERA_SOURCE_DIR");
  const std::string script = std::string(src ? src : ".") + "/testdb/lims/make-sqlite";
  return std::system((script + " " + shellQuoted(file.string()) + " >/dev/null").c_str()) == 0;
}

const std::string& smallSqliteLims() {
  static TempDir dir;
  // Built once per process; an empty path means the script failed, which callers can test for.
  static const std::string file = [] {
    const auto f = dir.path() / "lims.db";
    return makeSmallSqliteLims(f) ? f.string() : std::string();
  }();
  return file;
}

std::vector<std::string> logFileMessages(const std::string& file) {
  std::vector<std::string> out;
  if (file.empty()) return out;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The first 11 characters are the hh:mm:ss : prefix, so 12:34:56 : Started becomes Started;
    // shorter lines are kept whole.
    out.push_back(line.size() >= 11 ? line.substr(11) : line);
  }
  return out;
}

}  // namespace tessera::testsupport
