#pragma once
// The process context an import benchmark runs in: a quiet log in a
// temporary folder, silent message boxes, and a configuration whose target
// is the private cluster and whose LIMS source is an SQLite file.
#include <string>

#include "app/AppContext.h"
#include "app/KELConfiguration.h"
#include "app/KELLoggerTXT.h"
#include "app/KELmsgBoxHandler.h"
#include "app/SettingKeys.h"
#include "app/SettingsCatalogue.h"
#include "support/TestSupport.h"

namespace tessera::bench {

class ImportBenchContext {
 public:
  ImportBenchContext(const testsupport::Cluster& c, const std::string& limsFile,
                     const std::string& sampleDateOnly) {
    logger.setLogPath(logDir.path().string());
    logger.setVerbosity(0);
    logger.setEnabled(true);
    defineAllSettings(config);
    config.setItem(keys::TargetDbType, "2");
    config.setItem(keys::TargetProvider, "PostgreSQL Unicode");
    config.setItem(keys::TargetDataSource, c.host + "," + c.port);
    config.setItem(keys::TargetCustomizations, "");
    config.setItem(keys::SchemaPassword, c.password);
    config.setItem(keys::DbConnDbmsType, "2");
    config.setItem(keys::DbConnOleDbProvider, "SQLite3");
    config.setItem(keys::DbConnSource, limsFile);
    config.setItem(keys::SelectionDateField, "UPDATE");
    config.setItem(keys::SampleDateOnly, sampleDateOnly);
    box.setSilentOperation(true);
    box.setLogHandler(&logger);
    app().logger = &logger;
    app().config = &config;
    app().msgBox = &box;
  }
  ~ImportBenchContext() { app() = AppContext{}; }
  ImportBenchContext(const ImportBenchContext&) = delete;
  ImportBenchContext& operator=(const ImportBenchContext&) = delete;

  testsupport::TempDir logDir;
  KELLoggerTXT logger;
  KELConfiguration config;
  KELmsgBoxHandler box;
};

}  // namespace tessera::bench
