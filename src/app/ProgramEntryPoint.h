#pragma once
// Process start-up: creates the process-wide objects (log writer,
// message-box service, configuration store, host facts), decides the run
// mode from the command line, writes the log header, defines every setting
// with its default, reads the configuration file, applies the log
// settings, logs the process facts and fills the CSV settings cache. What
// happens next (the main window or the scheduler) belongs to the caller.
//
// start() returns false when the configuration cannot be read; the
// "Unable to read configuration at" box has then been shown (or logged in
// service mode) and the process should end.
#include <optional>
#include <string>
#include <vector>

#include "app/KELConfiguration.h"
#include "app/KELLoggerTXT.h"
#include "app/KELmsgBoxHandler.h"
#include "platform/AppPaths.h"
#include "platform/NetInfo.h"

namespace tessera {

struct ApplicationFacts {
  static constexpr int kMajor = 8;
  static constexpr int kMinor = 0;
  static constexpr int kRevision = 2;
  static constexpr const char* kProductName = "70436";
  static constexpr const char* kTitle = "Norvik_Tessera_M70436_Interface";
  static constexpr const char* kComments = "Norvik Tessera Direct Server-Side Interface to LIMS";
  static const char* buildId();  // the build identifier, e.g. I20261212
  static std::string version();  // "8.0.2"
};

class ProgramEntryPoint {
 public:
  // True when the arguments after the program name are exactly one word
  // that reads NTSERVICE in any case.
  static bool isServiceCommandLine(const std::vector<std::string>& args);

  // Choices of the headless companion tool; the program itself uses none.
  struct Options {
    std::optional<bool> serviceMode;       // instead of the command line's
    std::string logPostfix;                // instead of "_interactive"/"_ntservice"
    std::string configFile;                // instead of the one beside the program
    std::optional<bool> publishLogHandle;  // instead of "in service mode"
  };

  // Steps up to the hand-over. `args` excludes the program name.
  bool start(const std::vector<std::string>& args, const platform::AppPaths& paths,
             const Options& options = {});

  bool serviceMode() const { return m_serviceMode; }
  // The interactive main window caption.
  std::string interactiveCaption() const;

  KELLoggerTXT& logger() { return m_logger; }
  KELmsgBoxHandler& msgBoxHandler() { return m_msgBox; }
  KELConfiguration& config() { return m_config; }
  platform::NetInfo& netInfo() { return m_netInfo; }
  const platform::AppPaths& paths() const { return m_paths; }

 private:
  void fillCsvCache();

  platform::NetInfo m_netInfo;
  KELLoggerTXT m_logger;
  KELmsgBoxHandler m_msgBox;
  KELConfiguration m_config;
  platform::AppPaths m_paths;
  bool m_serviceMode = false;
};

}  // namespace tessera
