#pragma once
// What the variable tests (and the variables benchmark) need around the
// code under test:
//  - AppEnv: the process context of a run - configuration with every
//    setting defined, a log file in a private folder, a silent message-box
//    service - pointed at the private cluster in the SQL Server layout or
//    the Oracle layout, and restored on destruction.
//  - ScratchDatabase: a database of its own in the private cluster, so that
//    tests can give the root and a facility any content - including content
//    the shared seed must not hold - without touching the shared databases.
//    Laid out like the Oracle model (one schema per login, reached through
//    the existing logins VIZEDER, WTP1, ...), or, owned by DUVADI, used as
//    one more facility database of the SQL Server model. Dropped at the end.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/AppContext.h"
#include "app/KELConfiguration.h"
#include "app/KELLoggerTXT.h"
#include "app/KELmsgBoxHandler.h"
#include "app/SettingKeys.h"
#include "app/SettingsCatalogue.h"
#include "db/Connection.h"
#include "support/TestSupport.h"

namespace tessera::vartest {

namespace fs = std::filesystem;
namespace ts = tessera::testsupport;

enum class Layout { SqlServer, Oracle };
inline const char* layoutName(Layout l) {
  return l == Layout::SqlServer ? "SqlServer" : "Oracle";
}

// The cluster.env keys of the running test cluster.
inline std::map<std::string, std::string> clusterEnv() {
  std::map<std::string, std::string> env;
  const char* state = std::getenv("TESSERA_TEST_STATE");
  if (!state || !*state) return env;
  std::ifstream in(fs::path(state) / "cluster.env");
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos || line.empty() || line[0] == '#') continue;
    std::string v = line.substr(eq + 1);
    // Values are written shell-quoted with printf %q: drop the escapes.
    std::string plain;
    for (size_t i = 0; i < v.size(); ++i) {
      if (v[i] == '\\' && i + 1 < v.size())
        ++i;
      else if (v[i] == '\'' || v[i] == '"')
        continue;
      plain += v[i];
    }
    env[line.substr(0, eq)] = plain;
  }
  return env;
}

class AppEnv {
 public:
  explicit AppEnv(int verbosity = 9) {
    ts::usePrivateOdbcinst();
    m_dir = std::make_unique<ts::TempDir>();
    m_logger.setLogPath(m_dir->path().string());
    m_logger.setPrefix("vars_");
    m_logger.setBufferLength(1);
    m_logger.setVerbosity(static_cast<std::int16_t>(verbosity));
    m_logger.setEnabled(true);
    m_msgBox.setSilentOperation(true);
    m_msgBox.setLogHandler(&m_logger);
    defineAllSettings(m_config);
    app() = AppContext{};
    app().logger = &m_logger;
    app().msgBox = &m_msgBox;
    app().config = &m_config;
    app().serviceMode = true;
  }
  ~AppEnv() {
    m_logger.closeLog();
    app() = AppContext{};
  }
  AppEnv(const AppEnv&) = delete;
  AppEnv& operator=(const AppEnv&) = delete;

  KELConfiguration& config() { return m_config; }
  KELLoggerTXT& logger() { return m_logger; }
  void set(std::string_view key, std::string_view value) { m_config.setItem(key, value); }

  // Target settings for the cluster; `database` overrides the Oracle
  // layout's database (ORCL).
  void useLayout(const ts::Cluster& c, Layout layout, const std::string& database = "ORCL") {
    set(keys::TargetDbType, layout == Layout::Oracle ? "1" : "2");
    set(keys::TargetProvider, "PostgreSQL Unicode");
    set(keys::TargetDataSource, c.host + "," + c.port);
    set(keys::TargetCustomizations, layout == Layout::Oracle ? "Database=" + database + ";" : "");
    set(keys::SchemaPassword, c.password);
  }

  // Messages of the log so far, without their time stamps.
  std::vector<std::string> messages() const {
    return testsupport::logFileMessages(m_logger.currentFileName());
  }
  bool logged(const std::string& message) const {
    for (const auto& m : messages())
      if (m == message) return true;
    return false;
  }
  bool loggedStartingWith(const std::string& prefix) const {
    for (const auto& m : messages())
      if (m.rfind(prefix, 0) == 0) return true;
    return false;
  }

 private:
  std::unique_ptr<ts::TempDir> m_dir;
  KELLoggerTXT m_logger;
  KELmsgBoxHandler m_msgBox;
  KELConfiguration m_config;
};

// The root or a facility connection of the cluster's own databases.
inline std::unique_ptr<db::Connection> openTarget(const ts::Cluster& c, Layout layout,
                                                  const std::string& schemaUser,
                                                  const std::string& oracleDatabase = "ORCL") {
  std::string cs = layout == Layout::SqlServer
                       ? ts::postgresConnectionString(c, schemaUser)
                       : "Provider=PostgreSQL Unicode;Data Source=" + c.host + ":" + c.port +
                             ";User ID=" + schemaUser + ";Password=" + c.password +
                             ";Database=" + oracleDatabase + ";";
  auto cn = std::make_unique<db::Connection>(cs);
  if (!cn->open())
    throw std::runtime_error("cannot open " + schemaUser + ": " + cn->lastErrorText());
  return cn;
}

// A database of its own with a schema per login named in `schemas`; each
// schema's statements run as that login. Needs the cluster's superuser.
class ScratchDatabase {
 public:
  // `owner`: the login that owns the database (the superuser when empty).
  ScratchDatabase(const ts::Cluster& c, const std::string& stem, const std::string& owner = {})
      : m_cluster(c) {
    auto env = clusterEnv();
    if (!env.count("TESTDB_SUPERUSER_PASSWORD"))
      throw std::runtime_error("cluster.env names no superuser password");
    m_superuser = env.count("TESTDB_SUPERUSER") ? env["TESTDB_SUPERUSER"] : "postgres";
    m_superPassword = env["TESTDB_SUPERUSER_PASSWORD"];
    m_name = stem + "_" + std::to_string(::getpid());
    m_admin = std::make_unique<db::Connection>(
        ts::postgresConnectionString(c, "postgres", m_superuser, m_superPassword));
    if (!m_admin->open()) throw std::runtime_error("superuser login: " + m_admin->lastErrorText());
    m_admin->execute("drop database if exists \"" + m_name + "\" with (force)");
    m_admin->execute("create database \"" + m_name + "\"" +
                     (owner.empty() ? std::string() : " owner \"" + owner + "\""));
    m_db = std::make_unique<db::Connection>(
        ts::postgresConnectionString(c, m_name, m_superuser, m_superPassword));
    if (!m_db->open()) throw std::runtime_error("scratch database: " + m_db->lastErrorText());
  }
  ~ScratchDatabase() {
    try {
      m_db.reset();
      m_admin->execute("drop database if exists \"" + m_name + "\" with (force)");
    } catch (...) {
    }
  }
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;

  const std::string& name() const { return m_name; }

  void createSchema(const std::string& login) {
    m_db->execute("create schema \"" + login + "\" authorization \"" + login + "\"");
  }
  // Runs statements as `login` inside its schema.
  void run(const std::string& login, const std::vector<std::string>& statements) {
    m_db->execute("set role \"" + login + "\"");
    m_db->execute("set search_path = \"" + login + "\"");
    for (const auto& s : statements) m_db->execute(s);
    m_db->execute("reset role");
    m_db->execute("reset search_path");
  }
  db::Connection& superuser() { return *m_db; }

 private:
  ts::Cluster m_cluster;
  std::string m_superuser, m_superPassword, m_name;
  std::unique_ptr<db::Connection> m_admin, m_db;
};

}  // namespace tessera::vartest
