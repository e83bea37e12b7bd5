#pragma once
// The process context the LIMS source needs in tests: a real log writer in
// a temporary folder (its lines read back without time stamps), a
// configuration with every setting defined, an activity list and a message
// box presenter that record what the operator would see. And the LIMS test
// databases: the SQLite file (made once per test program) and the
// cluster's PostgreSQL LIMS in its two layouts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/AppContext.h"
#include "app/KELConfiguration.h"
#include "app/KELLoggerTXT.h"
#include "app/KELmsgBoxHandler.h"
#include "app/SettingKeys.h"
#include "app/SettingsCatalogue.h"
#include "support/TestSupport.h"

namespace tessera {
// Readable values in test failures.
inline void PrintTo(const Variant& v, std::ostream* os) {
  static const char* const kTypes[] = {"Empty", "Null", "Number", "Text", "DateTime", "Bytes"};
  *os << kTypes[static_cast<int>(v.type())];
  if (!v.isEmpty() && !v.isNull()) *os << "(" << v.toText() << ")";
}
}  // namespace tessera

namespace tessera::sourcetest {

class RecordingSink : public ActivitySink {
 public:
  void appendActivity(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

class RecordingPresenter : public MessageBoxPresenter {
 public:
  int show(const MessageBoxRequest& r) override {
    requests.push_back(r);
    return answer ? answer : KELmsgBoxHandler::defaultAnswer(r.buttons);
  }
  std::vector<MessageBoxRequest> requests;
  int answer = 0;
};

class AppHarness {
 public:
  explicit AppHarness(int verbosity = 9) {
    app() = AppContext{};
    m_logger.setLogPath((m_dir.path() / "log").string());
    m_logger.setBufferLength(1);
    m_logger.setVerbosity(static_cast<std::int16_t>(verbosity));
    m_logger.setEnabled(true);
    defineAllSettings(config);
    box.setLogHandler(&m_logger);
    box.setPresenter(&presenter);
    app().logger = &m_logger;
    app().config = &config;
    app().msgBox = &box;
    app().activity = &activity;
    app().applicationFolder = m_dir.path().string();
  }
  ~AppHarness() {
    if (::testing::Test::HasFailure())
      for (const std::string& l : log()) std::cerr << "  log| " << l.substr(0, 300) << "\n";
    app() = AppContext{};
  }
  AppHarness(const AppHarness&) = delete;
  AppHarness& operator=(const AppHarness&) = delete;

  void setVerbosity(int v) { m_logger.setVerbosity(static_cast<std::int16_t>(v)); }
  void set(std::string_view key, std::string_view value) { config.setItem(key, value); }

  // The log's messages so far ("hh:mm:ss : " removed).
  std::vector<std::string> log() const {
    return testsupport::logFileMessages(m_logger.currentFileName());
  }
  bool logHas(const std::string& fragment) const {
    for (const auto& l : log())
      if (l.find(fragment) != std::string::npos) return true;
    return false;
  }
  const std::filesystem::path& dir() const { return m_dir.path(); }
  bool logContainsAnywhere(const std::string& fragment) const {
    return testsupport::readFile(m_logger.currentFileName()).find(fragment) != std::string::npos;
  }

  KELConfiguration config;
  KELmsgBoxHandler box;
  RecordingPresenter presenter;
  RecordingSink activity;

 private:
  testsupport::TempDir m_dir;
  KELLoggerTXT m_logger;
};

// Where a LIMS source is and how the program reaches it.
struct LimsSource {
  std::string name;
  int dbmsType = 2;
  std::string provider, dataSource, database, user, password, owner, customization;

  void applyTo(AppHarness& h) const {
    h.set(keys::DbConnDbmsType, std::to_string(dbmsType));
    h.set(keys::DbConnOleDbProvider, provider);
    h.set(keys::DbConnSource, dataSource);
    h.set(keys::DbConnName, database);
    h.set(keys::DbConnUsername, user);
    h.set(keys::DbConnPassword, password);
    h.set(keys::TableOwner, owner);
    h.set(keys::DbConnCustomization, customization);
  }
};

inline LimsSource sqliteSource(const std::string& file) {
  return {"SQLite", 2, "SQLite3", file, "", "", "", "", ""};
}
// The LIMS database of the cluster reached as a SQL Server-type source.
inline LimsSource postgresSource(const testsupport::Cluster& c) {
  return {"PostgreSQL",
          2,
          "PostgreSQL Unicode",
          c.host + "," + c.port,
          c.value("TESTDB_LIMS_DATABASE", "LIMS"),
          c.value("TESTDB_LIMS_LOGIN", "LIMSREAD"),
          c.value("TESTDB_LIMS_PASSWORD", "labreads"),
          "",
          ""};
}
// The Oracle layout: the read-only login with the table owner prefix.
inline LimsSource oracleSource(const testsupport::Cluster& c) {
  return {"OracleOwner",
          1,
          "PostgreSQL Unicode",
          c.host + "," + c.port,
          "",
          c.value("TESTDB_LIMS_LOGIN", "LIMSREAD"),
          c.value("TESTDB_LIMS_PASSWORD", "labreads"),
          c.value("TESTDB_LIMS_TABLEOWNER", "LIMS"),
          "Database=" + c.value("TESTDB_LIMS_ORACLE_DATABASE", "ORCL") + ";"};
}
// The Oracle layout as the owner itself, without a prefix.
inline LimsSource oracleOwnerLogin(const testsupport::Cluster& c) {
  return {"OracleSelf",
          1,
          "PostgreSQL Unicode",
          c.host + "," + c.port,
          "",
          c.value("TESTDB_LIMS_OWNER", "LIMS"),
          c.value("TESTDB_LIMS_PASSWORD", "labreads"),
          "",
          "Database=" + c.value("TESTDB_LIMS_ORACLE_DATABASE", "ORCL") + ";"};
}

}  // namespace tessera::sourcetest
