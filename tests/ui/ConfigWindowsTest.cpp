// The configuration windows against the real test target (the private
// PostgreSQL cluster, reached as a SQL Server-type target) and a real
// SQLite LIMS file: each window loads from the configuration, every field
// is changed, applied and saved, and the file read back holds what was
// entered. Message boxes answer through the presenter's hooks.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "UiTestHarness.h"
#include "app/SharedServices.h"
#include "common/DateTime.h"
#include "csvcloud/CloudHttp.h"
#include "csvcloud/CloudLogin.h"
#include "csvcloud/StandIn.h"
#include "db/Odbc.h"
#include "ui/CommonChangeConfigPassword.h"
#include "ui/CommonConfigAdvanced.h"
#include "ui/CommonConfigCollector.h"
#include "ui/CommonConfigNTSvc.h"
#include "ui/CommonConfigNorvikTessera.h"
#include "ui/CommonConnectProgress.h"
#include "ui/CommonUI.h"
#include "ui/CustomConfig.h"
#include "ui/QtFileDialog.h"

using namespace tessera;

namespace {

using Harness = uitest::UiHarness;

// The static local is built once, on the first call. A missing cluster stops the whole process
// with qFatal instead of failing a single case, because every case in this file needs the target.
const testsupport::Cluster& theCluster() {
  static testsupport::Cluster c = [] {
    auto found = testsupport::cluster();
    if (!found) {
      // The suite starts the cluster for this test; without it the test fails.
      qFatal("the test cluster is not running (TESSERA_TEST_STATE)");
    }
    return *found;
  }();
  return c;
}

// The harness with the target pointing at the test cluster.
struct TargetHarness : Harness {
  // Sets the same target settings as the views test. The change flag is then cleared, so the setup
  // itself does not count as an unsaved edit, and the recorded boxes are emptied so each case
  // starts with none.
  TargetHarness() {
    const auto& c = theCluster();
    set(keys::TargetDbType, "2");
    set(keys::TargetProvider, "PostgreSQL Unicode");
    set(keys::TargetDataSource, c.host + "," + c.port);
    set(keys::SchemaPassword, c.password);
    config.setChangeWasMade(false);
    resetBoxes();
  }
  // The configuration file read back into a fresh store.
  std::unique_ptr<KELConfiguration> reread() const {
    // Builds a fresh store and reads the same file from disk, so comparisons prove what was saved
    // rather than what is held in memory. Returns nullptr when the file cannot be read.
    auto cfg = std::make_unique<KELConfiguration>();
    defineAllSettings(*cfg);
    cfg->setPath(config.path());
    if (!cfg->ReadConfig()) return nullptr;
    return cfg;
  }
};

std::vector<MessageBoxRequest> boxes() {
  return QtMessageBoxPresenter::hookedRequests();
}

std::string titleOf(const MessageBoxRequest& r) {
  // An empty string when the box had no title.
  return r.title.value_or("");
}

// Clears any queued answers, queues the given ones in order, then adds kQueuedAnswers OK answers
// so that further boxes are also answered.
void answerNext(std::initializer_list<int> answers) {
  QtMessageBoxPresenter::clearNextAnswers();
  for (int a : answers) QtMessageBoxPresenter::setNextAnswer(a);
  for (int i = 0; i < Harness::kQueuedAnswers; ++i) QtMessageBoxPresenter::setNextAnswer(kMsgOk);
}

// A password file line hiding `password` as the connection manager reads it.
std::string passwordFileLine(const std::string& password) {
  // The line is filled with '#' and is 31 + 6n + 56 characters long. Character i is placed at
  // offset 31 + 6i, shifted up by a key that runs 2, 3, 4, 5, 6, 1, 2 and so on. For example, "ab"
  // gives 99 characters with 'c' at 31 ('a' + 2) and 'e' at 37 ('b' + 3).
  std::string line(31 + 6 * password.size() + 56, '#');
  int key = 2;
  for (size_t i = 0; i < password.size(); ++i) {
    line[31 + 6 * i] = static_cast<char>(password[i] + key);
    key = key == 6 ? 1 : key + 1;
  }
  return line;
}

// The combo's item texts in list order, including items not currently selected.
QStringList comboItems(const QComboBox* c) {
  QStringList out;
  for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
  return out;
}

}  // namespace

class ConfigWindowsTest : public QObject {
  Q_OBJECT

 private slots:
  // QtTest calls cleanup() after every case. It clears the progress-window callback, the
  // connection-string viewer and the queued password-dialog inputs, so one case's setup cannot
  // reach the next.
  void cleanup() {
    CommonConnectProgress::setOnShown({});
    CustomConfig::setConnectionStringViewer({});
    CommonChangeConfigPassword::clearNextInteractions();
  }

  void targetFormLoadsTestsAppliesAndSaves() {
    TargetHarness h;
    h.set(keys::TargetCustomizations, "");
    // Stored text that is not a number; the window shows the default of 30 instead.
    h.set(keys::TargetCommandTimeout, "abc");
    CommonConfigNorvikTessera w;
    QCOMPARE(w.windowTitle(), QString("Norvik Tessera Connection Configuration"));
    QCOMPARE(w.dbType()->currentText(), QString("Microsoft SQL Server"));
    QCOMPARE(w.provider()->text(), QString("PostgreSQL Unicode"));
    // The connection time-out is not set by the harness, so it shows 15.
    QCOMPARE(w.connectionTimeout()->text(), QString("15"));
    QCOMPARE(w.commandTimeout()->text(), QString("30"));  // stored text is no number

    // Choosing a type fills an empty provider box, and replaces the
    // previous type's default; a typed provider stays.
    auto choose = [&w](int index) {
      w.dbType()->setCurrentIndex(index);
      emit w.dbType()->activated(index);
    };
    // The trace: a typed "PostgreSQL Unicode" survives both types. Once cleared, type 0 fills in
    // "OraOLEDB.Oracle". Type 1 replaces that default with "SQLNCLI", and choosing type 1 again
    // keeps it. A typed "SQLNCLI11" is kept.
    choose(1);
    QCOMPARE(w.provider()->text(), QString("PostgreSQL Unicode"));
    choose(0);
    QCOMPARE(w.provider()->text(), QString("PostgreSQL Unicode"));
    w.provider()->clear();
    choose(0);
    QCOMPARE(w.provider()->text(), QString("OraOLEDB.Oracle"));
    choose(1);
    QCOMPARE(w.provider()->text(), QString("SQLNCLI"));
    choose(1);
    QCOMPARE(w.provider()->text(), QString("SQLNCLI"));
    w.provider()->setText("SQLNCLI11");
    choose(1);
    QCOMPARE(w.provider()->text(), QString("SQLNCLI11"));

    // Settings the manager refuses.
    w.provider()->setText("PostgreSQL Unicode");
    const QString dataSource = w.dataSource()->text();
    // A data source made only of blanks is refused by the connection manager before any connection
    // is attempted.
    w.dataSource()->setText("   ");
    QVERIFY(!w.testConnection());
    QCOMPARE(boxes().back().prompt, std::string("Connection Init Failed"));
    QCOMPARE(titleOf(boxes().back()), std::string("Connection test failed"));
    // The data source is restored so the apply below can connect.
    w.dataSource()->setText(dataSource);

    // Apply with time-outs out of range and one that is no number.
    w.customizations()->setText("  CommLog=0;  ");
    // 250 is above the allowed range and is stored as 99, with no box.
    w.connectionTimeout()->setText("250");
    w.commandTimeout()->setText("soon");
    Harness::resetBoxes();
    // Apply still succeeds: the time-out that is not a number is rejected on its own with a box,
    // and the field returns to the stored "abc".
    QVERIFY(w.applyCommand());
    const auto shown = boxes();
    QCOMPARE(shown.size(), size_t(2));
    QCOMPARE(shown[0].prompt, std::string("Connection to Norvik Tessera was successful."));
    QCOMPARE(titleOf(shown[0]), std::string("Connection successful"));
    QCOMPARE(shown[1].prompt,
             std::string("Invalid value provided for "
                         "'NORVIKTESSERA\\NORVIKTESSERA_CONNECTION_COMMAND_TIMEOUT'. Will use "
                         "previous value."));
    QCOMPARE(titleOf(shown[1]), std::string("Validation failed"));
    QCOMPARE(w.commandTimeout()->text(), QString("abc"));  // back to the stored value
    QCOMPARE(h.config.item(keys::TargetCustomizations), std::string("CommLog=0;"));
    // TargetTimeout holds the connection time-out from the field, not the command time-out.
    QCOMPARE(h.config.item(keys::TargetTimeout), std::string("99"));
    QCOMPARE(h.config.item(keys::TargetDbType), std::string("2"));

    // Save: one box with the connection test's outcome and the save's.
    Harness::resetBoxes();
    QVERIFY(w.saveCommand());
    // Two boxes again, because the stored command time-out is still "abc". The connection test's
    // result and the save's result share the last box, separated by a blank line.
    QCOMPARE(boxes().size(), size_t(2));  // the command time-out is still no number
    QCOMPARE(boxes().front().prompt.rfind("Invalid value provided for ", 0), size_t(0));
    QCOMPARE(boxes().back().prompt,
             std::string("Connection to Norvik Tessera was successful.\r\n\r\nSaved successfully"));
    auto back = h.reread();
    QVERIFY(back);
    QCOMPARE(back->item(keys::TargetTimeout), std::string("99"));
    QCOMPARE(back->item(keys::TargetCustomizations), std::string("CommLog=0;"));
    QCOMPARE(back->item(keys::TargetDataSource), dataSource.toStdString());
  }

  void targetSchemaPassword() {
    TargetHarness h;
    const std::string right = theCluster().password;
    h.set(keys::SchemaPassword, "not-the-password");
    h.config.setChangeWasMade(false);
    const std::filesystem::path program = h.dir() / "program";
    std::filesystem::create_directories(program);
    // A fresh program folder, so the password file looked up later is one this test writes.
    app().applicationFolder = program.string();
    {
      CommonConfigNorvikTessera w;
      QLineEdit* pw = w.schemaPassword();
      QCOMPARE(pw->echoMode(), QLineEdit::Password);
      QCOMPARE(pw->placeholderText(), QString("(unchanged)"));
      QVERIFY(pw->text().isEmpty());  // the stored password is never shown
      QVERIFY2(pw->toolTip().startsWith("The password stored here (NORVIKTESSERA\\SCHEMA_PASSWORD) "
                                        "is in force."),
               qPrintable(pw->toolTip()));
      // A password the configuration file cannot hold is refused untested.
      pw->setText(QString::fromUtf8("bad\x01one"));
      Harness::resetBoxes();
      QVERIFY(!w.applyCommand());
      QCOMPARE(boxes().size(), size_t(1));
      QCOMPARE(titleOf(boxes()[0]), std::string("Unable to apply settings"));
      QCOMPARE(h.config.item(keys::SchemaPassword), std::string("not-the-password"));
      pw->clear();
      // The stored password is wrong; the typed one is tested and stored.
      QVERIFY(!w.testConnection());
      pw->setText(QString::fromStdString(right));
      Harness::resetBoxes();
      QVERIFY(w.applyCommand());
      QCOMPARE(boxes().back().prompt, std::string("Connection to Norvik Tessera was successful."));
      QCOMPARE(h.config.item(keys::SchemaPassword), right);
      // After a successful apply the field is cleared, so the typed password is not left on
      // screen.
      QVERIFY(pw->text().isEmpty());
      // Left empty, the stored one stays; Save says in one box how the
      // test and the save went.
      Harness::resetBoxes();
      QVERIFY(w.saveCommand());
      QCOMPARE(boxes().size(), size_t(1));
      QCOMPARE(
          boxes()[0].prompt,
          std::string("Connection to Norvik Tessera was successful.\r\n\r\nSaved successfully"));
      // Saving with an empty field keeps the password applied just before.
      QCOMPARE(h.reread()->item(keys::SchemaPassword), right);
    }
    // No log line may contain the password in plain text.
    for (const auto& line : testsupport::logFileMessages(app().logger->currentFileName()))
      QVERIFY2(line.find(right) == std::string::npos, line.c_str());
    {
      KELConfiguration defaults;
      defineCoreSettings(defaults);
      // The built-in default password is read from a store with only the core settings defined.
      h.set(keys::SchemaPassword, defaults.item(keys::SchemaPassword));
      CommonConfigNorvikTessera w;
      QVERIFY(w.schemaPassword()->toolTip().contains(", still the built-in one."));
    }

    // A password file takes precedence, and the tooltip says so.
    const std::filesystem::path file = program / "igda.tar";
    // A password file in the program folder holding "elsewhere", which is not the cluster's
    // password.
    std::ofstream(file) << passwordFileLine("elsewhere") << "\r\n";
    {
      CommonConfigNorvikTessera w;
      QVERIFY2(w.schemaPassword()->toolTip().startsWith(
                   "The password file " + QString::fromStdString(file.string()) + " is in force"),
               qPrintable(w.schemaPassword()->toolTip()));
      w.schemaPassword()->setText(QString::fromStdString(right));
      // The correct typed password still fails, because the file's password takes precedence.
      QVERIFY(!w.testConnection());  // the file's password is used
    }
    // The file is rewritten with the correct password, and the stored one is made wrong again. The
    // test then succeeds through the file alone.
    std::ofstream(file, std::ios::trunc) << passwordFileLine(right) << "\r\n";
    h.set(keys::SchemaPassword, "not-the-password");
    {
      CommonConfigNorvikTessera w;
      QVERIFY(w.testConnection());
    }
    // Reached only if every check passed. Later cases expect no program folder to be set.
    app().applicationFolder.clear();
  }

  void providersOfferTheRegisteredDrivers() {
    TargetHarness h;
    const std::vector<std::string> registered = db::odbc::registeredDrivers();
    // SQLite3 must be registered with the ODBC installation the tests use.
    QVERIFY(std::find(registered.begin(), registered.end(), "SQLite3") != registered.end());
    CommonConfigNorvikTessera target;
    CustomConfig source;
    // The target and source windows share the same provider picker but offer different sets of
    // names. Both lists must also include every registered driver.
    struct {
      QComboBox* choices;
      QLineEdit* provider;
      QLabel* driver;
      QStringList mapped;
    } windows[] = {
        {target.providerChoices(),
         target.provider(),
         target.providerDriver(),
         {"SQLNCLI11", "OraOLEDB.Oracle"}},
        {source.providerChoices(),
         source.provider(),
         source.providerDriver(),
         {"OraOLEDB.Oracle", "SQLNCLI", "Microsoft.Jet.OLEDB.4.0"}},
    };
    // The driver label for each typed provider. "sqlite3" maps to the registered "SQLite3"
    // whatever the case, an unknown name is quoted and marked as not registered, MSDASQL is passed
    // on as written, and an empty field means no provider.
    const struct {
      const char* typed;
      QString shown;
    } cases[] = {
        {"PostgreSQL Unicode", "ODBC driver: PostgreSQL Unicode"},
        {"sqlite3", "ODBC driver: SQLite3"},
        {"No Such Driver", "ODBC driver: \"No Such Driver\", not registered on this machine"},
        {"MSDASQL", "ODBC driver: the one the connection string names (passed on as written)"},
        {"", "ODBC driver: none (no provider)"},
    };
    for (const auto& w : windows) {
      const QStringList items = comboItems(w.choices);
      for (const QString& name : w.mapped) QVERIFY2(items.contains(name), qPrintable(name));
      for (const auto& d : registered)
        QVERIFY2(items.contains(QString::fromStdString(d)), d.c_str());
      QVERIFY(w.choices->isEditable());
      for (const auto& c : cases) {
        w.provider->setText(c.typed);
        QCOMPARE(w.driver->text(), c.shown);
      }
      // Choosing a driver from the list puts its name in the field.
      const int at = w.choices->findText("SQLite3");
      w.choices->setCurrentIndex(at);
      QCOMPARE(w.provider->text(), QString("SQLite3"));
    }
  }

  void targetApplyStoresNothingWhenTheTestFails() {
    TargetHarness h;
    h.set(keys::SchemaPassword, "wrong");
    h.config.setChangeWasMade(false);
    CommonConfigNorvikTessera w;
    w.customizations()->setText("CommLog=0;");
    // A failed connection test stops the apply. The typed customizations stay out of the store and
    // the change flag is not set.
    QVERIFY(!w.applyCommand());
    const auto shown = boxes();
    QCOMPARE(shown.size(), size_t(2));
    QVERIFY(shown[0].prompt.rfind("Connection Error :\r\n", 0) == 0);
    // At least 20 characters means a driver message follows the fixed 18-character prefix.
    QVERIFY(shown[0].prompt.size() > 20);  // the driver's error follows
    QCOMPARE(titleOf(shown[0]), std::string("Connection test failed"));
    QCOMPARE(shown[1].prompt, std::string("Unable to apply settings"));
    QCOMPARE(h.config.item(keys::TargetCustomizations), std::string());
    QVERIFY(!h.config.ChangeWasMade());
  }

  void connectionTestNeverFreezesTheWindow() {
    // A stopped server: the driver's error comes back within the time-out.
    {
      TargetHarness h;
      // A port on which connections are refused straight away, so the error returns well inside 15
      // seconds.
      h.set(keys::TargetDataSource, "127.0.0.1," + std::to_string(testsupport::closedPort()));
      CommonConfigNorvikTessera w;
      QElapsedTimer clock;
      clock.start();
      QVERIFY(!w.testConnection());
      QVERIFY(clock.elapsed() < 15000);
      QVERIFY(boxes().back().prompt.rfind("Connection Error :\r\n", 0) == 0);
    }
    // A server that never answers: the progress window shows, events keep
    // running while the connection waits, and Cancel ends the wait.
    TargetHarness h;
    testsupport::SilentListener silent;
    h.set(keys::TargetDataSource, "127.0.0.1," + std::to_string(silent.port()));
    // A 20-second time-out, far longer than the 5-second limit checked below, so only Cancel can
    // end the wait in time.
    h.set(keys::TargetTimeout, "20");
    CommonConfigNorvikTessera w;
    int ticks = 0;
    QTimer ticker;
    // Counts timer events every 10 ms while the test is waiting. At least 10 ticks shows that
    // events kept running during the connection attempt.
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    bool shownWindow = false;
    CommonConnectProgress::setOnShown([&](CommonConnectProgress& p) {
      shownWindow = p.isVisible();
      // Clicks Cancel 300 ms after the progress window appears. The timer is owned by the window,
      // so it cannot fire after the window is gone.
      QTimer::singleShot(300, &p, [&p] { p.cancelButton()->click(); });
    });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!w.testConnection());
    QVERIFY(shownWindow);
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    QVERIFY(boxes().empty());  // a cancelled test says nothing
  }

  void mainWindowConnectionTest() {
    TargetHarness h;
    CommonUI window;
    // app().activity is pointed at the window so activity lines reach its list. It is reset at the
    // end of the case.
    app().activity = &window;
    window.setActivityLog([](const std::string& line, int level) { activityLog(line, level); });
    CommonUILoad in;
    in.configurationPath = h.config.path();
    in.collectorId = "1";
    // Loads from the harness's configuration file as collector "1".
    window.load(in);
    QAction* test = nullptr;
    QAction* units = nullptr;
    QAction* ainfo = nullptr;
    for (QAction* m : window.menuBar()->actions()) {
      if (!m->menu()) continue;
      for (QAction* a : m->menu()->actions()) {
        if (a->text() == "Test Connection to Norvik Tessera") test = a;
        if (a->text() == "&Units Configuration") units = a;
        if (a->text() == "Additional &Info Configuration") ainfo = a;
      }
      // On the Configuration menu, Additional Info must be the last entry.
      if (m->text() == "&Configuration") {
        QCOMPARE(m->menu()->actions().back()->text(), QString("Additional &Info Configuration"));
      }
    }
    QVERIFY(test && units && ainfo);
    test->trigger();
    // From the main window the test reports to the activity list, not through a box.
    QVERIFY(boxes().empty());
    const int n = window.activityList()->count();
    QCOMPARE(window.activityList()->item(n - 1)->text(),
             QString("Connection to Norvik Tessera was established."));
    // The line before last names the server being connected to, beginning with the cluster's host.
    QVERIFY(window.activityList()->item(n - 2)->text().startsWith(
        "Connecting to Norvik Tessera server '" + QString::fromStdString(theCluster().host)));
    app().activity = nullptr;
  }

  void collectorListSelectionAndApply() {
    struct {
      const char* stored;
      QString selected;
    } cases[] = {
        {"3", "LIMS Import - Contract Lab"},
        {"1", "LIMS Import - Lab"},
        {"4", CommonConfigCollector::kNotYetAssigned},    // another interface type
        {"999", CommonConfigCollector::kNotYetAssigned},  // no longer in g2_server
        {"0", CommonConfigCollector::kNotYetAssigned},
    };
    for (const auto& c : cases) {
      TargetHarness h;
      h.set(keys::G2ServerInterfaceId, c.stored);
      CommonConfigCollector w;
      QCOMPARE(w.windowTitle(), QString("Collector Configuration"));
      const QStringList items = comboItems(w.collectors());
      // The placeholder is always the first item.
      QCOMPARE(items.front(), QString(CommonConfigCollector::kNotYetAssigned));
      QVERIFY(!items.contains("SCADA Historian"));
      // The seeded collectors in the database's lower-case order.
      const QStringList seeded = {"LIMS Import - Contract Lab", "LIMS Import - Lab",
                                  "LIMS Import - Old Lab", "lims import - spare"};
      // Starting at 0 means the first seeded name must come after the placeholder. Each later name
      // must then come strictly after the one before.
      int last = 0;
      for (const QString& s : seeded) {
        const int at = items.indexOf(s);
        QVERIFY2(at > last, qPrintable(s));
        last = at;
      }
      QCOMPARE(w.collectors()->currentText(), c.selected);
      QVERIFY(boxes().empty());
    }

    // Applying a collector of another version warns; the activity line
    // names the collector; saving writes the id.
    TargetHarness h;
    uitest::UiHarness::resetBoxes();
    CommonConfigCollector w;
    w.collectors()->setCurrentIndex(w.collectors()->findText("LIMS Import - Contract Lab"));
    // Saving applies first. Collector 3 belongs to another version, so a warning box comes before
    // "Saved successfully", and the id is written to the file even so.
    QVERIFY(w.saveCommand());
    const auto shown = boxes();
    QCOMPARE(shown.size(), size_t(2));
    QCOMPARE(titleOf(shown[0]), std::string("Version Validation Failed"));
    QCOMPARE(shown[1].prompt, std::string("Saved successfully"));
    QCOMPARE(h.reread()->item(keys::G2ServerInterfaceId), std::string("3"));
    bool designated = false;
    for (const auto& l : testsupport::logFileMessages(app().logger->currentFileName()))
      if (l == "This Collector is now designated as : LIMS Import - Contract Lab")
        designated = true;
    QVERIFY(designated);

    // Index 0 is the placeholder, which is stored as id "0".
    w.collectors()->setCurrentIndex(0);
    QVERIFY(w.applyCommand());
    QCOMPARE(h.config.item(keys::G2ServerInterfaceId), std::string("0"));
  }

  void collectorWithoutTarget() {
    TargetHarness h;
    h.set(keys::TargetDataSource, "127.0.0.1," + std::to_string(testsupport::closedPort()));
    CommonConfigCollector w;
    // With the target unreachable, only the placeholder is listed.
    QCOMPARE(w.collectors()->count(), 1);
    QCOMPARE(titleOf(boxes().back()), std::string("Failed to connect to Norvik Tessera"));
    QVERIFY(boxes().back().prompt.rfind("Error :\r\n", 0) == 0);

    TargetHarness refused;
    // Database type 7 is not one the connection manager accepts, so it fails to initialise.
    refused.set(keys::TargetDbType, "7");
    CommonConfigCollector w2;
    QCOMPARE(boxes().back().prompt,
             std::string("Unable to init Norvik Tessera Connection Manager"));
  }

  void launchCollector() {
    TargetHarness h;
    // COLLECTOR_ID is defined and then set to 7. The expected program path becomes <program
    // folder>/collector/q7.
    h.config.DefineTree("COLLECTOR_OPTIONS\\COLLECTOR_ID", "");
    h.set("COLLECTOR_OPTIONS\\COLLECTOR_ID", "7");
    CommonConfigCollector::setProgramFolder(h.dir().string());
    CommonConfigCollector w;
    // Not there: the activity line says so.
    QVERIFY(!w.launchCollector());
    const std::string path = h.dir().string() + "/collector/q7";
    bool said = false;
    for (const auto& l : testsupport::logFileMessages(app().logger->currentFileName()))
      if (l == "Unable to launch " + path + ", program not available") said = true;
    QVERIFY(said);
    // There: started with the argument VISIBLE.
    std::filesystem::create_directories(h.dir() / "collector");
    const auto marker = h.dir() / "started";
    // A shell script that writes its first argument to the marker file. owner_all makes it
    // executable.
    testsupport::writeFile(path, "#!/bin/sh\necho \"$1\" > '" + marker.string() + "'\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    QVERIFY(w.launchCollector());
    // QTRY_COMPARE polls for up to its default time-out, because the program runs in its own
    // process and finishes after launchCollector() returns.
    QTRY_COMPARE(testsupport::readFile(marker), std::string("VISIBLE\n"));
    // The default program folder is restored for later cases.
    CommonConfigCollector::setProgramFolder({});
  }

  void sourceFormRoundTrip() {
    TargetHarness h;
    const std::string lims = testsupport::smallSqliteLims();
    // An empty path means the sample LIMS file could not be prepared.
    QVERIFY(!lims.empty());
    h.set(keys::DbConnDbmsType, "2");
    h.set(keys::DbConnOleDbProvider, "SQLite3");
    h.set(keys::DbConnSource, lims);
    h.set(keys::SampleType, "MATRIX");
    CustomConfig w;
    QCOMPARE(w.windowTitle(), QString("Source Configuration"));
    // Template indexes follow this order: 0 is User Defined, and 3 is MS Access.
    QCOMPARE(comboItems(w.templates()),
             QStringList({"User Defined", "Source on Oracle Server", "Source on MS SQL Server",
                          "Source on MS Access", "SQLite file", "PostgreSQL server"}));
    QVERIFY(w.matrix()->isChecked());
    QCOMPARE(w.dataSource()->text(), QString::fromStdString(lims));

    QVERIFY(w.testConnection());
    QCOMPARE(boxes().back().prompt, std::string("Source connection attempt was successful"));
    // A file that does not exist gives a failure message with a fixed prefix.
    w.dataSource()->setText(QString::fromStdString(h.dir().string() + "/none/lims.db"));
    QVERIFY(!w.testConnection());
    QVERIFY(boxes().back().prompt.rfind("Could not connect, test failed: ", 0) == 0);

    // A template fills the empty connection fields.
    w.provider()->clear();
    w.templates()->setCurrentIndex(3);
    emit w.templates()->activated(3);
    QCOMPARE(w.provider()->text(), QString("Microsoft.Jet.OLEDB.4.0"));
    QCOMPARE(w.dbType()->currentText(), QString("Microsoft Access"));

    // Every field changed, applied, saved and read back.
    w.templates()->setCurrentIndex(0);
    // Type index 1 is stored as "2", as the expected values below show.
    w.dbType()->setCurrentIndex(1);
    w.provider()->setText("SQLite3");
    w.dataSource()->setText(QString::fromStdString(lims));
    w.database()->setText("labdb");
    w.username()->setText("reader");
    w.password()->setText("pa;ss word");
    w.connectionTimeout()->setText("21");
    w.commandTimeout()->setText("44");
    w.customization()->setText("StepAPI=0;");
    w.tableOwner()->setText("LABOWNER");
    // Each option maps to a stored value: sample type gives SampleType TRUE, date and time gives
    // SampleDateOnly FALSE, both dates give "BOTH", and disabled comments give
    // CommentWriterEnabled FALSE.
    w.sampleType()->setChecked(true);
    w.sampleDateAndTime()->setChecked(true);
    w.selectBoth()->setChecked(true);
    w.commentsDisabled()->setChecked(true);
    uitest::UiHarness::resetBoxes();
    QVERIFY(w.saveCommand());
    QCOMPARE(boxes().back().prompt, std::string("Saved successfully"));
    auto back = h.reread();
    QVERIFY(back);
    const std::pair<std::string_view, std::string> expected[] = {
        {keys::SourceTemplate, "0"},
        {keys::DbConnDbmsType, "2"},
        {keys::DbConnOleDbProvider, "SQLite3"},
        {keys::DbConnSource, lims},
        {keys::DbConnName, "labdb"},
        {keys::DbConnUsername, "reader"},
        {keys::DbConnPassword, "pa;ss word"},
        {keys::DbConnTimeout, "21"},
        {keys::DbConnCommandTimeout, "44"},
        {keys::DbConnCustomization, "StepAPI=0;"},
        {keys::TableOwner, "LABOWNER"},
        {keys::SampleType, "TRUE"},
        {keys::SampleDateOnly, "FALSE"},
        {keys::SelectionDateField, "BOTH"},
        {keys::CommentWriterEnabled, "FALSE"},
    };
    for (const auto& [key, value] : expected) QCOMPARE(back->item(key), value);

    // The applied connection string, masked unless the operator says Yes.
    std::string viewed;
    CustomConfig::setConnectionStringViewer([&](const std::string& s) { viewed = s; });
    // No keeps the password masked, but the data source is still shown. Yes shows the password as
    // typed, including the ';' and the blank.
    answerNext({kMsgNo});
    w.viewConnectionString();
    QCOMPARE(titleOf(boxes().back()), std::string("Expose password in connection string?"));
    QVERIFY(viewed.find("pa;ss word") == std::string::npos);
    QVERIFY(viewed.find("Data Source=" + lims) != std::string::npos);
    answerNext({kMsgYes});
    w.viewConnectionString();
    QVERIFY(viewed.find("pa;ss word") != std::string::npos);
  }

  void sourceSqliteFileTemplateAndBrowse() {
    TargetHarness h;
    const std::string lims = testsupport::smallSqliteLims();
    QVERIFY(!lims.empty());
    // A fresh store, so the kind is Oracle and the data source is empty.
    CustomConfig w;  // a fresh configuration: Oracle, no data source
    QCOMPARE(w.dbType()->currentText(), QString("Oracle"));
    const int sqlite = w.templates()->findText("SQLite file");
    QVERIFY(sqlite > 0);
    w.templates()->setCurrentIndex(sqlite);
    emit w.templates()->activated(sqlite);
    // The provider held the Oracle kind's default, so the template replaces it. The kind becomes
    // the one stored as "2".
    QCOMPARE(w.provider()->text(), QString("SQLite3"));  // was the Oracle kind's default
    QCOMPARE(w.dbType()->currentText(), QString("Microsoft SQL Server"));
    QCOMPARE(w.providerDriver()->text(), QString("ODBC driver: SQLite3"));

    // Browse: a cancelled chooser changes nothing; a chosen file is the
    // data source, and the chooser starts in its folder the next time.
    QtFileDialog::clearNextFileNames();
    // An empty name acts as a cancelled chooser, and the data source stays empty.
    QtFileDialog::setNextFileName("");
    QVERIFY(!w.browseDataSource());
    QVERIFY(w.dataSource()->text().isEmpty());
    QtFileDialog::setNextFileName(QString::fromStdString(lims));
    // Clicking the button runs the same browse as browseDataSource().
    w.browseButton()->click();
    QCOMPARE(w.dataSource()->text(), QString::fromStdString(lims));
    QtFileDialog::setNextFileName("");
    QVERIFY(!w.browseDataSource());
    // The third chooser is cancelled, but it opened in the folder of the file chosen before.
    QCOMPARE(QtFileDialog::hookedStartFolders().back(),
             QString::fromStdString(std::filesystem::path(lims).parent_path().string()));
    QCOMPARE(w.dataSource()->text(), QString::fromStdString(lims));
    QtFileDialog::clearNextFileNames();

    QVERIFY(w.testConnection());
    QCOMPARE(boxes().back().prompt, std::string("Source connection attempt was successful"));
    QVERIFY(w.saveCommand());
    auto back = h.reread();
    // The template is stored as its index in the list.
    QCOMPARE(back->item(keys::SourceTemplate), std::to_string(sqlite));
    QCOMPARE(back->item(keys::DbConnOleDbProvider), std::string("SQLite3"));
    QCOMPARE(back->item(keys::DbConnDbmsType), std::string("2"));
    QCOMPARE(back->item(keys::DbConnSource), lims);
    // Reopened, the built-in template is the one selected.
    CustomConfig again;
    QCOMPARE(again.templates()->currentText(), QString("SQLite file"));
    QCOMPARE(again.dataSource()->text(), QString::fromStdString(lims));
  }

  void sourceTestRefusesAMissingFile() {
    TargetHarness h;
    const std::string lims = testsupport::smallSqliteLims();
    h.set(keys::DbConnDbmsType, "2");
    h.set(keys::DbConnOleDbProvider, "SQLite3");
    h.set(keys::DbConnSource, lims);
    CustomConfig w;
    // A path next to the harness folder that does not exist.
    const std::string typo = (h.dir() / "lims-typo.db").string();
    w.dataSource()->setText(QString::fromStdString(typo));
    QVERIFY(!w.testConnection());
    QCOMPARE(boxes().back().prompt,
             "Could not connect, test failed: 3024 - The LIMS file '" + typo + "' does not exist");
    // The failed test must leave no file behind at the mistyped path.
    QVERIFY(!std::filesystem::exists(typo));
  }

  void kindsAndTemplatesKeepWhatWasTyped() {
    TargetHarness h;
    h.set(keys::DbConnDbmsType, "2");
    h.set(keys::DbConnOleDbProvider, "FreeTDS");
    h.set(keys::DbConnSource, "labhost,1433");
    h.set(keys::DbConnName, "labdb");
    h.set(keys::DbConnUsername, "reader");
    h.set(keys::DbConnPassword, "s3cret");
    // With SampleType FALSE the study option is selected, and no template changes that.
    h.set(keys::SampleType, "FALSE");
    CustomConfig w;
    auto kind = [&w](int index) {
      w.dbType()->setCurrentIndex(index);
      emit w.dbType()->activated(index);
    };
    auto pick = [&w](const QString& name) {
      const int index = w.templates()->findText(name);
      QVERIFY(index >= 0);
      w.templates()->setCurrentIndex(index);
      emit w.templates()->activated(index);
    };
    // The same kind again keeps a typed provider; so does another kind.
    kind(1);
    QCOMPARE(w.provider()->text(), QString("FreeTDS"));
    kind(0);
    QCOMPARE(w.provider()->text(), QString("FreeTDS"));
    // An empty one takes the kind's; the next kind replaces that default.
    w.provider()->clear();
    kind(0);
    QCOMPARE(w.provider()->text(), QString("OraOLEDB.Oracle"));
    kind(1);
    QCOMPARE(w.provider()->text(), QString("SQLNCLI"));
    w.provider()->setText("FreeTDS");

    // A template never touches the login, the password, or what was typed.
    pick("Source on MS SQL Server");
    QCOMPARE(w.username()->text(), QString("reader"));
    QCOMPARE(w.password()->text(), QString("s3cret"));
    QCOMPARE(w.database()->text(), QString("labdb"));
    QCOMPARE(w.dataSource()->text(), QString("labhost,1433"));
    QCOMPARE(w.provider()->text(), QString("FreeTDS"));
    QVERIFY(w.sampleStudy()->isChecked());
    // Empty fields are filled; the next template replaces what the
    // previous one filled.
    w.database()->clear();
    w.dataSource()->clear();
    w.provider()->clear();
    pick("Source on Oracle Server");
    QCOMPARE(w.dataSource()->text(), QString("localhost"));
    QCOMPARE(w.database()->text(), QString("vede"));
    QCOMPARE(w.provider()->text(), QString("OraOLEDB.Oracle"));
    QCOMPARE(w.dbType()->currentText(), QString("Oracle"));
    QVERIFY(w.sampleStudy()->isChecked());
    // Access replaces what the Oracle template filled, so the database goes back to empty. The
    // login and password are kept.
    pick("Source on MS Access");
    QCOMPARE(w.dataSource()->text(), QString("C:\\Enter_MS_ACCESS_PATH_and_FILENAME.MDB"));
    QCOMPARE(w.database()->text(), QString(""));
    QCOMPARE(w.provider()->text(), QString("Microsoft.Jet.OLEDB.4.0"));
    QCOMPARE(w.username()->text(), QString("reader"));
    QCOMPARE(w.password()->text(), QString("s3cret"));
    pick("PostgreSQL server");
    QCOMPARE(w.provider()->text(), QString("PostgreSQL Unicode"));
    QCOMPARE(w.dataSource()->text(), QString("localhost,5432"));
    QCOMPARE(w.dbType()->currentText(), QString("Microsoft SQL Server"));
    // "User Defined" goes back to the stored settings.
    pick("User Defined");
    QCOMPARE(w.provider()->text(), QString("FreeTDS"));
    QCOMPARE(w.dataSource()->text(), QString("labhost,1433"));
  }

  void closingAsksAboutUnappliedEdits() {
    const std::string question = "Apply changes before closing?";
    // Nothing edited: closes without a word.
    {
      TargetHarness h;
      CommonConfigNTSvc w;
      w.show();
      w.toolButton("close")->trigger();
      QVERIFY(!w.isVisible());
      QVERIFY(boxes().empty());
    }
    // Cancel keeps the window open and stores nothing ("0" is the hour already stored). No closes
    // and drops the edit. Yes applies and then closes, storing 6.
    struct {
      const char* name;
      int answer;
      bool open;
      std::string stored;
    } cases[] = {
        {"cancel", kMsgCancel, true, "0"},
        {"no", kMsgNo, false, "0"},
        {"yes", kMsgYes, false, "6"},
    };
    for (const auto& c : cases) {
      TargetHarness each;
      CommonConfigNTSvc w;
      w.show();
      w.dailyHour()->clear();
      // The hour is typed key by key, as an operator would.
      QTest::keyClicks(w.dailyHour(), "6");
      answerNext({c.answer});
      w.toolButton("close")->trigger();
      QCOMPARE(boxes().size(), size_t(1));
      QCOMPARE(boxes()[0].prompt, question);
      // The low three bits hold the button set, which must be Yes/No/Cancel.
      QCOMPARE(boxes()[0].buttons & 0x7, int(kMbYesNoCancel));
      QVERIFY2(w.isVisible() == c.open, c.name);
      QVERIFY2(each.config.item(keys::ScheduleDailyHour) == c.stored, c.name);
    }
    // Escape asks as well; after an apply nothing is left to ask about.
    {
      TargetHarness h;
      CustomConfig w;
      w.show();
      w.tableOwner()->setText("LABOWNER");
      Harness::resetBoxes();
      answerNext({kMsgCancel});
      QTest::keyClick(&w, Qt::Key_Escape);
      QVERIFY(w.isVisible());
      QCOMPARE(boxes().back().prompt, question);
      // After the apply, closing asks nothing more.
      QVERIFY(w.applyCommand());
      Harness::resetBoxes();
      w.toolButton("close")->trigger();
      QVERIFY(!w.isVisible());
      QVERIFY(boxes().empty());
    }
  }

  void automatedImportChecks() {
    struct {
      const char* name;
      const char *hour, *minute, *hourly, *minutely, *shift;
      std::vector<std::pair<std::string_view, std::string>> stored;
      std::vector<std::string> boxes;
    } cases[] = {
        {"in range",
         "7",
         "30",
         "15",
         "5",
         "-60",
         {{keys::ScheduleDailyHour, "7"},
          {keys::ScheduleDailyMinute, "30"},
          {keys::ScheduleHourlyMinute, "15"},
          {keys::ScheduleMinutelyMinute, "5"},
          {keys::StartDateShiftMinute, "-60"}},
         {}},
        {"clamped",
         "30",
         "75",
         "-4",
         "-3",
         "100000",
         {{keys::ScheduleDailyHour, "23"},
          {keys::ScheduleDailyMinute, "59"},
          {keys::ScheduleHourlyMinute, "0"},
          {keys::ScheduleMinutelyMinute, "10"},
          {keys::StartDateShiftMinute, "86400"}},
         {}},
        {"high and low",
         "-1",
         "-1",
         "99",
         "2000",
         "-100000",
         {{keys::ScheduleDailyHour, "0"},
          {keys::ScheduleDailyMinute, "0"},
          {keys::ScheduleHourlyMinute, "59"},
          {keys::ScheduleMinutelyMinute, "1440"},
          {keys::StartDateShiftMinute, "-86400"}},
         {}},
        {"not numbers",
         "x",
         "5",
         "y",
         "7",
         "z",
         {{keys::ScheduleDailyHour, "0"},
          {keys::ScheduleDailyMinute, "5"},
          {keys::ScheduleHourlyMinute, "1"},
          {keys::ScheduleMinutelyMinute, "7"},
          {keys::StartDateShiftMinute, "0"}},
         {"Invalid value provided for 'OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY_HOUR'. Will use "
          "previous value.",
          "Invalid value provided for 'OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\HOURLY_MINUTE'. Will "
          "use previous value.",
          "Invalid value provided for 'OPTIONS\\AUTOMATED_IMPORT\\STARTDATE_SHIFT_MINUTE'. Will "
          "use previous value."}},
    };
    for (const auto& c : cases) {
      TargetHarness h;
      CommonConfigNTSvc w;
      // These are the defaults of a fresh configuration; each is switched below.
      QVERIFY(w.daily()->isChecked());
      QVERIFY(w.submitCalc()->isChecked());
      QVERIFY(w.real()->isChecked());
      w.dailyHour()->setText(c.hour);
      w.dailyMinute()->setText(c.minute);
      w.hourlyMinute()->setText(c.hourly);
      w.minutelyMinute()->setText(c.minutely);
      w.shift()->setText(c.shift);
      w.hourly()->setChecked(true);
      w.noCalc()->setChecked(true);
      w.test()->setChecked(true);
      w.startDate()->setDateTime(QDateTime(QDate(2026, 2, 3), QTime(4, 5, 6)));
      QVERIFY2(w.saveCommand(), c.name);
      std::vector<std::string> shown;
      for (const auto& b : boxes()) shown.push_back(b.prompt);
      auto expectedBoxes = c.boxes;
      expectedBoxes.push_back("Saved successfully");
      QVERIFY2(shown == expectedBoxes, c.name);
      auto back = h.reread();
      for (const auto& [key, value] : c.stored) QCOMPARE(back->item(key), value);
      QCOMPARE(back->item(keys::ScheduleDaily), std::string("NO"));
      QCOMPARE(back->item(keys::ScheduleHourly), std::string("YES"));
      QCOMPARE(back->item(keys::ScheduleMinutely), std::string("NO"));
      QCOMPARE(back->item(keys::SubmitCalcRequest), std::string("NO"));
      QCOMPARE(back->item(keys::RealOperationMode), std::string("NO"));
      // The start date is stored as month-day-year: 3 February 2026 04:05:06 gives "02-03-2026
      // 04:05:06".
      QCOMPARE(back->item(keys::DefaultLastRun), std::string("02-03-2026 04:05:06"));
      // Reopened from the saved values.
      CommonConfigNTSvc again;
      QVERIFY(again.hourly()->isChecked());
      QVERIFY(again.test()->isChecked());
      QCOMPARE(again.startDate()->dateTime(), QDateTime(QDate(2026, 2, 3), QTime(4, 5, 6)));
    }
  }

  void closeDropsWhatWasNotApplied() {
    TargetHarness h;
    {
      CommonConfigNTSvc w;
      w.dailyHour()->setText("6");
      QVERIFY(w.applyCommand());
      // Typed but not applied, so closing drops it and the store keeps the minute "1".
      w.dailyMinute()->setText("45");  // never applied
      w.toolButton("close")->trigger();
      QVERIFY(!w.isVisible());
    }
    // "Save All Configuration" writes what was applied.
    QVERIFY(SaveConfiguration());
    auto back = h.reread();
    QCOMPARE(back->item(keys::ScheduleDailyHour), std::string("6"));
    QCOMPARE(back->item(keys::ScheduleDailyMinute), std::string("1"));
  }

  void advancedFirstChecksRefuseEverything() {
    struct {
      const char* name;
      bool output, input, upload, append;
      const char* maxRows;
      const char* box;
    } cases[] = {
        {"upload without output", false, false, true, false, "",
         "If Auto Uploading CSV file, Output to CSV must be checked!"},
        {"input without output", false, true, false, false, "",
         "If importing Variables from CSV file, Output to CSV must be checked!"},
        {"rows not numeric", true, false, false, false, "abc",
         "CSV Maximum Rows must be numeric or blank!"},
        {"rows when appending", true, false, false, true, "500",
         "CSV Maximum Rows can't be used if Appending to CSV Files!"},
    };
    for (const auto& c : cases) {
      TargetHarness h;
      CommonConfigAdvanced w;
      w.control<QCheckBox>("chkCsvOutput")->setChecked(c.output);
      w.control<QCheckBox>("chkCsvInput")->setChecked(c.input);
      w.control<QCheckBox>("chkCsvExport")->setChecked(c.upload);
      // Only one of the two radio buttons is set, which selects append or overwrite.
      w.control<QRadioButton>(c.append ? "optAppend" : "optOverwrite")->setChecked(true);
      w.control<QLineEdit>("txtMaxRows")->setText(c.maxRows);
      // Typed along with each refused case. The store still holds "30" afterwards, so no field is
      // written when a first check fails.
      w.control<QLineEdit>("txtKeepLogsFor")->setText("99");
      QVERIFY2(!w.applyCommand(), c.name);
      std::vector<std::string> shown;
      for (const auto& b : boxes()) shown.push_back(b.prompt);
      QVERIFY2(shown == std::vector<std::string>({c.box, "Unable to apply settings"}), c.name);
      QCOMPARE(boxes()[0].buttons & 0x70, 0);  // a plain box
      QCOMPARE(h.config.item(keys::KeepLogsFor), std::string("30"));
      QVERIFY(!h.config.ChangeWasMade());
    }
  }

  void advancedValuesAreCorrectedAndSaved() {
    struct {
      const char* name;
      const char* field;
      const char* typed;
      std::string_view key;
      std::string stored;
      std::vector<std::string> boxes;
    } cases[] = {
        {"keep logs low", "txtKeepLogsFor", "3", keys::KeepLogsFor, "7", {}},
        {"keep logs high", "txtKeepLogsFor", "5000", keys::KeepLogsFor, "1000", {}},
        {"log size low", "txtRefreshLogSize", "100", keys::RefreshLogSize, "1024", {}},
        {"status seconds", "txtRefreshStatusSeconds", "150", keys::RefreshStatusSeconds, "99", {}},
        {"source seconds", "txtSourceSeconds", "0", keys::SourceRecoverySeconds, "1", {}},
        {"target attempts", "txtTargetAttempts", "1200", keys::TargetRecoveryAttempts, "999", {}},
        {"facilities at once",
         "txtParallelFacilities",
         "4",
         keys::PerformanceParallelFacilities,
         "4",
         {}},
        {"facilities at once high",
         "txtParallelFacilities",
         "40",
         keys::PerformanceParallelFacilities,
         "16",
         {}},
        {"not a number",
         "txtRefreshLogSeconds",
         "two",
         keys::RefreshLogSeconds,
         "2",
         {"Invalid value provided for 'OPTIONS\\REFRESH_LOG_SECONDS'. Will use previous value."}},
        {"poll wait rounded",
         "txtPollWait",
         "12.6",
         keys::PerformancePollWait,
         "13",
         {"Artificial Wait between Source Polling field can only accept whole numbers. 12.6 will "
          "be rounded to nearest whole number"}},
        {"poll wait low",
         "txtPollWait",
         "0",
         keys::PerformancePollWait,
         "1",
         {"Invalid value provided for Artificial Wait between Source Polling. Will use minimum "
          "value of 1."}},
        {"poll wait high",
         "txtPollWait",
         "10000",
         keys::PerformancePollWait,
         "9999",
         {"Invalid value provided for Artificial Wait between Source Polling. Will use maximum "
          "value of 9999."}},
        {"poll wait no number",
         "txtPollWait",
         "soon",
         keys::PerformancePollWait,
         "500",
         {"Invalid value provided for Artificial Wait between Source Polling. Will use previous "
          "value."}},
        {"out folder", "txtCsvOutPath", "/data/out", keys::CsvOutPath, "/data/out/", {}},
        {"in folder kept", "txtCsvInPath", "/data/in/", keys::CsvInPath, "/data/in/", {}},
    };
    for (const auto& c : cases) {
      TargetHarness h;
      CommonConfigAdvanced w;
      w.control<QLineEdit>(c.field)->setText(c.typed);
      QVERIFY2(w.saveCommand(), c.name);
      std::vector<std::string> shown;
      for (const auto& b : boxes()) shown.push_back(b.prompt);
      auto expected = c.boxes;
      expected.push_back("Saved successfully");
      QVERIFY2(shown == expected, c.name);
      QVERIFY2(h.reread()->item(c.key) == c.stored, c.name);
      // The field itself shows the corrected value after saving.
      QCOMPARE(w.control<QLineEdit>(c.field)->text().toStdString(), c.stored);
    }

    // Every switch and text round-trips; the upload password is stored
    // scrambled only when one is typed, the cache keeps it plain.
    TargetHarness h;
    // The stored upload password is scrambled.
    h.set(keys::CsvExpPwd, ScrambleExportPassword("OldSecret"));
    {
      CommonConfigAdvanced w;
      // The stored upload password is never shown; the field opens empty.
      QVERIFY(w.control<QLineEdit>("txtCloudPassword")->text().isEmpty());
      w.control<QComboBox>("cboLogVerbosity")->setCurrentIndex(6);
      // Blanks are trimmed when stored.
      w.control<QLineEdit>("txtInstanceServiceName")->setText("  tessera-lab  ");
      for (const char* name :
           {"chkAppPathToCaption", "chkPasswordProtectImport", "chkDontOverwrite", "chkThrottle",
            "chkCsvOutput", "chkScadaStat", "chkCsvInput", "chkCsvExport"})
        w.control<QCheckBox>(name)->setChecked(true);
      w.control<QCheckBox>("chkMsgBefore")->setChecked(false);
      w.control<QLineEdit>("txtCsvOutFilename")->setText("out.csv");
      w.control<QLineEdit>("txtMaxRows")->setText("500");
      w.control<QRadioButton>("optOverwrite")->setChecked(true);
      w.control<QLineEdit>("txtCloudUrl")->setText("https://acme-north.nimbo.test");
      w.control<QLineEdit>("txtCloudUser")->setText("plant op");
      QVERIFY(w.saveCommand());
    }
    auto back = h.reread();
    const std::pair<std::string_view, std::string> expected[] = {
        {keys::LogVerbosity, "6"},
        {keys::InstanceServiceName, "tessera-lab"},
        {keys::AppPathToCaption, "YES"},
        {keys::PasswordProtectInteractiveImport, "YES"},
        {keys::DontOverwriteTessera, "YES"},
        {keys::EncryptProtectConfig, "NO"},
        {keys::PerformanceThrottle, "TRUE"},
        {keys::PerformanceMsgBefore, "FALSE"},
        {keys::PerformanceMsgAfter, "TRUE"},
        {keys::CsvOutput, "YES"},
        {keys::CsvOutScadaStat, "YES"},
        {keys::CsvInput, "YES"},
        {keys::CsvExport, "YES"},
        {keys::CsvOutOverwrite, "YES"},
        {keys::CsvOutFilename, "out.csv"},
        {keys::CsvOutMaxRows, "500"},
        {keys::CsvExpUser, "plant op"},
    };
    for (const auto& [key, value] : expected) QCOMPARE(back->item(key), value);
    // No password was typed, so the stored one stays "OldSecret".
    QCOMPARE(UnscrambleExportPassword(back->item(keys::CsvExpPwd)), std::string("OldSecret"));
    // Saving also updates the application's cached CSV switches.
    QVERIFY(app().csv.output && app().csv.input && app().csv.upload);
    {
      CommonConfigAdvanced w;
      w.control<QLineEdit>("txtCloudPassword")->setText("NewSecret9");
      QVERIFY(w.applyCommand());
    }
    // A typed password is stored scrambled, while the cache holds it plain.
    QCOMPARE(UnscrambleExportPassword(h.config.item(keys::CsvExpPwd)), std::string("NewSecret9"));
    QCOMPARE(app().csv.uploadPassword, std::string("NewSecret9"));
  }

  void configurationPasswordProtection() {
    TargetHarness h;
    using Typed = CommonChangeConfigPassword::Typed;
    // Switching protection on: each refusal keeps the dialog open.
    CommonChangeConfigPassword::setNextInteraction(Typed{"wrong", "abcdef", "abcdef"});
    // The four inputs in order: wrong current password, new passwords that differ, a new password
    // that is too short, then one that is accepted. Each refusal shows a box and the dialog asks
    // again, so a single apply uses all four.
    CommonChangeConfigPassword::setNextInteraction(Typed{"73924", "abcdef", "abcdeg"});
    CommonChangeConfigPassword::setNextInteraction(Typed{"73924", "abc", "abc"});
    CommonChangeConfigPassword::setNextInteraction(Typed{"73924", "s3cret!", "s3cret!"});
    {
      CommonConfigAdvanced w;
      w.control<QCheckBox>("chkPasswordProtectConfig")->setChecked(true);
      QVERIFY(w.applyCommand());
    }
    std::vector<std::string> shown;
    for (const auto& b : boxes()) {
      shown.push_back(b.prompt);
      QCOMPARE(titleOf(b), std::string("Unable to change password"));
    }
    QCOMPARE(shown, std::vector<std::string>({"Provided Current Password is invalid",
                                              "New passwords do not match.",
                                              "Password must be at least 5 characters long."}));
    QCOMPARE(h.config.item(keys::PasswordProtectConfig), std::string("YES"));
    QCOMPARE(h.config.item(keys::PasswordProtectConfigPassword), std::string("s3cret!"));

    // A protected configuration is not saved without the password ...
    CommonAskForConfigPassword asker;
    // From here on, the config-password prompt takes its answers from `asker`'s queue. The asker
    // is removed at the end of the case.
    setConfigPasswordAsker(&asker);
    Harness::resetBoxes();
    CommonAskForConfigPassword::setNextAnswer("guess");
    // The queue: a wrong guess first, then a cancel.
    CommonAskForConfigPassword::setNextAnswer(std::nullopt);
    {
      CommonConfigNTSvc w;
      w.dailyHour()->setText("5");
      QVERIFY(!w.saveCommand());
    }
    QCOMPARE(boxes().front().prompt, std::string("Provided Current Password is invalid"));
    QCOMPARE(titleOf(boxes().front()), std::string("Invalid Password"));
    QCOMPARE(boxes().back().prompt, std::string("Unable to save configuration"));
    // The refused save wrote no configuration file at all.
    QVERIFY(!std::filesystem::exists(h.config.path()));
    // ... and is with it.
    Harness::resetBoxes();
    CommonAskForConfigPassword::setNextAnswer("s3cret!");
    {
      CommonConfigNTSvc w;
      // The hour 5 read back comes from the refused save above: it applied the edit to the store
      // before asking for the password.
      QVERIFY(w.saveCommand());
    }
    QCOMPARE(h.reread()->item(keys::ScheduleDailyHour), std::string("5"));

    // Switching it off asks for the password; a cancel keeps it on.
    Harness::resetBoxes();
    // Cancelling the password leaves protection on, and the checkbox is ticked again.
    CommonAskForConfigPassword::setNextAnswer(std::nullopt);
    {
      CommonConfigAdvanced w;
      w.control<QCheckBox>("chkPasswordProtectConfig")->setChecked(false);
      QVERIFY(w.applyCommand());
      QVERIFY(w.control<QCheckBox>("chkPasswordProtectConfig")->isChecked());
    }
    QCOMPARE(h.config.item(keys::PasswordProtectConfig), std::string("YES"));
    CommonAskForConfigPassword::setNextAnswer("s3cret!");
    {
      CommonConfigAdvanced w;
      w.control<QCheckBox>("chkPasswordProtectConfig")->setChecked(false);
      QVERIFY(w.applyCommand());
    }
    QCOMPARE(h.config.item(keys::PasswordProtectConfig), std::string("NO"));
    setConfigPasswordAsker(nullptr);
  }

  void cloudLoginAndPlantLookup() {
    testing::StandIn standIn;
    setenv(kCloudCaFileVariable, standIn.caFile().c_str(), 1);
    const std::string route = std::string(testing::StandIn::kApiHost) +
                              ":443:127.0.0.1:" + std::to_string(standIn.port());
    setenv(kCloudConnectToVariable, route.c_str(), 1);
    TargetHarness h;
    CommonConfigAdvanced w;
    w.control<QCheckBox>("chkCsvOutput")->setChecked(true);
    w.control<QLineEdit>("txtCloudUrl")->setText(testing::StandIn::kPortal);
    w.control<QLineEdit>("txtCloudUser")->setText(testing::StandIn::kUser);
    w.control<QLineEdit>("txtCloudPassword")
        ->setText(QString::fromUtf8(testing::StandIn::kPassword));
    QVERIFY(w.testLogin());
    QCOMPARE(boxes().back().prompt, std::string("Successfully connected and logged into Nimbo"));

    Harness::resetBoxes();
    // Loading the operations fills and enables the plant list.
    QVERIFY(w.loadOperations());
    QCOMPARE(boxes().back().prompt, std::string("Load Completed!"));
    auto* plant = w.control<QComboBox>("cboPlant");
    QVERIFY(plant->isEnabled());
    QCOMPARE(comboItems(plant), QStringList({"North Plant", "South Plant"}));
    plant->setCurrentIndex(1);
    // Emitted by hand for the same reason as with the other combos; choosing a plant fills its id.
    emit plant->activated(1);
    QCOMPARE(w.control<QLineEdit>("txtPlantId")->text(), QString("OP-200"));
    QVERIFY(w.applyCommand());
    QCOMPARE(h.config.item(keys::CsvExpPlant), std::string("South Plant"));
    QCOMPARE(h.config.item(keys::CsvExpPlantId), std::string("OP-200"));
    // The variables are removed only when the case reaches this point.
    unsetenv(kCloudCaFileVariable);
    unsetenv(kCloudConnectToVariable);
  }

  void cloudBoxesComeBackFromTheBackground() {
    TargetHarness h;
    CommonConfigAdvanced w;
    w.control<QCheckBox>("chkCsvOutput")->setChecked(true);
    w.control<QLineEdit>("txtCloudUrl")->setText("");
    // An empty URL fails the login. testLogin() returns only after the box is recorded, so it can
    // be checked straight away.
    QVERIFY(!w.testLogin());
    QVERIFY(!boxes().empty());
    QVERIFY(boxes().back().prompt.rfind("Login Failed\r\n", 0) == 0);
  }
};

// Runs every slot of ConfigWindowsTest with the given command line and returns QTest::qExec's
// result, which is zero when all cases pass. This file defines no main of its own.
int runConfigWindowsTests(int argc, char** argv) {
  ConfigWindowsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "ConfigWindowsTest.moc"
