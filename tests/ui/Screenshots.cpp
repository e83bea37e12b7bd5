// Renders every window of the program to PNG files, offscreen, so that a
// reviewer can look at all of them at once: the main window, each menu
// opened, and each dialog filled from the configuration of the home folder
// (TESSERA_LIMS_HOME). Message boxes are answered by the presenter's test
// hook and never wait; the boxes shown are listed in boxes.txt.
//
// Usage: ui_screenshots OUTPUT_FOLDER
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include <QComboBox>
#include <QTableWidget>
#include <QTreeWidget>

#include "app/AppContext.h"
#include "app/ProgramEntryPoint.h"
#include "app/SettingKeys.h"
#include "common/DateTime.h"
#include "csvcloud/CommonVarGathererCSV.h"
#include "db/Connection.h"
#include "importer/CommonAINFOnavigator.h"
#include "ledger/LedgerReports.h"
#include "ledger/RunLedger.h"
#include "opsdb/ConnectionManager.h"
#include "opsdb/TargetServices.h"
#include "platform/AppPaths.h"
#include "source/CustomSource.h"
#include "support/EngineTestContext.h"
#include "ui/CommonChangeConfigPassword.h"
#include "ui/CommonConfigAINFO.h"
#include "ui/CommonConfigAdvanced.h"
#include "ui/CommonConfigCollector.h"
#include "ui/CommonConfigNTSvc.h"
#include "ui/CommonConfigNorvikTessera.h"
#include "ui/CommonConfigUnits.h"
#include "ui/CommonConnectProgress.h"
#include "ui/CommonHelp.h"
#include "ui/CommonHelpAbout.h"
#include "ui/CommonLastRunViewer.h"
#include "ui/CommonNTActivity.h"
#include "ui/CommonNTControl.h"
#include "ui/CommonPickVariable.h"
#include "ui/CommonRunsView.h"
#include "ui/CommonTestSource.h"
#include "ui/CommonUI.h"
#include "ui/CommonUIDatePicker.h"
#include "ui/CustomConfig.h"
#include "ui/QtMessageBoxPresenter.h"
#include "variables/CommonVarGatherer.h"

using namespace tessera;

namespace {

QString g_out;
int g_count = 0;

void settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

void save(QWidget* w, const QString& name) {
  settle();
  const QString file =
      QString("%1/%2-%3.png").arg(g_out).arg(++g_count, 2, 10, QChar('0')).arg(name);
  if (!w->grab().save(file)) std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
  std::printf("%s\n", qPrintable(file));
}

void shoot(QWidget* w, const QString& name) {
  w->show();
  w->adjustSize();
  save(w, name);
  w->hide();
}

// A window that loads from a database once shown: shown at its own size,
// loaded, then saved.
void shootLoaded(QWidget* w, const QString& name, const std::function<void()>& load) {
  w->show();
  load();
  save(w, name);
  w->hide();
}

// The collector's variables, as the import's picker receives them.
std::unique_ptr<CommonVarGatherer> gatherCollector() {
  auto g = std::make_unique<CommonVarGatherer>(testsupport::testContext());
  auto manager = makeConnectionManager(testsupport::testContext());
  if (!InitConnectionManager(testsupport::testContext(), *manager)) return g;
  db::Connection root;
  manager->ConfigCnn4VIZEDER(root);
  if (!root.open()) return g;
  const int collector = std::atoi(app().config->item(keys::G2ServerInterfaceId).c_str());
  g->ReadAboutCollector(collector, root);
  g->ReadNorvikTessera(collector, root);
  root.close();
  return g;
}

// The page of a help topic: the installed help, else the source tree's.
std::filesystem::path helpPageOf(const std::string& topic) {
  auto page = helpPage(topic, app().helpFolder);
  if (page.empty()) {
    const char* src = std::getenv("TESSERA_SOURCE_DIR");
    page = std::filesystem::path(src ? src : ".") / "help" / (topic + ".html");
  }
  return page;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: ui_screenshots OUTPUT_FOLDER\n");
    return 2;
  }
  g_out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(g_out);

  for (int i = 0; i < 200; ++i) QtMessageBoxPresenter::setNextAnswer(kMsgOk);
  QtMessageBoxPresenter presenter;
  ProgramEntryPoint entry;
  entry.msgBoxHandler().setPresenter(&presenter);
  if (!entry.start({}, platform::AppPaths::current())) return 1;

  CommonUI window(&presenter);
  app().activity = &window;
  window.setActivityLog([](const std::string& line, int level) { activityLog(line, level); });
  CommonUILoad load;
  load.caption = entry.interactiveCaption();
  load.configurationPath = entry.config().path();
  load.collectorId = entry.config().item(keys::G2ServerInterfaceId);
  load.csvInput = app().csv.input;
  window.load(load);
  window.show();
  save(&window, "main-window");

  // A fresh installation: no collector chosen yet.
  {
    CommonUILoad fresh = load;
    fresh.collectorId.clear();
    window.load(fresh);
    save(&window, "main-window-first-start");
    window.load(load);
  }

  for (QAction* m : window.menuBar()->actions()) {
    QMenu* menu = m->menu();
    if (!menu || !m->isVisible()) continue;
    menu->popup(window.mapToGlobal(window.menuBar()->actionGeometry(m).bottomLeft()));
    QString name = m->text().remove('&').toLower().replace(' ', '-');
    save(menu, "menu-" + name);
    for (QAction* sub : menu->actions()) {
      if (!sub->menu()) continue;
      sub->menu()->popup(menu->mapToGlobal(menu->actionGeometry(sub).topRight()));
      save(sub->menu(), "menu-" + name + "-" + sub->text().remove('&').toLower().replace(' ', '-'));
      sub->menu()->hide();
    }
    menu->hide();
  }

  {
    CommonConfigNorvikTessera d(&window);
    shoot(&d, "connection-to-norvik-tessera");
    // A provider without a registered driver: the line under it says why.
    d.dbType()->setCurrentIndex(0);
    d.provider()->setText("OraOLEDB.Oracle");
    shoot(&d, "connection-to-norvik-tessera-oracle");
  }
  {
    CommonConfigCollector d(&window);
    shoot(&d, "collector-configuration");
  }
  {
    CustomConfig d(&window);
    shoot(&d, "source-configuration");
    std::unique_ptr<QDialog> box(CustomConfig::connectionStringBox(
        &d, GenerateSourceConnString(testsupport::testContext(), true)));
    shoot(box.get(), "source-connection-string");
  }
  {
    CommonConfigNTSvc d(&window);
    shoot(&d, "automated-import-configuration");
  }
  {
    CommonConfigAdvanced d(&window);
    d.show();
    d.adjustSize();
    for (int i = 0; i < d.tabs()->count(); ++i) {
      d.tabs()->setCurrentIndex(i);
      save(&d, "advanced-configuration-" +
                   d.tabs()->tabText(i).remove('&').toLower().replace(' ', '-'));
    }
    d.hide();
  }
  {
    CommonUIDatePicker d(&presenter, &window);
    d.init(0, 0, 0, "UTC");
    shoot(&d, "date-range");
  }
  {
    CommonUIDatePicker d(&presenter, &window);
    d.setTestMode(true);
    shoot(&d, "date-range-test-import");
  }
  {
    CommonChangeConfigPassword d("", &window);
    shoot(&d, "change-configuration-password");
  }
  {
    QInputDialog d(&window);
    d.setWindowTitle("Configuration Password");
    d.setLabelText("Enter the configuration password:");
    d.setTextEchoMode(QLineEdit::Password);
    shoot(&d, "configuration-password");
  }
  {
    CommonConnectProgress d(
        &window, "Connecting",
        "Connecting to Norvik Tessera server '" +
            QString::fromStdString(entry.config().item(keys::TargetDataSource)) + "' ...");
    shoot(&d, "connect-progress");
  }
  {
    // The activity view shows the log the service names in its handle
    // file; no service runs here, so it names the newest log of the
    // imports made for these pictures, as the service would.
    namespace fs = std::filesystem;
    const fs::path handle = platform::AppPaths::current().logHandleFile();
    fs::path newest;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(handle.parent_path() / "log", ec))
      if (e.path().extension() == ".log" &&
          (newest.empty() || e.last_write_time() > fs::last_write_time(newest)))
        newest = e.path();
    if (!newest.empty()) std::ofstream(handle) << newest.string() << '\n';
    CommonNTActivity d(&presenter, &window);
    shoot(&d, "activity-log-view");
  }
  {
    CommonNTControl d(&presenter, &window);
    shoot(&d, "status-and-control");
  }

  // A test import from the window: the list's heading during the run, and
  // its lines, statistics and summary after it (it is a run the runs view
  // shows too).
  {
    CommonUIDatePicker::setNextInteraction([&](CommonUIDatePicker& d) {
      save(&window, "main-window-test-import-running");
      d.setPicked(dt::fromParts(2026, 1, 9), dt::fromParts(2026, 1, 10));
      d.pressOk();
    });
    if (QAction* testImport = window.findChild<QAction*>("mnuTestImportAll")) testImport->trigger();
    save(&window, "main-window-test-import");
    QListWidget* list = window.activityList();
    // The value lines, scrolled to.
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->text().startsWith("Would write ")) {
        list->scrollToItem(list->item(i), QAbstractItemView::PositionAtTop);
        list->setCurrentRow(i);
        break;
      }
    save(&window, "main-window-test-import-values");
  }

  // The operator's views, filled from the demo's target, LIMS and ledger.
  {
    CommonLastRunViewer d(&window);
    d.resize(1250, 330);
    shootLoaded(&d, "last-run-dates", [&] { d.load(); });
  }
  {
    CommonRunsView d(&window);  // at its default size
    shootLoaded(&d, "runs", [&] { d.load(); });
    const auto runs = ledger::queryRuns(d.ledgerFile(), 50);
    // The detail of the newest run that imported (not a test run).
    for (const auto& row : runs.rows) {
      if (row.size() < 5 || row[4].toNumber(0) != 0) continue;
      if (auto detail =
              ledger::queryRun(d.ledgerFile(), static_cast<long long>(row[0].toNumber(0)))) {
        CommonRunDetail v(*detail, &window);
        v.resize(1400, 260);
        shootLoaded(&v, "runs-detail", [] {});
      }
      break;
    }
    CommonUnmatchedView u(d.ledgerFile(), &window);
    u.resize(1150, 380);
    shootLoaded(&u, "runs-unmatched", [&] { u.load(); });
  }
  {
    CommonTestSource d(&window);
    d.resize(1400, 620);
    shootLoaded(&d, "source-read-test", [&] {
      d.loadFacilities();
      d.facilities()->setCurrentIndex(std::max(0, d.facilities()->findData("WTP1")));
      d.setRange(dt::fromParts(2026, 1, 7), dt::fromParts(2026, 1, 8));
      d.read();
    });
  }
  {
    auto all = gatherCollector();
    CommonPickVariable d(&window);
    d.resize(1400, 560);
    shootLoaded(&d, "select-variables", [&] { d.PreLoadVariables(*all); });
    d.show();
    d.facilityFilter()->setCurrentIndex(1);
    d.searchBox()->setText("chlorine");
    d.applyFilter();
    d.addAll();
    save(&d, "select-variables-filtered");
    d.hide();
  }
  {
    const auto file = std::filesystem::path(app().applicationFolder) / "screenshot-vars.csv";
    std::ofstream(file) << "location,test,ud1,decimals,type,units\r\n"
                           "FINISHED,CL2,ROUTINE,2,3,mg/L\r\n"
                           "FINISHED,PH,ROUTINE,2,H,pH\r\n"
                           "RAW-WATER,TURB,PROCESS,2,4,NTU\r\n"
                           "EFFLUENT,BOD,GRAB,1,P,mg/L\r\n"
                           "EFFLUENT,ECOLI,GRAB,9999,T,\r\n";
    CommonVarGathererCSV all{testsupport::testContext()};
    all.ReadFile(file.string());
    CommonPickVariableCSV d(&window);
    d.resize(900, 330);
    shootLoaded(&d, "select-csv-variables", [&] { d.PreLoadVariables(all); });
    std::filesystem::remove(file);
  }
  {
    CommonConfigUnits d(&window);
    d.resize(820, 520);
    shootLoaded(&d, "units-configuration", [] {});
  }
  {
    CommonConfigAINFO d(&window);
    shootLoaded(&d, "additional-info-configuration", [&] { d.loadTargetColumns(); });
  }
  {
    CommonHelpAbout d(&window);
    d.resize(640, 520);
    shootLoaded(&d, "about", [] {});
  }
  {
    CommonHelpViewer d(helpPageOf("12036"), &window);
    d.resize(820, 600);
    shootLoaded(&d, "help-viewer", [] {});
  }

  // The activity lines the windows wrote (the collector list's connection,
  // the source read test).
  save(&window, "main-window-after-configuration");

  std::ofstream boxes((g_out + "/boxes.txt").toStdString());
  for (const auto& r : QtMessageBoxPresenter::hookedRequests())
    boxes << r.title.value_or("") << " | " << r.prompt << "\n";
  app().activity = nullptr;
  return 0;
}
