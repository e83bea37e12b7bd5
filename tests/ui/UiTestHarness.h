#pragma once
// The process context the window's commands need, for window tests: a
// configuration with every setting defined (its file in a temporary
// folder), a real log writer there, and the message-box service showing
// through QtMessageBoxPresenter, whose queued answers keep every box from
// waiting for a person. A supply of OK answers is queued up front; tests
// read what was shown from hookedRequests().
#include <QtTest>
#include <string>
#include <vector>

#include "app/AppContext.h"
#include "app/KELConfiguration.h"
#include "app/KELLoggerTXT.h"
#include "app/KELmsgBoxHandler.h"
#include "app/SettingKeys.h"
#include "app/SettingsCatalogue.h"
#include "support/TestSupport.h"
#include "ui/CommonAskForConfigPassword.h"
#include "ui/CommonPickVariable.h"
#include "ui/CommonUIDatePicker.h"
#include "ui/CommonUISuperUserLogin.h"
#include "ui/QtMessageBoxPresenter.h"

namespace tessera::uitest {

class UiHarness {
 public:
  static constexpr int kQueuedAnswers = 50;

  UiHarness() {
    testsupport::usePrivateOdbcinst();
    app() = AppContext{};
    m_logger.setLogPath((m_dir.path() / "log").string());
    m_logger.setBufferLength(1);
    m_logger.setVerbosity(9);
    m_logger.setEnabled(true);
    defineAllSettings(config);
    config.setPath((m_dir.path() / "tessera-lims.xml").string());
    box.setLogHandler(&m_logger);
    box.setPresenter(&presenter);
    app().logger = &m_logger;
    app().config = &config;
    app().msgBox = &box;
    app().configFile = config.path();
    app().helpFolder = (m_dir.path() / "help").string();
    resetBoxes();
  }
  ~UiHarness() {
    app() = AppContext{};
    resetBoxes();
    QtMessageBoxPresenter::clearNextAnswers();
  }
  UiHarness(const UiHarness&) = delete;
  UiHarness& operator=(const UiHarness&) = delete;

  static void resetBoxes() {
    QtMessageBoxPresenter::clearNextAnswers();
    QtMessageBoxPresenter::clearHookedRequests();
    for (int i = 0; i < kQueuedAnswers; ++i) QtMessageBoxPresenter::setNextAnswer(kMsgOk);
    CommonUIDatePicker::clearNextInteractions();
    CommonUISuperUserLogin::clearNextInteractions();
    CommonPickVariable::clearNextInteractions();
    CommonAskForConfigPassword::clearNextAnswers();
  }
  // Prompts (or titles) of the boxes shown so far.
  static std::vector<std::string> prompts() {
    std::vector<std::string> out;
    for (const auto& r : QtMessageBoxPresenter::hookedRequests()) out.push_back(r.prompt);
    return out;
  }
  static bool shown(const std::string& prompt) {
    for (const auto& r : QtMessageBoxPresenter::hookedRequests())
      if (r.prompt == prompt) return true;
    return false;
  }

  void set(std::string_view key, std::string_view value) { config.setItem(key, value); }
  const std::filesystem::path& dir() const { return m_dir.path(); }

  KELConfiguration config;
  KELmsgBoxHandler box;
  QtMessageBoxPresenter presenter;

 private:
  testsupport::TempDir m_dir;
  KELLoggerTXT m_logger;
};

}  // namespace tessera::uitest
