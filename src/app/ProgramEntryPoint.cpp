/*
 * Turns the arguments, the path set and optional overrides into a configured process. start first
 * wires the writer, box service, store and host facts into the process-wide AppContext. It sets up
 * logging before anything is logged, so every later line, including a failed configuration read,
 * reaches the log file. The box handler gets the logger and the silent flag before the file is
 * read, so the failure box is only logged in service mode. After a successful read the log
 * settings are applied and the CSV settings are copied into the context's cache.
 */
#include "app/ProgramEntryPoint.h"

#include "app/AppContext.h"
#include "app/LogSettings.h"
#include "app/SettingKeys.h"
#include "app/SettingsCatalogue.h"
#include "app/SharedServices.h"
#include "common/Text.h"
#include "platform/Process.h"

#ifndef TESSERA_BUILD_ID
// Used only when the build defines no identifier of its own; buildId returns whatever text the
// macro holds.
#define TESSERA_BUILD_ID "I20261212"
#endif

namespace tessera {

const char* ApplicationFacts::buildId() {
  return TESSERA_BUILD_ID;
}

std::string ApplicationFacts::version() {
  // Joins the three constants with dots, so kMajor 8, kMinor 0 and kRevision 2 give "8.0.2".
  return std::to_string(kMajor) + "." + std::to_string(kMinor) + "." + std::to_string(kRevision);
}

bool ProgramEntryPoint::isServiceCommandLine(const std::vector<std::string>& args) {
  // The arguments are joined back into one string before the compare, so only a command line that
  // reads NTSERVICE as a whole, in any case, selects service mode.
  return text::upper(platform::joinCommandLine(args)) == "NTSERVICE";
}

std::string ProgramEntryPoint::interactiveCaption() const {
  std::string caption = std::string("M") + ApplicationFacts::kProductName + " " +
                        ApplicationFacts::kComments + " v" + ApplicationFacts::version() +
                        " - Interactive Mode";
  // A failing read of the caption key is logged at level 1, and the caption is returned without
  // the folder, so the window still gets a title.
  try {
    if (text::upper(text::trim(m_config.item(keys::AppPathToCaption))) == "YES")
      caption += " - " + m_paths.executableFolder().string();
  } catch (const std::exception& e) {
    writeLog(std::string("Reading the caption setting failed: ") + e.what(), 1);
  }
  return caption;
}

bool ProgramEntryPoint::start(const std::vector<std::string>& args, const platform::AppPaths& paths,
                              const Options& options) {
  m_paths = paths;
  AppContext& ctx = app();
  ctx.logger = &m_logger;
  ctx.msgBox = &m_msgBox;
  ctx.config = &m_config;
  ctx.netInfo = &m_netInfo;
  ctx.applicationFolder = paths.dataFolder().string();
  // An empty override means the path set's configuration file; the chosen path goes into the
  // context and later to the store.
  const std::string configFile =
      options.configFile.empty() ? paths.configFile().string() : options.configFile;
  ctx.configFile = configFile;
  ctx.helpFolder = paths.helpFolder().string();

  // 2. Run mode.
  m_serviceMode = options.serviceMode.value_or(isServiceCommandLine(args));
  ctx.serviceMode = m_serviceMode;

  // 3. Log writer.
  m_logger.setLogPath(paths.logFolder().string());
  m_logger.setEnabled(true);
  m_logger.setBufferLength(1);
  m_logger.setHandleFilePath(paths.logHandleFile().string());
  // The option takes precedence, then the run mode, so a service run without an override logs with
  // "_ntservice".
  m_logger.setPostfix(!options.logPostfix.empty() ? options.logPostfix
                      : m_serviceMode             ? "_ntservice"
                                                  : "_interactive");
  // Without an explicit choice, the log handle is published only in service mode.
  m_logger.setLogHandleAssertion(options.publishLogHandle.value_or(m_serviceMode));

  // 4. Host facts.
  m_netInfo.GetNetInfo();

  // 5. Header.
  m_logger.WriteLog(ApplicationFacts::kComments, 0);
  m_logger.WriteLog(std::string(ApplicationFacts::kTitle) + " version " +
                        ApplicationFacts::version() + " (Build " + ApplicationFacts::buildId() +
                        ")",
                    0);
  m_logger.WriteLog(std::string("Build Numbers : ") + ApplicationFacts::buildId() +
                        " (Application)  65 (Type) 149 (Platform)",
                    0);
  m_logger.WriteLog(std::string("ID: ") + ApplicationFacts::kProductName, 0);
  m_logger.WriteLog("Running on " + m_netInfo.AllTextDump(), 0);

  // 6-7. Message boxes and configuration store.
  m_msgBox.setLogHandler(&m_logger);
  // In service mode every later box, including the read failure below, is written to the log and
  // answered with its preset or default answer instead of waiting for a person.
  m_msgBox.setSilentOperation(m_serviceMode);
  m_config.setLogHandler(&m_logger);
  m_config.setPath(configFile);

  // 8-9. Defaults, then the file.
  defineAllSettings(m_config);
  // Defaults are defined before the file is read, so keys absent from the file keep them. On a
  // failed read, start returns false before any log setting is applied.
  if (!m_config.ReadConfig()) {
    m_msgBox.KelMsgBox("Unable to read configuration at " + m_config.path(),
                       kMbOk | kMbIconExclamation,
                       std::string("Unable to start ") + ApplicationFacts::kTitle);
    return false;
  }

  // 10-12. Verbosity, retention, encryption.
  applyLogSettings(m_config, m_logger);

  // 13-14. Process facts and help.
  m_logger.WriteLog("PATH=" + paths.executableFolder().string(), 2);
  // These process facts are logged at level 2 after applyLogSettings, so the verbosity from the
  // file decides whether they appear.
  m_logger.WriteLog("EXENAME=" + paths.executableBaseName(), 2);
  m_logger.WriteLog("COMMAND=" + platform::joinCommandLine(args), 2);
  m_logger.WriteLog("THREAD_ID=" + std::to_string(platform::currentThreadId()), 2);
  m_logger.WriteLog(std::string("TASK_VISIBLE=") + (platform::hasDisplay() ? "True" : "False"), 2);
  m_logger.WriteLog(
      std::string("TASK_UNATTENTED_APP=") + (platform::isUnattended() ? "True" : "False"), 2);
  m_logger.WriteLog("HINSTANCE=" + std::to_string(platform::processId()), 2);
  m_logger.WriteLog("HELPFILE=" + paths.helpFolder().string(), 2);

  // 15-17.
  m_config.dumpConfiguration();
  fillCsvCache();
  // Reached only after a successful read; the failure path above leaves this flag as it was.
  ctx.csvImportLastRunLogging = false;
  return true;
}

void ProgramEntryPoint::fillCsvCache() {
  CsvSettings& c = app().csv;
  auto get = [](std::string_view key) { return configValue(key); };
  // Each flag is set only when configValue returns exactly "YES"; any other text, including empty,
  // leaves it false.
  c.output = get(keys::CsvOutput) == "YES";
  c.input = get(keys::CsvInput) == "YES";
  c.outPath = get(keys::CsvOutPath);
  c.outFileName = get(keys::CsvOutFilename);
  c.overwrite = get(keys::CsvOutOverwrite) == "YES";
  c.scadaStat = get(keys::CsvOutScadaStat) == "YES";
  c.inPath = get(keys::CsvInPath);
  c.inFileName = get(keys::CsvInFilename);
  c.upload = get(keys::CsvExport) == "YES";
  c.uploadUrl = get(keys::CsvExpUrl);
  c.uploadUser = get(keys::CsvExpUser);
  // The stored export password goes through UnscramblePassword, and only its result is cached.
  c.uploadPassword = UnscramblePassword(get(keys::CsvExpPwd));
  c.uploadProxy = get(keys::CsvExpProxy);
  c.plantName = get(keys::CsvExpPlant);
  c.plantId = get(keys::CsvExpPlantId);
}

}  // namespace tessera
