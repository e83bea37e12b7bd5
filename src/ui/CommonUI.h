#pragma once
// The main window of interactive mode.
//
// It shows the interactive activity log (lstActivityLog), a toolbar
// (myToolBar), a status bar whose first panel shows the whole activity line
// the operator last clicked (StatusBar1), and the menus of the program. It
// holds no import or configuration logic: every command forwards to the
// operation that owns it (the Interface Run entry points, the target
// connection services, the configuration save, the service views).
//
// Imports run on a thread of their own while the window stays live: the
// run's message boxes and dialogs come back to the window's thread, and a
// progress line in the status bar shows the facility (n of N), its records
// and its values, with a Stop button. Stop asks the run to end at the next
// record: every value written so far is complete, the facility it was on is
// not recorded as done, and the run logs "Import was stopped before it
// ended.". While a run goes on, the commands that read or change the
// configuration or the databases are disabled; a second import is turned
// away (only one run at a time). The command returns when the run has
// ended.
//
// The engine commands use the process context (app(): configuration,
// log writer, message-box service) that start-up fills.
//
// What it is given: the facts it shows at load time come in a CommonUILoad
// (start-up reads the configuration and fills it), so the window never
// reads the configuration itself. Message boxes go through the presenter
// passed in (start-up passes the program's message-box service); without
// one the window shows Qt message boxes.
//
// Closing the window ends the program. During an import it first asks
// whether to stop the import: Yes stops it and the program ends when the
// run has; No keeps the window open and the run going.
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/OperatorInterfaces.h"
#include "ui/ImportProgress.h"

class QAction;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolBar;

namespace tessera {

class ActivityLineDelegate;
class QtRunDialogs;
class CommonLastRunViewer;

// What the window shows at load time.
struct CommonUILoad {
  // Window caption; empty keeps "Norvik Tessera Interface".
  std::string caption;
  // Full name of the configuration file that was read.
  std::string configurationPath;
  // NORVIKTESSERA\G2_SERVER_INTERFACE_ID as stored; 0 (or no number at
  // all) means no collector has been chosen yet.
  std::string collectorId;
  // CSV\CSV_INPUT is "YES": the variables come from a CSV file.
  bool csvInput = false;
  // Folder of the help pages.
  std::string helpFolder;
  // The maker's pages behind the Support menu (http or https); an item
  // without an address is hidden, and the menu with both.
  std::string releaseNotesUrl;
  std::string updatesUrl;
};

class CommonUI : public QMainWindow, public ActivitySink {
  Q_OBJECT

 public:
  static constexpr int kClearAbove = 32000;  // cleared before adding when longer
  static constexpr int kKeepAtMost = 20000;  // cleared after adding when longer

  // `presenter` (not owned, may be null) shows the window's message boxes.
  explicit CommonUI(MessageBoxPresenter* presenter = nullptr, QWidget* parent = nullptr);
  ~CommonUI() override;

  // Fills the window: clears the activity list, reports where the
  // configuration came from, warns when no collector is chosen and applies
  // the CSV-input state.
  void load(const CommonUILoad& input);

  // Adds a line to the activity list; the newest line is selected and
  // scrolled to when pending window events next run. The list is cleared when it grows
  // past its limits; the newest line always stays. Lines written on an
  // import's thread are added in batches at a steady rate while it runs;
  // TAB-separated fields are shown in aligned columns. For a run under a
  // second the statistics line " # Seconds Elapsed" shows tenths here (the
  // log keeps whole seconds). After an import the list shows the command
  // line's summary per facility below the statistics, and during a test
  // run its heading says "Test mode".
  void appendActivity(const std::string& line) override;

  // Routes the window's own activity lines (those of load) through the
  // program's activity log, which writes the log file and calls
  // appendActivity; without it they go to the list only.
  void setActivityLog(std::function<void(const std::string& line, int level)> activityLog);

  // Replaces how help topics are opened (tests). By default the topic's
  // page (the load's help folder, then the built or installed pages) opens
  // in the desktop's browser, else in the help viewer (ShowHelp).
  void setHelpHandler(std::function<void(const std::string& topic)> handler);

  bool csvInput() const { return m_csvInput; }
  // The dialogs the window's runs show.
  QtRunDialogs& runDialogs() const { return *m_runDialogs; }
  // True while an import started from the window is running.
  bool running() const { return m_running; }
  // Asks the running import to stop at the next record (the Stop button);
  // nothing when none runs.
  void stopImport();
  // How the program ends once the window is closed (default: the
  // application's event loop quits).
  void setQuitHandler(std::function<void()> handler);
  // The running import's progress; null when none runs.
  const ImportProgress* importProgress() const { return m_progress; }
  // Where the last import from the window got to when it ended.
  const ImportProgress::Snapshot& lastImportProgress() const { return m_lastProgress; }
  // The progress line's controls, shown while an import runs.
  QLabel* progressLabel() const { return m_progressLabel; }
  QProgressBar* progressBar() const { return m_progressBar; }
  QPushButton* stopButton() const { return m_stopButton; }

  // Controls, for the program's wiring and for tests.
  QListWidget* activityList() const { return m_activityList; }
  QLabel* statusPanel() const { return m_statusPanel; }
  QToolBar* toolBar() const { return m_toolBar; }
  // A toolbar button by key: "wizard", "selectvar", "setup", "help",
  // "ntessera", "exit"; null for another key.
  QAction* toolButton(const QString& key) const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void onActivityClicked(QListWidgetItem* item);
  void selectNewestActivity();
  void refreshProgress();
  void addPendingActivity();

  // File
  void onImportAll();
  void onImportSelectedVariables();
  void onExit();
  // Configuration
  void onConnectionConfiguration();
  void onCollectorConfiguration();
  void onSourceConfiguration();
  void onAutomatedImportConfiguration();
  void onAdvancedConfiguration();
  void onSaveAllConfiguration();
  // Automated Import
  void onActivityLogView();
  void onStatusAndControl();
  void onLastRunDates();
  // Test
  void onSourceReadTest();
  void onTestConnection();
  void onTestImportAll();
  void onTestImportSelectedVariables();
  // Utilities
  void onUploadDefinition();
  // Support
  void onReleaseNotes();
  void onUpdates();
  // Help and toolbar
  void onAbout();
  void onToolbarImportAll();
  void onToolbarImportForVars();

  // Configuration windows opened from the Configuration menu.
 public slots:
  void onUnitsConfiguration();
  void onAdditionalInfoConfiguration();

 private:
  void buildMenus();
  void buildToolBar();
  void applyCsvInputState(bool csvInput);
  void activity(const std::string& line);
  void showHelpTopic(const std::string& topic);
  void openSupportPage(const std::string& url, const std::string& title);
  int messageBox(const std::string& prompt, int buttons, const std::string& title);
  // Runs one import entry point unless one is running already.
  enum class ImportKind { All, Selected };
  void startImport(ImportKind kind, bool csvVariables, bool testMode);
  // Disables the commands that must wait for the run, and back.
  void setRunControls(bool running);
  // Adds lines to the list as one batch (one insert, one scroll).
  void addActivityLines(const std::vector<std::string>& lines);
  // The line as the list shows it (see appendActivity).
  std::string shownActivity(const std::string& line) const;
  void quitProgram();
  QAction* addItem(QMenu* menu, const char* objectName, const QString& caption,
                   void (CommonUI::*slot)());
  QAction* addHelpItem(QMenu* menu, const char* objectName, const QString& caption,
                       const std::string& topic);

  MessageBoxPresenter* m_presenter = nullptr;
  std::unique_ptr<MessageBoxPresenter> m_ownPresenter;
  std::function<void(const std::string&)> m_helpHandler;
  std::function<void(const std::string&, int)> m_activityLog;
  CommonUILoad m_loaded;
  bool m_csvInput = false;

  QLabel* m_activityHeading = nullptr;
  QListWidget* m_activityList = nullptr;
  ActivityLineDelegate* m_activityLines = nullptr;
  QLabel* m_statusPanel = nullptr;
  QToolBar* m_toolBar = nullptr;
  QTimer* m_selectNewest = nullptr;
  std::map<QString, QAction*> m_toolButtons;
  std::unique_ptr<QtRunDialogs> m_runDialogs;
  bool m_running = false;
  // The operator closed the window during the run and chose to stop it.
  bool m_exitAfterRun = false;
  std::function<void()> m_quit;

  ImportProgress* m_progress = nullptr;  // the running import's, owned by it
  ImportProgress::Snapshot m_lastProgress;
  // Activity lines of the running import not yet added to the list.
  std::mutex m_pendingMutex;
  std::vector<std::string> m_pendingLines;
  // A run is going: its progress timer adds the pending lines.
  std::atomic<bool> m_batching{false};
  QWidget* m_progressPanel = nullptr;
  QLabel* m_progressLabel = nullptr;
  QProgressBar* m_progressBar = nullptr;
  QPushButton* m_stopButton = nullptr;
  QTimer* m_progressTimer = nullptr;
  // What waits for the run: the menus and items turned off meanwhile.
  QMenu* m_configurationMenu = nullptr;
  QMenu* m_testMenu = nullptr;
  QMenu* m_utilitiesMenu = nullptr;
  QAction* m_importAll = nullptr;
  QAction* m_lastRunDates = nullptr;
  // The "Last Run Dates" window while it is open (it stays open beside the
  // main window, and is reloaded when a real import ends).
  QPointer<CommonLastRunViewer> m_lastRunViewer;

  QMenu* m_supportMenu = nullptr;
  QAction* m_releaseNotes = nullptr;
  QAction* m_updates = nullptr;

  // The commands that need the target database for their variables; CSV
  // input turns them off.
  QAction* m_importSelectedVariables = nullptr;
  QAction* m_connectionConfiguration = nullptr;
  QAction* m_collectorConfiguration = nullptr;
  QAction* m_testConnection = nullptr;
  QAction* m_testImportSelectedVariables = nullptr;
  QAction* m_uploadDefinition = nullptr;
};

}  // namespace tessera
