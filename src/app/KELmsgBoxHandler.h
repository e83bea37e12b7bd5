#pragma once
// The one way the system shows a message box.
//
// KelMsgBox takes the arguments of a standard message box. Interactively it
// hands them to the MessageBoxPresenter that start-up set and returns the
// button pressed. With SilentOperation set (service mode), or when no
// presenter is set, nobody can answer: the box is written to the log as a
// block and the call returns the answer preset with setAnswer, or else the
// answer of the box's default button.
//
// A preset answer (1..7) applies to exactly one box, whichever form shows
// it, and is cleared afterwards.
//
// What it owns: nothing; the log writer and the presenter belong to
// start-up and must outlive this object.
//
// Failure: KelMsgBox never throws; an error while showing or logging makes
// it return 0.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/OperatorInterfaces.h"

namespace tessera {

class KELLoggerTXT;

class KELmsgBoxHandler {
 public:
  int KelMsgBox(const std::string& prompt, int buttons = kMbOk,
                std::optional<std::string> title = std::nullopt,
                std::optional<std::string> helpFile = std::nullopt,
                std::optional<long> helpContext = std::nullopt);

  // Presets the result of the next box; values outside 1..7 clear it.
  void setAnswer(int result);
  std::optional<int> presetAnswer() const { return m_answer; }

  // The prompt of the newest box asked through this handler (empty before
  // the first), for a command line tool that reports why a run failed.
  const std::string& lastPrompt() const { return m_lastPrompt; }

  void setSilentOperation(bool on) { m_silent = on; }
  bool SilentOperation() const { return m_silent; }
  void setLogHandler(KELLoggerTXT* log) { m_log = log; }
  void setPresenter(MessageBoxPresenter* presenter) { m_presenter = presenter; }

  // Background work that reports through boxes: while a list is set on a
  // thread, the boxes asked on that thread are added to it (and answered
  // with the preset or default answer) instead of being shown, so that the
  // window can show them when the work is done. nullptr stops collecting.
  // Service mode (silent) logs them as always.
  static void collectOnThisThread(std::vector<MessageBoxRequest>* into);

  // The answer the default button of `buttons` gives.
  static int defaultAnswer(int buttons);
  // "OK", "CANCEL", ... for 1..7; empty otherwise.
  static std::string_view resultName(int result);

 private:
  int silentBox(const MessageBoxRequest& request, std::optional<int> preset);

  bool m_silent = false;
  KELLoggerTXT* m_log = nullptr;
  MessageBoxPresenter* m_presenter = nullptr;
  std::optional<int> m_answer;
  std::string m_lastPrompt;
};

}  // namespace tessera
