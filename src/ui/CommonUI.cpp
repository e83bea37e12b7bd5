#include "ui/CommonUI.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>

#include "app/AppContext.h"
#include "app/SharedServices.h"
#include "cli/ImportReport.h"
#include "common/Text.h"
#include "csvcloud/CsvUpload.h"
#include "defupload/CommonDefUpload.h"
#include "importer/CommonAINFOnavigator.h"
#include "opsdb/TargetServices.h"
#include "platform/Help.h"
#include "platform/Shell.h"
#include "platform/Sleep.h"
#include "run/InterfaceRun.h"
#include "ui/ActivityLineDelegate.h"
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
#include "ui/CommonRunsView.h"
#include "ui/CommonTestSource.h"
#include "ui/CustomConfig.h"
#include "ui/ImportProgress.h"
#include "ui/QtBusyWork.h"
#include "ui/QtFileDialog.h"
#include "ui/QtMessageBoxPresenter.h"
#include "ui/QtRunDialogs.h"

namespace tessera {

namespace {

constexpr const char* kDefaultCaption = "Norvik Tessera Interface";
constexpr const char* kNoCollectorWarning =
    "WARNING : No designation has been made for this collector instance. Use "
    "'Configuration\\Collector Configuration' to set it.";
constexpr const char* kConfigurationHelpHint =
    "Go to 'Help\\Chapters\\Step-by-step Configuration Instructions' for configuration help";
constexpr const char* kStopAndExitQuestion =
    "An import is running. Stop it and exit?\r\n\r\nThe import ends after the record it is "
    "writing; the facility it was on is not recorded as done and is imported again by the next "
    "run.";
constexpr const char* kStopRequestedLine =
    "Stop requested by the operator: the import ends after the record it is writing.";
constexpr const char* kActivityHeading = "Interactive Activity Log";
constexpr const char* kTestModeHeading =
    "Interactive Activity Log \u2014 Test mode: nothing is written to the target";
// The statistics line whose whole seconds the window shows in tenths for a
// run under a second (the log keeps the whole seconds).
constexpr std::string_view kSecondsElapsed = " # Seconds Elapsed                 : \t";
constexpr const char* kSupportNotice =
    "A page of the maker's web site will open in your browser. No information is "
    "transmitted from this computer.";

// A collector id names a collector only when it is a number other than 0.
bool collectorChosen(const std::string& id) {
  auto n = text::parseNumber(id);
  return n && *n != 0;
}

// Only web addresses go to the browser; anything else from the
// configuration (a file, a program) is not opened.
bool isWebAddress(const std::string& url) {
  std::string lower = text::lower(url);
  if (!text::startsWith(lower, "http://") && !text::startsWith(lower, "https://")) return false;
  for (unsigned char c : url)
    if (c <= ' ' || c == 0x7f) return false;
  return true;
}

}  // namespace

CommonUI::CommonUI(MessageBoxPresenter* presenter, QWidget* parent)
    : QMainWindow(parent), m_presenter(presenter) {
  if (!m_presenter) {
    m_ownPresenter = std::make_unique<QtMessageBoxPresenter>(this);
    m_presenter = m_ownPresenter.get();
  }
  m_runDialogs = std::make_unique<QtRunDialogs>(this, m_presenter);
  setObjectName("CommonUI");
  setWindowTitle(kDefaultCaption);
  setWindowIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
  resize(1060, 600);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  auto* label = m_activityHeading = new QLabel(kActivityHeading, central);
  label->setObjectName("lblActivityLog");
  m_activityList = new QListWidget(central);
  m_activityList->setObjectName("lstActivityLog");
  m_activityLines = new ActivityLineDelegate(m_activityList);
  m_activityList->setItemDelegate(m_activityLines);
  label->setBuddy(m_activityList);
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setFamilies({"Lucida Console", font.family()});
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  m_activityList->setFont(font);
  // Lines are shown whole; a line wider than the list scrolls sideways.
  m_activityList->setTextElideMode(Qt::ElideNone);
  m_activityList->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // One line per message: equal heights keep appending cheap at 20000 lines.
  m_activityList->setUniformItemSizes(true);
  // Selecting and scrolling to a line lays out the whole visible list, which
  // would make appending quadratic. Both wait for the next event-loop turn and
  // happen once for a burst of lines.
  m_selectNewest = new QTimer(this);
  m_selectNewest->setSingleShot(true);
  m_selectNewest->setInterval(0);
  connect(m_selectNewest, &QTimer::timeout, this, &CommonUI::selectNewestActivity);
  m_activityList->setSelectionMode(QAbstractItemView::SingleSelection);
  layout->addWidget(label);
  layout->addWidget(m_activityList, 1);
  setCentralWidget(central);
  connect(m_activityList, &QListWidget::itemClicked, this, &CommonUI::onActivityClicked);

  statusBar()->setObjectName("StatusBar1");
  m_statusPanel = new QLabel(statusBar());
  m_statusPanel->setObjectName("StatusBar1Panel1");
  // A long line must not widen the window; the panel shows what fits and
  // its tooltip the rest.
  m_statusPanel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  m_statusPanel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  statusBar()->addWidget(m_statusPanel, 1);

  // The progress line of a running import, at the right of the status bar.
  m_progressPanel = new QWidget(statusBar());
  m_progressPanel->setObjectName("pnlImportProgress");
  auto* progressLayout = new QHBoxLayout(m_progressPanel);
  progressLayout->setContentsMargins(0, 0, 0, 0);
  m_progressLabel = new QLabel(m_progressPanel);
  m_progressLabel->setObjectName("lblImportProgress");
  m_progressBar = new QProgressBar(m_progressPanel);
  m_progressBar->setObjectName("prgImport");
  m_progressBar->setFixedWidth(160);
  m_progressBar->setTextVisible(false);
  m_stopButton = new QPushButton("&Stop", m_progressPanel);
  m_stopButton->setObjectName("btnStopImport");
  m_stopButton->setToolTip("Stop the import after the record it is writing");
  progressLayout->addWidget(m_progressLabel);
  progressLayout->addWidget(m_progressBar);
  progressLayout->addWidget(m_stopButton);
  statusBar()->addPermanentWidget(m_progressPanel);
  m_progressPanel->setVisible(false);
  connect(m_stopButton, &QPushButton::clicked, this, &CommonUI::stopImport);
  // While a run goes on, its activity lines are added in batches at a
  // steady rate (one insert and one scroll per batch), and the progress line
  // is brought up to date with them.
  m_progressTimer = new QTimer(this);
  m_progressTimer->setInterval(100);
  connect(m_progressTimer, &QTimer::timeout, this, [this] {
    // The progress line first: it is never behind the lines it goes with.
    refreshProgress();
    addPendingActivity();
  });
  m_quit = [] { QCoreApplication::quit(); };

  m_helpHandler = [this](const std::string& topic) {
    // In the browser, else in the viewer; a missing page is reported.
    ShowHelp(topic, this, m_loaded.helpFolder);
  };

  buildMenus();
  buildToolBar();
  applyCsvInputState(false);
}

CommonUI::~CommonUI() = default;

QAction* CommonUI::addItem(QMenu* menu, const char* objectName, const QString& caption,
                           void (CommonUI::*slot)()) {
  QAction* action = menu->addAction(caption);
  action->setObjectName(objectName);
  connect(action, &QAction::triggered, this, slot);
  return action;
}

QAction* CommonUI::addHelpItem(QMenu* menu, const char* objectName, const QString& caption,
                               const std::string& topic) {
  QAction* action = menu->addAction(caption);
  action->setObjectName(objectName);
  connect(action, &QAction::triggered, this, [this, topic] { showHelpTopic(topic); });
  return action;
}

void CommonUI::buildMenus() {
  QMenuBar* bar = menuBar();

  QMenu* file = bar->addMenu("&File");
  file->setObjectName("mnuFile");
  m_importAll = addItem(file, "mnuImportAll", "Import &All", &CommonUI::onImportAll);
  m_importSelectedVariables =
      addItem(file, "mnuImportSelectedVariables", "Import For Selected &Variables",
              &CommonUI::onImportSelectedVariables);
  file->addSeparator();
  addItem(file, "mnuExit", "E&xit", &CommonUI::onExit);

  QMenu* config = m_configurationMenu = bar->addMenu("&Configuration");
  config->setObjectName("mnuConfiguration");
  m_connectionConfiguration =
      addItem(config, "mnuConnectionConfiguration", "&Connection to Norvik Tessera",
              &CommonUI::onConnectionConfiguration);
  m_collectorConfiguration =
      addItem(config, "mnuCollectorConfiguration", "Co&llector Configuration",
              &CommonUI::onCollectorConfiguration);
  addItem(config, "mnuSourceConfiguration", "&Source Configuration",
          &CommonUI::onSourceConfiguration);
  addItem(config, "mnuAutomatedImportConfiguration", "Automated &Import Configuration",
          &CommonUI::onAutomatedImportConfiguration);
  addItem(config, "mnuAdvancedConfiguration", "&Advanced Configuration",
          &CommonUI::onAdvancedConfiguration);
  config->addSeparator();
  addItem(config, "mnuSaveAllConfiguration", "Sa&ve All Configuration",
          &CommonUI::onSaveAllConfiguration);
  config->addSeparator();
  addItem(config, "mnuUnitsConfiguration", "&Units Configuration", &CommonUI::onUnitsConfiguration);
  addItem(config, "mnuAdditionalInfoConfiguration", "Additional &Info Configuration",
          &CommonUI::onAdditionalInfoConfiguration);

  QMenu* automated = bar->addMenu("&Automated Import");
  automated->setObjectName("mnuAutomatedImport");
  addItem(automated, "mnuActivityLogView", "&Activity Log View", &CommonUI::onActivityLogView);
  addItem(automated, "mnuStatusAndControl", "&Status And Control", &CommonUI::onStatusAndControl);
  m_lastRunDates =
      addItem(automated, "mnuLastRunDates", "&Last Run Dates", &CommonUI::onLastRunDates);
  automated->addAction("&Runs", this, [this] { CommonRunsView::showFrom(this); })
      ->setObjectName("mnuRuns");

  QMenu* test = m_testMenu = bar->addMenu("&Test");
  test->setObjectName("mnuTest");
  addItem(test, "mnuSourceReadTest", "&Source Read Test", &CommonUI::onSourceReadTest);
  m_testConnection = addItem(test, "mnuTestConnection", "Test Connection to Norvik Tessera",
                             &CommonUI::onTestConnection);
  test->addSeparator();
  addItem(test, "mnuTestImportAll", "Test Import All", &CommonUI::onTestImportAll);
  m_testImportSelectedVariables =
      addItem(test, "mnuTestImportSelectedVariables", "Test Import For Selected &Variables",
              &CommonUI::onTestImportSelectedVariables);

  QMenu* utilities = m_utilitiesMenu = bar->addMenu("&Utilities");
  utilities->setObjectName("mnuUtilities");
  m_uploadDefinition =
      addItem(utilities, "mnuUploadDefinition", "Upload definition file to Norvik Tessera",
              &CommonUI::onUploadDefinition);

  m_supportMenu = bar->addMenu("&Support");
  m_supportMenu->setObjectName("mnuSupport");
  m_releaseNotes = addItem(m_supportMenu, "mnuReleaseNotesOnline", "Online &Release Notes",
                           &CommonUI::onReleaseNotes);
  m_updates =
      addItem(m_supportMenu, "mnuCheckUpdates", "Check New &Update Packages", &CommonUI::onUpdates);

  QMenu* help = bar->addMenu("&Help");
  help->setObjectName("mnuHelp");
  addHelpItem(help, "mnuContents", "&Contents", std::string(platform::kHelpContentsTopic));
  QMenu* chapters = help->addMenu("Cha&pters");
  chapters->setObjectName("mnuChapters");
  addHelpItem(chapters, "mnuChapterConfiguration", "Step-by-step Configuration Instructions",
              "12069");
  addHelpItem(chapters, "mnuChapterIntroduction", "Introduction", "1Q5H2K");
  addHelpItem(chapters, "mnuChapterHowTos", "How To's", "0R7P6J");
  addHelpItem(chapters, "mnuChapterMainMenu", "Main Menu", "1L3D8M");
  addHelpItem(chapters, "mnuChapterInterfaceTopics", "Interface Specific Topics", "2Y8Y4T");
  QMenu* notes = help->addMenu("Release Notes");
  notes->setObjectName("mnuReleaseNotes");
  addHelpItem(notes, "mnuReleaseNotesInterface", "Interface", "12347");
  addHelpItem(notes, "mnuReleaseNotesType", "Type", "12322");
  addHelpItem(notes, "mnuReleaseNotesPlatform", "Platform", "12033");
  help->addSeparator();
  addItem(help, "mnuAbout", "&About", &CommonUI::onAbout);
}

void CommonUI::buildToolBar() {
  m_toolBar = addToolBar("Toolbar");
  m_toolBar->setObjectName("myToolBar");
  m_toolBar->setMovable(false);
  m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);

  struct Button {
    const char* key;
    const char* caption;
    QStyle::StandardPixmap icon;
    std::function<void()> run;
  };
  const Button buttons[] = {
      {"wizard", "Import All", QStyle::SP_MediaPlay, [this] { onToolbarImportAll(); }},
      {"selectvar", "Import For Vars", QStyle::SP_FileDialogDetailedView,
       [this] { onToolbarImportForVars(); }},
      {"setup", "Activity Log", QStyle::SP_FileDialogContentsView, [this] { onActivityLogView(); }},
      {"help", "Help", QStyle::SP_DialogHelpButton,
       [this] { showHelpTopic(std::string(platform::kHelpContentsTopic)); }},
      {"ntessera", "About", QStyle::SP_MessageBoxInformation, [this] { onAbout(); }},
      {"exit", "Exit", QStyle::SP_DialogCloseButton, [this] { onExit(); }},
  };
  for (const auto& b : buttons) {
    QAction* action = m_toolBar->addAction(style()->standardIcon(b.icon), b.caption);
    action->setObjectName(QString("tlb_") + b.key);
    connect(action, &QAction::triggered, this, b.run);
    m_toolButtons[b.key] = action;
  }
}

QAction* CommonUI::toolButton(const QString& key) const {
  auto it = m_toolButtons.find(key);
  return it == m_toolButtons.end() ? nullptr : it->second;
}

void CommonUI::setActivityLog(std::function<void(const std::string&, int)> activityLog) {
  m_activityLog = std::move(activityLog);
}

void CommonUI::setHelpHandler(std::function<void(const std::string&)> handler) {
  m_helpHandler = std::move(handler);
}

void CommonUI::load(const CommonUILoad& input) {
  m_loaded = input;
  if (!input.caption.empty()) setWindowTitle(QString::fromStdString(input.caption));

  m_activityList->clear();
  m_activityLines->clear();
  m_statusPanel->clear();
  activity("Configuration loaded from " + input.configurationPath);
  if (!collectorChosen(input.collectorId)) {
    activity(kNoCollectorWarning);
    activity(kConfigurationHelpHint);
  }
  applyCsvInputState(input.csvInput);

  const bool notes = isWebAddress(input.releaseNotesUrl);
  const bool updates = isWebAddress(input.updatesUrl);
  m_releaseNotes->setVisible(notes);
  m_updates->setVisible(updates);
  m_supportMenu->menuAction()->setVisible(notes || updates);
}

void CommonUI::applyCsvInputState(bool csvInput) {
  m_csvInput = csvInput;
  toolButton("selectvar")->setText(csvInput ? "Import For Vars CSV" : "Import For Vars");
  for (QAction* a : {m_importSelectedVariables, m_connectionConfiguration, m_collectorConfiguration,
                     m_testConnection, m_testImportSelectedVariables, m_uploadDefinition}) {
    a->setEnabled(!csvInput);
  }
}

void CommonUI::activity(const std::string& line) {
  if (m_activityLog)
    m_activityLog(line, 0);
  else
    appendActivity(line);
}

std::string CommonUI::shownActivity(const std::string& line) const {
  // A run under a second would show "0" seconds: the window shows tenths,
  // measured from when the run reached its facilities.
  if (!m_progress || !line.starts_with(kSecondsElapsed)) return line;
  const ImportProgress::Snapshot now = m_progress->snapshot();
  if (!now.started) return line;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - now.startedAt).count();
  if (seconds >= 1) return line;
  char tenths[16];
  std::snprintf(tenths, sizeof tenths, "%.1f", seconds);
  return std::string(kSecondsElapsed) + tenths;
}

void CommonUI::appendActivity(const std::string& line) {
  // Lines of an import running on its own thread wait here and are added
  // on this thread in the order they were written, in batches: while a run
  // goes on, the progress timer adds what came meanwhile at a steady rate;
  // otherwise one event per batch, not per line, so a fast writer cannot
  // flood the window.
  if (QThread::currentThread() != thread()) {
    bool first;
    {
      std::lock_guard<std::mutex> lock(m_pendingMutex);
      first = m_pendingLines.empty();
      m_pendingLines.push_back(shownActivity(line));
    }
    if (first && !m_batching.load())
      QMetaObject::invokeMethod(this, &CommonUI::addPendingActivity, Qt::QueuedConnection);
    return;
  }
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    lines.swap(m_pendingLines);  // the run's earlier lines come first
  }
  lines.push_back(line);
  addActivityLines(lines);
}

void CommonUI::addPendingActivity() {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    lines.swap(m_pendingLines);
  }
  addActivityLines(lines);
}

void CommonUI::addActivityLines(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  // The list is cleared before a line when it has grown past kClearAbove,
  // and after one when past kKeepAtMost (keeping that line, so the
  // operator still sees the latest activity); the batch goes in at once.
  QStringList batch;
  bool cleared = false;
  int count = m_activityList->count();
  for (const std::string& l : lines) {
    const QString line = QString::fromStdString(l);
    if (count > kClearAbove) {
      cleared = true;
      batch.clear();
      count = 0;
    }
    batch << line;
    if (++count > kKeepAtMost) {
      cleared = true;
      batch = QStringList{line};
      count = 1;
    }
  }
  if (cleared) {
    m_activityList->clear();
    m_activityLines->clear();
  }
  const QFont font = m_activityList->font();
  for (const QString& line : batch) m_activityLines->measure(line, font);
  m_activityList->addItems(batch);
  if (!m_selectNewest->isActive()) m_selectNewest->start();
}

void CommonUI::selectNewestActivity() {
  // Lines keep coming in while a run goes on; without laying the list out
  // first, the view scrolls to rows it has not placed yet and shows none.
  m_activityList->doItemsLayout();
  m_activityList->setCurrentRow(m_activityList->count() - 1);
  m_activityList->scrollToBottom();
}

void CommonUI::onActivityClicked(QListWidgetItem* item) {
  if (!item) return;
  m_statusPanel->setText(item->text());
  m_statusPanel->setToolTip(item->text());
}

void CommonUI::closeEvent(QCloseEvent* event) {
  if (m_running) {
    // The window stays (never hidden with a run going on behind it) until
    // the run has ended; then the program ends.
    event->ignore();
    if (m_exitAfterRun) return;  // already stopping to exit
    const int answer =
        messageBox(kStopAndExitQuestion, kMbYesNo | kMbIconQuestion | kMbDefaultButton2, {});
    if (answer != kMsgYes || !m_running) return;
    m_exitAfterRun = true;
    stopImport();
    return;
  }
  // The window is the program: closing it ends the process's event loop
  // at once, whatever other windows are open. Unsaved configuration
  // changes are dropped, as the operator was offered "Save All".
  event->accept();
  quitProgram();
}

void CommonUI::setQuitHandler(std::function<void()> handler) {
  m_quit = std::move(handler);
}

void CommonUI::quitProgram() {
  if (m_quit) m_quit();
}

int CommonUI::messageBox(const std::string& prompt, int buttons, const std::string& title) {
  MessageBoxRequest request;
  request.prompt = prompt;
  request.buttons = buttons;
  if (!title.empty()) request.title = title;
  return m_presenter->show(request);
}

void CommonUI::showHelpTopic(const std::string& topic) {
  if (m_helpHandler) m_helpHandler(topic);
}

void CommonUI::openSupportPage(const std::string& url, const std::string& title) {
  if (!isWebAddress(url)) return;
  int answer = messageBox(std::string(kSupportNotice) + "\r\n\r\n" + url,
                          kMbOkCancel | kMbIconInformation, title);
  if (answer != kMsgOk) return;
  if (!platform::openWithDefaultHandler(url))
    messageBox("Unable to open " + url, kMbOk | kMbIconExclamation, title);
}

// Commands. Each forwards to the operation that owns it.

void CommonUI::startImport(ImportKind kind, bool csvVariables, bool testMode) {
  if (m_running) return;      // one run at a time; the operator waits for it
  if (!app().config) return;  // start-up has not run: nothing to import with
  m_running = true;
  m_exitAfterRun = false;
  // A stop asked for an earlier run must not end this one.
  platform::clearStopRequest();
  ImportProgress progress;
  m_progress = &progress;
  m_runDialogs->setTestMode(testMode);
  // For the run's whole duration the list's heading says it is a test.
  m_activityHeading->setText(QString::fromUtf8(testMode ? kTestModeHeading : kActivityHeading));
  setRunControls(true);

  // The run goes on a thread of its own; its activity lines, message boxes
  // and dialogs come back here (appendActivity, the presenter and
  // QtRunDialogs pass them to this thread), and this thread keeps the
  // window live in a loop of its own until the run has ended.
  std::string failure;
  // The run sees the process as it is when it starts.
  const EngineContext ctx = engineContextFromProcess();
  std::vector<FacilityTally> tally;
  std::unique_ptr<QThread> worker(QThread::create([&] {
    try {
      InterfaceRun run(ctx, m_runDialogs.get());
      run.setImportObserver(&progress);
      run.setCsvUploader(
          [&ctx](const std::vector<std::string>& files) { return UploadCsvFiles(ctx, files); });
      run.setCsvVariablePicker(
          [this](const CommonVarGathererCSV& all) { return m_runDialogs->pickCsvVariables(all); });
      if (kind == ImportKind::All) {
        if (csvVariables)
          run.ImportAllFromCsv(testMode);
        else
          run.ImportAll(testMode);
      } else {
        if (csvVariables)
          run.ImportSelectedFromCsv(testMode);
        else
          run.ImportSelected(testMode);
      }
      tally = run.tally().facilities();
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unexpected error";
    }
  }));
  worker->setObjectName("import");
  QEventLoop loop;
  // Queued: the loop ends even when the run is over before it starts, and
  // only after every line the run queued for the list has been added.
  connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  worker->start();
  loop.exec();
  worker->wait();

  // The run's last lines, with the progress line brought up to them.
  refreshProgress();
  addPendingActivity();
  m_lastProgress = progress.snapshot();
  m_progress = nullptr;
  platform::clearStopRequest();
  setRunControls(false);
  m_activityHeading->setText(kActivityHeading);
  m_runDialogs->setTestMode(false);
  m_running = false;
  // After the statistics block, the summary the command line prints: per
  // facility the records loaded and matched and the values by outcome. It
  // is shown here only; the log has the statistics.
  if (m_lastProgress.started) {
    const bool csv = app().csv.output || app().csv.input;
    for (const std::string& line : cli::ImportReport::summaryLines(
             tally, testMode, csv, [](const FacilityTally& f) { return f.reason; }))
      appendActivity(line);
  }
  if (!failure.empty()) {
    // The entry points report their own failures; anything escaping them
    // is shown rather than ending the program.
    activityLog("Import terminated with error(s). " + failure);
    messageBox(failure, kMbOk | kMbIconExclamation, "Import");
  }
  // An open "Last Run Dates" window shows what the target holds after the
  // run (a test run changes nothing there).
  if (!testMode && m_lastRunViewer && m_lastRunViewer->isVisible()) m_lastRunViewer->load();
  if (m_exitAfterRun) quitProgram();
}

void CommonUI::stopImport() {
  if (!m_running || platform::stopRequested()) return;
  // The engine's own stop: the run ends at the next record, the facility
  // it was on is not recorded as done, and it logs that it was stopped.
  platform::requestStop();
  m_stopButton->setEnabled(false);
  activity(kStopRequestedLine);
  refreshProgress();
}

void CommonUI::refreshProgress() {
  if (!m_progress) return;
  const ImportProgress::Snapshot now = m_progress->snapshot();
  std::string line = ImportProgress::describe(now);
  if (platform::stopRequested()) line = "Stopping: " + line;
  m_progressLabel->setText(QString::fromStdString(line));
  if (now.records > 0) {
    m_progressBar->setRange(0, now.records);
    m_progressBar->setValue(now.recordsDone);
  } else {
    m_progressBar->setRange(0, 0);  // busy: nothing to count yet
  }
}

void CommonUI::setRunControls(bool running) {
  for (QMenu* menu : {m_configurationMenu, m_testMenu, m_utilitiesMenu})
    menu->menuAction()->setEnabled(!running);
  for (QAction* a : {m_importAll, m_importSelectedVariables, m_lastRunDates, toolButton("wizard"),
                     toolButton("selectvar")})
    a->setEnabled(!running);
  if (!running) applyCsvInputState(m_csvInput);
  m_stopButton->setEnabled(running);
  m_progressPanel->setVisible(running);
  m_batching = running;
  if (running) {
    refreshProgress();
    m_progressTimer->start();
  } else {
    m_progressTimer->stop();
    addPendingActivity();
    m_progressLabel->clear();
  }
}

void CommonUI::onImportAll() {
  startImport(ImportKind::All, m_csvInput, false);
}
void CommonUI::onImportSelectedVariables() {
  startImport(ImportKind::Selected, false, false);
}
void CommonUI::onExit() {
  close();
}

// Configuration dialogs are shown modally with the main window as owner
// and released when they close.
void CommonUI::onConnectionConfiguration() {
  if (!app().config) return;
  CommonConfigNorvikTessera dialog(this);
  dialog.exec();
}
void CommonUI::onCollectorConfiguration() {
  if (!app().config) return;
  CommonConfigCollector dialog(this);
  dialog.exec();
}
void CommonUI::onSourceConfiguration() {
  if (!app().config) return;
  CustomConfig dialog(this);
  dialog.exec();
}
void CommonUI::onAutomatedImportConfiguration() {
  if (!app().config) return;
  CommonConfigNTSvc dialog(this);
  dialog.exec();
}
void CommonUI::onAdvancedConfiguration() {
  if (!app().config) return;
  CommonConfigAdvanced dialog(this);
  dialog.exec();
  // The CSV input switch applied there takes effect here at once.
  applyCsvInputState(app().csv.input);
}
void CommonUI::onSaveAllConfiguration() {
  if (SaveConfiguration())
    messageBox("Saved successfully", kMbOk | kMbIconInformation, {});
  else
    messageBox("Unable to save configuration", kMbOk | kMbIconExclamation, {});
}

void CommonUI::onActivityLogView() {
  // Shown modally with the main window as owner, released when it closes.
  CommonNTActivity view(m_presenter, this);
  view.exec();
}
void CommonUI::onStatusAndControl() {
  CommonNTControl view(m_presenter, this);
  view.exec();
}
void CommonUI::onLastRunDates() {
  // Not modal: it stays open while imports run, and shows their last runs
  // when they end (startImport reloads it). Asked again, it comes to the
  // front with what is stored now.
  if (!m_lastRunViewer) {
    m_lastRunViewer = new CommonLastRunViewer(this);
    m_lastRunViewer->setAttribute(Qt::WA_DeleteOnClose);
  }
  m_lastRunViewer->show();
  m_lastRunViewer->raise();
  m_lastRunViewer->activateWindow();
  m_lastRunViewer->load();
}

void CommonUI::onSourceReadTest() {
  if (!app().config) return;
  CommonTestSource view(this);
  view.setWindowModality(Qt::ApplicationModal);
  view.show();
  view.loadFacilities();
  view.exec();
}
void CommonUI::onTestConnection() {
  if (!app().config) return;
  // The connection is opened on a thread of its own while the
  // connect-progress window shows; the window stays responsive.
  const EngineContext ctx = engineContextFromProcess();
  auto settings = StoredTargetConnectionSettings(ctx);
  auto attempt = settings ? PrepareTargetConnection(ctx, *settings, true) : std::nullopt;
  if (!attempt) {
    messageBox("Unable to init Norvik Tessera Connection Manager", kMbOk | kMbIconExclamation, {});
    return;
  }
  activity("Connecting to Norvik Tessera server '" + attempt->dataSource + "' ...");
  auto outcome = CommonConnectProgress::runFor<TargetConnectionOutcome>(
      this, "Connecting",
      "Connecting to Norvik Tessera server '" + QString::fromStdString(attempt->dataSource) +
          "' ...",
      [a = *attempt] { return TryTargetConnection(a); });
  if (outcome && outcome->connected) {
    activity("Connection to Norvik Tessera was established.");
    return;
  }
  activity("Failed to Connect to Norvik Tessera.");
  if (!outcome) return;  // cancelled by the operator
  messageBox("Error :\r\n" + outcome->errorText, kMbOk | kMbIconExclamation,
             "Failed to connect to Norvik Tessera");
}
void CommonUI::onTestImportAll() {
  startImport(ImportKind::All, m_csvInput, true);
}
void CommonUI::onTestImportSelectedVariables() {
  startImport(ImportKind::Selected, false, true);
}

void CommonUI::onUploadDefinition() {
  if (m_running || !app().config) return;
  m_running = true;  // one database action of the window at a time
  const EngineContext ctx = engineContextFromProcess();
  CommonDefUpload upload(ctx);
  upload.setPackageChooser([this](const std::string& folder) {
    return QtFileDialog::getOpenFileName(this, "Upload definition file to Norvik Tessera",
                                         QString::fromStdString(folder),
                                         "Definition packages (*.zip);;All files (*)")
        .toStdString();
  });
  upload.setWorkRunner(runBusyOffThread);
  const bool ok = upload.UploadCurrentDefinition();
  m_running = false;
  if (!ok) {
    messageBox(defupload::kWindowFailed, kMbOk | kMbIconExclamation, {});
    activity(defupload::kWindowFailedLine);
  }
}

void CommonUI::onReleaseNotes() {
  openSupportPage(m_loaded.releaseNotesUrl, "Online Release Notes");
}
void CommonUI::onUpdates() {
  openSupportPage(m_loaded.updatesUrl, "Check New Update Packages");
}

void CommonUI::onAbout() {
  CommonHelpAbout about(this);
  about.exec();
}

void CommonUI::onToolbarImportAll() {
  startImport(ImportKind::All, m_csvInput, false);
}

void CommonUI::onToolbarImportForVars() {
  startImport(ImportKind::Selected, m_csvInput, false);
}

void CommonUI::onUnitsConfiguration() {
  CommonConfigUnits dialog(this);
  dialog.exec();
}

void CommonUI::onAdditionalInfoConfiguration() {
  CommonConfigAINFO dialog(this);
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.show();
  dialog.loadTargetColumns();
  dialog.exec();
}

}  // namespace tessera
