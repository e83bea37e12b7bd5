// The service windows with a stand-in systemctl first on PATH (this
// machine has no systemd to ask): the state shows as text, a slow service
// manager never holds up the window, and the activity view shows the log
// the log-handle file names with or without a service manager, keeping
// the operator's place as new lines arrive.
#include <sys/stat.h>

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QtTest>
#include <cstdlib>
#include <fstream>

#include "UiTestHarness.h"
#include "service/KELntSvcWatcher.h"
#include "ui/CommonHelp.h"
#include "ui/CommonNTActivity.h"
#include "ui/CommonNTControl.h"

using namespace tessera;
namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& p, const std::string& text, bool append = false) {
  std::ofstream out(p, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  out << text;
}

// A stand-in systemctl answering `show` from a state file after a pause
// the test chooses; PATH and TESSERA_LIMS_HOME point into a fresh folder
// while it lives.
class ServiceHost {
 public:
  ServiceHost() {
    m_bin = m_dir.path() / "bin";
    fs::create_directories(m_bin);
    fs::create_directories(home() / "log");
    writeFile(m_bin / "systemctl",
              "#!/bin/sh\nd=$(dirname \"$0\")\n"
              "[ -f \"$d/pause\" ] && sleep $(cat \"$d/pause\")\n"
              "[ \"$1\" = show ] && cat \"$d/state\"\nexit 0\n");
    chmod((m_bin / "systemctl").c_str(), 0755);
    answer("active");
    m_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (m_bin.string() + ":" + m_path).c_str(), 1);
    setenv("TESSERA_LIMS_HOME", home().c_str(), 1);
  }
  ~ServiceHost() {
    setenv("PATH", m_path.c_str(), 1);
    unsetenv("TESSERA_LIMS_HOME");
  }
  void answer(const std::string& active, double pauseSeconds = 0) {
    writeFile(m_bin / "state",
              "LoadState=loaded\nActiveState=" + active + "\nFreezerState=running\n");
    writeFile(m_bin / "pause", std::to_string(pauseSeconds));
  }
  // No service manager at all: nothing called systemctl can be found.
  void withoutServiceManager() { setenv("PATH", (m_dir.path() / "nothing").c_str(), 1); }
  fs::path home() const { return m_dir.path() / "home"; }
  // A log of `lines` lines named by the log-handle file.
  fs::path writeLog(int lines) {
    const fs::path log = home() / "log" / "service.log";
    std::string text;
    for (int i = 1; i <= lines; ++i) text += "10:00:00 : line " + std::to_string(i) + "\r\n";
    writeFile(log, text);
    writeFile(home() / "tessera-lims.log_handle", log.string() + "\r\n");
    return log;
  }

 private:
  testsupport::TempDir m_dir;
  fs::path m_bin;
  std::string m_path;
};

QString firstLineInView(QPlainTextEdit* box) {
  return box->document()->findBlockByNumber(box->verticalScrollBar()->value()).text();
}

}  // namespace

class ServiceViewsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { uitest::UiHarness::resetBoxes(); }

  void statusShowsAsTextAndASlowManagerDoesNotHoldTheWindow() {
    uitest::UiHarness h;
    ServiceHost host;
    h.set(keys::InstanceServiceName, "tessera-lims");
    CommonNTControl view(&h.presenter);
    QCOMPARE(view.statusLabel()->text(), QString("Running"));
    QCOMPARE(view.servicePanel()->text(), QString("tessera-lims"));
    QVERIFY(view.noteLabel()->text().isEmpty());
    QVERIFY(view.findChild<QAction*>("tlb_add")->isEnabled());
    QVERIFY(view.findChild<QAction*>("tlb_stop")->isEnabled());

    // The service manager now takes a second to answer: asking returns at
    // once, the answer is painted when it comes, and no second question
    // goes out meanwhile.
    host.answer("inactive", 1.0);
    QElapsedTimer clock;
    clock.start();
    view.watcher().RefreshStatus();
    view.watcher().RefreshStatus();
    QVERIFY(clock.elapsed() < 500);
    QVERIFY(view.watcher().statusQueryPending());
    QCOMPARE(view.statusLabel()->text(), QString("Running"));
    QTRY_COMPARE_WITH_TIMEOUT(view.statusLabel()->text(), QString("Stopped"), 10000);
    // The view's own refresh timer may have asked again meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(!view.watcher().statusQueryPending(), 10000);
  }

  void withoutAServiceManagerTheControlWindowSaysWhy() {
    uitest::UiHarness h;
    ServiceHost host;
    host.withoutServiceManager();
    h.set(keys::InstanceServiceName, "tessera-lims");
    CommonNTControl view(&h.presenter);
    // Said plainly in the window, no error box first, and Start and Stop,
    // which could do nothing, are off.
    QCOMPARE(view.statusLabel()->text(),
             QString("No service manager is reachable on this machine (systemd)"));
    QVERIFY(uitest::UiHarness::prompts().empty());
    QVERIFY(!view.findChild<QAction*>("tlb_add")->isEnabled());
    QVERIFY(!view.findChild<QAction*>("tlb_stop")->isEnabled());
    QVERIFY(view.findChild<QAction*>("tlb_help")->isEnabled());
    QCOMPARE(view.windowTitle(), QString("Service Status and Control"));
  }

  void activityViewShowsTheLogWithoutAServiceManager() {
    uitest::UiHarness h;
    ServiceHost host;
    host.withoutServiceManager();
    host.writeLog(3);
    h.set(keys::InstanceServiceName, "tessera-lims");
    CommonNTActivity view(&h.presenter);
    QVERIFY(uitest::UiHarness::prompts().empty());  // a note, not a box
    QCOMPARE(view.statePanel()->text(),
             QString("No service manager is reachable on this machine (systemd)"));
    QCOMPARE(view.windowTitle(), QString("Service Activity View for 'tessera-lims'"));
    QCOMPARE(view.logBox()->toPlainText(),
             QString("10:00:00 : line 3\n10:00:00 : line 2\n10:00:00 : line 1\n"));
  }

  void openLogShowsTheLogOrSaysWhyNot() {
    uitest::UiHarness h;
    ServiceHost host;
    h.set(keys::InstanceServiceName, "tessera-lims");
    {
      // No log-handle file yet: the operator is told why nothing opens.
      CommonNTActivity view(&h.presenter);
      uitest::UiHarness::resetBoxes();
      view.findChild<QAction*>("tlb_order")->trigger();
      QCOMPARE(uitest::UiHarness::prompts().size(), size_t(1));
      QVERIFY(uitest::UiHarness::prompts()[0].starts_with("There is no log to open"));
    }
    // With a log: it opens (offscreen no desktop handler answers, so in
    // the program's text window), oldest line first as the file has it.
    host.writeLog(3);
    CommonNTActivity view(&h.presenter);
    uitest::UiHarness::resetBoxes();
    view.findChild<QAction*>("tlb_order")->trigger();
    QVERIFY(uitest::UiHarness::prompts().empty());
    CommonTextFileViewer* file = CommonTextFileViewer::last();
    QVERIFY(file && file->isVisible());
    QCOMPARE(file->text(), QString("10:00:00 : line 1\n10:00:00 : line 2\n10:00:00 : line 3\n"));
    file->close();
  }

  void activityViewKeepsTheOperatorsPlace() {
    uitest::UiHarness h;
    ServiceHost host;
    const fs::path log = host.writeLog(300);
    h.set(keys::InstanceServiceName, "tessera-lims");
    h.set(keys::RefreshLogSize, "100000");
    h.set(keys::RefreshLogSeconds, "3600");  // refreshed by hand below
    CommonNTActivity view(&h.presenter);
    view.resize(600, 300);
    view.show();
    QPlainTextEdit* box = view.logBox();
    QCOMPARE(firstLineInView(box), QString("10:00:00 : line 300"));

    // At the top, the view follows the newest line.
    writeFile(log, "10:00:01 : line 301\r\n", true);
    view.watcher().RefreshLog();
    QCOMPARE(box->verticalScrollBar()->value(), 0);
    QCOMPARE(firstLineInView(box), QString("10:00:01 : line 301"));

    // Scrolled down, the lines in view stay in view.
    box->verticalScrollBar()->setValue(100);
    const QString inView = firstLineInView(box);
    writeFile(log, "10:00:02 : line 302\r\n10:00:02 : line 303\r\n", true);
    view.watcher().RefreshLog();
    QCOMPARE(firstLineInView(box), inView);
    QCOMPARE(box->verticalScrollBar()->value(), 102);
  }
};

int runServiceViewsTests(int argc, char** argv) {
  ServiceViewsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "ServiceViewsTest.moc"
