// tessera-lims: the interactive window, or with the single argument
// NTSERVICE the unattended service. Service mode never creates a widget and
// needs no display. The single argument --help or --version prints its text
// and ends before the window system starts, so both work without a display.
#include <QApplication>
#include <iostream>
#include <string>
#include <vector>

#include "app/AppContext.h"
#include "app/KELmsgBoxHandler.h"
#include "app/ProgramEntryPoint.h"
#include "app/ProgramVersion.h"
#include "app/SettingKeys.h"
#include "app/SharedServices.h"
#include "csvcloud/CsvUpload.h"
#include "platform/AppPaths.h"
#include "platform/Help.h"
#include "run/InterfaceRun.h"
#include "run/ServiceJournal.h"
#include "service/ServiceMode.h"
#include "ui/CommonAskForConfigPassword.h"
#include "ui/CommonUI.h"
#include "ui/QtEventPump.h"
#include "ui/QtMessageBoxPresenter.h"

namespace {

using namespace tessera;

// The window's own boxes go through the message-box service like every
// other box of the program.
class ServicePresenter : public MessageBoxPresenter {
 public:
  explicit ServicePresenter(KELmsgBoxHandler& handler) : m_handler(handler) {}
  int show(const MessageBoxRequest& r) override {
    return m_handler.KelMsgBox(r.prompt, r.buttons, r.title, r.helpFile, r.helpContext);
  }

 private:
  KELmsgBoxHandler& m_handler;
};

int runInteractive(int argc, char** argv, const std::vector<std::string>& args) {
  QApplication qapp(argc, argv);
  ProgramEntryPoint entry;
  QtMessageBoxPresenter presenter;
  entry.msgBoxHandler().setPresenter(&presenter);
  if (!entry.start(args, platform::AppPaths::current())) return 1;

  ServicePresenter servicePresenter(entry.msgBoxHandler());
  QtEventPump pump;
  CommonUI window(&servicePresenter);
  app().activity = &window;
  app().eventPump = &pump;
  window.setActivityLog([](const std::string& line, int level) { activityLog(line, level); });
  window.setHelpHandler(
      [](const std::string& topic) { platform::showHelpTopic(app().helpFolder, topic); });

  CommonUILoad load;
  load.caption = entry.interactiveCaption();
  load.configurationPath = entry.config().path();
  load.collectorId = entry.config().item(keys::G2ServerInterfaceId);
  load.csvInput = app().csv.input;
  load.helpFolder = app().helpFolder;
  window.load(load);
  // A password-protected configuration asks before each save.
  CommonAskForConfigPassword passwordAsker(&window);
  setConfigPasswordAsker(&passwordAsker);
  window.show();
  int rc = qapp.exec();
  setConfigPasswordAsker(nullptr);
  app().activity = nullptr;
  app().eventPump = nullptr;
  return rc;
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
    InterfaceRun interfaceRun;
    interfaceRun.setCsvUploader(UploadCsvFiles);
    interfaceRun.ImportAllAsConfigured(false);
  };
  // Each run's outcome and its failures reach the journal too, with their
  // priorities.
  ServiceJournal journal(std::cerr);
  ServiceJournal::install(&journal);
  const int rc = RunServiceMode(entry.config(), entry.logger(), run, options);
  ServiceJournal::install(nullptr);
  return rc;
}

constexpr const char* kHelp =
    "Usage: tessera-lims              open the main window\n"
    "       tessera-lims NTSERVICE    run the import schedule unattended (no display needed)\n"
    "       tessera-lims --help       show this text\n"
    "       tessera-lims --version    show the version and the interface type number\n"
    "\n"
    "Files are kept beside the program, or in the folder named by TESSERA_LIMS_HOME:\n"
    "the configuration tessera-lims.xml and the log folder. tessera-lims-cli runs\n"
    "imports and checks from the command line. See tessera-lims(1).\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << tessera::versionText("tessera-lims");
    return 0;
  }
  if (args.size() == 1 && args[0] == "--help") {
    std::cout << kHelp;
    return 0;
  }
  if (tessera::ProgramEntryPoint::isServiceCommandLine(args)) return runService(args);
  return runInteractive(argc, argv, args);
}
