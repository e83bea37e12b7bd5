// tessera-lims-gui: the interactive window. tessera-lims (the headless
// entry point, tessera_lims_server_main.cpp) starts it when called without
// NTSERVICE; it answers NTSERVICE, --help and --version itself as well.
// Service mode never creates a widget and needs no display. The single
// argument --help or --version prints its text and ends before the window
// system starts, so both work without a display.
#include <QApplication>
#include <string>
#include <vector>

#include "app/AppContext.h"
#include "app/KELmsgBoxHandler.h"
#include "app/ProgramEntryPoint.h"
#include "app/SettingKeys.h"
#include "app/SharedServices.h"
#include "platform/AppPaths.h"
#include "ui/CommonAskForConfigPassword.h"
#include "ui/CommonUI.h"
#include "ui/QtEventPump.h"
#include "ui/QtMessageBoxPresenter.h"

#include "ProgramCommon.h"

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

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (auto rc = tessera::entry::printHelpOrVersion(args)) return *rc;
  if (tessera::ProgramEntryPoint::isServiceCommandLine(args))
    return tessera::entry::runService(args);
  return runInteractive(argc, argv, args);
}
