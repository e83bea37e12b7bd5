/*
 * Parses the tessera-lims-cli command line into a CliRequest and runs it. parseArguments builds
 * the CLI11 grammar bound to the request's fields and names an unknown command itself. Before
 * anything starts, it also refuses --diff without --test and any date that is not ISO. runRequest
 * then checks the configuration file, starts the program entry point with service or interactive
 * options, and hands the request to the ledger, check, config, cloud, definition or import
 * handler. Each handler returns one of the CliExit statuses. importVerdict turns an import's
 * outcome and report into that status, its name and the reason written to standard error.
 */
#include "cli/CliProgram.h"

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <filesystem>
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

namespace tessera::cli {

namespace {

using Command = CliRequest::Command;

// The command line's grammar: CLI11's commands and options, bound to the
// request's fields.
struct Grammar {
  CLI::App cli{"tessera-lims-cli: runs the tessera-lims import engine without a window"};
  // Each pointer stays null until its add method runs, and command() calls parsed() on all of
  // them, so the constructor must create every one.
  CLI::App *import = nullptr, *check = nullptr, *config = nullptr, *configGet = nullptr,
           *configSet = nullptr, *configList = nullptr, *configDescribe = nullptr,
           *configInit = nullptr, *cloud = nullptr, *cloudLogin = nullptr,
           *cloudOperations = nullptr, *cloudUpload = nullptr, *definition = nullptr,
           *definitionUpload = nullptr, *runs = nullptr, *runsShow = nullptr, *unmatched = nullptr,
           *why = nullptr, *status = nullptr;

  // Every option is bound by reference to a field of `r`, so the request must outlive the parse.
  explicit Grammar(CliRequest& r) {
    cli.footer(kExitStatusHelp);
    cli.add_option("--config", r.configFile, "configuration file (default: the program's own)");
    // CLI11 ends the text with its own line break.
    std::string version = versionText("tessera-lims-cli");
    version.pop_back();
    cli.set_version_flag("--version", version, "print the version and the interface type number");
    addImport(r);
    check = cli.add_subcommand("check", "check configuration, connections and collector");
    check->add_flag("--json", r.json, "print JSON");
    addConfig(r);
    addCloud(r);
    addDefinition(r);
    // addLedger adds --diff to the import subcommand, so it must run after addImport has set
    // `import`.
    addLedger(r);
    // Exactly one top-level command is required; it may carry subcommands of its own.
    cli.require_subcommand(1);
  }

  void addImport(CliRequest& r) {
    import = cli.add_subcommand("import", "run one import");
    import->add_flag("--test", r.test, "decide and count, write nothing");
    auto* fromOpt = import->add_option("--from", r.fromText, "start, e.g. \"2026-01-05 00:00\"");
    auto* toOpt = import->add_option("--to", r.toText, "end, e.g. \"2026-01-12 00:00\"");
    // --from and --to come only together: runImport dereferences both ends whenever --from was
    // given.
    fromOpt->needs(toOpt);
    toOpt->needs(fromOpt);
    auto* verboseOpt =
        import->add_flag("--verbose", r.verbose, "on a terminal, show every value's line too");
    auto* quietOpt = import->add_flag("--quiet", r.quiet, "no activity lines, only the summary");
    auto* jsonOpt = import->add_flag("--json", r.json, "print the summary as one JSON document");
    // --verbose is refused with --quiet, and with --json, whose summary is one document.
    quietOpt->excludes(verboseOpt);
    jsonOpt->excludes(verboseOpt);
  }

  void addConfig(CliRequest& r) {
    config = cli.add_subcommand("config", "read, change or describe settings");
    configGet = config->add_subcommand("get", "print a setting's value");
    configSet = config->add_subcommand("set", "change a setting and save the file");
    configList = config->add_subcommand("list", "every setting with its value and default");
    configDescribe =
        config->add_subcommand("describe", "a setting's type, default, range and meaning");
    configInit =
        config->add_subcommand("init", "write the default configuration file (never replaces one)");
    configGet->add_option("key", r.key, "e.g. OPTIONS\\LOG_VERBOSITY")->required();
    configGet->add_flag("--show-secret", r.showSecret,
                        "print a password or secret as given (asks for the configuration "
                        "password when it is protected)");
    configSet->add_option("key", r.key, "e.g. OPTIONS\\LOG_VERBOSITY")->required();
    configSet->add_option("value", r.value, "the new text")->required();
    configList->add_flag("--show-secret", r.showSecret,
                         "print passwords and secrets as given (asks for the configuration "
                         "password when it is protected)");
    configDescribe->add_option("key", r.key, "e.g. OPTIONS\\LOG_VERBOSITY")->required();
    config->require_subcommand(1);
  }

  void addCloud(CliRequest& r) {
    cloud = cli.add_subcommand("cloud", "check and use the Nimbo upload");
    cloudLogin = cloud->add_subcommand("login", "log in with the configured account");
    cloudOperations = cloud->add_subcommand("operations", "list the account's operations (plants)");
    cloudUpload = cloud->add_subcommand("upload", "upload CSV files to the configured plant");
    // CLI11 refuses a path that is not an existing file during the parse, before any command runs.
    cloudUpload->add_option("files", r.files, "CSV files")->required()->check(CLI::ExistingFile);
    cloud->require_subcommand(1);
  }

  void addDefinition(CliRequest& r) {
    definition = cli.add_subcommand("definition", "publish a definition package");
    definitionUpload = definition->add_subcommand(
        "upload", "store a definition package in the Norvik Tessera catalogue");
    definitionUpload->add_option("package", r.package, "the package (zip)")->required();
    definitionUpload->add_flag("--test", r.test, "read and check, write nothing");
    definition->require_subcommand(1);
  }

  // runs [--json], runs show RUN [--json], unmatched [--since DATE] [--json],
  // why FACILITY VARIABLE TIME [--json], status [--json]: they only read the
  // ledger in the program's home. And import --test --diff: what the
  // import would change, value by value.
  void addLedger(CliRequest& r) {
    import->add_flag("--diff", r.diff,
                     "with --test: print per value insert / update / unchanged / refused / "
                     "unmatched and a summary");
    // The ledger commands all bind the same r.json flag; only the parsed command's flag can be
    // set.
    runs = cli.add_subcommand("runs", "list the recent runs recorded in the run ledger");
    runs->add_flag("--json", r.json, "print JSON");
    runsShow = runs->add_subcommand("show", "one run's facilities, ranges and last runs");
    runsShow->add_option("run", r.run, "the run's number")->required();
    runsShow->add_flag("--json", r.json, "print JSON");
    unmatched = cli.add_subcommand("unmatched", "LIMS results that matched no variable");
    unmatched->add_option("--since", r.sinceText, "only results collected since, e.g. 2026-01-05");
    unmatched->add_flag("--json", r.json, "print JSON");
    why = cli.add_subcommand("why", "where a value written by this program came from");
    why->add_option("facility", r.facility, "facility id")->required();
    why->add_option("variable", r.variable, "variable id")->required();
    why->add_option("time", r.timeText, "the value's time, e.g. \"2026-01-06 08:00\"")->required();
    why->add_flag("--json", r.json, "print JSON");
    status = cli.add_subcommand("status", "warn about facilities without a recent successful run");
    status->add_flag("--json", r.json, "print JSON");
  }

  // The command parsed (one is required).
  Command command() const {
    // Order matters here: a parent counts as parsed when its subcommand is, so runsShow is tested
    // before runs. config, cloud and definition are left out because each requires a subcommand of
    // its own.
    const std::pair<const CLI::App*, Command> commands[] = {
        {configGet, Command::ConfigGet},
        {configSet, Command::ConfigSet},
        {configList, Command::ConfigList},
        {configDescribe, Command::ConfigDescribe},
        {configInit, Command::ConfigInit},
        {cloudLogin, Command::CloudLogin},
        {cloudOperations, Command::CloudOperations},
        {cloudUpload, Command::CloudUpload},
        {definitionUpload, Command::DefinitionUpload},
        {runsShow, Command::RunsShow},
        {runs, Command::Runs},
        {unmatched, Command::Unmatched},
        {why, Command::Why},
        {status, Command::Status},
        {check, Command::Check},
    };
    for (const auto& [app, command] : commands)
      if (app->parsed()) return command;
    // None of the listed commands was parsed, and exactly one is required, so the command is
    // import.
    return Command::Import;
  }
};

// A command that is not one of `app`'s is named, rather than reported as
// an unexpected argument: "unknown command 'x'". Looks at the first word
// that is not an option (nor the value of --config), then at the word
// after a command that needs a subcommand of its own.
std::optional<std::string> unknownCommand(const CLI::App& app, int argc, const char* const* argv) {
  // Walks down the command tree. `level` is the command whose subcommands the next word must name,
  // and `path` holds the words matched so far: "config frob" reports "config frob".
  const CLI::App* level = &app;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // The word after --config is its value, not a command; the "--config=x" form is a single word
    // beginning with '-'.
    if (a == "--config") {
      ++i;
      continue;
    }
    if (a.empty() || a[0] == '-') {
      // After a command's first option, later words may be that option's values, so the walk stops
      // and leaves them to CLI11.
      if (level != &app) return std::nullopt;  // options of a command: CLI11 checks them
      continue;
    }
    std::set<std::string> names;
    for (const CLI::App* sub : level->get_subcommands({})) names.insert(sub->get_name());
    if (names.empty()) return std::nullopt;  // a command's own arguments
    if (!names.count(a)) {
      // A command whose subcommand is optional, such as runs, takes other words as its own
      // arguments, which CLI11 checks.
      if (level != &app && level->get_require_subcommand_min() == 0) return std::nullopt;
      return path + a;
    }
    level = level->get_subcommand(a);
    path += a + " ";
  }
  // Only options or known commands were found: CLI11 reports anything else that is wrong.
  return std::nullopt;
}

// Dates: ISO only, checked before anything starts. False (said on `err`)
// for the first date that is not one, or a range that ends before it
// starts.
bool readDates(CliRequest& r, std::ostream& err) {
  // An option not given leaves its optional empty and passes; a given one must parse.
  auto isoDate = [&](const char* option, const std::string& text, std::optional<double>& into) {
    if (text.empty()) return true;
    into = parseIsoDateTime(text);
    if (!into) err << kProgram << ": " << isoDateRefusal(option, text) << "\n";
    return into.has_value();
  };
  // The chain stops at the first bad date, so only that one is reported.
  if (!isoDate("--from", r.fromText, r.from) || !isoDate("--to", r.toText, r.to) ||
      !isoDate("--since", r.sinceText, r.since) || !isoDate("TIME", r.timeText, r.time))
    return false;
  // Equal ends pass; only a --to strictly before --from is refused.
  if (r.from && r.to && *r.to < *r.from) {
    err << kProgram << ": --to (" << r.toText << ") is before --from (" << r.fromText << ")\n";
    return false;
  }
  return true;
}

// Keeps the text before the first CR or LF, so a multi-line message fits the one-line failure
// reason; a text without a line break is returned whole.
std::string firstLine(std::string s) {
  if (auto nl = s.find_first_of("\r\n"); nl != std::string::npos) s.resize(nl);
  return s;
}

std::string logFileOf(ProgramEntryPoint& entry) {
  return entry.logger().currentFileName();
}

// --- the commands, after the program has started ----------------------------

int runLedgerCommand(const CliRequest& r, std::ostream& out, std::ostream& err) {
  // Each report reads the ledger file in the program's home. The default branch serves Status, the
  // only ledger command not listed.
  const EngineContext ctx = engineContextFromProcess();
  const ledger::ReportOptions o{ledger::defaultLedgerFile(ctx), r.json};
  switch (r.command) {
    case Command::RunsShow:
      return ledger::reportRun(o, r.run, out, err);
    case Command::Runs:
      return ledger::reportRuns(o, out, err);
    case Command::Unmatched:
      return ledger::reportUnmatched(o, r.since, out, err);
    case Command::Why:
      // *r.time is set here: why's TIME is required, and readDates refused it if it did not parse.
      return ledger::reportWhy(o, r.facility, r.variable, *r.time, out, err);
    default:
      return ledger::reportStatus(o, Clock::now(), ledger::staleThresholdMinutes(ctx), out, err);
  }
}

int runCheckCommand(const CliRequest& r, ProgramEntryPoint& entry, std::ostream& out,
                    std::ostream& err) {
  // Only a failure adds the standard-error line; a warning status (4) adds nothing beyond the
  // check lines.
  const int rc = runCheck(r.json, out);
  if (rc == kExitFailed)
    err << failureLine("check failed: the FAIL lines say what to change", logFileOf(entry));
  return rc;
}

int runConfigCommand(const CliRequest& r, KELConfiguration& cfg, std::ostream& out,
                     std::ostream& err) {
  // ConfigInit never reaches this switch (runRequest handles it before start-up), so the default
  // branch is ConfigSet.
  switch (r.command) {
    case Command::ConfigGet:
      return configGet(cfg, r.key, r.showSecret, out, err);
    case Command::ConfigList:
      return configList(cfg, r.showSecret, out, err);
    case Command::ConfigDescribe:
      return configDescribe(cfg, r.key, out, err);
    default:
      return configSet(cfg, r.key, r.value, err);
  }
}

// `config init` needs no configuration read, only the folder it goes in.
int runConfigInit(const CliRequest& r, const std::string& home, std::ostream& out,
                  std::ostream& err) {
  // Without --config, the file is the program's own configuration from AppPaths.
  const auto file = r.configFile.empty() ? platform::AppPaths::current().configFile()
                                         : std::filesystem::path(r.configFile);
  // With no --config, a home variable that names a missing folder is a usage error; the folder is
  // not created.
  if (!home.empty() && r.configFile.empty() && !std::filesystem::is_directory(home)) {
    err << kProgram << ": " << missingConfigurationProblem("", home) << "\n";
    return kExitUsage;
  }
  return configInit(file, out, err);
}

int runCloudCommand(const CliRequest& r, ProgramEntryPoint& entry, std::ostream& out,
                    std::ostream& err) {
  const EngineContext ctx = engineContextFromProcess();
  bool ok;
  if (r.command == Command::CloudLogin)
    ok = cloudLoginTest(ctx, out);
  else if (r.command == Command::CloudOperations)
    ok = listOperations(ctx, out);
  else
    ok = tessera::uploadFiles(ctx, r.files, out);
  // The cloud functions write their own details to `out`; standard error gets only the one failure
  // line.
  if (!ok) err << failureLine("the cloud command failed", logFileOf(entry));
  return ok ? kExitOk : kExitFailed;
}

int runImport(const CliRequest& r, ProgramEntryPoint& entry, ImportReport& report,
              std::ostream& out, std::ostream& err) {
  // What the engine reaches of this process, as start-up left it.
  const EngineContext ctx = engineContextFromProcess();
  InterfaceRun run(ctx);
  run.setCsvUploader(
      [&ctx](const std::vector<std::string>& files) { return UploadCsvFiles(ctx, files); });
  ledger::ImportDiff diff(out, r.json);
  // Every import event goes to the report and, with --diff, also to the diff printer; without
  // --diff the second target is null.
  ledger::ObserverTee both(&report, r.diff ? &diff : nullptr);
  run.setImportObserver(both.observer());
  // With a range, the given ends are used and *r.to exists, since --from needs --to.
  const RunOutcome outcome = r.from ? run.ImportAllAsConfiguredForRange(r.test, *r.from, *r.to)
                                    : run.ImportAllAsConfigured(r.test);

  // The stop flag is read after the run, and only the first line of the last message box is
  // passed, so the reason stays on one line.
  const ImportVerdict verdict =
      importVerdict(outcome, report, platform::stopRequested(),
                    firstLine(entry.msgBoxHandler().lastPrompt()), run.failureReason());
  if (r.diff) diff.printSummary();
  // With --json and --diff, the diff's own output stands alone; without --json, the plain summary
  // follows any diff.
  if (r.json && !r.diff)
    report.printJson(r.test, verdict.name, verdict.exitStatus, logFileOf(entry));
  else if (!r.json)
    report.printSummary(r.test);
  if (verdict.exitStatus != kExitOk) err << failureLine(verdict.reason, logFileOf(entry));
  return verdict.exitStatus;
}

}  // namespace

bool CliRequest::isLedgerCommand() const {
  return command == Command::Runs || command == Command::RunsShow ||
         command == Command::Unmatched || command == Command::Why || command == Command::Status;
}

// ConfigInit is included, so a config init run also does not echo activity.
bool CliRequest::isConfigCommand() const {
  return command == Command::ConfigGet || command == Command::ConfigSet ||
         command == Command::ConfigList || command == Command::ConfigDescribe ||
         command == Command::ConfigInit;
}

std::optional<int> parseArguments(int argc, const char* const* argv, CliRequest& request,
                                  std::ostream& out, std::ostream& err) {
  // Resets the request, so nothing from an earlier parse survives.
  request = CliRequest{};
  Grammar grammar(request);
  // Runs before CLI11's parse, so a mistyped command is named rather than reported as an
  // unexpected argument.
  if (auto unknown = unknownCommand(grammar.cli, argc, argv)) {
    err << kProgram << ": unknown command '" << *unknown
        << "' (tessera-lims-cli --help lists the commands)\n";
    return kExitUsage;
  }
  try {
    grammar.cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end here with 0; every argument error is a
    // usage error, whatever CLI11's own number for it.
    return grammar.cli.exit(e, out, err) == 0 ? kExitOk : kExitUsage;
  }
  request.command = grammar.command();
  // --diff only exists on import, and it needs --test.
  if (request.diff && !request.test) {
    err << kProgram << ": --diff needs --test (it shows what an import would change)\n";
    return kExitUsage;
  }
  if (!readDates(request, err)) return kExitUsage;
  return std::nullopt;
}

int runRequest(const CliRequest& r, std::ostream& out, std::ostream& err) {
  const char* homeVariable = std::getenv(std::string(platform::kHomeVariable).c_str());
  const std::string home = homeVariable ? homeVariable : "";
  // config init goes first because the file it writes need not exist, which the check below would
  // refuse.
  if (r.command == Command::ConfigInit) return runConfigInit(r, home, out, err);
  // A configuration named explicitly must exist: a typing error must not
  // start on a fresh default configuration.
  if (const std::string problem = missingConfigurationProblem(r.configFile, home);
      !problem.empty()) {
    err << kProgram << ": " << problem << "\n";
    return kExitUsage;
  }

  // Installed before the entry point starts, so the whole start-up and run are covered.
  platform::installStopSignalHandlers();
  ProgramEntryPoint entry;
  ProgramEntryPoint::Options options;
  options.logPostfix = "_cli";
  // The log-handle file names the running service's log, which the
  // activity view follows; this tool's own log must not replace it.
  options.publishLogHandle = false;
  options.configFile = r.configFile;
  // An import of a given range behaves as an interactive one (no last runs
  // are persisted); everything else as the service.
  const bool import = r.command == Command::Import;
  // For example, "import --from A --to B" runs interactively (serviceMode false), while a plain
  // import, check or config command runs as the service.
  options.serviceMode = !(import && r.from);
  // Activity lines go to standard output, flushed at least once a second
  // and at each facility's end rather than line by line.
  ActivityEcho activity(out);
  // --diff forces the report quiet because the diff prints each value itself; the report's JSON
  // mode is only for an import with --json.
  ImportReport report(
      {platform::stdoutIsTerminal(), r.verbose, r.quiet || r.diff, import && r.json}, out,
      &activity);
  const bool quietCheck = r.command == Command::Check && r.json;
  // An import's activity goes through the report, check --json gets no activity so standard output
  // holds only the JSON, and every other command echoes directly.
  app().activity = import ? static_cast<ActivitySink*>(&report) : quietCheck ? nullptr : &activity;
  app().echoActivityAlways = !r.isConfigCommand() && !r.isLedgerCommand();
  // A failed start is reported as a configuration problem with the usage status 2, quoting the
  // read failure when there is one.
  if (!entry.start({}, platform::AppPaths::current(), options)) {
    const std::string why = entry.config().readFailure();
    err << failureLine("unable to read configuration at " + entry.config().path() +
                           (why.empty() ? std::string() : ": " + why),
                       logFileOf(entry));
    return kExitUsage;
  }

  // The commands are handled in this order: ledger, check, config, cloud, then definition;
  // anything left is import.
  if (r.isLedgerCommand()) return runLedgerCommand(r, out, err);
  if (r.command == Command::Check) return runCheckCommand(r, entry, out, err);
  if (r.isConfigCommand()) return runConfigCommand(r, entry.config(), out, err);
  if (r.command == Command::CloudLogin || r.command == Command::CloudOperations ||
      r.command == Command::CloudUpload)
    return runCloudCommand(r, entry, out, err);
  if (r.command == Command::DefinitionUpload)
    return runDefinitionUpload(engineContextFromProcess(), r.package, r.test, out, err);
  return runImport(r, entry, report, out, err);
}

int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CliRequest request;
  if (auto status = parseArguments(argc, argv, request, out, err)) return *status;
  return runRequest(request, out, err);
}

ImportVerdict importVerdict(RunOutcome outcome, const ImportReport& report, bool stopped,
                            const std::string& lastBox, const std::string& uploadFailure) {
  ImportVerdict v{kExitOk, "succeeded", ""};
  // A stop outranks every other outcome, even a run that succeeded.
  if (stopped) return {kExitStopped, "stopped", "the import was stopped before it ended"};
  // A success, or a failure after at least one facility completed, is either success or partial;
  // every other outcome falls through to failed.
  if (outcome == RunOutcome::Succeeded ||
      (outcome == RunOutcome::Failed && report.anyCompleted())) {
    std::string problems;
    auto add = [&](const std::string& p) { problems += (problems.empty() ? "" : "; ") + p; };
    // A facility left Running or Incomplete counts as a problem even when the run as a whole
    // succeeded.
    for (const auto& f : report.facilities())
      if (f.state == FacilityReport::State::Incomplete || f.state == FacilityReport::State::Running)
        add("facility " + f.facility + " did not complete");
    if (const auto refused = report.total(ValueOutcome::RefusedTarget))
      add(std::to_string(refused) + " value(s) refused by the target");
    if (const auto unreadable = report.total(ValueOutcome::Unreadable))
      add(std::to_string(unreadable) + " value(s) unreadable");
    // A failed run with none of the problems counted above still must not read as success: it
    // names the last message box, or "errors" when there was none.
    if (outcome != RunOutcome::Succeeded && problems.empty())
      add(lastBox.empty() ? "errors" : lastBox);
    if (!problems.empty())
      v = {kExitPartial, "partial", "the import ended with problems: " + problems};
    return v;
  }
  v.exitStatus = kExitFailed;
  // For example, RunOutcome::NothingToDo gives exit 1 named "nothing to do"; any outcome not named
  // here is "failed".
  v.name = outcome == RunOutcome::NothingToDo    ? "nothing to do"
           : outcome == RunOutcome::UploadFailed ? "upload failed"
                                                 : "failed";
  // A failed upload names its own cause; the last box may be another
  // facility's success.
  const std::string why = outcome == RunOutcome::UploadFailed && !uploadFailure.empty()
                              ? text::escapeControl(uploadFailure)
                              : lastBox;
  // Without any reason the text is just "the import failed"; otherwise the reason follows a colon.
  v.reason = "the import failed" + (why.empty() ? std::string() : ": " + why);
  return v;
}

}  // namespace tessera::cli
