// Renders every window of the program to PNG files, offscreen, so that a
// reviewer can look at all of them at once: the main window, each menu
// opened, and each dialog filled from the configuration of the home folder
// (TESSERA_LIMS_HOME). Message boxes are answered by the presenter's test
// hook and never wait; the boxes shown are listed in boxes.txt.
//
// Usage: ui_screenshots OUTPUT_FOLDER
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <functional>

#include "app/AppContext.h"
#include "app/ProgramEntryPoint.h"
#include "app/SettingKeys.h"
#include "platform/AppPaths.h"
#include "ui/CommonChangeConfigPassword.h"
#include "ui/CommonConfigAdvanced.h"
#include "ui/CommonConfigCollector.h"
#include "ui/CommonConfigNTSvc.h"
#include "ui/CommonConfigNorvikTessera.h"
#include "ui/CommonConnectProgress.h"
#include "ui/CommonNTActivity.h"
#include "ui/CommonNTControl.h"
#include "ui/CommonUI.h"
#include "ui/CustomConfig.h"
#include "ui/QtMessageBoxPresenter.h"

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
  }
  {
    CommonConfigCollector d(&window);
    shoot(&d, "collector-configuration");
  }
  {
    CustomConfig d(&window);
    shoot(&d, "source-configuration");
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
    CommonNTActivity d(&presenter, &window);
    shoot(&d, "activity-log-view");
  }
  {
    CommonNTControl d(&presenter, &window);
    shoot(&d, "status-and-control");
  }

  // The activity lines the windows wrote (the collector list's connection).
  save(&window, "main-window-after-configuration");

  std::ofstream boxes((g_out + "/boxes.txt").toStdString());
  for (const auto& r : QtMessageBoxPresenter::hookedRequests())
    boxes << r.title.value_or("") << " | " << r.prompt << "\n";
  app().activity = nullptr;
  return 0;
}
