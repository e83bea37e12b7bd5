#pragma once
// Pieces the benchmarks share: the raw ODBC side of a side-by-side
// measurement (a connection and statements that bypass the database
// layer), and running one phase of a benchmark in a child process of its
// own so that its peak memory is its own.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "db/Odbc.h"

namespace tessera::bench {

// Connects to an ODBC connection string; throws DbError on failure.
inline db::odbc::Handle connectRaw(std::string odbcText) {
  SQLHANDLE h = SQL_NULL_HANDLE;
  SQLAllocHandle(SQL_HANDLE_DBC, db::odbc::environment(), &h);
  db::odbc::Handle dbc(SQL_HANDLE_DBC, h);
  db::odbc::check(SQLDriverConnectA(h, nullptr, reinterpret_cast<SQLCHAR*>(odbcText.data()),
                                    SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
                  SQL_HANDLE_DBC, h, "connect");
  return dbc;
}

// A statement on a raw connection, with the command time-out the program's
// own connections carry (psqlODBC makes that cost something per call).
inline db::odbc::Handle rawStatement(const db::odbc::Handle& dbc, SQLULEN timeoutSeconds = 0) {
  SQLHANDLE h = SQL_NULL_HANDLE;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc.get(), &h);
  if (timeoutSeconds)
    SQLSetStmtAttr(h, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(timeoutSeconds), 0);
  return db::odbc::Handle(SQL_HANDLE_STMT, h);
}

struct ChildRun {
  bool exitedZero = false;
  std::string out;  // what the child wrote to standard output
  long maxRssKb = 0;
  double cpuSeconds = 0;
  double userSeconds = 0, systemSeconds = 0;
};

// Runs this executable again with `args` (args[0] is the program path)
// and collects its output, exit status and resource use.
inline ChildRun runSelf(const std::vector<std::string>& args) {
  ChildRun r;
  int fds[2];
  if (pipe(fds) != 0) return r;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  close(fds[1]);
  char buf[256];
  ssize_t got;
  while ((got = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(got));
  close(fds[0]);
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  r.exitedZero = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  r.maxRssKb = ru.ru_maxrss;
  r.userSeconds = static_cast<double>(ru.ru_utime.tv_sec) + ru.ru_utime.tv_usec / 1e6;
  r.systemSeconds = static_cast<double>(ru.ru_stime.tv_sec) + ru.ru_stime.tv_usec / 1e6;
  r.cpuSeconds = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                 static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  return r;
}

// Runs `program` with `args` (args[0] is the program's name) and the extra
// environment `env` ("NAME=value"), its standard output going to the file
// `stdoutFile`, and measures the whole process as a user would: wall time
// from fork to exit, CPU time and peak memory.
struct ProgramRun {
  bool exitedZero = false;
  double seconds = 0;
  double userSeconds = 0, systemSeconds = 0;
  long maxRssKb = 0;
};
inline ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& env, const std::string& stdoutFile) {
  ProgramRun r;
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = ::open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) _exit(126);
    dup2(fd, 1);
    close(fd);
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.exitedZero = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  r.maxRssKb = ru.ru_maxrss;
  r.userSeconds = static_cast<double>(ru.ru_utime.tv_sec) + ru.ru_utime.tv_usec / 1e6;
  r.systemSeconds = static_cast<double>(ru.ru_stime.tv_sec) + ru.ru_stime.tv_usec / 1e6;
  return r;
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

}  // namespace tessera::bench
