#pragma once
// How the engine reaches the operator. The engine has no window toolkit;
// the Qt window implements these interfaces in interactive mode, and
// headless runs (service mode, the command line tool, tests) implement
// them without one.
#include <optional>
#include <string>

namespace tessera {

// Message-box results, as the standard message box numbers them.
enum MsgBoxResult : int {
  kMsgNone = 0,
  kMsgOk = 1,
  kMsgCancel = 2,
  kMsgAbort = 3,
  kMsgRetry = 4,
  kMsgIgnore = 5,
  kMsgYes = 6,
  kMsgNo = 7
};

// Message-box style bits: the button set in the lowest three bits, the
// default button in 0x100/0x200, icons and the help button above.
enum MsgBoxStyle : int {
  kMbOk = 0,
  kMbOkCancel = 1,
  kMbAbortRetryIgnore = 2,
  kMbYesNoCancel = 3,
  kMbYesNo = 4,
  kMbRetryCancel = 5,
  kMbIconCritical = 0x10,
  kMbIconQuestion = 0x20,
  kMbIconExclamation = 0x30,
  kMbIconInformation = 0x40,
  kMbDefaultButton2 = 0x100,
  kMbDefaultButton3 = 0x200,
  kMbHelpButton = 0x4000,
};

struct MessageBoxRequest {
  std::string prompt;
  int buttons = kMbOk;
  std::optional<std::string> title;
  std::optional<std::string> helpFile;
  std::optional<long> helpContext;
};

// Shows a message box to a person and returns the button pressed.
class MessageBoxPresenter {
 public:
  virtual ~MessageBoxPresenter() = default;
  virtual int show(const MessageBoxRequest& request) = 0;
};

// The interactive activity list: one line per activity message.
class ActivitySink {
 public:
  virtual ~ActivitySink() = default;
  virtual void appendActivity(const std::string& line) = 0;
  // Makes the lines appended so far visible, for a sink that holds them
  // back (the engine calls it when a facility ends).
  virtual void flushActivity() {}
};

// Sees what the engine logs, besides the log file: each line given to
// writeLog or activityLog (at any level, whether the verbosity writes it or
// not) and each message box asked through msgBox. For a process that
// reports failures elsewhere too (the service's standard error, which
// reaches the journal); it must not throw and changes nothing.
class LogListener {
 public:
  virtual ~LogListener() = default;
  virtual void lineLogged(const std::string& text, int level) = 0;
  virtual void messageBoxAsked(const std::string& prompt, int buttons,
                               const std::string& title) = 0;
};

// Lets pending window events run during long work on the one thread.
class EventPump {
 public:
  virtual ~EventPump() = default;
  virtual void processPendingEvents() = 0;
};

}  // namespace tessera
