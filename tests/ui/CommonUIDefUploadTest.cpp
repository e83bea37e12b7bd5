// The window's "Upload definition file to Norvik Tessera" against the real
// test target: the file dialog answers through its hook, the upload runs
// off the window's thread, and what it stored and said is checked.
#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QtTest>

#include "UiTestHarness.h"
#include "defupload/DefUploadTestSupport.h"
#include "defupload/DefinitionUploader.h"
#include "ui/CommonUI.h"
#include "ui/QtFileDialog.h"

using namespace tessera;

namespace {

// Walks only the direct items of the top-level "&Utilities" menu and returns null when the menu or
// caption is missing, so a renamed caption fails the enabled check below instead of crashing.
QAction* uploadItem(const QMainWindow& window) {
  for (QAction* m : window.menuBar()->actions())
    if (m->text() == "&Utilities" && m->menu())
      for (QAction* a : m->menu()->actions())
        if (a->text() == "Upload definition file to Norvik Tessera") return a;
  return nullptr;
}

// Compares each activity line whole and exactly, in list order; an empty list gives false.
bool listHas(const CommonUI& w, const std::string& line) {
  for (int i = 0; i < w.activityList()->count(); ++i)
    if (w.activityList()->item(i)->text().toStdString() == line) return true;
  return false;
}

}  // namespace

class CommonUIDefUploadTest : public QObject {
  Q_OBJECT

 private slots:
  // Skips without a test cluster; the target settings go into the harness before the window loads
  // the configuration from the harness' path.
  void utilitiesItemUploadsTheChosenPackage() {
    testsupport::usePrivateOdbcinst();
    auto cluster = testsupport::cluster();
    if (!cluster) QSKIP("no test cluster");
    uitest::UiHarness h;
    h.set(keys::TargetDbType, "2");
    h.set(keys::TargetProvider, "PostgreSQL Unicode");
    h.set(keys::TargetDataSource, cluster->host + "," + cluster->port);
    h.set(keys::SchemaPassword, cluster->password);
    // The file dialog is expected to open in this folder, as the start-folder check below
    // verifies.
    app().applicationFolder = h.dir().string();
    CommonUI window;
    app().activity = &window;
    window.setActivityLog([](const std::string& line, int level) { activityLog(line, level); });
    CommonUILoad in;
    in.configurationPath = h.config.path();
    in.collectorId = "1";
    window.load(in);

    // The root connection clears this id's rows first, so leftovers from an earlier run cannot
    // make the first upload report that the definition already exists.
    db::Connection root(testsupport::postgresConnectionString(*cluster, "VIZEDER"));
    QVERIFY(root.open());
    const std::string luId = deftest::processLuId('2');
    deftest::removeRows(root, luId);
    const auto pkg = h.dir() / "package.zip";
    deftest::writeZip(pkg, deftest::goodPackage(luId, "8.0.2", 2 * 1024 * 1024));
    // Drops any queued answers so only the file names set below answer the dialog.
    QtFileDialog::clearNextFileNames();

    QAction* item = uploadItem(window);
    QVERIFY(item && item->isEnabled());
    QtFileDialog::setNextFileName(QString::fromStdString(pkg.string()));
    item->trigger();
    // Exactly one dialog opened, and it started in the application folder set above.
    QCOMPARE(QtFileDialog::hookedStartFolders().size(), size_t(1));
    QCOMPARE(QtFileDialog::hookedStartFolders()[0].toStdString(), h.dir().string());
    QVERIFY(uitest::UiHarness::prompts().empty());
    QVERIFY(listHas(window, defupload::kSucceeded));
    // No busy cursor is left behind once the upload has ended.
    QVERIFY(!QApplication::overrideCursor());
    const auto s = deftest::stored(root, luId);
    QCOMPARE(s.files, 2LL);
    QCOMPARE(s.entries, 1LL);
    QCOMPARE(s.features, 3LL);

    // Again: the upload's own message, then the window's.
    QtFileDialog::setNextFileName(QString::fromStdString(pkg.string()));
    // The rows from the first upload are still there, so the same package is refused: first the
    // upload's own message, then the window's.
    item->trigger();
    QCOMPARE(uitest::UiHarness::prompts(),
             (std::vector<std::string>{defupload::kAlreadyExists, defupload::kWindowFailed}));
    QVERIFY(listHas(window, defupload::kWindowFailedLine));

    // No file chosen: nothing written, the window reports the failure.
    uitest::UiHarness::resetBoxes();
    deftest::removeRows(root, luId);
    QtFileDialog::setNextFileName("");
    item->trigger();
    QCOMPARE(uitest::UiHarness::prompts(), (std::vector<std::string>{defupload::kWindowFailed}));
    QVERIFY(deftest::stored(root, luId).empty());
    // The failed attempt leaves the window out of its running state.
    QVERIFY(!window.running());
    // Removes this id's rows again, leaving the target as the test found it.
    deftest::removeRows(root, luId);
  }
};

// Supplies main, which creates the application object and runs every private slot.
QTEST_MAIN(CommonUIDefUploadTest)
#include "CommonUIDefUploadTest.moc"
