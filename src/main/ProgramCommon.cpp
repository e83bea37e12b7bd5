#include "ProgramCommon.h"

#include <iostream>

#include "app/AppContext.h"
#include "app/ProgramEntryPoint.h"
#include "app/ProgramVersion.h"
#include "csvcloud/CsvUpload.h"
#include "platform/AppPaths.h"
#include "run/InterfaceRun.h"
#include "run/ServiceJournal.h"
#include "service/ServiceMode.h"

namespace tessera::entry {

const char* const kProgramHelp =
    "Usage: tessera-lims              open the main window\n"
    "       tessera-lims NTSERVICE    run the import schedule unattended (no display needed)\n"
    "       tessera-lims --help       show this text\n"
    "       tessera-lims --version    show the version and the interface type number\n"
    "\n"
    "Files are kept beside the program, or in the folder named by TESSERA_LIMS_HOME:\n"
    "the configuration tessera-lims.xml and the log folder. tessera-lims-cli runs\n"
    "imports and checks from the command line. See tessera-lims(1).\n";

std::optional<int> printHelpOrVersion(const std::vector<std::string>& args) {
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << versionText("tessera-lims");
    return 0;
  }
  if (args.size() == 1 && args[0] == "--help") {
    std::cout << kProgramHelp;
    return 0;
  }
  return std::nullopt;
}

int runService(const std::vector<std::string>& args) {
  ProgramEntryPoint entry;
  if (!entry.start(args, platform::AppPaths::current())) {
    // Standard error reaches the journal: the reason in one line, with the
    // file, line and column of an unreadable configuration, and the log.
    const std::string why = entry.config().readFailure();
    const std::string log = entry.logger().currentFileName();
    std::cerr << "<3>tessera-lims: unable to read configuration at " << entry.config().path()
              << (why.empty() ? "" : ": " + why) << (log.empty() ? "" : " (details in " + log + ")")
              << std::endl;
    return 1;
  }
  ServiceModeOptions options;
  options.caption = ApplicationFacts::kProductName;
  // One unattended run per schedule slot: target or CSV variables and
  // output as configured, with the upload of written CSV files.
  auto run = [] {
    // Each run sees the process as it is when the run starts.
    const EngineContext ctx = engineContextFromProcess();
    InterfaceRun interfaceRun(ctx);
    interfaceRun.setCsvUploader(
        [&ctx](const std::vector<std::string>& files) { return UploadCsvFiles(ctx, files); });
    interfaceRun.ImportAllAsConfigured(false);
  };
  // Each run's outcome and its failures reach the journal too, with their
  // priorities.
  ServiceJournal journal(std::cerr);
  ServiceJournal::install(&journal);
  app().logListener = &journal;
  const int rc = RunServiceMode(entry.config(), entry.logger(), run, options);
  ServiceJournal::install(nullptr);
  app().logListener = nullptr;
  return rc;
}

}  // namespace tessera::entry
