// Every Help entry of the window and of its dialogs shows its page. No
// browser answers here: PATH holds no xdg-open (nothing outside the test is
// ever started) and the platform is offscreen, so each page must come up in
// the help viewer. A stand-in opener that fails, or succeeds, shows that a
// failing browser falls back to the viewer and a working one is left alone.
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>

#include "UiTestHarness.h"
#include "platform/Help.h"
#include "ui/CommonConfigAINFO.h"
#include "ui/CommonConfigAdvanced.h"
#include "ui/CommonConfigNTSvc.h"
#include "ui/CommonConfigNorvikTessera.h"
#include "ui/CommonConfigUnits.h"
#include "ui/CommonHelp.h"
#include "ui/CommonNTActivity.h"
#include "ui/CommonNTControl.h"
#include "ui/CommonPickVariable.h"
#include "ui/CommonRunsView.h"
#include "ui/CommonTestSource.h"
#include "ui/CommonUI.h"
#include "ui/CommonUIDatePicker.h"
#include "ui/CustomConfig.h"

using namespace tessera;
namespace fs = std::filesystem;

namespace {

fs::path sourceHelp() {
  const char* src = std::getenv("TESSERA_SOURCE_DIR");
  return fs::path(src ? src : ".") / "help";
}

// The page the viewer shows now ("" when no viewer is open), and closes it.
QString takeShownPage() {
  CommonHelpViewer* viewer = CommonHelpViewer::last();
  if (!viewer || !viewer->isVisible()) return {};
  const QString page = viewer->browser()->source().fileName();
  viewer->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return page;
}

QAction* menuItem(const QMainWindow& window, const QStringList& path) {
  QList<QAction*> level = window.menuBar()->actions();
  QAction* found = nullptr;
  for (const QString& caption : path) {
    found = nullptr;
    for (QAction* a : level)
      if (a->text() == caption) found = a;
    if (!found) return nullptr;
    level = found->menu() ? found->menu()->actions() : QList<QAction*>{};
  }
  return found;
}

// Presses a dialog's Help: the toolbar action "tlb_help" or the button
// "btnHelp".
bool pressHelp(QWidget& dialog) {
  if (auto* a = dialog.findChild<QAction*>("tlb_help")) {
    a->trigger();
    return true;
  }
  if (auto* b = dialog.findChild<QPushButton*>("btnHelp")) {
    b->click();
    return true;
  }
  return false;
}

// PATH without any program for the test's duration.
class EmptyPath {
 public:
  EmptyPath() : m_saved(std::getenv("PATH") ? std::getenv("PATH") : "") {
    setenv("PATH", (m_dir.path() / "none").c_str(), 1);
  }
  ~EmptyPath() { setenv("PATH", m_saved.c_str(), 1); }
  const fs::path& dir() const { return m_dir.path(); }

 private:
  testsupport::TempDir m_dir;
  std::string m_saved;
};

}  // namespace

class HelpEntriesTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { uitest::UiHarness::resetBoxes(); }

  void everyHelpEntryOfTheWindowShowsItsPage() {
    uitest::UiHarness h;
    EmptyPath path;
    CommonUI window(&h.presenter);
    CommonUILoad load;
    load.configurationPath = h.config.path();
    load.collectorId = "1";
    load.helpFolder = sourceHelp().string();
    window.load(load);
    const std::pair<QStringList, const char*> cases[] = {
        {{"&Help", "&Contents"}, "12036.html"},
        {{"&Help", "Cha&pters", "Step-by-step Configuration Instructions"}, "12069.html"},
        {{"&Help", "Cha&pters", "Introduction"}, "1Q5H2K.html"},
        {{"&Help", "Cha&pters", "How To's"}, "0R7P6J.html"},
        {{"&Help", "Cha&pters", "Main Menu"}, "1L3D8M.html"},
        {{"&Help", "Cha&pters", "Interface Specific Topics"}, "2Y8Y4T.html"},
        {{"&Help", "Release Notes", "Interface"}, "12347.html"},
        {{"&Help", "Release Notes", "Type"}, "12322.html"},
        {{"&Help", "Release Notes", "Platform"}, "12033.html"},
    };
    for (const auto& [menuPath, page] : cases) {
      QAction* item = menuItem(window, menuPath);
      QVERIFY2(item, qPrintable(menuPath.join(" > ")));
      item->trigger();
      QCOMPARE(takeShownPage(), QString(page));
    }
    window.toolButton("help")->trigger();
    QCOMPARE(takeShownPage(), QString("12036.html"));
    QVERIFY(uitest::UiHarness::prompts().empty());
  }

  void everyDialogsHelpShowsItsPage() {
    uitest::UiHarness h;
    EmptyPath path;
    app().helpFolder = sourceHelp().string();
    struct Case {
      const char* name;
      std::function<std::unique_ptr<QWidget>()> make;
      const char* page;
    };
    const Case cases[] = {
        {"date range", [] { return std::make_unique<CommonUIDatePicker>(); }, "12058.html"},
        {"variable picker", [] { return std::make_unique<CommonPickVariable>(); }, "12036.html"},
        {"status and control", [&] { return std::make_unique<CommonNTControl>(&h.presenter); },
         "12047.html"},
        {"activity log view", [&] { return std::make_unique<CommonNTActivity>(&h.presenter); },
         "12049.html"},
        {"target connection", [] { return std::make_unique<CommonConfigNorvikTessera>(); },
         "12037.html"},
        {"source", [] { return std::make_unique<CustomConfig>(); }, "12203.html"},
        {"automated import", [] { return std::make_unique<CommonConfigNTSvc>(); }, "12044.html"},
        {"advanced", [] { return std::make_unique<CommonConfigAdvanced>(); }, "12045.html"},
        {"units", [] { return std::make_unique<CommonConfigUnits>(); }, "12053.html"},
        {"additional info", [] { return std::make_unique<CommonConfigAINFO>(); }, "12054.html"},
        {"source read test", [] { return std::make_unique<CommonTestSource>(); }, "12061.html"},
        {"runs", [&] { return std::make_unique<CommonRunsView>(nullptr, h.dir() / "ledger"); },
         "12062.html"},
    };
    for (const Case& c : cases) {
      std::unique_ptr<QWidget> dialog = c.make();
      uitest::UiHarness::resetBoxes();
      QVERIFY2(pressHelp(*dialog), c.name);
      QCOMPARE(takeShownPage(), QString(c.page));
      QVERIFY2(uitest::UiHarness::prompts().empty(), c.name);
    }
  }

  void aMessageBoxsHelpButtonShowsItsPage() {
    uitest::UiHarness h;
    EmptyPath path;
    QtMessageBoxPresenter::clearNextAnswers();  // a real box this time
    QtMessageBoxPresenter presenter;
    MessageBoxRequest request;
    request.prompt = "Version Validation Failed";
    request.buttons = kMbOk | kMbHelpButton;
    request.helpFile = sourceHelp().string();
    request.helpContext = 12230;
    // Pressed as the operator would: Help, then (the box stays) OK.
    std::string shown;
    int step = 0;
    QTimer driver;
    driver.setInterval(10);
    connect(&driver, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      if (step == 0) {
        ++step;
        box->button(QMessageBox::Help)->click();
      } else if (step == 1 && CommonHelpViewer::last()) {
        ++step;
        shown = CommonHelpViewer::last()->browser()->source().fileName().toStdString();
        box->button(QMessageBox::Ok)->click();
      }
    });
    driver.start();
    QCOMPARE(presenter.show(request), kMsgOk);
    driver.stop();
    QCOMPARE(shown, std::string("12230.html"));
  }

  void aFailingBrowserFallsBackToTheViewer() {
    uitest::UiHarness h;
    EmptyPath path;
    const std::string folder = sourceHelp().string();
    // A stand-in opener that records what it was asked and answers with
    // the given exit status (xdg-open's 3: no program to open it with).
    const fs::path asked = path.dir() / "asked";
    auto opener = [&](int status) {
      const fs::path program = path.dir() / ("opener" + std::to_string(status));
      std::ofstream(program) << "#!/bin/sh\necho \"$1\" >> '" << asked.string() << "'\nexit "
                             << status << "\n";
      chmod(program.c_str(), 0755);
      return program.string();
    };
    const std::string answers = opener(0), fails = opener(3);

    // A browser that answers, then one that does not: only the second
    // page comes up in the viewer.
    setDesktopOpenerProgram(answers);
    QCOMPARE(ShowHelp("12053", nullptr, folder), HelpShown::Browser);
    setDesktopOpenerProgram(fails);
    QCOMPARE(ShowHelp("12052", nullptr, folder), HelpShown::Browser);
    QTRY_VERIFY_WITH_TIMEOUT(CommonHelpViewer::last() && CommonHelpViewer::last()->isVisible(),
                             10000);
    QStringList viewers;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* v = qobject_cast<CommonHelpViewer*>(w); v && v->isVisible())
        viewers << v->browser()->source().fileName();
    QCOMPARE(viewers.join(","), QString("12052.html"));
    QCOMPARE(takeShownPage(), QString("12052.html"));
    // Both were offered to the opener first, as absolute paths (in
    // whichever order the two openers got there).
    std::ifstream in(asked);
    QStringList offered;
    for (std::string line; std::getline(in, line);) {
      QVERIFY(fs::path(line).is_absolute());
      offered << QString::fromStdString(fs::path(line).filename().string());
    }
    offered.sort();
    QCOMPARE(offered, (QStringList{"12052.html", "12053.html"}));

    // No opener at all: the viewer at once.
    setDesktopOpenerProgram((path.dir() / "missing").string());
    QCOMPARE(ShowHelp("12054", nullptr, folder), HelpShown::Viewer);
    QCOMPARE(takeShownPage(), QString("12054.html"));
    setDesktopOpenerProgram({});
  }
};

int runHelpEntriesTests(int argc, char** argv) {
  HelpEntriesTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "HelpEntriesTest.moc"
