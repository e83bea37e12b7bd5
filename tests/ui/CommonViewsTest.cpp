// The operator's views against the real test target: the last-run grid
// (load, the facility's lock date and age, save with an empty, a bad and a
// good cell, recording who saved it), the units window and the additional-info window (load,
// validation, apply, the target's DATATBL_I columns in the picker).
#include <unistd.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QTableWidget>
#include <QtTest>

#include <QLabel>
#include <QMenuBar>
#include <QTextBrowser>
#include <QTimer>
#include <fstream>
#include "UiTestHarness.h"
#include "app/RunContext.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "db/Connection.h"
#include "platform/AppPaths.h"
#include "platform/NetInfo.h"
#include "ui/CommonConfigAINFO.h"
#include "ui/CommonConfigUnits.h"
#include "ui/CommonHelp.h"
#include "ui/CommonHelpAbout.h"
#include "ui/CommonLastRunViewer.h"
#include "ui/CommonUI.h"

using namespace tessera;

namespace {

// Points the harness's target settings at the test cluster: database type "2", the PostgreSQL
// Unicode ODBC driver as provider, host and port joined by a comma as the data source, and the
// cluster's password as the schema password. Call it before a view is constructed, because the
// views read these settings when they connect.
void useTarget(uitest::UiHarness& h, const testsupport::Cluster& c) {
  h.set(keys::TargetDbType, "2");
  h.set(keys::TargetProvider, "PostgreSQL Unicode");
  h.set(keys::TargetDataSource, c.host + "," + c.port);
  h.set(keys::SchemaPassword, c.password);
}

// Scans the rows top to bottom and returns the first one whose cell in `column` holds exactly
// `text`. Rows with no item in that column are skipped, and -1 means no match, so callers check
// for a non-negative result before using it. Facilities are looked up this way because the test
// does not depend on the grid's row order.
int rowOf(QTableWidget* grid, int column, const QString& text) {
  for (int r = 0; r < grid->rowCount(); ++r)
    if (grid->item(r, column) && grid->item(r, column)->text() == text) return r;
  return -1;
}

// The modal window opened by `trigger`, closed as soon as it shows; its
// object name.
QString modalOpenedBy(const std::function<void()>& trigger) {
  // Stays empty when no modal dialog appears, so a window that opens non-modally yields QString().
  QString name;
  // The timer belongs to this stack frame and only fires while trigger() is inside a nested event
  // loop, such as a dialog's exec(). That is why it is started before trigger() is called.
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // Work before the window (a busy load) runs event loops of its own.
    if (auto* w = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      name = w->objectName();
      // Rejecting ends the dialog's exec(), so trigger() can return. Without it the test would
      // wait on the dialog forever.
      w->reject();
    }
  });
  poll.start();
  trigger();
  return name;
}

// Menu and item texts are compared exactly, '&' mnemonic markers included. Returns nullptr when
// either is missing, and the callers call trigger() on the result directly, so the entry must
// exist under that exact text.
QAction* menuItem(const QMainWindow& window, const QString& menu, const QString& item) {
  for (QAction* m : window.menuBar()->actions())
    if (m->text() == menu && m->menu())
      for (QAction* a : m->menu()->actions())
        if (a->text() == item) return a;
  return nullptr;
}

// The help folder of the source tree, as installed with the program.
std::filesystem::path sourceHelp() {
  // With TESSERA_SOURCE_DIR unset, the folder becomes "./help", relative to the working directory
  // the test runs in.
  const char* src = std::getenv("TESSERA_SOURCE_DIR");
  return std::filesystem::path(src ? src : ".") / "help";
}

}  // namespace

// Each private slot is one QtTest case, run in declaration order. A UiHarness made at the top of a
// case supplies that case's configuration store and records the message boxes shown.
class CommonViewsTest : public QObject {
  Q_OBJECT

 private slots:
  void menuItemsOpenTheirWindows() {
    uitest::UiHarness h;
    // Loopback port 1 keeps the main window from reaching a real target while its windows open.
    h.set(keys::TargetDataSource, "127.0.0.1,1");
    CommonUI window;
    // Last Run Dates stays open beside the main window (not modal), so that
    // it can follow the runs the window starts.
    QCOMPARE(
        modalOpenedBy([&] { menuItem(window, "&Automated Import", "&Last Run Dates")->trigger(); }),
        QString());
    // Found through findChild, so the viewer must be created as a child of the main window. It is
    // closed afterwards so it does not stay open during the later checks.
    auto* lastRuns = window.findChild<CommonLastRunViewer*>();
    QVERIFY(lastRuns && lastRuns->isVisible() && !lastRuns->isModal());
    lastRuns->close();
    // Modal windows are told apart by the object name each one sets.
    QCOMPARE(modalOpenedBy([&] { menuItem(window, "&Help", "&About")->trigger(); }),
             QString("CommonHelpAbout"));
    // The units and additional-info windows are opened through the main window's public slots, not
    // through menu entries.
    QCOMPARE(modalOpenedBy([&] { window.onUnitsConfiguration(); }), QString("CommonConfigUnits"));
    QCOMPARE(modalOpenedBy([&] { window.onAdditionalInfoConfiguration(); }),
             QString("CommonConfigAINFO"));
  }

  void aboutShowsVersionTypeAndLicences() {
    uitest::UiHarness h;
    CommonHelpAbout about;
    // Only a prefix of the version text is fixed, so anything after "Version 8.0.2" may vary.
    QVERIFY(about.lblProduct()->text().contains("M70436"));
    QVERIFY(about.lblVersion()->text().startsWith("Version 8.0.2"));
    QCOMPARE(about.lblInterfaceType()->text(), QString("Interface type 70436"));
    const QString licences = about.txtLicences()->toPlainText();
    // Each licence is checked on its own, and QVERIFY2 puts the missing name into the failure
    // message.
    for (const char* s : {"Qt 6", "GNU LGPL 3", "unixODBC", "pugixml", "OpenSSL 3",
                          "Apache License 2.0", "libzip", "libcurl"})
      QVERIFY2(licences.contains(s), s);
  }

  void everyTopicHasAPageAndEveryLinkLands() {
    const char* topics[] = {"12036", "12069", "1Q5H2K", "0R7P6J", "1L3D8M", "2Y8Y4T", "12347",
                            "12322", "12033", "12230",  "12058",  "12047",  "12049",  "12052",
                            "12053", "12054", "12037",  "12042",  "12203",  "12044",  "12045"};
    // Every listed topic must have a page <topic>.html in this folder, and that page must contain
    // a <title>.
    const auto folder = sourceHelp();
    for (const char* t : topics) {
      const auto page = folder / (std::string(t) + ".html");
      QVERIFY2(std::filesystem::is_regular_file(page), t);
      std::ifstream in(page);
      const std::string html((std::istreambuf_iterator<char>(in)), {});
      QVERIFY2(html.find("<title>") != std::string::npos, t);
      // Each search starts one character past the previous match, so every `href="` in the page is
      // visited exactly once.
      for (std::size_t at = html.find("href=\""); at != std::string::npos;
           at = html.find("href=\"", at + 1)) {
        // The target is read from just past `href="` (6 characters) up to the next quote. For
        // example, a match at position 100 reading `href="12037.html"` gives the characters from
        // 106 up to the quote at 116, that is "12037.html". Targets are resolved against the help
        // folder, so every link must name a file in that folder.
        const std::string target = html.substr(at + 6, html.find('"', at + 6) - at - 6);
        QVERIFY2(std::filesystem::is_regular_file(folder / target),
                 (std::string(t) + " -> " + target).c_str());
      }
    }
  }

  void showHelpOpensTheBrowserOrTheViewerOrSaysItCannot() {
    uitest::UiHarness h;
    const std::string folder = sourceHelp().string();
    std::vector<std::filesystem::path> opened;
    // The opener is replaced by one that records each path and reports success. The default is
    // restored at the end of the case with an empty function.
    setHelpBrowserOpener([&](const std::filesystem::path& p) {
      opened.push_back(p);
      return true;
    });
    QCOMPARE(ShowHelp("12052", nullptr, folder), HelpShown::Browser);
    QCOMPARE(opened.size(), size_t(1));
    QCOMPARE(opened[0].filename().string(), std::string("12052.html"));
    // The browser must receive an absolute path, not a topic name or a path relative to the
    // working directory.
    QVERIFY(opened[0].is_absolute());

    // No browser: the page in the viewer, with its title.
    setHelpBrowserOpener([](const std::filesystem::path&) { return false; });
    QCOMPARE(ShowHelp("12054", nullptr, folder), HelpShown::Viewer);
    // last() returns the viewer opened most recently; its window title comes from the page's
    // title.
    CommonHelpViewer* viewer = CommonHelpViewer::last();
    QVERIFY(viewer && viewer->isVisible());
    QCOMPARE(viewer->windowTitle(), QString("Help - Additional info configuration"));
    QVERIFY(viewer->browser()->toPlainText().contains("DATATBL_I"));
    viewer->close();
    // A working viewer means no message box at all.
    QVERIFY(uitest::UiHarness::prompts().empty());

    // A topic without a page, or one that would leave the folder.
    for (const char* t : {"99999", "../12036", ""}) {
      // Reset inside the loop, so each topic's check sees only its own box.
      uitest::UiHarness::resetBoxes();
      QCOMPARE(ShowHelp(t, nullptr, h.dir().string()), HelpShown::Missing);
      QCOMPARE(uitest::UiHarness::prompts(), std::vector<std::string>{"Unable to display help"});
    }
    setHelpBrowserOpener({});
  }

  void lastRunDatesLoadAndSave() {
    testsupport::usePrivateOdbcinst();
    auto cluster = testsupport::cluster();
    if (!cluster) QSKIP("no test cluster");
    uitest::UiHarness h;
    useTarget(h, *cluster);
    // A collector of this process alone, so no other test's rows are seen.
    const int collector = 20000 + static_cast<int>(getpid() % 10000);
    h.set(keys::G2ServerInterfaceId, std::to_string(collector));
    // A direct connection to the target, used to set up and inspect g2_server_run without going
    // through the view.
    db::Connection root(testsupport::postgresConnectionString(*cluster, "VIZEDER"));
    QVERIFY(root.open());
    const std::vector<Variant> id{Variant(collector)};
    // Rows left by an earlier run with the same id are removed first, so the record counts below
    // start from zero.
    root.execute("delete from g2_server_run where interface_id = ?", id);
    // One stored run, for WTP1 only, at 2026-01-10 06:30.
    const double lastRun = dt::fromParts(2026, 1, 10, 6, 30);
    root.insertRow("g2_server_run", {{"interface_id", Variant(collector)},
                                     {"filename", Variant("WTP1")},
                                     {"lastrun", Variant::dateTime(lastRun)},
                                     {"workstation", Variant("LABPC7")},
                                     {"netuser", Variant("operator")},
                                     {"ip", Variant("10.0.0.7")},
                                     {"localpath", Variant("/opt/tessera-lims/bin")},
                                     {"audituser", Variant("NIGHTLY")}});
    // The clock is fixed at 2026-01-12 09:45. WTP1's age is then 2 days 3 hours 15 minutes, shown
    // as "2 days 3 hours ago" (minutes are dropped once there are days).
    ScopedFixedClock clock(dt::fromParts(2026, 1, 12, 9, 45));

    CommonLastRunViewer view;
    QVERIFY(view.load());
    // Any busy cursor that load() sets must be restored before it returns.
    QVERIFY(!QApplication::overrideCursor());
    QTableWidget* g = view.grid();
    const int wtp = rowOf(g, CommonLastRunViewer::kFacilityId, "WTP1");
    const int wwtp = rowOf(g, CommonLastRunViewer::kFacilityId, "WWTP1");
    const int dist = rowOf(g, CommonLastRunViewer::kFacilityId, "DIST1");
    // All three facilities come from the target's facility data, not from this test's insert.
    QVERIFY(wtp >= 0 && wwtp >= 0 && dist >= 0);
    // Assumes every cell in the grid has an item, which holds for the cells read here.
    auto text = [&](int row, int column) { return g->item(row, column)->text().toStdString(); };
    const std::pair<int, std::string> wtpCells[] = {
        {CommonLastRunViewer::kFacilityName, "North Water Treatment Plant"},
        {CommonLastRunViewer::kLastRun, "01/10/2026 06:30:00"},
        {CommonLastRunViewer::kAuditUser, "NIGHTLY"},
        {CommonLastRunViewer::kWorkStation, "LABPC7"},
        {CommonLastRunViewer::kNetUser, "operator"},
        {CommonLastRunViewer::kIp, "10.0.0.7"},
        {CommonLastRunViewer::kLocalPath, "/opt/tessera-lims/bin"},
        {CommonLastRunViewer::kLockDate, "01/01/2020 00:00:00"},
        {CommonLastRunViewer::kSinceLastRun, "2 days 3 hours ago"},
    };
    for (const auto& [column, expected] : wtpCells) QCOMPARE(text(wtp, column), expected);
    // No stored run: the stored columns stay empty, and the age says so.
    QCOMPARE(text(wwtp, CommonLastRunViewer::kLastRun), std::string());
    QCOMPARE(text(wwtp, CommonLastRunViewer::kAuditUser), std::string());
    QCOMPARE(text(wwtp, CommonLastRunViewer::kSinceLastRun), std::string("never"));
    QCOMPARE(text(dist, CommonLastRunViewer::kLockDate), std::string());
    QVERIFY(uitest::UiHarness::prompts().empty());

    // Save: WTP1 gets a new date, WWTP1 "abc" fails the save, DIST1 (empty)
    // is left alone; the valid row is still written.
    g->item(wtp, CommonLastRunViewer::kLastRun)->setText("01/11/2026 07:00:00");
    g->item(wwtp, CommonLastRunViewer::kLastRun)->setText("abc");
    // The save reports failure because WWTP1 holds "abc". The query below shows that WTP1's new
    // date was still written.
    QVERIFY(!view.save());
    QVERIFY(uitest::UiHarness::shown("Unable to save last run dates"));
    auto rs = root.query(
        "select filename, lastrun, audituser, audittimestamp, workstation, netuser, ip, localpath "
        "from g2_server_run where interface_id = ? order by filename",
        id);
    // A single row: the bad WWTP1 text wrote nothing, and DIST1's empty cell did not create a row.
    QCOMPARE(rs.recordCount(), 1L);
    QCOMPARE(rs.field("filename").toText(), std::string("WTP1"));
    QCOMPARE(rs.field("lastrun").toDate(), dt::fromParts(2026, 1, 11, 7));
    // Who changed it by hand, in the columns a run fills.
    platform::NetInfo host;
    // The expected workstation, user and address are read from this host in the same way, so the
    // comparison does not depend on the machine the test runs on.
    host.GetNetInfo();
    QCOMPARE(rs.field("audituser").toText(), AuditUserOf(nullptr));
    // The audit timestamp is the fixed clock's time, not the time of the last run.
    QCOMPARE(rs.field("audittimestamp").toDate(), dt::fromParts(2026, 1, 12, 9, 45));
    QCOMPARE(rs.field("workstation").toText(), host.WorkStation());
    QCOMPARE(rs.field("netuser").toText(), host.NetUser());
    QCOMPARE(rs.field("ip").toText(), host.IPAddrs());
    QCOMPARE(rs.field("localpath").toText(),
             platform::AppPaths::current().executableFolder().string());

    // Reset so shown() only sees the boxes from the next save.
    uitest::UiHarness::resetBoxes();
    // Date text in year-month-day order is accepted as well as the grid's month/day/year form.
    g->item(wwtp, CommonLastRunViewer::kLastRun)->setText("2026-01-09 05:00:00");
    QVERIFY(view.save());
    QVERIFY(uitest::UiHarness::shown("Saved successfully"));
    rs = root.query(
        "select lastrun from g2_server_run where interface_id = ? and filename = 'WWTP1'", id);
    QCOMPARE(rs.recordCount(), 1L);
    // Stored as 2026-01-09 05:00:00.
    QCOMPARE(rs.field(0).toDate(), dt::fromParts(2026, 1, 9, 5));
    // The grid shows what is stored now.
    QCOMPARE(text(rowOf(g, CommonLastRunViewer::kFacilityId, "WWTP1"),
                  CommonLastRunViewer::kSinceLastRun),
             std::string("3 days 4 hours ago"));
    // Reached only when every check above passed, since a failing QCOMPARE returns from the case.
    // The delete at the start of the case covers rows left behind by such a failure.
    root.execute("delete from g2_server_run where interface_id = ?", id);
  }

  void lastRunDatesUnreachableTargetEmptiesTheGrid() {
    testsupport::usePrivateOdbcinst();
    uitest::UiHarness h;
    h.set(keys::TargetDbType, "2");
    h.set(keys::TargetProvider, "PostgreSQL Unicode");
    h.set(keys::TargetDataSource, "127.0.0.1,1");  // nothing listens there
    CommonLastRunViewer view;
    // A failed load leaves the grid with no rows at all, rather than keeping old ones.
    QVERIFY(!view.load());
    QCOMPARE(view.grid()->rowCount(), 0);
    const auto p = uitest::UiHarness::prompts();
    QCOMPARE(p.size(), size_t(1));
    // rfind(…, 0) == 0 is a prefix test. The driver's error text follows the fixed first line.
    QVERIFY(p[0].rfind("Unable to read last run dates from Norvik Tessera\r\n", 0) == 0);
  }

  void lastRunAgeText() {
    // The cases, traced: 1 minute gives a singular unit; 1 hour 45 minutes shows hours and minutes
    // below a day; exactly one day shows "0 hours"; a run after `at` is described as in the
    // future.
    const double at = dt::fromParts(2026, 3, 1, 12, 0);
    const std::pair<double, std::string> cases[] = {
        {dt::fromParts(2026, 3, 1, 11, 59), "1 minute ago"},
        {dt::fromParts(2026, 3, 1, 10, 15), "1 hour 45 minutes ago"},
        {dt::fromParts(2026, 2, 28, 12, 0), "1 day 0 hours ago"},
        {dt::fromParts(2026, 3, 2, 0, 0), "in the future"},
    };
    for (const auto& [run, expected] : cases)
      QCOMPARE(CommonLastRunViewer::ageText(run, at), expected);
  }

  void unitsLoadAndApply() {
    uitest::UiHarness h;
    // Configuration slots are numbered from 1, grid rows from 0, so slot 29 is grid row 28.
    h.set(keys::unitSlot(29, "ENABLED"), "TRUE");
    h.set(keys::unitSlot(29, "FROMUNIT"), "mg/m3");
    h.set(keys::unitSlot(29, "FACTOR"), "0.001");
    h.set(keys::unitSlot(29, "TOUNIT"), "g/m3");
    CommonConfigUnits w;
    QTableWidget* g = w.grid();
    // The grid always has 100 rows, whatever number of slots are configured.
    QCOMPARE(g->rowCount(), 100);
    QVERIFY(w.optEnabled()->isChecked());
    // The cast assumes the conversion cell's widget is a QComboBox.
    auto conversion = [&](int row) {
      return static_cast<QComboBox*>(g->cellWidget(row, CommonConfigUnits::kConversion))
          ->currentText()
          .toStdString();
    };
    // Slot 2 multiplies, 19 is F to C, 24 is C to F, 29 as set, 30 unused.
    QCOMPARE(conversion(1), std::string("Multiplication"));
    QCOMPARE(g->item(1, CommonConfigUnits::kFactor)->text(), QString("0.001"));
    QCOMPARE(conversion(18), std::string("Degrees F to C"));
    QCOMPARE(g->item(18, CommonConfigUnits::kFactor)->text(), QString());
    QCOMPARE(conversion(23), std::string("Degrees C to F"));
    QCOMPARE(g->item(28, CommonConfigUnits::kFromUnit)->text(), QString("mg/m3"));
    QCOMPARE(g->item(28, CommonConfigUnits::kEnabled)->checkState(), Qt::Checked);
    // Row 29 is slot 30, which is unused, so it is unchecked.
    QCOMPARE(g->item(29, CommonConfigUnits::kEnabled)->checkState(), Qt::Unchecked);

    // Apply: the master switch, a slot turned into F to C with blanks
    // around its units, one switched off.
    w.optDisabled()->setChecked(true);
    g->item(29, CommonConfigUnits::kEnabled)->setCheckState(Qt::Checked);
    g->item(29, CommonConfigUnits::kFromUnit)->setText("  deg F ");
    g->item(29, CommonConfigUnits::kToUnit)->setText(" deg C");
    // Index 1 is "Degrees F to C". The stored values below show that this conversion is kept as
    // factor "-1" and C to F as "-2", while multiplication keeps its number.
    static_cast<QComboBox*>(g->cellWidget(29, CommonConfigUnits::kConversion))->setCurrentIndex(1);
    // Row 0 is slot 1. Switching it off stores ENABLED as FALSE and leaves its factor as it was.
    g->item(0, CommonConfigUnits::kEnabled)->setCheckState(Qt::Unchecked);
    QVERIFY(w.apply());
    const std::pair<std::string, std::string> stored[] = {
        {std::string(keys::UnitConvertEnabled), "FALSE"},
        {keys::unitSlot(30, "ENABLED"), "TRUE"},
        {keys::unitSlot(30, "FROMUNIT"), "deg F"},
        {keys::unitSlot(30, "TOUNIT"), "deg C"},
        {keys::unitSlot(30, "FACTOR"), "-1"},
        {keys::unitSlot(1, "ENABLED"), "FALSE"},
        {keys::unitSlot(1, "FACTOR"), "0.000001"},
        {keys::unitSlot(24, "FACTOR"), "-2"},
        {keys::unitSlot(29, "FACTOR"), "0.001"},
    };
    // Apply writes to the harness's configuration store, which is what these lines read.
    for (const auto& [key, value] : stored) QCOMPARE(h.config.item(key), value);
    QVERIFY(uitest::UiHarness::prompts().empty());
  }

  void additionalInfoLoadValidateApply() {
    uitest::UiHarness h;
    h.set(keys::AinfoEnabled, "TRUE");
    h.set(keys::ainfoMapRow(1, "ENABLED"), "TRUE");
    h.set(keys::ainfoMapRow(1, "SOURCEID"), "SAMPLEID");
    h.set(keys::ainfoMapRow(1, "TARGETID"), "SAMPLEID");
    CommonConfigAINFO w;
    QTableWidget* g = w.grid();
    // The map always has 512 rows. Grid row r is stored under ainfoMapRow(r + 1).
    QCOMPARE(g->rowCount(), 512);
    QVERIFY(w.chkEnabled()->isChecked());
    QVERIFY(!w.chkLogNumberWrites()->isChecked());
    QCOMPARE(g->item(0, CommonConfigAINFO::kSource)->text(), QString("SAMPLEID"));
    // The source picker offers ANALYSISID, which this test maps below.
    QVERIFY(w.sourceFields().contains("ANALYSISID"));

    auto row = [&](int r, bool on, const char* source, const char* target) {
      g->item(r, CommonConfigAINFO::kEnabled)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
      g->item(r, CommonConfigAINFO::kSource)->setText(source);
      g->item(r, CommonConfigAINFO::kTarget)->setText(target);
    };
    // An enabled row with an empty field: refused, nothing stored.
    row(1, true, "ANALYSISID", "METHOD");
    // Text that is only a blank counts as empty. Grid row 2 is reported to the operator as "ROW
    // 3".
    row(2, true, " ", "LABNOTE");
    w.chkLogNumberWrites()->setChecked(true);
    // A refused apply is all or nothing. Even the log-number switch ticked in the same attempt
    // stays FALSE, as checked below.
    QVERIFY(!w.apply());
    auto r = QtMessageBoxPresenter::hookedRequests();
    QCOMPARE(r.size(), size_t(1));
    QCOMPARE(r[0].title.value_or(""), std::string("VALIDATION ERROR : Empty Fields detected"));
    QCOMPARE(r[0].prompt, std::string("You may not have an empty field in your enabled map\r\nROW 3"
                                      "\r\nFill in the empty fields and try Apply again"));
    QCOMPARE(h.config.item(keys::ainfoMapRow(2, "ENABLED")), std::string("FALSE"));
    QCOMPARE(h.config.item(keys::AinfoLogNumberWrites), std::string("FALSE"));

    // Two sources into one target: refused; one source into two targets
    // and a disabled empty row are fine.
    uitest::UiHarness::resetBoxes();
    row(2, false, "", "");
    // "method" clashes with "METHOD" in grid row 1, so targets are compared without regard to
    // case. The message repeats the later row's text.
    row(3, true, "LOCATIONID", "method");
    QVERIFY(!w.apply());
    r = QtMessageBoxPresenter::hookedRequests();
    QCOMPARE(r.size(), size_t(1));
    QCOMPARE(r[0].title.value_or(""), std::string("VALIDATION ERROR : Duplicate Entries detected"));
    QCOMPARE(r[0].prompt,
             std::string("You may not have more than 1 source fields mapped to a single target "
                         "field.\r\nmethod\r\nRemove the duplicate entry and try Apply again"));

    uitest::UiHarness::resetBoxes();
    // One source, SAMPLEID, feeding two targets (grid rows 0 and 3) is allowed.
    row(3, true, "SAMPLEID", "LABNOTE");
    QVERIFY(w.apply());
    QVERIFY(uitest::UiHarness::prompts().empty());
    // Map row 3 is the disabled empty grid row 2, and map row 4 is grid row 3. Row 512 shows that
    // the last row is written too.
    const std::pair<std::string, std::string> stored[] = {
        {std::string(keys::AinfoEnabled), "TRUE"},
        {std::string(keys::AinfoLogNumberWrites), "TRUE"},
        {keys::ainfoMapRow(2, "ENABLED"), "TRUE"},
        {keys::ainfoMapRow(2, "SOURCEID"), "ANALYSISID"},
        {keys::ainfoMapRow(2, "TARGETID"), "METHOD"},
        {keys::ainfoMapRow(3, "ENABLED"), "FALSE"},
        {keys::ainfoMapRow(4, "SOURCEID"), "SAMPLEID"},
        {keys::ainfoMapRow(4, "TARGETID"), "LABNOTE"},
        {keys::ainfoMapRow(512, "ENABLED"), "FALSE"},
    };
    for (const auto& [key, value] : stored) QCOMPARE(h.config.item(key), value);
  }

  void additionalInfoTargetColumnsFromTheTarget() {
    testsupport::usePrivateOdbcinst();
    auto cluster = testsupport::cluster();
    if (!cluster) QSKIP("no test cluster");
    uitest::UiHarness h;
    useTarget(h, *cluster);
    CommonConfigAINFO w;
    // Reads the column names of the target's DATATBL_I table into the picker and must restore any
    // busy cursor. The expected names are listed in alphabetical order.
    QVERIFY(w.loadTargetColumns());
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(w.targetColumns(),
             QStringList({"ANALYST", "ANALYZED", "LABNOTE", "METHOD", "SAMPLEID"}));
  }
};

// QTEST_MAIN supplies main(): it creates the QApplication and runs every slot of CommonViewsTest.
QTEST_MAIN(CommonViewsTest)
#include "CommonViewsTest.moc"
