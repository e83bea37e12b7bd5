#pragma once
// What the engine needs from the process it runs in, handed to it
// explicitly: the configuration, the log writer and the activity sink, the
// message-box service, the event pump, the run mode, the CSV settings and
// the program's folders. An entry point or the window builds one
// (engineContextFromProcess in app/AppContext.h) and passes it by reference
// to what it creates; the context points to the process objects and owns
// none of them. Its members answer like the free helpers of the same names
// in app/AppContext.h.
//
// A context is read, never changed, while a run uses it: facilities
// imported at once on their own threads share one context without locking.
// Lines given to activityLog stay whole across threads: every context
// writes them under one lock, so that each line reaches the activity list
// and the log whole and in the same order in both.
#include <mutex>
#include <string>
#include <string_view>

#include "app/KELLoggerTXT.h"
#include "app/OperatorInterfaces.h"

namespace tessera {

class KELmsgBoxHandler;
class KELConfiguration;

struct CsvSettings {
  bool output = false;
  bool input = false;
  std::string outPath;
  std::string outFileName;
  bool overwrite = false;
  bool scadaStat = false;
  std::string inPath;
  std::string inFileName;
  bool upload = false;
  std::string uploadUrl;
  std::string uploadUser;
  std::string uploadPassword;  // plain text, never logged
  std::string uploadProxy;
  std::string plantName;
  std::string plantId;
};

class EngineContext {
 public:
  KELLoggerTXT* logger = nullptr;
  KELmsgBoxHandler* msgBoxService = nullptr;
  KELConfiguration* config = nullptr;
  bool serviceMode = false;
  ActivitySink* activity = nullptr;  // the window's list; null when headless
  // The command line tool echoes every activity line, in either mode.
  bool echoActivityAlways = false;
  EventPump* eventPump = nullptr;      // null when headless
  LogListener* logListener = nullptr;  // the service's journal; null otherwise
  CsvSettings csv;
  bool csvImportLastRunLogging = false;
  std::string configFile;
  std::string helpFolder;
  std::string applicationFolder;

  // Writes a line to the log (always) and, interactively when the
  // verbosity allows it, to the activity list; control characters in it
  // are escaped for both alike (escapedLine in app/KELLoggerTXT.h).
  void activityLog(const std::string& text, int level = 0) const;
  // Makes the activity lines so far visible (a sink may hold them back).
  void flushActivity() const;
  // The value of a setting, or `fallback` when there is no configuration
  // or the key was never defined.
  std::string configValue(std::string_view key, std::string_view fallback = {}) const;
  // Whether a line of this level would reach the log or the activity list;
  // lets hot loops skip building text nobody will read.
  bool willLog(int level) const { return level <= 0 || (logger && logger->Verbosity() >= level); }
  // The log writer alone (and the listener); nothing without a logger.
  void writeLog(const std::string& text, int level) const;
  // Shows (or in service mode logs) a message box through the service.
  int msgBox(const std::string& prompt, int buttons = kMbOk, const std::string& title = {}) const;
  // Lets pending window events run, when there is a window.
  void processPendingEvents() const;
  // The target database's kind as configured (1 Oracle, 2 SQL Server; 0
  // without a configuration or a readable type): the dialect of the SQL
  // date literals written for the target.
  int targetDbType() const;
};

namespace detail {
// The one lock under which every activity line is written, by any context
// and by the free activityLog alike.
std::recursive_mutex& activityLineLock();
}  // namespace detail

}  // namespace tessera
