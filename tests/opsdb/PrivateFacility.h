#pragma once
// A facility database of the test cluster that belongs to one test process:
// created from the facility schema and WTP1's seed (lock date 2020-01-01,
// logbooks 1 and 2) under a unique name, and dropped when the process ends.
// Tests that count rows, drop procedures or compare whole tables use it, so
// they neither disturb nor are disturbed by other tests sharing the cluster.
//
// Also sets up the process context the writers need: a configuration whose
// NORVIKTESSERA keys reach the cluster (SQL Server layout) and a log file
// at verbosity 9 whose lines tests can read.

#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/AppContext.h"
#include "app/KELConfiguration.h"
#include "app/KELLoggerTXT.h"
#include "app/SettingKeys.h"
#include "app/SettingsCatalogue.h"
#include "db/Connection.h"
#include "support/TestSupport.h"

namespace tessera::testsupport {

class PrivateFacility {
 public:
  // Null when there is no cluster (tests then skip).
  static PrivateFacility* get() {
    static std::unique_ptr<PrivateFacility> instance = create();
    return instance.get();
  }

  const std::string& name() const { return m_name; }
  const Cluster& cluster() const { return m_cluster; }

  std::unique_ptr<db::Connection> open(const std::string& database) const {
    auto cn = std::make_unique<db::Connection>(postgresConnectionString(m_cluster, database));
    if (!cn->open())
      throw std::runtime_error("cannot open " + database + ": " + cn->lastErrorText());
    return cn;
  }
  std::unique_ptr<db::Connection> facility() const { return open(m_name); }
  std::unique_ptr<db::Connection> root() const { return open("VIZEDER"); }

  // psql as the superuser on `database`; true on success.
  bool psql(const std::string& database, const std::string& args) const {
    std::string cmd = "\"" + m_source + "/testdb/cluster\" psql \"" + m_state +
                      "\" -X -q -v ON_ERROR_STOP=1 -d \"" + database + "\" " + args +
                      " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
  }

  // Message parts ("hh:mm:ss : " removed) of the log lines written so far.
  std::vector<std::string> logLines() const {
    std::vector<std::string> out;
    std::ifstream in(m_logger->currentFileName(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      out.push_back(line.size() >= 11 ? line.substr(11) : line);
    }
    return out;
  }
  // Lines written after `mark` (a count from an earlier logLines().size()).
  std::vector<std::string> logSince(size_t mark) const {
    auto all = logLines();
    return {all.begin() + static_cast<long>(std::min(mark, all.size())), all.end()};
  }
  KELConfiguration& config() { return *m_config; }

  ~PrivateFacility() {
    app() = AppContext{};
    psql("postgres", "-c 'drop database if exists \"" + m_name + "\" with (force)'");
    std::error_code ec;
    std::filesystem::remove_all(m_logDir, ec);
  }

 private:
  static std::unique_ptr<PrivateFacility> create() {
    usePrivateOdbcinst();
    auto c = testsupport::cluster();
    const char* state = std::getenv("TESSERA_TEST_STATE");
    const char* source = std::getenv("TESSERA_SOURCE_DIR");
    if (!c || !state || !source) return nullptr;
    auto f = std::unique_ptr<PrivateFacility>(new PrivateFacility);
    f->m_cluster = *c;
    f->m_state = state;
    f->m_source = source;
    f->m_name = "WRT" + std::to_string(::getpid());
    const std::string sql = f->m_source + "/testdb/sql/";
    const std::string seed = f->m_source + "/testdb/seed/";
    if (!f->psql("postgres", "-c 'drop database if exists \"" + f->m_name +
                                 "\" with (force)' -c 'create database \"" + f->m_name +
                                 "\" owner \"DUVADI\"'") ||
        !f->psql(f->m_name, "-1 -v facility=WTP1 -c 'set role \"DUVADI\"' -f \"" + sql +
                                "target-vardesc.sql\" -f \"" + sql + "target-facility.sql\" -f \"" +
                                sql + "catalog-mssql.sql\" -f \"" + seed +
                                "target-facility-seed.sql\""))
      throw std::runtime_error("cannot create the private facility database " + f->m_name);
    f->setUpContext();
    return f;
  }

  void setUpContext() {
    m_logDir = std::filesystem::temp_directory_path() / ("tessera-writes-" + m_name);
    m_logger = std::make_unique<KELLoggerTXT>();
    m_logger->setLogPath(m_logDir.string());
    m_logger->setVerbosity(9);
    m_logger->setBufferLength(1);
    m_logger->setEnabled(true);
    m_config = std::make_unique<KELConfiguration>();
    defineAllSettings(*m_config);
    m_config->setItem(keys::TargetDbType, "2");
    m_config->setItem(keys::TargetProvider, "PostgreSQL Unicode");
    m_config->setItem(keys::TargetDataSource, m_cluster.host + "," + m_cluster.port);
    m_config->setItem(keys::TargetCustomizations, "");
    m_config->setItem(keys::SchemaPassword, m_cluster.password);
    app() = AppContext{};
    app().logger = m_logger.get();
    app().config = m_config.get();
    app().serviceMode = true;  // no window, and last runs are read
  }

  PrivateFacility() = default;

  Cluster m_cluster;
  std::string m_state, m_source, m_name;
  std::filesystem::path m_logDir;
  std::unique_ptr<KELLoggerTXT> m_logger;
  std::unique_ptr<KELConfiguration> m_config;
};

inline bool contains(const std::vector<std::string>& lines, const std::string& part) {
  for (const auto& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace tessera::testsupport
