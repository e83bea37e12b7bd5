// tessera-lims-cli: the import engine without a window, for automation,
// the demo and benchmarks. It reads the same configuration and writes the
// same log folder as tessera-lims.
//
//   tessera-lims-cli [--config FILE] import [--test [--diff]] [--from DATE --to DATE]
//   tessera-lims-cli [--config FILE] check
//   tessera-lims-cli [--config FILE] config get KEY | config set KEY VALUE
//     (a password-protected configuration asks for its password on the
//     terminal, or reads it from the first line of standard input)
//   tessera-lims-cli [--config FILE] cloud login | cloud operations | cloud upload FILE...
//   tessera-lims-cli [--config FILE] definition upload PACKAGE.zip [--test]
//   tessera-lims-cli [--config FILE] runs [--json] | runs show RUN [--json]
//   tessera-lims-cli [--config FILE] unmatched [--since DATE] [--json]
//   tessera-lims-cli [--config FILE] why FACILITY VARIABLE TIME [--json]
//   tessera-lims-cli [--config FILE] status [--json]   (exit 4: a facility is stale)
//
// `import` without dates runs one Interface Run with service-mode
// semantics: the range comes from the last runs and the settings, and the
// facilities' last runs are persisted. With --from/--to it imports that
// range the way an interactive import does (nothing is persisted). With
// CSV\CSV_OUTPUT "YES" the values go to CSV files; with CSV\CSV_INPUT "YES"
// too, the variables come from the CSV variable file and no target
// database is needed. With CSV\CSV_EXPORT "YES" the files of a successful
// CSV run are uploaded. Message boxes are never shown: they are written to
// the log. Activity lines are echoed to standard output. Exit status: 0
// success, 1 the import failed, had nothing to do or its upload failed,
// 2 the program could not start.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>

#include "app/ActivityEcho.h"
#include "app/AppContext.h"
#include "app/KELConfiguration.h"
#include "app/ProgramEntryPoint.h"
#include "app/ProgramVersion.h"
#include "app/SettingKeys.h"
#include "app/SharedServices.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Text.h"
#include "csvcloud/CloudCli.h"
#include "csvcloud/CommonFacilityWriterCSV.h"
#include "csvcloud/CsvUpload.h"
#include "defupload/DefinitionCli.h"
#include "ledger/ImportDiff.h"
#include "ledger/LedgerReports.h"
#include "ledger/RunLedger.h"
#include "platform/AppPaths.h"
#include "platform/Console.h"
#include "platform/Sleep.h"
#include "run/InterfaceRun.h"
#include "run/Preflight.h"

namespace {

using namespace tessera;

// --- run ledger commands -----------------------------------------------------
// runs [--json], runs show RUN [--json], unmatched [--since DATE] [--json],
// why FACILITY VARIABLE TIME [--json], status [--json]. They only read the
// ledger in the program's home.

struct LedgerCommands {
  CLI::App* runs = nullptr;
  CLI::App* runsShow = nullptr;
  CLI::App* unmatched = nullptr;
  CLI::App* why = nullptr;
  CLI::App* status = nullptr;
  bool json = false;
  std::int64_t run = 0;
  std::string since, facility, time;
  std::int32_t variable = 0;

  bool parsed() const {
    return runs->parsed() || unmatched->parsed() || why->parsed() || status->parsed();
  }
  // import --test --diff: what the import would change, value by value.
  bool diff = false;
};

void addLedgerCommands(CLI::App& cli, CLI::App& import, LedgerCommands& c) {
  import.add_flag("--diff", c.diff,
                  "with --test: print per value insert / update / unchanged / refused / "
                  "unmatched and a summary");
  c.runs = cli.add_subcommand("runs", "list the recent runs recorded in the run ledger");
  c.runs->add_flag("--json", c.json, "print JSON");
  c.runsShow = c.runs->add_subcommand("show", "one run's facilities, ranges and last runs");
  c.runsShow->add_option("run", c.run, "the run's number")->required();
  c.runsShow->add_flag("--json", c.json, "print JSON");
  c.unmatched = cli.add_subcommand("unmatched", "LIMS results that matched no variable");
  c.unmatched->add_option("--since", c.since, "only results collected since, e.g. 2026-01-05");
  c.unmatched->add_flag("--json", c.json, "print JSON");
  c.why = cli.add_subcommand("why", "where a value written by this program came from");
  c.why->add_option("facility", c.facility, "facility id")->required();
  c.why->add_option("variable", c.variable, "variable id")->required();
  c.why->add_option("time", c.time, "the value's time, e.g. \"2026-01-06 08:00:00\"")->required();
  c.why->add_flag("--json", c.json, "print JSON");
  c.status = cli.add_subcommand("status", "warn about facilities without a recent successful run");
  c.status->add_flag("--json", c.json, "print JSON");
}

int runLedgerCommand(const LedgerCommands& c) {
  const ledger::ReportOptions o{ledger::defaultLedgerFile(), c.json};
  if (c.runsShow->parsed()) return ledger::reportRun(o, c.run, std::cout, std::cerr);
  if (c.runs->parsed()) return ledger::reportRuns(o, std::cout, std::cerr);
  if (c.unmatched->parsed()) {
    std::optional<double> since;
    if (!c.since.empty() && !(since = dt::parseAny(c.since))) {
      std::cerr << "tessera-lims-cli: --since must be a date\n";
      return 2;
    }
    return ledger::reportUnmatched(o, since, std::cout, std::cerr);
  }
  if (c.why->parsed()) {
    const auto time = dt::parseAny(c.time);
    if (!time) {
      std::cerr << "tessera-lims-cli: TIME must be a date and time\n";
      return 2;
    }
    return ledger::reportWhy(o, c.facility, c.variable, *time, std::cout, std::cerr);
  }
  return ledger::reportStatus(o, Clock::now(), ledger::staleThresholdMinutes(), std::cout,
                              std::cerr);
}

// --- end of run ledger commands -------------------------------------------------

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"tessera-lims-cli: runs the tessera-lims import engine without a window"};
  std::string configFile;
  cli.add_option("--config", configFile, "configuration file (default: the program's own)");
  // CLI11 ends the text with its own line break.
  std::string version = versionText("tessera-lims-cli");
  version.pop_back();
  cli.set_version_flag("--version", version, "print the version and the interface type number");
  auto* import = cli.add_subcommand("import", "run one import");
  bool testMode = false;
  std::string from, to;
  import->add_flag("--test", testMode, "decide and count, write nothing");
  auto* fromOpt = import->add_option("--from", from, "start, e.g. \"2026-01-05 00:00:00\"");
  auto* toOpt = import->add_option("--to", to, "end, e.g. \"2026-01-12 00:00:00\"");
  fromOpt->needs(toOpt);
  toOpt->needs(fromOpt);
  auto* check = cli.add_subcommand("check", "check configuration, connections and collector");
  auto* config = cli.add_subcommand("config", "read or change one setting");
  auto* configGet = config->add_subcommand("get", "print a setting's value");
  auto* configSet = config->add_subcommand("set", "change a setting and save the file");
  std::string key, value;
  configGet->add_option("key", key, "e.g. OPTIONS\\LOG_VERBOSITY")->required();
  configSet->add_option("key", key, "e.g. OPTIONS\\LOG_VERBOSITY")->required();
  configSet->add_option("value", value, "the new text")->required();
  config->require_subcommand(1);
  auto* cloud = cli.add_subcommand("cloud", "check and use the Nimbo upload");
  auto* cloudLogin = cloud->add_subcommand("login", "log in with the configured account");
  auto* cloudOperations =
      cloud->add_subcommand("operations", "list the account's operations (plants)");
  auto* cloudUpload = cloud->add_subcommand("upload", "upload CSV files to the configured plant");
  std::vector<std::string> uploadFiles;
  cloudUpload->add_option("files", uploadFiles, "CSV files")->required()->check(CLI::ExistingFile);
  cloud->require_subcommand(1);
  auto* definition = cli.add_subcommand("definition", "publish a definition package");
  auto* definitionUpload = definition->add_subcommand(
      "upload", "store a definition package in the Norvik Tessera catalogue");
  std::string packagePath;
  bool definitionTest = false;
  definitionUpload->add_option("package", packagePath, "the package (zip)")->required();
  definitionUpload->add_flag("--test", definitionTest, "read and check, write nothing");
  definition->require_subcommand(1);
  LedgerCommands ledgerCommands;
  addLedgerCommands(cli, *import, ledgerCommands);
  cli.require_subcommand(1);
  CLI11_PARSE(cli, argc, argv);

  if (ledgerCommands.diff && !testMode) {
    std::cerr << "tessera-lims-cli: --diff needs --test (it shows what an import would change)\n";
    return 2;
  }
  std::optional<double> start, end;
  if (!from.empty()) {
    start = dt::parseAny(from);
    end = dt::parseAny(to);
    if (!start || !end || *end < *start) {
      std::cerr << "tessera-lims-cli: --from and --to must be dates, from before to\n";
      return 2;
    }
  }

  platform::installStopSignalHandlers();
  ProgramEntryPoint entry;
  ProgramEntryPoint::Options options;
  options.logPostfix = "_cli";
  // The log-handle file names the running service's log, which the
  // activity view follows; this tool's own log must not replace it.
  options.publishLogHandle = false;
  options.configFile = configFile;
  // An import of a given range behaves as an interactive one (no last runs
  // are persisted); everything else as the service.
  options.serviceMode = !(import->parsed() && start);
  // Activity lines go to standard output, flushed at least once a second
  // and at each facility's end rather than line by line.
  ActivityEcho activity(std::cout);
  app().activity = &activity;
  app().echoActivityAlways = !config->parsed() && !ledgerCommands.parsed() && !ledgerCommands.diff;
  if (!entry.start({}, platform::AppPaths::current(), options)) {
    std::cerr << "tessera-lims-cli: unable to read configuration at " << entry.config().path()
              << "\n";
    return 2;
  }

  if (ledgerCommands.parsed()) return runLedgerCommand(ledgerCommands);
  if (check->parsed()) return runPreflight(std::cout) ? 0 : 1;
  if (config->parsed()) {
    KELConfiguration& cfg = entry.config();
    if (!cfg.ItemExists(text::upper(text::trim(key)))) {
      std::cerr << "tessera-lims-cli: no such setting: " << key << "\n";
      return 2;
    }
    if (configGet->parsed()) {
      std::cout << cfg.item(key) << "\n";
      return 0;
    }
    // A password-protected configuration is changed only by someone who
    // knows the configuration password (read from the terminal or standard
    // input, never from the command line).
    if (cfg.item(keys::PasswordProtectConfig) == "YES") {
      auto typed = platform::readSecretLine("Configuration password: ");
      if (!typed || *typed != cfg.item(keys::PasswordProtectConfigPassword)) {
        std::cerr << "tessera-lims-cli: the configuration is password protected: "
                     "Provided Current Password is invalid\n";
        return 1;
      }
    }
    // The upload password is stored in its scrambled form, as the settings
    // window stores it.
    const bool password = text::upper(text::trim(key)) == keys::CsvExpPwd;
    // A row limit and appending exclude each other (split files appended
    // to run after run would never hold the limit): refused here as in
    // the settings window.
    const std::string upperKey = text::upper(text::trim(key));
    if (upperKey == keys::CsvOutMaxRows || upperKey == keys::CsvOutOverwrite) {
      const bool isMaxRows = upperKey == keys::CsvOutMaxRows;
      const std::string conflict =
          CsvMaxRowsConflict(isMaxRows ? value : cfg.item(keys::CsvOutMaxRows),
                             (isMaxRows ? cfg.item(keys::CsvOutOverwrite) : value) == "YES");
      if (!conflict.empty()) {
        std::cerr << "tessera-lims-cli: " << conflict << " (" << keys::CsvOutMaxRows << " and "
                  << keys::CsvOutOverwrite << " \"YES\" go together)\n";
        return 2;
      }
    }
    if (!KELConfiguration::isStorableValue(value)) {
      std::cerr << "tessera-lims-cli: the value of " << key
                << " cannot be stored in the configuration file: it must be UTF-8 text "
                   "without control characters other than tab, line feed and carriage return\n";
      return 1;
    }
    cfg.setItem(key, password ? ScramblePassword(value) : value);
    // The encryption switch applies to the save that changes it.
    cfg.setEncryptData(text::upper(cfg.item(keys::EncryptProtectConfig)) == "YES");
    if (!cfg.SaveConfig()) {
      std::cerr << "tessera-lims-cli: unable to save configuration at " << cfg.path()
                << " (the log says why)\n";
      return 1;
    }
    return 0;
  }

  if (cloud->parsed()) {
    if (cloudLogin->parsed()) return cloudLoginTest(std::cout) ? 0 : 1;
    if (cloudOperations->parsed()) return listOperations(std::cout) ? 0 : 1;
    return tessera::uploadFiles(uploadFiles, std::cout) ? 0 : 1;
  }

  if (definition->parsed())
    return runDefinitionUpload(packagePath, definitionTest, std::cout, std::cerr);

  InterfaceRun run;
  run.setCsvUploader(UploadCsvFiles);
  ledger::ImportDiff diff(std::cout);
  if (ledgerCommands.diff) run.setImportObserver(&diff);
  RunOutcome outcome = start ? run.ImportAllAsConfiguredForRange(testMode, *start, *end)
                             : run.ImportAllAsConfigured(testMode);
  if (ledgerCommands.diff) diff.printSummary();
  return outcome == RunOutcome::Succeeded ? 0 : 1;
}
