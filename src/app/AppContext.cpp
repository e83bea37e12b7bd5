#include "app/AppContext.h"

#include <mutex>

#include "app/KELConfiguration.h"
#include "app/KELLoggerTXT.h"
#include "app/KELmsgBoxHandler.h"
#include "common/Error.h"

namespace tessera {

AppContext& app() {
  static AppContext context;
  return context;
}

EngineContext engineContextFromProcess() {
  const AppContext& a = app();
  EngineContext c;
  c.logger = a.logger;
  c.msgBoxService = a.msgBox;
  c.config = a.config;
  c.serviceMode = a.serviceMode;
  c.activity = a.activity;
  c.echoActivityAlways = a.echoActivityAlways;
  c.eventPump = a.eventPump;
  c.logListener = a.logListener;
  c.csv = a.csv;
  c.csvImportLastRunLogging = a.csvImportLastRunLogging;
  c.configFile = a.configFile;
  c.helpFolder = a.helpFolder;
  c.applicationFolder = a.applicationFolder;
  return c;
}

std::string configValue(std::string_view key, std::string_view fallback) {
  if (!app().config) return std::string(fallback);
  try {
    return app().config->item(key);
  } catch (const NumberedError&) {
    // An undefined key: what the fallback is for.
    return std::string(fallback);
  }
}

bool willLog(int level) {
  const AppContext& a = app();
  return level <= 0 || (a.logger && a.logger->Verbosity() >= level);
}

void writeLog(const std::string& text, int level) {
  if (app().logger) app().logger->WriteLog(text, level);
  if (app().logListener) app().logListener->lineLogged(text, level);
}

void activityLog(const std::string& text, int level) {
  // Facilities imported at once log from several threads: each line goes
  // whole to the activity list and the log, in the same order in both,
  // under the lock every EngineContext takes too.
  // One record, one line in every sink (the window's list, standard output,
  // the log): outside text in it shows its control characters escaped.
  std::string escaped;
  if (lineNeedsEscape(text)) escaped = escapedLine(text);
  const std::string& line = escaped.empty() ? text : escaped;
  std::lock_guard<std::recursive_mutex> lock(detail::activityLineLock());
  AppContext& a = app();
  if (a.activity && a.echoActivityAlways && (!a.logger || a.logger->Verbosity() >= level))
    a.activity->appendActivity(line);
  else if (!a.serviceMode && a.activity && a.logger && a.logger->Verbosity() >= level)
    a.activity->appendActivity(line);
  writeLog(line, level);
}

void flushActivity() {
  if (app().activity) app().activity->flushActivity();
}

int msgBox(const std::string& prompt, int buttons, const std::string& title) {
  if (app().logListener) app().logListener->messageBoxAsked(prompt, buttons, title);
  if (!app().msgBox) return kMsgNone;
  if (title.empty()) return app().msgBox->KelMsgBox(prompt, buttons);
  return app().msgBox->KelMsgBox(prompt, buttons, title);
}

void processPendingEvents() {
  if (app().eventPump) app().eventPump->processPendingEvents();
}

}  // namespace tessera
