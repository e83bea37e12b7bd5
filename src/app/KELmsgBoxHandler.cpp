#include "app/KELmsgBoxHandler.h"

#include "app/KELLoggerTXT.h"

namespace tessera {

namespace {
const std::string kSilentHeader =
    std::string(31, '=') + " SILENT KELMSGBOX " + std::string(31, '=');
const std::string kSilentFooter(77, '=');
}  // namespace

namespace {
// Boxes of background work, collected per thread (see collectOnThisThread).
thread_local std::vector<MessageBoxRequest>* t_collected = nullptr;
}  // namespace

void KELmsgBoxHandler::collectOnThisThread(std::vector<MessageBoxRequest>* into) {
  t_collected = into;
}

int KELmsgBoxHandler::KelMsgBox(const std::string& prompt, int buttons,
                                std::optional<std::string> title,
                                std::optional<std::string> helpFile,
                                std::optional<long> helpContext) {
  // The preset is taken before anything can fail, so it never outlives the
  // box it was meant for.
  std::optional<int> preset = m_answer;
  m_answer.reset();
  try {
    m_lastPrompt = prompt;
    MessageBoxRequest request{prompt, buttons, std::move(title), std::move(helpFile), helpContext};
    if (t_collected && !m_silent) {
      t_collected->push_back(request);
      return preset ? *preset : defaultAnswer(buttons);
    }
    if (m_silent || !m_presenter) return silentBox(request, preset);
    return m_presenter->show(request);
  } catch (const std::exception& e) {
    // The presenter is the window's: nothing of it may escape into the run.
    if (m_log) m_log->WriteLog(std::string("Showing a message box failed: ") + e.what(), 1);
    return kMsgNone;
  } catch (...) {
    if (m_log) m_log->WriteLog("Showing a message box failed: unknown error", 1);
    return kMsgNone;
  }
}

int KELmsgBoxHandler::silentBox(const MessageBoxRequest& request, std::optional<int> preset) {
  auto log = [this](const std::string& line) {
    if (m_log) m_log->WriteLog(line, 0);
  };
  log(kSilentHeader);
  // A prompt's CR LF are its own line breaks and stay so in the log; any
  // other control character in it is escaped like every logged line's.
  if (m_log) m_log->WriteLogLines("PROMPT= " + request.prompt, 0);
  log("BUTTONS= " + std::to_string(request.buttons));
  if (request.title) log("TITLE= " + *request.title);
  if (request.helpFile) log("HELPFILE= " + *request.helpFile);
  if (request.helpContext) log("CONTEXT= " + std::to_string(*request.helpContext));
  int result = preset ? *preset : defaultAnswer(request.buttons);
  log("ANSWER= " + std::string(resultName(result)));
  log(kSilentFooter);
  return result;
}

void KELmsgBoxHandler::setAnswer(int result) {
  if (result >= kMsgOk && result <= kMsgNo)
    m_answer = result;
  else
    m_answer.reset();
}

int KELmsgBoxHandler::defaultAnswer(int buttons) {
  // Rows: button set; columns: first, second (0x100), third (0x200) default.
  static constexpr int kTable[6][3] = {
      {kMsgOk, kMsgOk, kMsgOk},            // OK
      {kMsgOk, kMsgCancel, kMsgOk},        // OK, Cancel
      {kMsgAbort, kMsgRetry, kMsgIgnore},  // Abort, Retry, Ignore
      {kMsgYes, kMsgNo, kMsgCancel},       // Yes, No, Cancel
      {kMsgYes, kMsgNo, kMsgYes},          // Yes, No
      {kMsgRetry, kMsgCancel, kMsgRetry},  // Retry, Cancel
  };
  int set = buttons & 0x7;
  if (set > 5) return kMsgOk;  // a button set this system never uses
  int column = 0;
  switch (buttons & 0x300) {
    case kMbDefaultButton2:
      column = 1;
      break;
    case kMbDefaultButton3:
      column = 2;
      break;
    default:
      column = 0;
  }
  return kTable[set][column];
}

std::string_view KELmsgBoxHandler::resultName(int result) {
  switch (result) {
    case kMsgOk:
      return "OK";
    case kMsgCancel:
      return "CANCEL";
    case kMsgAbort:
      return "ABORT";
    case kMsgRetry:
      return "RETRY";
    case kMsgIgnore:
      return "IGNORE";
    case kMsgYes:
      return "YES";
    case kMsgNo:
      return "NO";
    default:
      return "";
  }
}

}  // namespace tessera
