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
// exit statuses are one table for every command (cli/CliExit.h). The
// parsing, the commands and the exit policy are in cli/CliProgram.h.
#include <iostream>

#include "cli/CliProgram.h"

int main(int argc, char** argv) {
  return tessera::cli::runCli(argc, argv, std::cout, std::cerr);
}
