/*
 * Tests the main window with no database behind it: the lines load writes to the activity list,
 * which menu commands exist and when they are enabled, where help and support items lead, how the
 * list is capped and clicked, and how closing ends the program. Almost every case builds its own
 * window from the same baseline load. Message boxes are answered through QtMessageBoxPresenter's
 * hooks, whose queued answers and recorded requests are cleared before each test. Menu items are
 * found by caption paths from the menu bar down. runCommonUITests runs the slots through
 * QTest::qExec and returns its result.
 */
#include "ui/CommonUI.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>
#include <QtTest>
#include <string>
#include <utility>
#include <vector>

#include "ui/QtMessageBoxPresenter.h"

using namespace tessera;

namespace {

// Expected after the configuration line whenever the collector id counts as undesignated.
const QString kWarning =
    "WARNING : No designation has been made for this collector instance. Use "
    "'Configuration\\Collector Configuration' to set it.";
// Always expected directly after the warning.
const QString kHint =
    "Go to 'Help\\Chapters\\Step-by-step Configuration Instructions' for configuration help";

// The commands that need the target database for their variables.
const std::vector<QStringList> kTargetCommands = {
    {"&File", "Import For Selected &Variables"},
    {"&Configuration", "&Connection to Norvik Tessera"},
    {"&Configuration", "Co&llector Configuration"},
    {"&Test", "Test Connection to Norvik Tessera"},
    {"&Test", "Test Import For Selected &Variables"},
    {"&Utilities", "Upload definition file to Norvik Tessera"},
};

// A menu item by its captions from the menu bar down, e.g.
// {"&Help", "Cha&pters", "Introduction"}; null when there is none.
QAction* menuItem(const QMainWindow& window, const QStringList& path) {
  // Each caption is matched against the current level, and the first item with that exact text
  // wins. An item without a submenu leaves the next level empty, so a longer path through it gives
  // null. An empty path also gives null.
  QList<QAction*> level = window.menuBar()->actions();
  QAction* found = nullptr;
  for (const QString& caption : path) {
    found = nullptr;
    for (QAction* a : level) {
      if (a->text() == caption) {
        found = a;
        break;
      }
    }
    if (!found) return nullptr;
    level = found->menu() ? found->menu()->actions() : QList<QAction*>{};
  }
  return found;
}

// Copies the texts in list order so a whole list can be compared in one step.
QStringList lines(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

// Collector "0" counts as undesignated, so loading this baseline makes the window show the warning
// and the hint.
CommonUILoad freshLoad() {
  CommonUILoad in;
  in.caption = "M70436 test - Interactive Mode";
  in.configurationPath = "/srv/tessera/tessera-lims.xml";
  in.collectorId = "0";
  return in;
}

}  // namespace

class CommonUITest : public QObject {
  Q_OBJECT

 private slots:
  // Runs before every slot, so answers or requests left over from one test cannot reach the next.
  void init() {
    QtMessageBoxPresenter::clearNextAnswers();
    QtMessageBoxPresenter::clearHookedRequests();
  }

  // The warning depends on the id's value. "0", " 0 ", "0.0", the empty string and "abc" all warn,
  // while "12" and "-3" do not, so a negative id counts as designated. The leftover line must be
  // gone, which shows that load replaces the list's contents.
  void loadReportsConfigurationAndMissingCollector() {
    const std::pair<const char*, bool> cases[] = {{"0", true},  {" 0 ", true}, {"0.0", true},
                                                  {"", true},   {"abc", true}, {"12", false},
                                                  {"-3", false}};
    for (auto [id, warns] : cases) {
      CommonUI window;
      window.appendActivity("left over from before");
      CommonUILoad in = freshLoad();
      in.collectorId = id;
      window.load(in);

      QStringList expected = {"Configuration loaded from /srv/tessera/tessera-lims.xml"};
      if (warns) expected << kWarning << kHint;
      QCOMPARE(lines(window.activityList()), expected);
      QCOMPARE(window.windowTitle(), QString("M70436 test - Interactive Mode"));
      // The last row becomes current only once events have run.
      QCoreApplication::processEvents();
      QCOMPARE(window.activityList()->currentRow(), window.activityList()->count() - 1);
    }
  }

  // Shown at its default size, the window must fit the whole warning in the list's viewport, with
  // no elision.
  void firstStartWarningIsShownWhole() {
    CommonUI window;
    window.show();
    window.load(freshLoad());
    QCoreApplication::processEvents();
    QListWidget* list = window.activityList();
    const int needed = QFontMetrics(list->font()).horizontalAdvance(kWarning);
    QVERIFY2(needed < list->viewport()->width(),
             qPrintable(QString("%1 >= %2").arg(needed).arg(list->viewport()->width())));
    QCOMPARE(list->textElideMode(), Qt::ElideNone);
  }

  // With a log set, each load line reaches the callback at level 0. The callback appends the line
  // itself, and the count stays at 3, not 6, so load does not also append the line directly.
  void loadLinesCanGoThroughTheActivityLog() {
    CommonUI window;
    std::vector<std::pair<std::string, int>> logged;
    window.setActivityLog([&](const std::string& line, int level) {
      logged.emplace_back(line, level);
      window.appendActivity(line);
    });
    window.load(freshLoad());
    QCOMPARE(logged.size(), size_t(3));
    QCOMPARE(logged[0].first,
             std::string("Configuration loaded from /srv/tessera/tessera-lims.xml"));
    QCOMPARE(logged[1].first, kWarning.toStdString());
    for (const auto& l : logged) QCOMPARE(l.second, 0);
    QCOMPARE(window.activityList()->count(), 3);
  }

  // Loading true, false, true on one window checks that target commands switch both off and back
  // on. The import-all and source-read commands stay enabled in every case.
  void csvInputTurnsOffTargetCommands() {
    CommonUI window;
    for (bool csv : {true, false, true}) {
      CommonUILoad in = freshLoad();
      in.csvInput = csv;
      window.load(in);
      QCOMPARE(window.csvInput(), csv);
      QCOMPARE(window.toolButton("selectvar")->text(),
               csv ? QString("Import For Vars CSV") : QString("Import For Vars"));
      for (const auto& path : kTargetCommands) {
        QAction* item = menuItem(window, path);
        QVERIFY2(item, qPrintable(path.join(" > ")));
        QVERIFY2(item->isEnabled() == !csv, qPrintable(path.join(" > ")));
      }
      for (const QStringList& path :
           {QStringList{"&File", "Import &All"}, QStringList{"&Test", "Test Import All"},
            QStringList{"&Test", "&Source Read Test"}}) {
        QAction* item = menuItem(window, path);
        QVERIFY2(item && item->isEnabled(), qPrintable(path.join(" > ")));
      }
    }
  }

  // The menu bar must hold exactly these menus, in this order.
  void everyMenuCaptionIsInPlace() {
    CommonUI window;
    const QStringList menus = {
        "&File", "&Configuration", "&Automated Import", "&Test", "&Utilities", "&Support", "&Help"};
    QStringList bar;
    for (QAction* a : window.menuBar()->actions()) bar << a->text();
    QCOMPARE(bar, menus);
    const std::vector<QStringList> items = {
        {"&File", "Import &All"},
        {"&File", "E&xit"},
        {"&Configuration", "&Source Configuration"},
        {"&Configuration", "Automated &Import Configuration"},
        {"&Configuration", "&Advanced Configuration"},
        {"&Configuration", "Sa&ve All Configuration"},
        {"&Automated Import", "&Activity Log View"},
        {"&Automated Import", "&Status And Control"},
        {"&Automated Import", "&Last Run Dates"},
        {"&Test", "&Source Read Test"},
        {"&Test", "Test Import All"},
        {"&Help", "&About"},
    };
    for (const auto& path : items) QVERIFY2(menuItem(window, path), qPrintable(path.join(" > ")));
  }

  // With no source configured, the command returns without showing any message box.
  void sourceReadTestWithoutConfigurationDoesNothing() {
    CommonUI window;
    window.load(freshLoad());
    menuItem(window, {"&Test", "&Source Read Test"})->trigger();
    QVERIFY(QtMessageBoxPresenter::hookedRequests().empty());
  }

  // Each help path must call the handler exactly once, with its own topic. The toolbar's help
  // button opens the same topic as Contents.
  void helpItemsOpenTheirTopics() {
    CommonUI window;
    std::vector<std::string> opened;
    window.setHelpHandler([&](const std::string& topic) { opened.push_back(topic); });
    const std::pair<QStringList, const char*> cases[] = {
        {{"&Help", "&Contents"}, "12036"},
        {{"&Help", "Cha&pters", "Step-by-step Configuration Instructions"}, "12069"},
        {{"&Help", "Cha&pters", "Introduction"}, "1Q5H2K"},
        {{"&Help", "Cha&pters", "How To's"}, "0R7P6J"},
        {{"&Help", "Cha&pters", "Main Menu"}, "1L3D8M"},
        {{"&Help", "Cha&pters", "Interface Specific Topics"}, "2Y8Y4T"},
        {{"&Help", "Release Notes", "Interface"}, "12347"},
        {{"&Help", "Release Notes", "Type"}, "12322"},
        {{"&Help", "Release Notes", "Platform"}, "12033"},
    };
    for (const auto& [path, topic] : cases) {
      opened.clear();
      QAction* item = menuItem(window, path);
      QVERIFY2(item, qPrintable(path.join(" > ")));
      item->trigger();
      QCOMPARE(opened, std::vector<std::string>{topic});
    }
    opened.clear();
    window.toolButton("help")->trigger();
    QCOMPARE(opened, std::vector<std::string>{"12036"});
  }

  // The Support menu is visible only when at least one of its items is. Each item appears only
  // when its address is accepted: empty addresses, the file scheme, an address containing a space
  // and the script scheme are all refused, while the https and http addresses in these cases are
  // shown.
  void supportItemsNeedWebAddresses() {
    struct {
      const char* notes;
      const char* updates;
      bool notesShown, updatesShown;
    } cases[] = {
        {"", "", false, false},
        {"https://support.example.com/kb/123", "", true, false},
        {"file:///etc/passwd", "http://example.com/u?id=70436", false, true},
        {"https://example.com/a b", "javascript:alert(1)", false, false},
    };
    for (const auto& c : cases) {
      CommonUI window;
      CommonUILoad in = freshLoad();
      in.releaseNotesUrl = c.notes;
      in.updatesUrl = c.updates;
      window.load(in);
      QAction* menu = menuItem(window, {"&Support"});
      QVERIFY(menu);
      QCOMPARE(menu->isVisible(), c.notesShown || c.updatesShown);
      QCOMPARE(menuItem(window, {"&Support", "Online &Release Notes"})->isVisible(), c.notesShown);
      QCOMPARE(menuItem(window, {"&Support", "Check New &Update Packages"})->isVisible(),
               c.updatesShown);
    }
    // Declining the notice opens nothing and asks nothing more.
    CommonUI window;
    // Answering Cancel to the notice leaves exactly one recorded box. Its title is "Online Release
    // Notes" and its prompt names the address.
    CommonUILoad in = freshLoad();
    in.releaseNotesUrl = "https://support.example.com/kb/123";
    window.load(in);
    QtMessageBoxPresenter::setNextAnswer(kMsgCancel);
    menuItem(window, {"&Support", "Online &Release Notes"})->trigger();
    QCOMPARE(QtMessageBoxPresenter::hookedRequests().size(), size_t(1));
    QCOMPARE(*QtMessageBoxPresenter::hookedRequests()[0].title,
             std::string("Online Release Notes"));
    QVERIFY(QtMessageBoxPresenter::hookedRequests()[0].prompt.find(
                "https://support.example.com/kb/123") != std::string::npos);
  }

  // The window is narrowed to 400 pixels so the long line overflows the viewport. Clicking the
  // line must show its full text in the status panel, and the window may grow by no more than 50
  // pixels.
  void clickedLineShowsWholeInStatusBar() {
    CommonUI window;
    window.load(freshLoad());
    const QString longLine =
        "Error : " + QString("very long activity text ").repeated(30) + "<end of line>";
    window.appendActivity(longLine.toStdString());
    window.appendActivity("short line after it");
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QListWidget* list = window.activityList();
    QListWidgetItem* item = list->item(list->count() - 2);
    QCOMPARE(item->text(), longLine);
    list->scrollToItem(item);
    QVERIFY(list->fontMetrics().horizontalAdvance(longLine) > list->viewport()->width());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    QCOMPARE(window.statusPanel()->text(), longLine);
    QVERIFY(window.width() <= 400 + 50);  // the long text did not widen the window
  }

  void activityListStaysWithinItsLimit() {
    CommonUI window;
    for (int i = 1; i <= CommonUI::kKeepAtMost; ++i)
      window.appendActivity("line " + std::to_string(i));
    QListWidget* list = window.activityList();
    QCOMPARE(list->count(), CommonUI::kKeepAtMost);
    QCoreApplication::processEvents();  // the newest line is selected once events run
    QCOMPARE(list->currentItem()->text(), QString("line 20000"));

    window.appendActivity("line 20001");
    QCOMPARE(lines(list), QStringList{"line 20001"});
    QCoreApplication::processEvents();
    QCOMPARE(list->currentRow(), 0);
  }

  // The other visible window prevents a quit when the last window closes, so a quit here must come
  // from the main window's own close handling. If nothing quits, the 20-second timer quits instead
  // and marks the test as timed out.
  void closingTheWindowEndsTheProgram() {
    QWidget otherWindow;  // would keep a "last window closed" quit from happening
    otherWindow.show();
    CommonUI window;
    window.show();
    bool timedOut = false;
    QTimer::singleShot(0, &window, [&] { window.close(); });
    QTimer::singleShot(20000, &otherWindow, [&] {
      timedOut = true;
      QCoreApplication::quit();
    });
    QCoreApplication::exec();
    QVERIFY(!timedOut);
  }
};

// Runs every private slot of the suite and returns qExec's result.
int runCommonUITests(int argc, char** argv) {
  CommonUITest test;
  return QTest::qExec(&test, argc, argv);
}

#include "CommonUITest.moc"
