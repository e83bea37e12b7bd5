// tessera-lims-cli: the import engine without a window, for automation,
// the demo and benchmarks. It reads the same configuration and writes the
// same log folder as tessera-lims.
//
//   tessera-lims-cli [--config FILE] import [--test [--diff]] [--from DATE --to DATE]
//                                           [--verbose | --quiet | --json]
//   tessera-lims-cli [--config FILE] check [--json]
//   tessera-lims-cli [--config FILE] config get KEY [--show-secret] | config set KEY VALUE
//                                   | config list [--show-secret] | config describe KEY
//                                   | config init
//     (on a password-protected configuration, set and --show-secret ask for
//     its password on the terminal, or read it from the first line of
//     standard input)
//   tessera-lims-cli [--config FILE] cloud login | cloud operations | cloud upload FILE...
//   tessera-lims-cli [--config FILE] definition upload PACKAGE.zip [--test]
//   tessera-lims-cli [--config FILE] runs [--json] | runs show RUN [--json]
//   tessera-lims-cli [--config FILE] unmatched [--since DATE] [--json]
//   tessera-lims-cli [--config FILE] why FACILITY VARIABLE TIME [--json]
//   tessera-lims-cli [--config FILE] status [--json]
//
// `import` without dates runs one Interface Run with service-mode
// semantics: the range comes from the last runs and the settings, and the
// facilities' last runs are persisted. With --from/--to it imports that
// range the way an interactive import does (nothing is persisted). With
// CSV\CSV_OUTPUT "YES" the values go to CSV files; with CSV\CSV_INPUT "YES"
// too, the variables come from the CSV variable file and no target
// database is needed. With CSV\CSV_EXPORT "YES" the files of a successful
// CSV run are uploaded. Message boxes are never shown: they are written to
// the log. Dates on the command line are ISO dates (cli/CliDates.h); the
// exit statuses are one table for every command (cli/CliExit.h).
#include <CLI/CLI.hpp>
#include <cstdlib>
#include <iostream>
#include <set>

#include "app/ActivityEcho.h"
#include "app/AppContext.h"
#include "app/KELConfiguration.h"
#include "app/ProgramEntryPoint.h"
#include "app/ProgramVersion.h"
#include "cli/CheckCommand.h"
#include "cli/CliDates.h"
#include "cli/CliExit.h"
#include "cli/ConfigCommands.h"
#include "cli/ImportReport.h"
#include "common/Clock.h"
#include "common/Text.h"
#include "csvcloud/CloudCli.h"
#include "csvcloud/CsvUpload.h"
#include "defupload/DefinitionCli.h"
#include "ledger/ImportDiff.h"
#include "ledger/LedgerReports.h"
#include "ledger/RunLedger.h"
#include "platform/AppPaths.h"
#include "platform/Console.h"
#include "platform/Sleep.h"
#include "run/InterfaceRun.h"

namespace {

using namespace tessera;
using namespace tessera::cli;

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
  c.why->add_option("time", c.time, "the value's time, e.g. \"2026-01-06 08:00\"")->required();
  c.why->add_flag("--json", c.json, "print JSON");
  c.status = cli.add_subcommand("status", "warn about facilities without a recent successful run");
  c.status->add_flag("--json", c.json, "print JSON");
}

int runLedgerCommand(const LedgerCommands& c, std::optional<double> since,
                     std::optional<double> time) {
  const EngineContext ctx = engineContextFromProcess();
  const ledger::ReportOptions o{ledger::defaultLedgerFile(ctx), c.json};
  if (c.runsShow->parsed()) return ledger::reportRun(o, c.run, std::cout, std::cerr);
  if (c.runs->parsed()) return ledger::reportRuns(o, std::cout, std::cerr);
  if (c.unmatched->parsed()) return ledger::reportUnmatched(o, since, std::cout, std::cerr);
  if (c.why->parsed())
    return ledger::reportWhy(o, c.facility, c.variable, *time, std::cout, std::cerr);
  return ledger::reportStatus(o, Clock::now(), ledger::staleThresholdMinutes(ctx), std::cout,
                              std::cerr);
}

// --- end of run ledger commands -------------------------------------------------

// The diff of a test run; its JSON form is the diff report's own.
void printDiff(ledger::ImportDiff& diff) {
  diff.printSummary();
}

// A command that is not one of `app`'s is named, rather than reported as
// an unexpected argument: "unknown command 'x'". Looks at the first word
// that is not an option (nor the value of --config), then at the word
// after a command that needs a subcommand of its own.
std::optional<std::string> unknownCommand(const CLI::App& app, int argc, char** argv) {
  const CLI::App* level = &app;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--config") {
      ++i;
      continue;
    }
    if (a.empty() || a[0] == '-') {
      if (level != &app) return std::nullopt;  // options of a command: CLI11 checks them
      continue;
    }
    std::set<std::string> names;
    for (const CLI::App* sub : level->get_subcommands({})) names.insert(sub->get_name());
    if (names.empty()) return std::nullopt;  // a command's own arguments
    if (!names.count(a)) {
      if (level != &app && level->get_require_subcommand_min() == 0) return std::nullopt;
      return path + a;
    }
    level = level->get_subcommand(a);
    path += a + " ";
  }
  return std::nullopt;
}

std::string firstLine(std::string s) {
  if (auto nl = s.find_first_of("\r\n"); nl != std::string::npos) s.resize(nl);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"tessera-lims-cli: runs the tessera-lims import engine without a window"};
  cli.footer(kExitStatusHelp);
  std::string configFile;
  cli.add_option("--config", configFile, "configuration file (default: the program's own)");
  // CLI11 ends the text with its own line break.
  std::string version = versionText("tessera-lims-cli");
  version.pop_back();
  cli.set_version_flag("--version", version, "print the version and the interface type number");
  auto* import = cli.add_subcommand("import", "run one import");
  bool testMode = false, verbose = false, quiet = false, importJson = false;
  std::string from, to;
  import->add_flag("--test", testMode, "decide and count, write nothing");
  auto* fromOpt = import->add_option("--from", from, "start, e.g. \"2026-01-05 00:00\"");
  auto* toOpt = import->add_option("--to", to, "end, e.g. \"2026-01-12 00:00\"");
  fromOpt->needs(toOpt);
  toOpt->needs(fromOpt);
  auto* verboseOpt =
      import->add_flag("--verbose", verbose, "on a terminal, show every value's line too");
  auto* quietOpt = import->add_flag("--quiet", quiet, "no activity lines, only the summary");
  auto* jsonOpt = import->add_flag("--json", importJson, "print the summary as one JSON document");
  quietOpt->excludes(verboseOpt);
  jsonOpt->excludes(verboseOpt);
  auto* check = cli.add_subcommand("check", "check configuration, connections and collector");
  bool checkJson = false;
  check->add_flag("--json", checkJson, "print JSON");
  auto* config = cli.add_subcommand("config", "read, change or describe settings");
  auto* configGet = config->add_subcommand("get", "print a setting's value");
  auto* configSet = config->add_subcommand("set", "change a setting and save the file");
  auto* configList = config->add_subcommand("list", "every setting with its value and default");
  auto* configDescribe =
      config->add_subcommand("describe", "a setting's type, default, range and meaning");
  auto* configInit =
      config->add_subcommand("init", "write the default configuration file (never replaces one)");
  std::string key, value;
  bool showSecret = false;
  configGet->add_option("key", key, "e.g. OPTIONS\\LOG_VERBOSITY")->required();
  configGet->add_flag("--show-secret", showSecret,
                      "print a password or secret as given (asks for the configuration password "
                      "when it is protected)");
  configSet->add_option("key", key, "e.g. OPTIONS\\LOG_VERBOSITY")->required();
  configSet->add_option("value", value, "the new text")->required();
  configList->add_flag("--show-secret", showSecret,
                       "print passwords and secrets as given (asks for the configuration password "
                       "when it is protected)");
  configDescribe->add_option("key", key, "e.g. OPTIONS\\LOG_VERBOSITY")->required();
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

  if (auto unknown = unknownCommand(cli, argc, argv)) {
    std::cerr << kProgram << ": unknown command '" << *unknown
              << "' (tessera-lims-cli --help lists the commands)\n";
    return kExitUsage;
  }
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end here with 0; every argument error is a
    // usage error, whatever CLI11's own number for it.
    return cli.exit(e) == 0 ? kExitOk : kExitUsage;
  }

  if (ledgerCommands.diff && !testMode) {
    std::cerr << kProgram << ": --diff needs --test (it shows what an import would change)\n";
    return kExitUsage;
  }
  // Dates: ISO only, checked before anything starts.
  std::optional<double> start, end, since, whyTime;
  auto isoDate = [](const char* option, const std::string& text, std::optional<double>& into) {
    if (text.empty()) return true;
    into = parseIsoDateTime(text);
    if (!into) std::cerr << kProgram << ": " << isoDateRefusal(option, text) << "\n";
    return into.has_value();
  };
  if (!isoDate("--from", from, start) || !isoDate("--to", to, end) ||
      !isoDate("--since", ledgerCommands.since, since) ||
      !isoDate("TIME", ledgerCommands.time, whyTime))
    return kExitUsage;
  if (start && end && *end < *start) {
    std::cerr << kProgram << ": --to (" << to << ") is before --from (" << from << ")\n";
    return kExitUsage;
  }

  const char* homeVariable = std::getenv(std::string(platform::kHomeVariable).c_str());
  const std::string home = homeVariable ? homeVariable : "";
  if (configInit->parsed()) {
    const auto file = configFile.empty() ? platform::AppPaths::current().configFile()
                                         : std::filesystem::path(configFile);
    if (!home.empty() && configFile.empty() && !std::filesystem::is_directory(home)) {
      std::cerr << kProgram << ": " << missingConfigurationProblem("", home) << "\n";
      return kExitUsage;
    }
    return cli::configInit(file, std::cout, std::cerr);
  }
  // A configuration named explicitly must exist: a typing error must not
  // start on a fresh default configuration.
  if (const std::string problem = missingConfigurationProblem(configFile, home); !problem.empty()) {
    std::cerr << kProgram << ": " << problem << "\n";
    return kExitUsage;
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
  ImportReport report(
      {platform::stdoutIsTerminal(), verbose, quiet || ledgerCommands.diff, importJson}, std::cout,
      &activity);
  const bool quietCheck = check->parsed() && checkJson;
  app().activity = import->parsed() ? static_cast<ActivitySink*>(&report)
                   : quietCheck     ? nullptr
                                    : &activity;
  app().echoActivityAlways = !config->parsed() && !ledgerCommands.parsed();
  auto logFile = [&] { return entry.logger().currentFileName(); };
  if (!entry.start({}, platform::AppPaths::current(), options)) {
    const std::string why = entry.config().readFailure();
    std::cerr << failureLine("unable to read configuration at " + entry.config().path() +
                                 (why.empty() ? std::string() : ": " + why),
                             logFile());
    return kExitUsage;
  }

  if (ledgerCommands.parsed()) return runLedgerCommand(ledgerCommands, since, whyTime);
  // What the engine reaches of this process, as start-up left it.
  const EngineContext ctx = engineContextFromProcess();
  if (check->parsed()) {
    const int rc = runCheck(checkJson, std::cout);
    if (rc == kExitFailed)
      std::cerr << failureLine("check failed: the FAIL lines say what to change", logFile());
    return rc;
  }
  if (config->parsed()) {
    KELConfiguration& cfg = entry.config();
    if (configGet->parsed())
      return tessera::cli::configGet(cfg, key, showSecret, std::cout, std::cerr);
    if (configList->parsed()) return cli::configList(cfg, showSecret, std::cout, std::cerr);
    if (configDescribe->parsed()) return cli::configDescribe(cfg, key, std::cout, std::cerr);
    return cli::configSet(cfg, key, value, std::cerr);
  }

  if (cloud->parsed()) {
    bool ok;
    if (cloudLogin->parsed())
      ok = cloudLoginTest(ctx, std::cout);
    else if (cloudOperations->parsed())
      ok = listOperations(ctx, std::cout);
    else
      ok = tessera::uploadFiles(ctx, uploadFiles, std::cout);
    if (!ok) std::cerr << failureLine("the cloud command failed", logFile());
    return ok ? kExitOk : kExitFailed;
  }

  if (definition->parsed())
    return runDefinitionUpload(ctx, packagePath, definitionTest, std::cout, std::cerr);

  InterfaceRun run(ctx);
  run.setCsvUploader(
      [&ctx](const std::vector<std::string>& files) { return UploadCsvFiles(ctx, files); });
  ledger::ImportDiff diff(std::cout, importJson);
  ledger::ObserverTee both(&report, ledgerCommands.diff ? &diff : nullptr);
  run.setImportObserver(both.observer());
  const RunOutcome outcome = start ? run.ImportAllAsConfiguredForRange(testMode, *start, *end)
                                   : run.ImportAllAsConfigured(testMode);

  // The exit status and, for anything but a success, the one line of why.
  int rc = kExitOk;
  std::string name = "succeeded", reason;
  const std::int64_t refusedByTarget = report.total(ValueOutcome::RefusedTarget);
  const std::int64_t unreadable = report.total(ValueOutcome::Unreadable);
  const std::string box = firstLine(entry.msgBoxHandler().lastPrompt());
  if (platform::stopRequested()) {
    rc = kExitStopped, name = "stopped", reason = "the import was stopped before it ended";
  } else if (outcome == RunOutcome::Succeeded ||
             (outcome == RunOutcome::Failed && report.anyCompleted())) {
    std::string problems;
    auto add = [&](const std::string& p) { problems += (problems.empty() ? "" : "; ") + p; };
    for (const auto& f : report.facilities())
      if (f.state == FacilityReport::State::Incomplete || f.state == FacilityReport::State::Running)
        add("facility " + f.facility + " did not complete");
    if (refusedByTarget) add(std::to_string(refusedByTarget) + " value(s) refused by the target");
    if (unreadable) add(std::to_string(unreadable) + " value(s) unreadable");
    if (outcome != RunOutcome::Succeeded && problems.empty()) add(box.empty() ? "errors" : box);
    if (!problems.empty())
      rc = kExitPartial, name = "partial", reason = "the import ended with problems: " + problems;
  } else {
    rc = kExitFailed;
    name = outcome == RunOutcome::NothingToDo    ? "nothing to do"
           : outcome == RunOutcome::UploadFailed ? "upload failed"
                                                 : "failed";
    // A failed upload names its own cause; the last box may be another
    // facility's success.
    const std::string why = outcome == RunOutcome::UploadFailed && !run.failureReason().empty()
                                ? text::escapeControl(run.failureReason())
                                : box;
    reason = "the import failed" + (why.empty() ? std::string() : ": " + why);
  }

  if (ledgerCommands.diff) printDiff(diff);
  if (importJson && !ledgerCommands.diff)
    report.printJson(testMode, name, rc, logFile());
  else if (!importJson)
    report.printSummary(testMode);
  if (rc != kExitOk) std::cerr << failureLine(reason, logFile());
  return rc;
}
