#pragma once
// tessera-lims-cli as functions, so that the program's main is one call
// and tests can run a command in-process:
//
//   parseArguments   the arguments -> a CliRequest, or the exit status when
//                    they end the program there (--help, --version, a usage
//                    error with its reason on `err`)
//   runRequest       the start-up every command but `config init` shares
//                    (the configuration must exist and be readable), then
//                    the command's own function
//   runCli           both, as main calls them
//
// The commands write their output to `out` and their failure line
// (CliExit.h) to `err`; each returns its exit status. They use the
// process-wide program context (app()) while they run, as the program does:
// one command at a time.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "run/InterfaceRun.h"

namespace tessera::cli {

class ImportReport;

struct CliRequest {
  enum class Command {
    Import,
    Check,
    ConfigGet,
    ConfigSet,
    ConfigList,
    ConfigDescribe,
    ConfigInit,
    CloudLogin,
    CloudOperations,
    CloudUpload,
    DefinitionUpload,
    Runs,
    RunsShow,
    Unmatched,
    Why,
    Status,
  };
  Command command = Command::Import;
  std::string configFile;  // --config; "" for the program's own

  // import [--test [--diff]] [--from DATE --to DATE] [--verbose|--quiet|--json]
  bool test = false, diff = false, verbose = false, quiet = false;
  std::string fromText, toText;
  std::optional<double> from, to;
  // --json of import, check and the ledger commands
  bool json = false;

  // config get|set|describe KEY [VALUE] [--show-secret]
  std::string key, value;
  bool showSecret = false;

  // cloud upload FILE...
  std::vector<std::string> files;

  // definition upload PACKAGE [--test] (--test in `test`)
  std::string package;

  // runs show RUN, unmatched [--since DATE], why FACILITY VARIABLE TIME
  std::int64_t run = 0;
  std::string sinceText, facility, timeText;
  std::int32_t variable = 0;
  std::optional<double> since, time;

  bool isLedgerCommand() const;
  bool isConfigCommand() const;
};

// The exit status, the outcome's name and the reason line of an import.
struct ImportVerdict {
  int exitStatus = 0;
  std::string name;    // "succeeded", "partial", "failed", ...
  std::string reason;  // "" on success
};

// The request, or the exit status when the arguments end the program:
// 0 after --help or --version (printed on `out`), 2 for any usage error
// (an unknown command, a wrong argument, a date that is not ISO, --to
// before --from, --diff without --test), said on `err`.
std::optional<int> parseArguments(int argc, const char* const* argv, CliRequest& request,
                                  std::ostream& out, std::ostream& err);

// Runs a parsed request; its exit status.
int runRequest(const CliRequest& request, std::ostream& out, std::ostream& err);

// parseArguments, then runRequest.
int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// The exit policy of an import: stopped (5), a success or a failed run in
// which some facility completed (0, or 3 with the problems: facilities not
// completed, values refused by the target or unreadable), any other
// failure (1, with the run's own reason: an upload's failure or the last
// message box `lastBox`).
ImportVerdict importVerdict(RunOutcome outcome, const ImportReport& report, bool stopped,
                            const std::string& lastBox, const std::string& uploadFailure);

}  // namespace tessera::cli
