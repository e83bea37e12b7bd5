#pragma once
// The process-wide objects that start-up creates and every part reaches:
// log writer, message-box service, configuration store, host facts, the
// run mode and the operator-facing sinks. Start-up (or a test) fills the
// context once; it does not own what it points to.
//
// The engine never reaches this context: the entry points and the window
// build an EngineContext from it (engineContextFromProcess) and pass that
// to what they create. What belongs to one run is in RunContext, owned by
// the run.
#include <string>
#include <string_view>

#include "app/EngineContext.h"
#include "app/OperatorInterfaces.h"

namespace tessera {

class KELLoggerTXT;
class KELmsgBoxHandler;
class KELConfiguration;
namespace platform {
class NetInfo;
}

struct AppContext {
  KELLoggerTXT* logger = nullptr;
  KELmsgBoxHandler* msgBox = nullptr;
  KELConfiguration* config = nullptr;
  platform::NetInfo* netInfo = nullptr;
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
};

// The process's context. Tests may reset it with `app() = AppContext{}`.
AppContext& app();

// The engine's view of the process's context, as it is now: the same
// process objects, run mode, CSV settings and folders.
EngineContext engineContextFromProcess();

// The free helpers below serve the entry points and the window; the engine
// uses the members of the same names of its EngineContext.

// Writes a line to the log (always) and, interactively when the verbosity
// allows it, to the activity list; control characters in it are escaped
// for both alike (escapedLine in app/KELLoggerTXT.h).
void activityLog(const std::string& text, int level = 0);
// Makes the activity lines so far visible (a sink may hold them back).
void flushActivity();
// The value of a setting, or `fallback` when there is no configuration or
// the key was never defined. For readers that treat a missing setting as
// its empty default rather than as an error.
std::string configValue(std::string_view key, std::string_view fallback = {});
// Whether a line of this level would reach the log or the activity list;
// lets hot loops skip building text nobody will read.
bool willLog(int level);
// Shorthand for the log writer alone; does nothing before start-up set it.
void writeLog(const std::string& text, int level);
// Shows (or in service mode logs) a message box through the service.
int msgBox(const std::string& prompt, int buttons = kMbOk, const std::string& title = {});
// Lets pending window events run, when there is a window.
void processPendingEvents();

}  // namespace tessera
