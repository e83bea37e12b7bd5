// The operator's read-only views against the real test target and a real
// SQLite LIMS: the source read test (facilities, records with what they
// feed or why not, nothing written), the variable picker's details from
// vardesc with its search and filter, the CSV picker, and the runs view of
// a real run ledger with a run's detail and the unmatched report.
#include <QApplication>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedBarSeries>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include "UiTestHarness.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "csvcloud/CommonVarGathererCSV.h"
#include "db/Connection.h"
#include "importer/CommonAINFOnavigator.h"
#include "importer/ImportObserver.h"
#include "ledger/RunLedger.h"
#include "support/EngineTestContext.h"
#include "ui/CommonRunsChart.h"
#include "ui/CommonRunsView.h"
#include "ui/CommonTestSource.h"
#include "ui/CommonUI.h"
#include "variables/CommonTypeLimsMatchRec.h"
#include "variables/CommonTypeVarRec.h"
#include "variables/CommonVarGatherer.h"
#include "variables/VariableDetails.h"

using namespace tessera;

namespace {

// Points the harness's target settings at the test cluster. The data source is the host and port
// joined by a comma, and the cluster's password becomes the schema password.
void useTarget(uitest::UiHarness& h, const testsupport::Cluster& c) {
  h.set(keys::TargetDbType, "2");
  h.set(keys::TargetProvider, "PostgreSQL Unicode");
  h.set(keys::TargetDataSource, c.host + "," + c.port);
  h.set(keys::SchemaPassword, c.password);
}

// Points the LIMS settings at the small SQLite file, with name, user name and password set empty.
void useLims(uitest::UiHarness& h) {
  h.set(keys::DbConnDbmsType, "2");
  h.set(keys::DbConnOleDbProvider, "SQLite3");
  h.set(keys::DbConnSource, testsupport::smallSqliteLims());
  h.set(keys::DbConnName, "");
  h.set(keys::DbConnUsername, "");
  h.set(keys::DbConnPassword, "");
}

// Rows of the facility tables and of the collector's last runs: what a
// read that writes nothing leaves as it was.
long long targetRows(const testsupport::Cluster& c) {
  // Fingerprint of what a read must not change: the summed row counts of the WTP1 facility tables
  // plus a weighted count of g2_server_run rows. Equal values before and after a read mean no row
  // was added or removed.
  long long n = 0;
  db::Connection wtp(testsupport::postgresConnectionString(c, "WTP1"));
  // A connection that does not open yields -1. Callers check that `before` is at least 0, so a
  // missing database cannot pass as "unchanged".
  if (!wtp.open()) return -1;
  // Each table's `count(*)` is added in turn. A missing table makes the count read as 0 through
  // `toNumber(0)`.
  for (const char* t :
       {"datatbl", "datadd3", "datadd4", "dataddh", "datatbl_c", "datatbl_i", "logbookentries"})
    n += static_cast<long long>(
        wtp.query(std::string("select count(*) from ") + t).field(0).toNumber(0));
  db::Connection root(testsupport::postgresConnectionString(c, "VIZEDER"));
  if (!root.open()) return -1;
  // Run rows are weighted by a million so a change in either count shows in the one total. For
  // example, 5 facility rows and 2 run rows give 2000005.
  n += static_cast<long long>(
      root.query("select count(*) from g2_server_run").field(0).toNumber(0) * 1000000);
  return n;
}

// First shown row whose cell contains `text` anywhere, or -1. Because this is a substring match,
// callers add a trailing space where an id could be a prefix of a longer one.
int rowWith(const CommonTestSource& view, int column, const QString& text) {
  for (int r = 0; r < view.rowsShown(); ++r)
    if (view.cellText(r, column).contains(text)) return r;
  return -1;
}

// Exact match on the header text, so headings that wrap must be passed with their "\n". Returns -1
// when no column has that heading.
int columnNamed(QTableWidget* g, const QString& heading) {
  for (int c = 0; c < g->columnCount(); ++c)
    if (g->horizontalHeaderItem(c)->text() == heading) return c;
  return -1;
}

// Finds a top-level row by the text in its key column, or returns null. Callers pass the variable
// id as a string, e.g. "1004".
QTreeWidgetItem* pickerRow(QTreeWidget* list, const QString& varid) {
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->text(CommonPickVariable::kKey) == varid)
      return list->topLevelItem(i);
  return nullptr;
}

// The variable and the LIMS record the recorded runs below write.
CommonTypeVarRec chlorineVariable() {
  // Id 1004 at WTP1 with number 104 and this name is what the views render as "WTP1:104 Finished
  // Free Chlorine".
  CommonTypeVarRec var;
  var.setId(Variant(1004));
  var.setFacilID(Variant("WTP1"));
  var.setNumber(Variant(104));
  var.setName(Variant("Finished Free Chlorine"));
  return var;
}

CommonTypeLimsMatchRec chlorineRecord() {
  CommonTypeLimsMatchRec rec;
  rec.LimsLocation = "FINISHED";
  rec.LimsTest = "CL2";
  // Collected on 7 January, so the slot lies inside the 7–8 January window each recorded facility
  // reports.
  rec.LimsCollectedDate = dt::fromParts(2026, 1, 7, 6);
  return rec;
}

// A run with two facilities, as an import tells the ledger.
void recordRun(const std::filesystem::path& file) {
  // A failing QVERIFY inside this void helper only returns from the helper; the calling test
  // records the failure and goes on.
  ledger::RunLedger l(testsupport::testContext(), file);
  QVERIFY(l.open());
  // Mode "service", not a test run, approval level 1. The runs grid shows these as Mode and Test,
  // and the run detail heading shows "by approval level 1,".
  l.beginRun("service", false, 1);
  const CommonTypeVarRec var = chlorineVariable();
  CommonTypeLimsMatchRec rec = chlorineRecord();
  rec.LimsUD2 = Variant("WTP-260107-001");
  // Last run before the import is 7 January; `facilityFinished` below sets the last run after to 8
  // January. These are the detail's "Last Run Before" and "Last Run After" cells.
  l.facilityStarted("WTP1", dt::fromParts(2026, 1, 7), dt::fromParts(2026, 1, 8),
                    dt::fromParts(2026, 1, 7));
  // Two Written, one Unchanged and one RefusedApproval. They become the grid's Written 2,
  // Unchanged 1 and Refused: Approval 1; the other refusal columns stay 0.
  const ValueOutcome outcomes[] = {ValueOutcome::Written, ValueOutcome::Written,
                                   ValueOutcome::Unchanged, ValueOutcome::RefusedApproval};
  for (ValueOutcome o : outcomes) {
    ObservedValue v;
    v.variable = &var;
    v.record = &rec;
    v.facility = "WTP1";
    v.slot = rec.LimsCollectedDate;
    v.rawResult = "1.2";
    v.value = 1.2;
    v.valueText = "1.20";
    v.outcome = o;
    l.valueHandled(v);
  }
  // A copy at a location and test no variable has. Logged twice, it counts as 2 unmatched results
  // that form one LAB-QC / PH group.
  CommonTypeLimsMatchRec stray = rec;
  stray.LimsLocation = "LAB-QC";
  stray.LimsTest = "PH";
  l.recordUnmatched("WTP1", stray);
  l.recordUnmatched("WTP1", stray);
  l.facilityFinished("WTP1", true, dt::fromParts(2026, 1, 8));
  // A skipped facility still gets a row in the run detail, the second after WTP1.
  l.facilitySkipped("WWTP1", dt::fromParts(2026, 1, 1), dt::fromParts(2026, 1, 8),
                    dt::fromParts(2026, 2, 1));
  l.endRun("succeeded");
}

// A run of one or more facilities that each read the unmatched group
// LAB-QC / PH twice (the ledger keeps the first one's rows for all) and
// wrote `written` values.
void recordSmallRun(const std::filesystem::path& file, bool test, const char* outcome, int written,
                    const std::vector<std::string>& facilities) {
  ledger::RunLedger l(testsupport::testContext(), file);
  QVERIFY(l.open());
  l.beginRun("interactive", test, 1);
  const CommonTypeVarRec var = chlorineVariable();
  CommonTypeLimsMatchRec rec = chlorineRecord();
  CommonTypeLimsMatchRec stray = rec;
  stray.LimsLocation = "LAB-QC";
  stray.LimsTest = "PH";
  for (const std::string& f : facilities) {
    // 0 stands for the last-run times; the chart and unmatched tests never read them.
    l.facilityStarted(f, dt::fromParts(2026, 1, 7), dt::fromParts(2026, 1, 8), 0);
    // Only the first facility writes, one value per hour slot (hour 0, 1, …), so each value has
    // its own slot. With `written` = 3 the slots are 00:00, 01:00 and 02:00.
    for (int i = 0; i < written && f == facilities.front(); ++i) {
      ObservedValue v;
      v.variable = &var;
      v.record = &rec;
      v.facility = f;
      v.slot = dt::fromParts(2026, 1, 7, i);
      v.rawResult = "1.2";
      v.value = 1.2;
      v.valueText = "1.20";
      // `outcome` is left at its default; the runs tests expect these values under Written, or
      // Would write for a test run.
      l.valueHandled(v);
    }
    // Every facility logs the same group twice. This is what lets the unmatched test check that a
    // group read by two facilities is listed once.
    l.recordUnmatched(f, stray);
    l.recordUnmatched(f, stray);
    l.facilityFinished(f, true, 0);
  }
  l.endRun(outcome);
}

// The modal window opened by `trigger`, closed as soon as it shows; its
// object name.
QString modalOpenedBy(const std::function<void()>& trigger) {
  QString name;
  QTimer poll;
  poll.setInterval(10);
  // `trigger` blocks in the modal's own event loop, and this timer fires inside that loop every 10
  // ms. Rejecting the dialog ends the loop so `trigger` returns.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* w = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      name = w->objectName();
      w->reject();
    }
  });
  poll.start();
  trigger();
  // Stays empty when no dialog became modal. If `trigger` never runs an event loop, the timer
  // never fires at all.
  return name;
}

// Matches both captions exactly, '&' mnemonics included, e.g. "&Test" then "&Source Read Test".
// Returns null when either is absent.
QAction* menuItem(const QMainWindow& window, const QString& menu, const QString& item) {
  for (QAction* m : window.menuBar()->actions())
    if (m->text() == menu && m->menu())
      for (QAction* a : m->menu()->actions())
        if (a->text() == item) return a;
  return nullptr;
}

}  // namespace

// Runs the operator's read-only windows against a real target cluster, a SQLite LIMS, CSV files
// and run ledgers written by the helpers above. Each slot builds its own harness, and the
// target-bound slots skip without a cluster.
class OperatorViewsTest : public QObject {
  Q_OBJECT

 private slots:
  // Clears the recorded message boxes before every slot, so `prompts()` holds only what that slot
  // raised.
  void init() { uitest::UiHarness::resetBoxes(); }

  void menuItemsOpenTheirWindows() {
    uitest::UiHarness h;
    // A port with nothing listening, so the windows open without reaching any target.
    h.set(keys::TargetDataSource, "127.0.0.1," + std::to_string(testsupport::closedPort()));
    app().applicationFolder = h.dir().string();
    CommonUI window;
    QCOMPARE(modalOpenedBy([&] { menuItem(window, "&Test", "&Source Read Test")->trigger(); }),
             QString("CommonTestSource"));
    QCOMPARE(modalOpenedBy([&] { menuItem(window, "&Automated Import", "&Runs")->trigger(); }),
             QString("CommonRunsView"));
  }

  void helpPagesOfTheViewsExistAndTheirLinksLand() {
    const char* src = std::getenv("TESSERA_SOURCE_DIR");
    const auto folder = std::filesystem::path(src ? src : ".") / "help";
    // Checks two named view topics and two numbered pages. Each page must have a title, and every
    // link in it must name a file in the help folder.
    for (const char* topic : {kSourceReadTestTopic, kRunsTopic, "12036", "1L3D8M"}) {
      const std::string html = testsupport::readFile(folder / (std::string(topic) + ".html"));
      QVERIFY2(html.find("<title>") != std::string::npos, topic);
      // Searching on from `at + 1` moves past the `href="` just handled, so each link is visited
      // once.
      for (auto at = html.find("href=\""); at != std::string::npos;
           at = html.find("href=\"", at + 1)) {
        // Takes the text between the opening and closing quotes. For `href="12036.html"`, `at + 6`
        // is the '1' and the target is "12036.html".
        const std::string target = html.substr(at + 6, html.find('"', at + 6) - at - 6);
        QVERIFY2(std::filesystem::is_regular_file(folder / target),
                 (topic + (" -> " + target)).c_str());
      }
    }
  }

  void sourceReadTestShowsWhatEachRecordFeeds() {
    auto cluster = testsupport::cluster();
    // Target-bound slots are skipped, not failed, where no test cluster is available.
    if (!cluster) QSKIP("no test cluster");
    QVERIFY(!testsupport::smallSqliteLims().empty());
    uitest::UiHarness h;
    useTarget(h, *cluster);
    useLims(h);
    // Additional-info mapping row 1 copies the LIMS field "sampleid" into "SAMPLEID". That is why
    // the additional-info cells below read "SAMPLEID=" followed by the record's sample id.
    h.set(keys::G2ServerInterfaceId, "1");
    h.set(keys::AinfoEnabled, "TRUE");
    h.set(keys::ainfoMapRow(1, "ENABLED"), "TRUE");
    h.set(keys::ainfoMapRow(1, "SOURCEID"), "sampleid");
    h.set(keys::ainfoMapRow(1, "TARGETID"), "SAMPLEID");
    // Taken before the view is built, so any write by loading facilities or reading would also
    // change it.
    const long long before = targetRows(*cluster);
    QVERIFY(before >= 0);

    CommonTestSource view;
    QVERIFY(view.loadFacilities());
    // Loading must restore the cursor; a busy cursor left set would fail here.
    QVERIFY(!QApplication::overrideCursor());
    const int wtp = view.facilities()->findData("WTP1");
    QVERIFY(wtp >= 0);
    // Items show "name (id)" and carry the bare id as data, which is why `findData("WTP1")`
    // locates the item.
    QCOMPARE(view.facilities()->itemText(wtp), QString("North Water Treatment Plant (WTP1)"));
    view.facilities()->setCurrentIndex(wtp);
    view.setRange(dt::fromParts(2026, 1, 7), dt::fromParts(2026, 1, 8));
    QVERIFY(view.read());

    QVERIFY(view.rowsShown() > 10);
    // Every record is one row, and each row is either matched or unmatched.
    QCOMPARE(static_cast<int>(view.outcome().records.size()), view.rowsShown());
    QCOMPARE(view.outcome().matched + view.outcome().unmatched, view.rowsShown());
    QVERIFY(view.outcome().matched > 0 && view.outcome().unmatched > 0);
    // A finished-water chlorine result feeds the variable the log names so.
    const int cl2 = rowWith(view, CommonTestSource::kFeeds, "WTP1:104 Finished Free Chlorine");
    QVERIFY(cl2 >= 0);
    QCOMPARE(view.cellText(cl2, CommonTestSource::kLocation), QString("FINISHED"));
    QCOMPARE(view.cellText(cl2, CommonTestSource::kTest), QString("CL2"));
    // The mapped field travels with the record, into the "_I" column.
    const QString sample = view.cellText(cl2, CommonTestSource::kSampleId);
    QCOMPARE(view.cellText(cl2, CommonTestSource::kAdditionalInfo), "SAMPLEID=" + sample);
    QCOMPARE(view.cellText(cl2, CommonTestSource::kAdditionalInfoColumns), "SAMPLEID=" + sample);
    // Records no variable takes say why.
    const struct {
      const char* location;
      const char* test;
      const char* why;
    } misses[] = {
        {"LAB-QC", "PH", "none: No variable has LIMS location 'LAB-QC'"},
        {"RAW-WATER", "MN", "none: No variable at location 'RAW-WATER' has LIMS test 'MN'"},
    };
    // Two kinds of miss: a location no variable has, and a known location whose variables lack
    // that test. Each gets its own reason text after "none: ".
    for (const auto& m : misses) {
      int row = -1;
      for (int r = 0; r < view.rowsShown() && row < 0; ++r)
        if (view.cellText(r, CommonTestSource::kLocation) == m.location &&
            view.cellText(r, CommonTestSource::kTest) == m.test)
          row = r;
      QVERIFY2(row >= 0, m.location);
      QCOMPARE(view.cellText(row, CommonTestSource::kFeeds), QString(m.why));
    }
    // The query shown to the operator is the one actually run against the LIMS sample table.
    QVERIFY(view.queryText()->toPlainText().contains("sampleanalysis"));
    QVERIFY(view.summary()->text().contains("Nothing was written"));
    // Same fingerprint as before, so reading wrote nothing to the facility tables or the run
    // table.
    QCOMPARE(targetRows(*cluster), before);
    QVERIFY(uitest::UiHarness::prompts().empty());
  }

  // The read goes on under a progress window with Cancel; clicks on the
  // window meanwhile are dropped, not replayed; the switch shows only the
  // rows that feed a variable and counts both kinds.
  void sourceReadTestShowsProgressCancelsAndFilters() {
    auto cluster = testsupport::cluster();
    if (!cluster) QSKIP("no test cluster");
    uitest::UiHarness h;
    useTarget(h, *cluster);
    useLims(h);
    h.set(keys::G2ServerInterfaceId, "1");
    CommonTestSource view;
    // The window must be exposed; the hook below sends its click through `windowHandle()`, which a
    // hidden window lacks.
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(view.loadFacilities());
    view.facilities()->setCurrentIndex(view.facilities()->findData("WTP1"));
    view.setRange(dt::fromParts(2026, 1, 7), dt::fromParts(2026, 1, 8));
    int clicks = 0;
    // Counts read-button clicks that actually reach the button.
    connect(view.readButton(), &QPushButton::clicked, [&] { ++clicks; });

    bool shown = false;
    // The hook runs while the progress dialog is up. It records that the dialog is visible with
    // its object name and a Cancel button, then clicks the read button.
    CommonTestSource::setOnReading([&](CommonTestSource& v, QDialog& progress) {
      shown = progress.isVisible() && progress.objectName() == "dlgReadProgress" &&
              progress.findChild<QPushButton*>("btnCancel");
      // As the operator's click comes: through the window system.
      QTest::mouseClick(v.windowHandle(), Qt::LeftButton, {},
                        v.readButton()->mapTo(&v, v.readButton()->rect().center()));
    });
    QVERIFY(view.read());
    QApplication::processEvents();
    QVERIFY(shown);
    // Zero means the click made during the read was dropped rather than delivered once the read
    // finished.
    QCOMPARE(clicks, 0);
    const SourceReadOutcome& o = view.outcome();
    QVERIFY(o.matched > 0 && o.unmatched > 0);
    QCOMPARE(view.rowsShown(), static_cast<int>(o.records.size()));
    // For example, 30 records with 12 matched give "(12 of 30; 18 feed none)".
    QVERIFY(view.onlyFeedingSwitch()->text().contains(
        QString("(%1 of %2; %3 feed none)").arg(o.matched).arg(o.records.size()).arg(o.unmatched)));
    view.onlyFeedingSwitch()->setChecked(true);
    QCOMPARE(view.rowsShown(), o.matched);
    for (int r = 0; r < view.rowsShown(); ++r)
      QVERIFY(!view.cellText(r, CommonTestSource::kFeeds).startsWith("none: "));
    view.onlyFeedingSwitch()->setChecked(false);
    QCOMPARE(view.rowsShown(), static_cast<int>(o.records.size()));

    // Cancel: nothing is shown, no message box.
    CommonTestSource::setOnReading([](CommonTestSource&, QDialog& progress) {
      progress.findChild<QPushButton*>("btnCancel")->click();
    });
    // A cancelled read returns false, clears the table and raises no box.
    QVERIFY(!view.read());
    QVERIFY(view.outcome().cancelled);
    QCOMPARE(view.rowsShown(), 0);
    QVERIFY(view.summary()->text().contains("cancelled"));
    QVERIFY(uitest::UiHarness::prompts().empty());
  }

  void sourceReadTestSaysWhyNothingWasRead() {
    auto cluster = testsupport::cluster();
    if (!cluster) QSKIP("no test cluster");
    uitest::UiHarness h;
    useTarget(h, *cluster);
    h.set(keys::G2ServerInterfaceId, "1");
    h.set(keys::DbConnDbmsType, "2");
    h.set(keys::DbConnOleDbProvider, "SQLite3");
    // A LIMS file that does not exist, in the harness folder.
    h.set(keys::DbConnSource, (h.dir() / "missing.db").string());
    CommonTestSource view;
    QVERIFY(view.loadFacilities());
    view.facilities()->setCurrentIndex(view.facilities()->findData("WTP1"));
    QVERIFY(!view.read());
    QCOMPARE(view.rowsShown(), 0);
    const auto p = uitest::UiHarness::prompts();
    QCOMPARE(p.size(), size_t(1));
    // `rfind(prefix, 0) == 0` tests that the prompt starts with the prefix; the detail after the
    // CRLF is left unchecked.
    QVERIFY2(p[0].rfind("Source read test failed\r\nUnable to read the LIMS source", 0) == 0,
             p[0].c_str());
    // The failed open must not create the SQLite file as a side effect.
    QVERIFY(!std::filesystem::exists(h.dir() / "missing.db"));

    // No target: the facility list says so.
    uitest::UiHarness::resetBoxes();
    // The same view, reloaded once the target is unreachable; the list is emptied, not kept.
    h.set(keys::TargetDataSource, "127.0.0.1," + std::to_string(testsupport::closedPort()));
    QVERIFY(!view.loadFacilities());
    QCOMPARE(view.facilities()->count(), 0);
    QVERIFY(uitest::UiHarness::prompts().at(0).rfind(
                "Unable to read the facilities from Norvik Tessera\r\n", 0) == 0);
  }

  void sourceReadTestInCsvInputModeMatchesTheFileLines() {
    QVERIFY(!testsupport::smallSqliteLims().empty());
    uitest::UiHarness h;
    useLims(h);
    // No target at all: CSV input mode does not use one.
    h.set(keys::TargetDataSource, "127.0.0.1," + std::to_string(testsupport::closedPort()));
    testsupport::writeFile(h.dir() / "vars.csv",
                           "loc,test,ud1,dec,type,units\r\n"
                           "FINISHED,CL2,COMPLIANCE,2,3,mg/L\r\n");
    app().csv.input = true;
    // The folder ends with "/" and the file name is appended to it.
    app().csv.inPath = h.dir().string() + "/";
    app().csv.inFileName = "vars.csv";
    CommonTestSource view;
    QVERIFY(view.loadFacilities());
    QCOMPARE(view.facilities()->count(), 1);
    // In CSV input mode the only facility offered is the pseudo-facility "CSVLIMS".
    QCOMPARE(view.facilities()->currentData().toString(), QString("CSVLIMS"));
    view.setRange(dt::fromParts(2026, 1, 7), dt::fromParts(2026, 1, 8));
    QVERIFY(view.read());
    const int cl2 = rowWith(view, CommonTestSource::kFeeds, "CSVLIMS:1 ");
    QVERIFY(cl2 >= 0);
    QCOMPARE(view.cellText(cl2, CommonTestSource::kFeeds),
             QString("CSVLIMS:1 FINISHED;CL2;COMPLIANCE;2;3;mg/L"));
    QCOMPARE(view.cellText(cl2, CommonTestSource::kTest), QString("CL2"));
    QVERIFY(rowWith(view, CommonTestSource::kFeeds,
                    "none: No line of the CSV variable file has this location, test and UD1") >= 0);
    QVERIFY(uitest::UiHarness::prompts().empty());
  }

  void pickerShowsDetailsFromTheTargetAndFindsThem() {
    auto cluster = testsupport::cluster();
    if (!cluster) QSKIP("no test cluster");
    uitest::UiHarness h;
    useTarget(h, *cluster);
    // Three WTP1 variables and one WWTP1 variable, added by id. The picker then reads their
    // details from the target.
    CommonVarGatherer all{testsupport::testContext()};
    for (auto [f, v] : std::vector<std::pair<const char*, int>>{
             {"WTP1", 1001}, {"WTP1", 1004}, {"WTP1", 1011}, {"WWTP1", 2001}})
      all.ADHOCAddVariable(f, v);
    // Facility names come from this hash, not the target. The same pointer is expected back from
    // the result.
    auto names = std::make_shared<HashTable<>>();
    names->add("WTP1", Variant(std::string("North Water Treatment Plant")));
    names->add("WWTP1", Variant(std::string("East Wastewater Plant")));
    all.setFacilID2FacilNameHash(names);

    CommonPickVariable picker;
    QVERIFY(picker.PreLoadVariables(all));
    QVERIFY(!QApplication::overrideCursor());
    QTreeWidget* list = picker.list();
    // Sixteen columns, in the order of `expected` below: facility name and id, variable id, feed
    // text, then the detail columns.
    QCOMPARE(list->columnCount(), 16);
    QCOMPARE(list->headerItem()->text(0), QString("Facility"));
    QTreeWidgetItem* cl2 = pickerRow(list, "1004");
    QVERIFY(cl2);
    const QStringList expected = {"North Water Treatment Plant",
                                  "WTP1",
                                  "1004",
                                  "WTP1:104 Finished Free Chlorine",
                                  "FINISHED",
                                  "CL2",
                                  "",
                                  "",
                                  "",
                                  "mg/L",
                                  "2",
                                  "3",
                                  "North WTP\\Filtration\\Clearwell",
                                  "104",
                                  "Finished Free Chlorine",
                                  "30-minute free chlorine"};
    for (int c = 0; c < expected.size(); ++c) QCOMPARE(cl2->text(c), expected[c]);
    // Variable 1011 stores 9999 decimals, which `DecimalsText` shows as "Not Fixed".
    QCOMPARE(pickerRow(list, "1011")->text(CommonPickVariable::kFirstDetail + 6),
             QString("Not Fixed"));

    // Filter index 0 is every facility, 1 is WTP1 and 2 is WWTP1. Search is case-insensitive and
    // reaches detail columns such as the location path. Text equal to the placeholder "Search"
    // filters nothing, like an empty box.
    struct {
      int facility;
      const char* search;
      QStringList visible;
    } cases[] = {
        {0, "", {"1001", "1004", "1011", "2001"}},
        {0, "cl2", {"1004"}},
        {0, "not fixed", {"1011"}},
        {0, "clearwell", {"1004"}},
        {0, "Search", {"1001", "1004", "1011", "2001"}},
        {1, "ph", {"1001"}},
        {2, "", {"2001"}},
        {2, "cl2", {}},
    };
    for (const auto& c : cases) {
      picker.facilityFilter()->setCurrentIndex(c.facility);
      picker.searchBox()->setText(c.search);
      picker.applyFilter();
      QStringList visible;
      for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (!list->topLevelItem(i)->isHidden()) visible << list->topLevelItem(i)->text(2);
      // Visible variable ids in list order; an empty list means no row is shown.
      QCOMPARE(visible, c.visible);
    }
    QCOMPARE(picker.searchBox()->placeholderText(), QString("Search"));

    // Add all takes the visible rows; remove all clears every row.
    picker.facilityFilter()->setCurrentIndex(1);
    picker.searchBox()->clear();
    picker.applyFilter();
    picker.addAll();
    // Widening the filter before taking the result shows that the result is what was added, not
    // what is visible: only WTP1's three variables.
    picker.facilityFilter()->setCurrentIndex(0);
    auto result = picker.ResultVarGatherer(all);
    QCOMPARE(result->variablesOf("WTP1"), (std::vector<std::int32_t>{1001, 1004, 1011}));
    QCOMPARE(result->TotalFacility(), 1L);
    QCOMPARE(result->FacilID2FacilNameHash(), names);
    picker.facilityFilter()->setCurrentIndex(2);
    picker.removeAll();
    QVERIFY(picker.selectedRows().empty());
  }

  void locationPathsFollowTheParentChain() {
    // Arguments are id, name, parent id and a flag set only on the root entry.
    LocationPaths paths;
    paths.add("1", "North WTP", "", true);
    paths.add("3", "Filtration", "1", false);
    paths.add("4", "Clearwell", "3", false);
    paths.add("7", "Orphan", "99", false);  // its parent is not in the table
    paths.add("8", "Loop A", "9", false);   // a chain that loops
    paths.add("9", "Loop B", "8", false);
    const std::pair<const char*, const char*> cases[] = {
        {"4", "North WTP\\Filtration\\Clearwell"},
        {" 1 ", "North WTP"},
        {"7", "Orphan"},
        {"8", "Loop B\\Loop A"},
        {"0", ""},
        {"-1", ""},
        {"", ""},
        {"42", ""},
    };
    // A path runs from the root down, joined by backslashes. Ids are trimmed, as with " 1 ". An
    // unknown parent ends the walk, so "7" is just "Orphan". In a loop each entry appears once, so
    // "8" gives "Loop B\Loop A". Ids 0, -1, empty and unknown give "".
    for (const auto& [id, path] : cases) QCOMPARE(paths.path(id), std::string(path));
    // 9999 decimals reads "Not Fixed"; any other value is shown unchanged.
    QCOMPARE(DecimalsText("9999"), std::string("Not Fixed"));
    QCOMPARE(DecimalsText("2"), std::string("2"));
  }

  void pickerWithoutTargetKeepsItsRowsAndSaysSo() {
    uitest::UiHarness h;
    h.set(keys::TargetDbType, "2");
    h.set(keys::TargetProvider, "PostgreSQL Unicode");
    // Unreachable target, so loading details must fail.
    h.set(keys::TargetDataSource, "127.0.0.1," + std::to_string(testsupport::closedPort()));
    CommonVarGatherer all{testsupport::testContext()};
    all.ADHOCAddVariable("WTP1", 1004);
    CommonPickVariable picker;
    // The load returns false, yet the row is kept, labelled "facility~id" as in "WTP1~1004".
    QVERIFY(!picker.PreLoadVariables(all));
    QCOMPARE(picker.list()->topLevelItemCount(), 1);
    QCOMPARE(picker.list()->topLevelItem(0)->text(CommonPickVariable::kVariable),
             QString("WTP1~1004"));
    // Exactly one box, with this exact text.
    QCOMPARE(uitest::UiHarness::prompts(),
             std::vector<std::string>{"Unable to init Norvik Tessera Connection Manager"});
  }

  void csvPickerShowsTheFileFields() {
    uitest::UiHarness h;
    const auto file = h.dir() / "vars.csv";
    // The second line quotes its fields, one of which contains a comma, and has an empty UD1.
    // Three data lines become three rows.
    testsupport::writeFile(file,
                           "loc,test,ud1,dec,type,units\r\n"
                           "FINISHED,CL2,ROUTINE,2,3,mg/L\r\n"
                           "\"RAW-WATER\",\"PH,LAB\",,9999,P,pH\r\n"
                           "EFFLUENT,BOD,GRAB,1,P,mg/L\r\n");
    CommonVarGathererCSV all{testsupport::testContext()};
    QVERIFY(all.ReadFile(file.string()));
    CommonPickVariableCSV picker;
    picker.PreLoadVariables(all);
    QTreeWidget* list = picker.list();
    QCOMPARE(list->topLevelItemCount(), 3);
    // In the CSV picker the key column is headed "Line", the variable's line number in the file.
    QCOMPARE(list->headerItem()->text(CommonPickVariable::kKey), QString("Line"));
    // Row 1 is the quoted RAW-WATER line; its comma-bearing test field comes through whole.
    QTreeWidgetItem* ph = list->topLevelItem(1);
    const QStringList expected = {"RAW-WATER", "PH,LAB", "", "Not Fixed", "P", "pH"};
    for (int i = 0; i < expected.size(); ++i)
      QCOMPARE(ph->text(CommonPickVariable::kFirstDetail + i), expected[i]);
    // Case-insensitive search: "mg/l" matches the CL2 and BOD lines (unit "mg/L") and hides the pH
    // line.
    picker.searchBox()->setText("mg/l");
    picker.applyFilter();
    QCOMPARE(picker.visibleRows(), 2);
    picker.addAll();
    auto picked = picker.ResultVarGatherer(all);
    QCOMPARE(picked->lines().size(), size_t(2));
    // The second picked variable keeps its file position 3, the EFFLUENT line, not its index among
    // the picked lines.
    QCOMPARE(picked->lines()[1]->position, 3);
  }

  void runsViewListsRunsAndOpensDetailAndUnmatched() {
    uitest::UiHarness h;
    const auto file = h.dir() / "ledger.sqlite";
    // One run as written by `recordRun`; every cell checked below follows from its calls.
    recordRun(file);
    CommonRunsView view(nullptr, file);
    QVERIFY(view.load());
    QVERIFY(!QApplication::overrideCursor());
    QTableWidget* g = view.grid();
    QCOMPARE(g->rowCount(), 1);
    const std::pair<const char*, const char*> cells[] = {
        {"Run", "1"},
        {"Mode", "service"},
        {"Test", "no"},
        {"Outcome", "succeeded"},
        {"Written", "2"},
        {"Unchanged", "1"},
        {"Refused:\nLock Date", "0"},
        {"Refused:\nApproval", "1"},
        {"Refused:\nTarget", "0"},
        {"Unmatched", "2"},
        {"Unreadable", "0"},
    };
    for (const auto& [heading, text] : cells) {
      const int c = columnNamed(g, heading);
      QVERIFY2(c >= 0, heading);
      QCOMPARE(g->item(0, c)->text(), QString(text));
    }

    bool seen = false;
    // The static hook applies to the next subwindow the view opens. It inspects the dialog; `seen`
    // proves it ran.
    CommonRunsView::setNextSubwindowInteraction([&](QDialog& d) {
      auto& detail = static_cast<CommonRunDetail&>(d);
      QTableWidget* f = detail.facilities();
      QCOMPARE(f->rowCount(), 2);
      const int facility = columnNamed(f, "Facility"), outcome = columnNamed(f, "Outcome"),
                before = columnNamed(f, "Last Run Before"),
                after = columnNamed(f, "Last Run After"), written = columnNamed(f, "Written");
      QCOMPARE(f->item(0, facility)->text(), QString("WTP1"));
      QCOMPARE(f->item(0, outcome)->text(), QString("completed"));
      // Before and after times appear as "yyyy-MM-dd HH:mm:ss".
      QCOMPARE(f->item(0, before)->text(), QString("2026-01-07 00:00:00"));
      QCOMPARE(f->item(0, after)->text(), QString("2026-01-08 00:00:00"));
      QCOMPARE(f->item(0, written)->text(), QString("2"));
      QCOMPARE(f->item(1, facility)->text(), QString("WWTP1"));
      QVERIFY(detail.heading()->text().contains("by approval level 1,"));
      seen = true;
    });
    // Without an argument the detail opens for the run selected in the grid, here the only one.
    QVERIFY(view.openDetail());
    QVERIFY(seen);

    seen = false;
    CommonRunsView::setNextSubwindowInteraction([&](QDialog& d) {
      QTableWidget* u = static_cast<CommonUnmatchedView&>(d).grid();
      QCOMPARE(u->rowCount(), 1);
      QCOMPARE(u->item(0, columnNamed(u, "LIMS Location"))->text(), QString("LAB-QC"));
      QCOMPARE(u->item(0, columnNamed(u, "LIMS Test"))->text(), QString("PH"));
      // Two logs of the same group give one row with Results 2.
      QCOMPARE(u->item(0, columnNamed(u, "Results"))->text(), QString("2"));
      seen = true;
    });
    QVERIFY(view.openUnmatched());
    QVERIFY(seen);
    // A run number absent from the ledger returns false and explains itself in the note, not in a
    // box.
    QVERIFY(!view.openDetail(99));
    QVERIFY(view.note()->text().contains("Run 99 is not in the run ledger"));

    // No ledger yet: an empty table and a note, never a message box.
    CommonRunsView none(nullptr, h.dir() / "none" / "ledger.sqlite");
    QVERIFY(!none.load());
    QCOMPARE(none.grid()->rowCount(), 0);
    QVERIFY(none.note()->text().contains("cannot be read"));
    // Loading must not create the ledger's missing folder.
    QVERIFY(!std::filesystem::exists(h.dir() / "none"));
    QVERIFY(uitest::UiHarness::prompts().empty());
  }

  // The chart: one bar per run, oldest left, a test run labelled so, a
  // failed run red; a click on a bar selects its run. A test run's values
  // stand under "Would write", not "Written". Every column shows at the
  // window's default size.
  void runsViewChartsTheRunsAndSetsTestRunsApart() {
    uitest::UiHarness h;
    const auto file = h.dir() / "ledger.sqlite";
    // Runs 1 to 4: real with 2 written, test with 3, failed with 0, and failed with no facility at
    // all.
    recordSmallRun(file, false, "succeeded", 2, {"WTP1"});
    recordSmallRun(file, true, "succeeded", 3, {"WTP1"});
    recordSmallRun(file, false, "failed", 0, {"WTP1"});
    recordSmallRun(file, false, "failed", 0, {});  // nothing counted
    CommonRunsView view(nullptr, file);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(view.load());
    QApplication::processEvents();

    QTableWidget* g = view.grid();
    QCOMPARE(g->rowCount(), 4);  // newest first: 4, 3, 2, 1
    const int written = columnNamed(g, "Written"), would = columnNamed(g, "Would write");
    // "Would write" sits directly right of "Written".
    QVERIFY(written >= 0 && would == written + 1);
    // Grid row 2 is run 2, the test run: its 3 values appear only under Would write. Row 3 is run
    // 1, with 2 under Written only.
    QCOMPARE(g->item(2, written)->text(), QString());
    QCOMPARE(g->item(2, would)->text(), QString("3"));
    QCOMPARE(g->item(3, written)->text(), QString("2"));
    QCOMPARE(g->item(3, would)->text(), QString());
    // Test runs are set in italics in the first column.
    QVERIFY(g->item(2, 0)->font().italic());
    QVERIFY(!g->item(3, 0)->font().italic());
    int width = 0;
    // Sum of all column widths; it must fit the viewport without horizontal scrolling.
    for (int c = 0; c < g->columnCount(); ++c) width += g->columnWidth(c);
    QVERIFY2(width <= g->viewport()->width(),
             qPrintable(QString("%1 > %2").arg(width).arg(g->viewport()->width())));

    CommonRunsChart* chart = view.chart();
    // Bars run oldest first, the reverse of the grid.
    QCOMPARE(chart->bars().size(), size_t(4));
    QCOMPARE(chart->bars()[0].run, std::int64_t(1));
    QCOMPARE(chart->label(0), QString("1"));
    QCOMPARE(chart->label(1), QString("2 test"));
    // The chart stacks a test run's would-write values in its written part: 3 for run 2.
    QCOMPARE(chart->bars()[1].written, 3.0);
    QCOMPARE(chart->bars()[0].unmatched, 2.0);
    QVERIFY(!chart->bars()[0].failed && chart->bars()[2].failed);
    auto* series = qobject_cast<QStackedBarSeries*>(chart->view()->chart()->series().at(0));
    QVERIFY(series);
    // Selection on the first bar set is what draws run 3, a failed run, in red.
    QVERIFY(series->barSets().at(0)->isBarSelected(2));  // drawn red
    QVERIFY(!series->barSets().at(0)->isBarSelected(0));
    QCOMPARE(series->barSets().last()->at(2), 0.0);  // its counts show, in red
    // Run 4 counted nothing, yet its last set holds a positive value so the failed bar is still
    // drawn.
    QVERIFY(series->barSets().last()->at(3) > 0);    // a failed run with none still shows

    // A click on the oldest bar (the middle of its written part) selects run 1.
    QChart* c = chart->view()->chart();
    // Category 0 at value 1 lies inside run 1's written segment, which spans 0 to 2. The point is
    // mapped from chart to scene to viewport coordinates for the click.
    const QPointF at = c->mapToPosition(QPointF(0, 1), series);
    const QPoint click = chart->view()->mapFromScene(c->mapToScene(at));
    // After loading, the grid's current row is 0, the newest run (4).
    QCOMPARE(g->currentRow(), 0);
    QTest::mouseClick(chart->view()->viewport(), Qt::LeftButton, {}, click);
    // The click selects the oldest run, which the grid shows in its last row.
    QCOMPARE(g->item(g->currentRow(), 0)->text(), QString("1"));
    // Run 2 is grid row 2 because rows run 4, 3, 2, 1.
    QVERIFY(view.selectRun(2));
    QCOMPARE(g->currentRow(), 2);
  }

  // Unmatched results: counted over real runs unless the switch counts test
  // runs too; a group read by two facilities is listed once, naming both.
  void unmatchedResultsCountRealRunsAndListEachGroupOnce() {
    uitest::UiHarness h;
    const auto file = h.dir() / "ledger.sqlite";
    // One real and one test run, each reading the same group twice at both WTP1 and WWTP1.
    recordSmallRun(file, false, "succeeded", 1, {"WTP1", "WWTP1"});
    recordSmallRun(file, true, "succeeded", 1, {"WTP1", "WWTP1"});
    CommonUnmatchedView view(file);
    QVERIFY(view.load());
    QTableWidget* u = view.grid();
    QCOMPARE(u->rowCount(), 1);
    const int results = columnNamed(u, "Results"), runs = columnNamed(u, "Runs"),
              readBy = columnNamed(u, "Read By");
    QVERIFY(results >= 0 && runs >= 0 && readBy >= 0);
    QCOMPARE(u->item(0, columnNamed(u, "LIMS Location"))->text(), QString("LAB-QC"));
    // The real run alone gives Results 2, not 4, because the ledger keeps the first facility's
    // rows for the group.
    QCOMPARE(u->item(0, results)->text(), QString("2"));
    QCOMPARE(u->item(0, runs)->text(), QString("1"));
    QCOMPARE(u->item(0, readBy)->text(), QString("WTP1, WWTP1"));
    QVERIFY(!u->horizontalHeader()->stretchLastSection());
    const auto* caption = view.findChild<QLabel*>("lblCaption");
    QVERIFY(caption && caption->text().contains("not imported because no variable"));

    QVERIFY(!view.testRunsSwitch()->isChecked());
    // Checking the switch reloads at once; no explicit load is needed.
    view.testRunsSwitch()->setChecked(true);  // reloads
    QCOMPARE(u->rowCount(), 1);
    // With test runs counted, the group has 4 results across 2 runs.
    QCOMPARE(u->item(0, results)->text(), QString("4"));
    QCOMPARE(u->item(0, runs)->text(), QString("2"));
  }
};

// Generates `main`, which creates the application and runs every private slot of this class.
QTEST_MAIN(OperatorViewsTest)
#include "OperatorViewsTest.moc"
