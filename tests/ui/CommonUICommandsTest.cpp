// The window's commands reach the engine: imports, the connection test and
// the save, with the process context start-up would fill and a target that
// cannot be reached (a closed port, or settings the connection manager
// refuses). Runs against a real database are in the database window tests.
#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QtTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "UiTestHarness.h"
#include "service/KELntSvcWatcher.h"
#include "ui/CommonNTControl.h"
#include "ui/CommonUI.h"

using namespace tessera;

namespace {

// Looks up the action captioned `caption` inside the menu-bar entry whose text is `menu`. Both
// texts are compared exactly, & accelerators included. Returns nullptr when the menu or the
// caption is not there.
QAction* item(const QMainWindow& window, const QString& menu, const QString& caption) {
  for (QAction* m : window.menuBar()->actions())
    if (m->text() == menu && m->menu())
      for (QAction* a : m->menu()->actions())
        if (a->text() == caption) return a;
  return nullptr;
}

// Exact, whole-line match against every entry in the window's activity list.
bool listHas(const CommonUI& w, const QString& line) {
  for (int i = 0; i < w.activityList()->count(); ++i)
    if (w.activityList()->item(i)->text() == line) return true;
  return false;
}

// Prompts of the two boxes the import tests expect: the target's preparation failing, and the CSV
// variable file failing to be read.
const std::string kInitFailed = "Unable to init Norvik Tessera Connection Manager";
const std::string kCsvReadFailed =
    "Failed to read Norvik Tessera for list of variables to import into.";

// A window over the harness' context, its activity list as the program's.
struct Fixture {
  // Points the target at PostgreSQL on a closed port, so any connection attempt fails. The CSV
  // input folder does not exist, so reading vars.csv fails too. The activity log is routed into
  // the window's list so listHas can see each line. Boxes are reset last, so nothing raised during
  // setup is counted.
  Fixture() {
    h.set(keys::TargetDbType, "2");
    h.set(keys::TargetProvider, "PostgreSQL Unicode");
    h.set(keys::TargetDataSource, "127.0.0.1," + std::to_string(testsupport::closedPort()));
    h.set(keys::SchemaPassword, "irrelevant");
    app().csv.inPath = (h.dir() / "no-such-folder/").string();
    app().csv.inFileName = "vars.csv";
    app().activity = &window;
    window.setActivityLog([](const std::string& line, int level) { activityLog(line, level); });
    uitest::UiHarness::resetBoxes();
  }
  // Sets the CSV flag in both the process context and the load settings, so the window and the
  // engine agree on the input mode.
  void load(bool csvInput) {
    app().csv.input = csvInput;
    CommonUILoad in;
    in.configurationPath = h.config.path();
    in.collectorId = "1";
    in.csvInput = csvInput;
    window.load(in);
  }
  uitest::UiHarness h;
  CommonUI window;
};

}  // namespace

class CommonUICommandsTest : public QObject {
  Q_OBJECT

 private slots:
  // For each case, a fresh fixture gets the refused type "7", loads, triggers the command, and
  // checks that exactly one box appears. The CSV log line and the test-mode banner must each
  // appear only when the case says so.
  void importCommandsReachTheEngine() {
    // Which preparation each command starts shows in its first box: the
    // target's (a refused database type) or the CSV variable file's.
    // Whether it is a test run shows in the run's opening banner.
    struct {
      bool csvInput;
      QString menu;  // empty: the toolbar button of that key
      QString command;
      std::string box;
      bool testRun;
    } cases[] = {
        {false, "&File", "Import &All", kInitFailed, false},
        {false, "&File", "Import For Selected &Variables", kInitFailed, false},
        {false, "&Test", "Test Import All", kInitFailed, true},
        {false, "&Test", "Test Import For Selected &Variables", kInitFailed, true},
        {false, "", "wizard", kInitFailed, false},
        {false, "", "selectvar", kInitFailed, false},
        {true, "&File", "Import &All", kCsvReadFailed, false},
        {true, "&Test", "Test Import All", kCsvReadFailed, true},
        {true, "", "wizard", kCsvReadFailed, false},
        {true, "", "selectvar", kCsvReadFailed, false},
    };
    for (const auto& c : cases) {
      Fixture f;
      // Set before load, this replaces the fixture's "2" with a type the connection manager
      // refuses.
      f.h.set(keys::TargetDbType, "7");
      f.load(c.csvInput);
      QAction* a =
          c.menu.isEmpty() ? f.window.toolButton(c.command) : item(f.window, c.menu, c.command);
      QVERIFY2(a && a->isEnabled(), qPrintable(c.command));
      a->trigger();
      const auto boxes = uitest::UiHarness::prompts();
      // Exactly one box: the first failing preparation ends the command, and no later step adds a
      // second box.
      QVERIFY2(boxes.size() == 1, qPrintable(c.command));
      QCOMPARE(boxes[0], c.box);
      QCOMPARE(listHas(f.window, "Reading variables to process from csv file."), c.csvInput);
      QVERIFY2(listHas(f.window, "Test mode: nothing is written to the target.") == c.testRun,
               qPrintable(c.command));
      // After the failure the window must not be left in its running state.
      QVERIFY(!f.window.running());
    }
  }

  void unreachableTargetIsReportedByImportAndConnectionTest() {
    // With the valid type "2" and a closed port, both commands get as far as connecting and fail
    // the same way.
    for (const QString& command :
         {QString("Import &All"), QString("Test Connection to Norvik Tessera")}) {
      Fixture f;
      f.load(false);
      QAction* a = command.startsWith("Test") ? item(f.window, "&Test", command)
                                              : item(f.window, "&File", command);
      a->trigger();
      // hookedRequests keeps the whole request (title, prompt, buttons), while prompts gives only
      // the text.
      const auto& boxes = QtMessageBoxPresenter::hookedRequests();
      QCOMPARE(boxes.size(), size_t(1));
      QCOMPARE(*boxes[0].title, std::string("Failed to connect to Norvik Tessera"));
      // rfind(prefix, 0) == 0 tests for a prefix. The prefix "Error :\r\n" is 9 characters long,
      // so the size check after it needs at least one character of driver text.
      QVERIFY(boxes[0].prompt.rfind("Error :\r\n", 0) == 0);
      QVERIFY(boxes[0].prompt.size() > 9);  // the driver's error follows
      // The bits under 0x70 of the buttons value carry the icon, compared here with
      // kMbIconExclamation.
      QCOMPARE(boxes[0].buttons & 0x70, int(kMbIconExclamation));
      QVERIFY(listHas(f.window, "Failed to Connect to Norvik Tessera."));
      // The connect announcement is the second activity line, item(1), not the first.
      QVERIFY(f.window.activityList()->item(1)->text().startsWith(
          "Connecting to Norvik Tessera server '"));
    }
    // A refused database type stops the connection test before connecting.
    Fixture f;
    // With the refused type, the connection test stops at the manager's init. The only box is
    // kInitFailed, with no connect-failure title.
    f.h.set(keys::TargetDbType, "7");
    f.load(false);
    item(f.window, "&Test", "Test Connection to Norvik Tessera")->trigger();
    QCOMPARE(uitest::UiHarness::prompts(), std::vector<std::string>{kInitFailed});
  }

  void saveAllConfiguration() {
    // Each case gives: whether a change is flagged; whether the config is password protected; the
    // answers queued for the password prompt, where nullopt stands for cancel; whether the save
    // path is unwritable; the box prompts expected in order; and whether the file must exist
    // afterwards. "unchanged" still reports success but writes no file.
    struct {
      const char* name;
      bool change;
      bool protect;
      std::vector<std::optional<std::string>> typed;
      bool unwritable;
      std::vector<std::string> boxes;
      bool saved;
    } cases[] = {
        {"changed", true, false, {}, false, {"Saved successfully"}, true},
        {"unchanged", false, false, {}, false, {"Saved successfully"}, false},
        {"unwritable", true, false, {}, true, {"Unable to save configuration"}, false},
        {"protected, right password", true, true, {"s3cret"}, false, {"Saved successfully"}, true},
        {"protected, wrong then cancel",
         true,
         true,
         {"guess", std::nullopt},
         false,
         {"Provided Current Password is invalid", "Unable to save configuration"},
         false},
    };
    for (const auto& c : cases) {
      Fixture f;
      f.load(false);
      // A path inside folders that do not exist, so writing the file fails.
      if (c.unwritable) f.h.config.setPath((f.h.dir() / "missing/folder/cfg.xml").string());
      if (c.protect) {
        f.h.set(keys::PasswordProtectConfig, "YES");
        f.h.set(keys::PasswordProtectConfigPassword, "s3cret");
      }
      f.h.config.setChangeWasMade(c.change);
      // Answers are queued in order. "guess" fails the check, and the next prompt's nullopt ends
      // the attempt, giving the two boxes listed.
      for (const auto& t : c.typed) CommonAskForConfigPassword::setNextAnswer(t);
      CommonAskForConfigPassword asker;
      // The asker is installed only around the trigger and removed at once, so no later case finds
      // a pointer to this local after it is destroyed.
      setConfigPasswordAsker(&asker);
      item(f.window, "&Configuration", "Sa&ve All Configuration")->trigger();
      setConfigPasswordAsker(nullptr);
      QVERIFY2(uitest::UiHarness::prompts() == c.boxes, c.name);
      // Only the last box's icon is checked: information after a successful save, exclamation
      // after any failure.
      const int icon = QtMessageBoxPresenter::hookedRequests().back().buttons & 0x70;
      QCOMPARE(icon, c.boxes.back() == "Saved successfully" ? int(kMbIconInformation)
                                                            : int(kMbIconExclamation));
      // The file at the config path exists only if this save wrote it, so an unchanged config
      // leaves it absent.
      QVERIFY2(std::filesystem::exists(f.h.config.path()) == c.saved, c.name);
      QCOMPARE(
          listHas(f.window, QString::fromStdString("Configuration saved to " + f.h.config.path())),
          c.saved);
    }
  }

  void serviceControlWithoutTheServiceSaysWhy() {
    uitest::UiHarness h;
    // A service manager that knows no such service (a stand-in: this
    // machine may have none, which the window reports differently).
    testsupport::TempDir bin;
    {
      // A script named systemctl that prints the properties of a unit that is not found.
      std::ofstream out(bin.path() / "systemctl");
      out << "#!/bin/sh\nprintf 'LoadState=not-found\\nActiveState=inactive\\n"
             "FreezerState=running\\n'\n";
    }
    // owner_all includes execute, which the shell needs to run the script from PATH.
    std::filesystem::permissions(bin.path() / "systemctl", std::filesystem::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The script's folder goes first on PATH, so it is found before any real systemctl.
    setenv("PATH", (bin.path().string() + ":" + path).c_str(), 1);
    h.set(keys::InstanceServiceName, "tessera-ui-test-no-such-service");
    uitest::UiHarness::resetBoxes();
    QtMessageBoxPresenter presenter;
    CommonNTControl view(&presenter);
    // PATH is restored right after construction. The box is already recorded by then, so the
    // service query happens inside the CommonNTControl constructor.
    setenv("PATH", path.c_str(), 1);
    const auto boxes = uitest::UiHarness::prompts();
    QCOMPARE(boxes.size(), size_t(1));
    QVERIFY(boxes[0].rfind("Failed to Initialize Service Control for the following reason : \r\n",
                           0) == 0);
    // When service control fails to initialize, the status timer is never started and the service
    // panel stays empty.
    QVERIFY(!view.watcher().statusTimer().running());
    QVERIFY(view.servicePanel()->text().isEmpty());
  }
};

int runCommonUICommandsTests(int argc, char** argv) {
  CommonUICommandsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "CommonUICommandsTest.moc"
