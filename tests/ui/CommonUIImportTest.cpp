// Imports from the main window against the test target and a SQLite LIMS:
// the run goes on a thread of its own while the window stays live, with its
// progress line and Stop; closing the window during a run asks first; an
// open "Last Run Dates" window follows real runs, whose record shows the
// lock dates it shows. Every run here writes nothing to the target (test
// runs, or real runs that stop early or read no results), so tests running
// at once do not meet.
#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableWidget>
#include <QtTest>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <thread>

#include "UiTestHarness.h"
#include "common/DateTime.h"
#include "db/Connection.h"
#include "platform/Sleep.h"
#include "ui/ActivityLineDelegate.h"
#include "ui/CommonLastRunViewer.h"
#include "ui/CommonPickVariable.h"
#include "ui/CommonRunsView.h"
#include "ui/CommonUI.h"
#include "ui/CommonUIDatePicker.h"
#include "ui/CommonUISuperUserLogin.h"
#include "ui/ImportProgress.h"

using namespace tessera;

namespace {

QAction* item(const QMainWindow& window, const QString& menu, const QString& caption) {
  for (QAction* m : window.menuBar()->actions())
    if (m->text() == menu && m->menu())
      for (QAction* a : m->menu()->actions())
        if (a->text() == caption) return a;
  return nullptr;
}
int columnNamed(QTableWidget* grid, const QString& heading) {
  for (int c = 0; c < grid->columnCount(); ++c)
    if (grid->horizontalHeaderItem(c) && grid->horizontalHeaderItem(c)->text() == heading) return c;
  return -1;
}
QString cellText(QTableWidget* grid, int row, int column) {
  return grid->item(row, column) ? grid->item(row, column)->text() : QString();
}
QAction* menu(const QMainWindow& window, const QString& caption) {
  for (QAction* m : window.menuBar()->actions())
    if (m->text() == caption) return m;
  return nullptr;
}

const QString kStopped = "Import was stopped before it ended.";
const QString kSucceeded = "Import was successful.";
const std::string kStopQuestion = "An import is running. Stop it and exit?";

// A window over the harness' context with the test target (collector 1,
// two facilities) and the SQLite LIMS; the date dialog picks the week of
// the LIMS set.
struct Fixture {
  Fixture() {
    auto c = testsupport::cluster();
    if (!c || testsupport::smallSqliteLims().empty()) return;
    ready = true;
    h.set(keys::TargetDbType, "2");
    h.set(keys::TargetProvider, "PostgreSQL Unicode");
    h.set(keys::TargetDataSource, c->host + "," + c->port);
    h.set(keys::SchemaPassword, c->password);
    h.set(keys::G2ServerInterfaceId, "1");
    h.set(keys::G2IndirectType, "FALSE");
    h.set(keys::DbConnDbmsType, "2");
    h.set(keys::DbConnOleDbProvider, "SQLite3");
    h.set(keys::DbConnSource, testsupport::smallSqliteLims());
    app().activity = &window;
    window.setActivityLog([](const std::string& line, int level) { activityLog(line, level); });
    window.setQuitHandler([this] { ++quits; });
    CommonUILoad in;
    in.configurationPath = h.config.path();
    in.collectorId = "1";
    window.load(in);
    window.show();
  }
  // Queues the date dialog's answer: `during` runs while the dialog is up
  // (the run waiting on its own thread), then the week is picked.
  void pickWeek(std::function<void()> during = {}) {
    CommonUIDatePicker::setNextInteraction([during](CommonUIDatePicker& d) {
      if (during) during();
      d.setPicked(dt::fromParts(2026, 1, 5), dt::fromParts(2026, 1, 12));
      d.pressOk();
    });
  }
  bool listHas(const QString& line) const {
    return !window.activityList()->findItems(line, Qt::MatchExactly).isEmpty();
  }
  int countOf(const QString& prefix) const {
    return window.activityList()->findItems(prefix, Qt::MatchStartsWith).size();
  }

  uitest::UiHarness h;
  CommonUI window;
  bool ready = false;
  int quits = 0;
};

}  // namespace

class CommonUIImportTest : public QObject {
  Q_OBJECT

 private slots:
  void importRunsOffTheWindowThreadWithItsProgress() {
    Fixture f;
    if (!f.ready) QSKIP("no test cluster");
    struct {
      bool running, panelShown, stopEnabled, configurationMenu, importAll, exitItem, help;
      QString progress;
    } during{};
    f.pickWeek([&] {
      during.running = f.window.running();
      during.panelShown = f.window.stopButton()->isVisible();
      during.stopEnabled = f.window.stopButton()->isEnabled();
      during.configurationMenu = menu(f.window, "&Configuration")->isEnabled();
      during.importAll = item(f.window, "&File", "Import &All")->isEnabled();
      during.exitItem = item(f.window, "&File", "E&xit")->isEnabled();
      during.help = menu(f.window, "&Help")->isEnabled();
      during.progress = f.window.progressLabel()->text();
    });
    item(f.window, "&Test", "Test Import All")->trigger();

    QVERIFY(during.running);
    QVERIFY(during.panelShown && during.stopEnabled);
    QVERIFY(!during.configurationMenu && !during.importAll);
    QVERIFY(during.exitItem && during.help);
    QCOMPARE(during.progress, QString("Preparing the import ..."));
    QVERIFY(f.listHas(kSucceeded));

    // The run told its progress from a thread other than the window's.
    const ImportProgress::Snapshot& p = f.window.lastImportProgress();
    QVERIFY(p.runThread != std::thread::id());
    QVERIFY(p.runThread != std::this_thread::get_id());
    QCOMPARE(p.facilities, 2);
    QCOMPARE(p.facility, 2);
    // The last facility's records as its "Loaded n record(s)" line says.
    const auto loaded = f.window.activityList()->findItems("Loaded ", Qt::MatchStartsWith);
    QCOMPARE(loaded.size(), 2);
    std::smatch m;
    const std::string last = loaded.back()->text().toStdString();
    QVERIFY(std::regex_match(last, m, std::regex(R"(Loaded (\d+) record\(s\) from source\.)")));
    QCOMPARE(p.records, std::stoi(m[1]));
    QCOMPARE(p.recordsDone, p.records);
    QVERIFY(p.runValues > 0);

    // Afterwards the window is as before: controls back, no progress line.
    QVERIFY(!f.window.running());
    QVERIFY(!f.window.stopButton()->isVisible());
    QVERIFY(menu(f.window, "&Configuration")->isEnabled());
    QVERIFY(item(f.window, "&File", "Import &All")->isEnabled());
    QCOMPARE(f.quits, 0);
  }

  void stopEndsTheRunAndTheNextRunIsNotStopped() {
    Fixture f;
    if (!f.ready) QSKIP("no test cluster");
    f.pickWeek([&] { f.window.stopButton()->click(); });
    item(f.window, "&Test", "Test Import All")->trigger();
    QVERIFY(f.listHas(kStopped));
    QVERIFY(!f.listHas(kSucceeded));
    QCOMPARE(f.countOf("Stop requested by the operator"), 1);
    QCOMPARE(f.countOf("Processing facility"), 0);  // stopped before the first
    QVERIFY(!platform::stopRequested());

    f.window.activityList()->clear();
    f.pickWeek();
    item(f.window, "&Test", "Test Import All")->trigger();
    QVERIFY(f.listHas(kSucceeded));
    QVERIFY(!f.listHas(kStopped));
    QCOMPARE(f.countOf("Processing facility"), 2);
  }

  void closingDuringARunAsksAndYesStopsItThenEndsTheProgram() {
    Fixture f;
    if (!f.ready) QSKIP("no test cluster");
    bool visibleAfterNo = false, runningAfterNo = false;
    int quitsBeforeRunEnded = -1;
    f.pickWeek([&] {
      QtMessageBoxPresenter::clearNextAnswers();
      QtMessageBoxPresenter::setNextAnswer(kMsgNo);
      f.window.close();
      visibleAfterNo = f.window.isVisible();
      runningAfterNo = f.window.running() && !platform::stopRequested();
      QtMessageBoxPresenter::setNextAnswer(kMsgYes);
      f.window.close();
      quitsBeforeRunEnded = f.quits;
      for (int i = 0; i < uitest::UiHarness::kQueuedAnswers; ++i)
        QtMessageBoxPresenter::setNextAnswer(kMsgOk);
    });
    item(f.window, "&Test", "Test Import All")->trigger();

    QVERIFY(visibleAfterNo && runningAfterNo);
    QCOMPARE(quitsBeforeRunEnded, 0);  // the run ends first; never hidden meanwhile
    QVERIFY(f.listHas(kStopped));
    QCOMPARE(f.quits, 1);
    const auto& boxes = QtMessageBoxPresenter::hookedRequests();
    int questions = 0;
    for (const auto& b : boxes)
      if (b.prompt.rfind(kStopQuestion, 0) == 0) {
        ++questions;
        QCOMPARE(b.buttons & 7, int(kMbYesNo));
        QCOMPARE(b.buttons & 0x70, int(kMbIconQuestion));
      }
    QCOMPARE(questions, 2);

    // Without a run, closing ends the program at once, without a question.
    uitest::UiHarness::resetBoxes();
    f.window.show();
    f.window.close();
    QCOMPARE(f.quits, 2);
    QVERIFY(QtMessageBoxPresenter::hookedRequests().empty());
  }

  void superUserLoginOfAWindowImport() {
    Fixture f;
    if (!f.ready) QSKIP("no test cluster");
    f.h.set(keys::PasswordProtectInteractiveImport, "YES");
    bool onWindowThread = false;
    CommonUISuperUserLogin::setNextInteraction([&](CommonUISuperUserLogin& d) {
      onWindowThread = QThread::currentThread() == qApp->thread();
      d.userField()->setText("ADMIN");
      d.passwordField()->setText("wrong");
      d.pressOk();  // refused: the dialog stays, the password is cleared
      QVERIFY(d.passwordField()->text().isEmpty());
      d.passwordField()->setText("tessera");
      d.pressOk();
    });
    f.pickWeek();
    item(f.window, "&Test", "Test Import All")->trigger();
    QVERIFY(onWindowThread);
    QCOMPARE(uitest::UiHarness::prompts(),
             std::vector<std::string>{"Access Denied - Invalid Username or Password"});
    QVERIFY(f.listHas("Norvik Tessera user 'ADMIN' credentials were provided."));
    QVERIFY(f.listHas(kSucceeded));
  }

  void selectedVariablesArePickedOnTheWindowThread() {
    Fixture f;
    if (!f.ready) QSKIP("no test cluster");
    bool onWindowThread = false;
    CommonPickVariable::setNextInteraction([&](CommonPickVariable& picker) {
      onWindowThread = QThread::currentThread() == qApp->thread();
      picker.addAll();
      picker.pressOk();
    });
    f.pickWeek();
    item(f.window, "&Test", "Test Import For Selected &Variables")->trigger();
    QVERIFY(onWindowThread);
    QVERIFY(f.listHas(kSucceeded));
    QCOMPARE(f.window.lastImportProgress().facilities, 2);
  }

  // Facilities imported at once from the window (the setting is on the
  // Performance tab) log what one after the other logs, line for line once
  // numbers (times, counts) and the fixture's folder are set aside, and the
  // window ends as after any run.
  void facilitiesAtOnceFromTheWindowLogWhatOneAfterTheOtherLogs() {
    const auto linesOf = [](const char* atOnce) {
      Fixture f;
      if (!f.ready) return std::vector<std::string>{};
      f.h.set(keys::PerformanceParallelFacilities, atOnce);
      f.pickWeek();
      item(f.window, "&Test", "Test Import All")->trigger();
      std::vector<std::string> lines;
      for (int i = 0; i < f.window.activityList()->count(); ++i)
        lines.push_back(std::regex_replace(f.window.activityList()->item(i)->text().toStdString(),
                                           std::regex("[0-9]+(\\.[0-9]+)?|tessera-test-[^/]+"),
                                           "#"));
      std::sort(lines.begin(), lines.end());
      if (f.window.running() || !f.listHas(kSucceeded)) lines.push_back("not ended as it should");
      return lines;
    };
    const std::vector<std::string> oneAfterTheOther = linesOf("1");
    if (oneAfterTheOther.empty()) QSKIP("no test cluster");
    const std::vector<std::string> atOnce = linesOf("2");
    QVERIFY(std::count(atOnce.begin(), atOnce.end(), "Loaded # record(s) from source.") == 2);
    QVERIFY(atOnce == oneAfterTheOther);
  }

  // "Last Run Dates" stays open beside the main window, and a real import
  // the window runs reloads it when it ends. The run here names a
  // collector of this process alone that the target does not know: it
  // stops before it reads or writes any facility.
  void lastRunDatesReloadWhenARealImportEnds() {
    Fixture f;
    if (!f.ready) QSKIP("no test cluster");
    const auto cluster = testsupport::cluster();
    // The window keeps the id as a 16-bit integer; the views test takes
    // 20000 and up.
    const int collector = 10000 + static_cast<int>(getpid() % 10000);
    f.h.set(keys::G2ServerInterfaceId, std::to_string(collector));
    db::Connection root(testsupport::postgresConnectionString(*cluster, "VIZEDER"));
    QVERIFY(root.open());
    const std::vector<Variant> id{Variant(collector)};
    root.execute("delete from g2_server_run where interface_id = ?", id);
    root.insertRow("g2_server_run",
                   {{"interface_id", Variant(collector)},
                    {"filename", Variant("WTP1")},
                    {"lastrun", Variant::dateTime(dt::fromParts(2026, 1, 10, 6, 30))}});

    item(f.window, "&Automated Import", "&Last Run Dates")->trigger();
    auto* viewer = f.window.findChild<CommonLastRunViewer*>();
    QVERIFY(viewer && viewer->isVisible());
    QVERIFY(!QApplication::activeModalWidget());
    const auto lastRunOfWtp1 = [&] {
      QTableWidget* g = viewer->grid();
      for (int r = 0; r < g->rowCount(); ++r)
        if (cellText(g, r, CommonLastRunViewer::kFacilityId) == "WTP1")
          return cellText(g, r, CommonLastRunViewer::kLastRun);
      return QString("(no WTP1 row)");
    };
    QCOMPARE(lastRunOfWtp1(), QString("01/10/2026 06:30:00"));

    // A scheduled run stores a new last run while the window is open.
    root.execute("update g2_server_run set lastrun = ? where interface_id = ?",
                 {Variant::dateTime(dt::fromParts(2026, 1, 11, 6, 30)), Variant(collector)});
    f.pickWeek();
    item(f.window, "&File", "Import &All")->trigger();
    QVERIFY(!f.window.running());
    QCOMPARE(lastRunOfWtp1(), QString("01/11/2026 06:30:00"));
    viewer->close();
    root.execute("delete from g2_server_run where interface_id = ?", id);
  }

  // A real run records each facility's lock date as "Last Run Dates"
  // shows it: WTP1's from its settings, none where the facility has none.
  // The range holds no LIMS results, so the run writes nothing.
  void runDetailShowsTheLockDateLastRunDatesShows() {
    Fixture f;
    if (!f.ready) QSKIP("no test cluster");
    app().applicationFolder = f.h.dir().string();  // the run's ledger goes there
    CommonUIDatePicker::setNextInteraction([](CommonUIDatePicker& d) {
      d.setPicked(dt::fromParts(2025, 6, 1), dt::fromParts(2025, 6, 2));
      d.pressOk();
    });
    item(f.window, "&File", "Import &All")->trigger();
    QVERIFY(!f.window.running());

    CommonLastRunViewer lastRuns;
    QVERIFY(lastRuns.load());
    std::map<QString, QString> shown;  // facility -> lock date shown
    for (int r = 0; r < lastRuns.grid()->rowCount(); ++r)
      shown[cellText(lastRuns.grid(), r, CommonLastRunViewer::kFacilityId)] =
          cellText(lastRuns.grid(), r, CommonLastRunViewer::kLockDate);
    QVERIFY(!shown["WTP1"].isEmpty());

    CommonRunsView runs(nullptr, f.h.dir() / "tessera-lims-ledger.sqlite");
    QVERIFY(runs.load());
    int facilities = 0;
    CommonRunsView::setNextSubwindowInteraction([&](QDialog& d) {
      QTableWidget* t = static_cast<CommonRunDetail&>(d).facilities();
      const int facility = columnNamed(t, "Facility"), lock = columnNamed(t, "Lock Date");
      QVERIFY(facility >= 0 && lock >= 0);
      for (int r = 0; r < t->rowCount(); ++r, ++facilities) {
        const QString name = cellText(t, r, facility), inRun = cellText(t, r, lock);
        QVERIFY2(shown.count(name), qPrintable(name));
        QVERIFY2(inRun.isEmpty() == shown[name].isEmpty(), qPrintable(name + ": " + inRun));
        if (!inRun.isEmpty())
          QCOMPARE(dt::parseAny(inRun.toStdString()), dt::parseAny(shown[name].toStdString()));
      }
    });
    QVERIFY(runs.openDetail());
    QCOMPARE(facilities, 2);
  }

  void activityLinesFromTheRunsThreadKeepTheirOrder() {
    uitest::UiHarness h;
    CommonUI window;
    std::thread run([&] {
      for (int i = 0; i < 3000; ++i) window.appendActivity("line " + std::to_string(i));
    });
    run.join();
    // Added as one batch: one insert into the list's model, not one per line.
    int inserts = 0;
    connect(window.activityList()->model(), &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
    window.appendActivity("from the window");  // after the run's lines
    QCoreApplication::processEvents();
    QCOMPARE(inserts, 1);
    QListWidget* list = window.activityList();
    QCOMPARE(list->count(), 3001);
    for (int i = 0; i < 3000; ++i) QCOMPARE(list->item(i)->text(), QString("line %1").arg(i));
    QCOMPARE(list->item(3000)->text(), QString("from the window"));
    QCOMPARE(list->currentRow(), 3000);
  }

  // A test run: the date dialog and the list's heading say so, each value's
  // line says "Would write", the progress line is past "Preparing" once
  // values are listed, and after the statistics the list shows the command
  // line's summary, whose numbers add up.
  void testRunSaysSoAndEndsWithTheSummary() {
    Fixture f;
    if (!f.ready) QSKIP("no test cluster");
    QLabel* heading = f.window.findChild<QLabel*>("lblActivityLog");
    QString title, headingDuring;
    CommonUIDatePicker::setNextInteraction([&](CommonUIDatePicker& d) {
      title = d.windowTitle();
      headingDuring = heading->text();
      d.setPicked(dt::fromParts(2026, 1, 5), dt::fromParts(2026, 1, 12));
      d.pressOk();
    });
    QStringList preparingWhileWriting;
    connect(f.window.activityList()->model(), &QAbstractItemModel::rowsInserted,
            [&](const QModelIndex&, int first, int last) {
              for (int i = first; i <= last; ++i)
                if (f.window.activityList()->item(i)->text().startsWith("Would write ") &&
                    f.window.progressLabel()->text().startsWith("Preparing"))
                  preparingWhileWriting << f.window.activityList()->item(i)->text();
            });
    item(f.window, "&Test", "Test Import All")->trigger();
    QVERIFY(f.listHas(kSucceeded));
    QCOMPARE(title, QString::fromUtf8("Test Import \u2014 nothing will be written"));
    QVERIFY(headingDuring.contains("Test mode"));
    QCOMPARE(heading->text(), QString("Interactive Activity Log"));
    QVERIFY(f.countOf("Would write ") > 0);
    QCOMPARE(f.countOf("Wrote Data "), 0);
    QVERIFY2(preparingWhileWriting.isEmpty(), qPrintable(preparingWhileWriting.join('\n')));

    QStringList lines;
    for (int i = 0; i < f.window.activityList()->count(); ++i)
      lines << f.window.activityList()->item(i)->text();
    const int elapsed = lines.indexOf(QRegularExpression("^ # Seconds Elapsed .*"));
    const int summary = lines.indexOf(QRegularExpression("^Summary \\(test run: .*"));
    QVERIFY(elapsed >= 0 && summary > elapsed);
    // Under a second the window shows tenths (the log keeps whole seconds).
    const QString seconds = lines[elapsed].section('\t', 1);
    QVERIFY2(QRegularExpression("^0\\.[0-9]$").match(seconds).hasMatch() || seconds.toInt() >= 1,
             qPrintable(seconds));
    // Per facility: records loaded = matched + unmatched, as "Loaded n" said.
    const QRegularExpression facility(
        "^  (\\w+): (\\d+) records? loaded \\((\\d+) matched, (\\d+) unmatched\\); (\\d+) values?: "
        "(\\d+) written, (\\d+) unchanged, (\\d+) refused by lock date, (\\d+) refused by approval "
        "level, (\\d+) refused by the target, (\\d+) unreadable$");
    int facilities = 0;
    long loadedTotal = 0;
    for (int i = summary + 1; i < lines.size(); ++i) {
      const auto m = facility.match(lines[i]);
      if (!m.hasMatch()) continue;
      ++facilities;
      QCOMPARE(m.captured(2).toLong(), m.captured(3).toLong() + m.captured(4).toLong());
      long values = 0;
      for (int k = 6; k <= 11; ++k) values += m.captured(k).toLong();
      QCOMPARE(m.captured(5).toLong(), values);
      loadedTotal += m.captured(2).toLong();
    }
    QCOMPARE(facilities, 2);
    long loadedLines = 0;
    for (const QString& l : lines)
      if (l.startsWith("Loaded ")) loadedLines += l.section(' ', 1, 1).toLong();
    QCOMPARE(loadedTotal, loadedLines);
    QVERIFY(lines.indexOf(QRegularExpression("^  total: \\d+ unmatched records; .*")) > summary);
  }

  // The fields of a "Wrote Data" line stand in columns as wide as their
  // widest text; a line longer than the list scrolls sideways.
  void valueLinesStandInColumnsAndLongLinesScroll() {
    uitest::UiHarness h;
    CommonUI window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString shortName =
        "Wrote Data 01/10/2026 00:00  WTP1:104\tFinished Free Chlorine\t1.01 mg/L";
    const QString longName =
        "Wrote Data 01/10/2026 00:00  WTP1:105\tFinished Free Chlorine Residual, Clearwell "
        "Outlet\t0.95 mg/L";
    window.appendActivity(shortName.toStdString());
    window.appendActivity(longName.toStdString());
    auto* lines = qobject_cast<ActivityLineDelegate*>(window.activityList()->itemDelegate());
    QVERIFY(lines);
    const auto a = lines->fieldStarts(shortName), b = lines->fieldStarts(longName);
    QCOMPARE(a.size(), size_t(3));
    QCOMPARE(a, b);
    const QFontMetrics fm(window.activityList()->font());
    QVERIFY(a[2] > a[1] + fm.horizontalAdvance(longName.section('\t', 1, 1)));
    QVERIFY(a[1] > fm.horizontalAdvance(shortName.section('\t', 0, 0)));
    window.appendActivity(std::string(400, 'x'));
    QApplication::processEvents();
    window.activityList()->doItemsLayout();
    QVERIFY(window.activityList()->horizontalScrollBar()->maximum() > 0);
  }

  void progressLineTexts() {
    ImportProgress::Snapshot s;
    QCOMPARE(ImportProgress::describe(s), std::string("Preparing the import ..."));
    s.started = true;
    s.facilities = 5;
    QCOMPARE(ImportProgress::describe(s), std::string("Starting with 5 facilities ..."));
    s.facility = 2;
    s.facilityId = "WTP1";
    QCOMPARE(ImportProgress::describe(s),
             std::string("Facility 2 of 5 (WTP1): loading records ..."));
    s.records = 400;
    s.recordsDone = 120;
    s.values = 1;
    QCOMPARE(ImportProgress::describe(s),
             std::string("Facility 2 of 5 (WTP1): record 120 of 400, 1 value"));
    s.values = 350;
    QCOMPARE(ImportProgress::describe(s),
             std::string("Facility 2 of 5 (WTP1): record 120 of 400, 350 values"));
  }
};

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  CommonUIImportTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "CommonUIImportTest.moc"
