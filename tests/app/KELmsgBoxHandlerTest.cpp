/*
 * Checks the message box handler in two modes. In silent mode it picks an answer from the button
 * flags or a one-shot preset and writes a framed block to a text logger: header, prompt, buttons,
 * any title, help file and context, answer, footer. In interactive mode it passes a request to a
 * presenter and writes nothing. The fixture builds a logger in a temporary folder under a fixed
 * clock, so every line carries the time 12:00:00. It attaches the logger before each test calls
 * KelMsgBox, and the tests then read the log file back.
 */
#include "app/KELmsgBoxHandler.h"

#include <stdexcept>

#include "AppTestSupport.h"
#include "app/KELLoggerTXT.h"
#include "common/Clock.h"
#include "common/DateTime.h"

namespace tessera {
namespace {

using namespace tessera::testing;

// Opens every silent block. The footer below is 77 '=' characters and closes it.
const std::string kHeader =
    "=============================== SILENT KELMSGBOX ===============================";
const std::string kFooter(77, '=');

class MsgBoxTest : public ::testing::Test {
 protected:
  // A buffer length of 1 gets each block into the file by the time KelMsgBox returns, which
  // messages() relies on when it reads the file straight after a call.
  MsgBoxTest() {
    log.setLogPath((dir.path() / "log").string());
    log.setBufferLength(1);
    log.setEnabled(true);
    boxes.setLogHandler(&log);
    boxes.setSilentOperation(true);
  }
  // Rereads the whole current log file on each call. It yields the message text without the
  // "12:00:00 : " prefix, which is why lines compare against bare "ANSWER= ..." text.
  std::vector<std::string> messages() { return logMessages(log.currentFileName()); }

  // Declared first, so the fixed time is in place before the logger and the handler are built.
  // Members are constructed in declaration order.
  ScopedFixedClock clock{dt::fromParts(2026, 5, 1, 12, 0, 0)};
  TempDir dir;
  KELLoggerTXT log;
  KELmsgBoxHandler boxes;
};

// With no default flag, DefaultButton2 or DefaultButton3, the first, second or third button of the
// group is the answer. A default beyond the group's size falls back to the first button: kMbOk |
// kMbDefaultButton3 gives OK, and kMbYesNo | kMbDefaultButton3 gives YES.
TEST_F(MsgBoxTest, SilentBoxAnswersWithTheDefaultButton) {
  struct Case {
    int buttons, expected;
    const char* name;
  } cases[] = {
      {kMbOk, kMsgOk, "OK"},
      {kMbOk | kMbDefaultButton2, kMsgOk, "OK"},
      {kMbOk | kMbDefaultButton3, kMsgOk, "OK"},
      {kMbOkCancel, kMsgOk, "OK"},
      {kMbOkCancel | kMbDefaultButton2, kMsgCancel, "CANCEL"},
      {kMbOkCancel | kMbDefaultButton3, kMsgOk, "OK"},
      {kMbAbortRetryIgnore, kMsgAbort, "ABORT"},
      {kMbAbortRetryIgnore | kMbDefaultButton2, kMsgRetry, "RETRY"},
      {kMbAbortRetryIgnore | kMbDefaultButton3, kMsgIgnore, "IGNORE"},
      {kMbYesNoCancel, kMsgYes, "YES"},
      {kMbYesNoCancel | kMbDefaultButton2, kMsgNo, "NO"},
      {kMbYesNoCancel | kMbDefaultButton3, kMsgCancel, "CANCEL"},
      {kMbYesNo, kMsgYes, "YES"},
      {kMbYesNo | kMbDefaultButton2, kMsgNo, "NO"},
      {kMbYesNo | kMbDefaultButton3, kMsgYes, "YES"},
      {kMbRetryCancel, kMsgRetry, "RETRY"},
      {kMbRetryCancel | kMbDefaultButton2, kMsgCancel, "CANCEL"},
      {kMbRetryCancel | kMbDefaultButton3, kMsgRetry, "RETRY"},
      // Icons and the help button do not change the answer.
      {kMbYesNoCancel | kMbDefaultButton2 | kMbIconQuestion | kMbHelpButton, kMsgNo, "NO"},
  };
  // All cases share one handler and one log file, so only the last two lines are checked: the
  // answer line and the footer.
  for (const Case& c : cases) {
    EXPECT_EQ(boxes.KelMsgBox("q", c.buttons), c.expected) << c.buttons;
    auto lines = messages();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], std::string("ANSWER= ") + c.name) << c.buttons;
    EXPECT_EQ(lines.back(), kFooter);
  }
}

// The optional arguments add lines only between BUTTONS and ANSWER, always in the order title,
// help file, context, and only when given.
TEST_F(MsgBoxTest, SilentBlockLinesAndOptionalArguments) {
  struct Case {
    std::optional<std::string> title, helpFile;
    std::optional<long> context;
    std::vector<std::string> middle;
  } cases[] = {
      {{}, {}, {}, {}},
      {"Unable to start", {}, {}, {"TITLE= Unable to start"}},
      {{}, "/opt/help.chm", {}, {"HELPFILE= /opt/help.chm"}},
      {{}, {}, 12045L, {"CONTEXT= 12045"}},
      {"T", "H", 7L, {"TITLE= T", "HELPFILE= H", "CONTEXT= 7"}},
  };
  for (const Case& c : cases) {
    // Counting the lines first lets block slice out only this call's lines from the shared file.
    size_t before = messages().size();
    boxes.KelMsgBox("Unable to read configuration at /x.xml", kMbOk | kMbIconExclamation, c.title,
                    c.helpFile, c.context);
    auto all = messages();
    std::vector<std::string> block(all.begin() + static_cast<long>(before), all.end());
    // BUTTONS prints the raw flag value in decimal. The test expects 48 for kMbOk |
    // kMbIconExclamation.
    std::vector<std::string> expected = {kHeader, "PROMPT= Unable to read configuration at /x.xml",
                                         "BUTTONS= 48"};
    expected.insert(expected.end(), c.middle.begin(), c.middle.end());
    expected.push_back("ANSWER= OK");
    expected.push_back(kFooter);
    EXPECT_EQ(block, expected);
  }
}

// A prompt of several lines is logged as it always was: its CR LF stay
// line breaks. A control character that is no such line break (a driver's
// message with a lone LF, an escape sequence) is shown escaped, as in every
// logged line, and so is the title.
TEST_F(MsgBoxTest, SilentPromptKeepsItsOwnLineBreaksOnly) {
  // This prompt ends in CR LF, so the expected text shows an extra CR LF before the BUTTONS line.
  // kMbYesNo | kMbDefaultButton2 is logged as 260 and answered NO.
  boxes.KelMsgBox(
      "Would you like to EXPOSE the real connection password in this case ?\r\n\r\n"
      "By default, the connection string will be shown with a masked password.\r\n",
      kMbYesNo | kMbDefaultButton2);
  // This prompt mixes one CR LF with a lone LF, an ESC sequence and a BEL. The expected text keeps
  // the CR LF, writes the others as \n, \x1b and \x07, and escapes the title the same way.
  boxes.KelMsgBox("Error :\r\nFATAL: refused\nDETAIL: \x1b]0;owned\x07", kMbOk,
                  std::string("Unable\x1b[2J"));
  EXPECT_EQ(readFile(log.currentFileName()),
            "12:00:00 : " + kHeader +
                "\r\n"
                "12:00:00 : PROMPT= Would you like to EXPOSE the real connection password in this "
                "case ?\r\n\r\nBy default, the connection string will be shown with a masked "
                "password.\r\n\r\n"
                "12:00:00 : BUTTONS= 260\r\n"
                "12:00:00 : ANSWER= NO\r\n"
                "12:00:00 : " +
                kFooter + "\r\n12:00:00 : " + kHeader +
                "\r\n"
                "12:00:00 : PROMPT= Error :\r\nFATAL: refused\\nDETAIL: \\x1b]0;owned\\x07\r\n"
                "12:00:00 : BUTTONS= 0\r\n"
                "12:00:00 : TITLE= Unable\\x1b[2J\r\n"
                "12:00:00 : ANSWER= OK\r\n"
                "12:00:00 : " +
                kFooter + "\r\n");
}

// Verbosity 0 still gives all five lines of a block without optional arguments: header, prompt,
// buttons, answer, footer.
TEST_F(MsgBoxTest, SilentBlocksIgnoreVerbosity) {
  log.setVerbosity(0);
  boxes.KelMsgBox("p", kMbOk);
  EXPECT_EQ(messages().size(), 5u);
}

// The preset NO answers the first box and is then cleared. The second box falls back to its
// default, YES, and presetAnswer() is empty afterwards.
TEST_F(MsgBoxTest, PresetAnswerAppliesToExactlyOneBox) {
  boxes.setAnswer(kMsgNo);
  EXPECT_EQ(boxes.KelMsgBox("Expose?", kMbYesNo), kMsgNo);
  EXPECT_EQ(messages()[messages().size() - 2], "ANSWER= NO");
  EXPECT_EQ(boxes.KelMsgBox("Expose?", kMbYesNo), kMsgYes);
  EXPECT_FALSE(boxes.presetAnswer());
}

// A preset of 9 is not taken for a retry/cancel box, so the default RETRY comes back.
TEST_F(MsgBoxTest, InvalidPresetIsIgnored) {
  boxes.setAnswer(9);
  EXPECT_EQ(boxes.KelMsgBox("q", kMbRetryCancel), kMsgRetry);
}

// Test double that records each request and returns a fixed answer. When fail is set it throws, to
// act as a presenter that cannot show anything.
class RecordingPresenter : public MessageBoxPresenter {
 public:
  int show(const MessageBoxRequest& r) override {
    if (fail) throw std::runtime_error("no display");
    requests.push_back(r);
    return answer;
  }
  std::vector<MessageBoxRequest> requests;
  int answer = kMsgCancel;
  bool fail = false;
};

// The presenter's CANCEL is returned even though YES was preset, yet the preset is still used up.
// The log file is never opened. A throwing presenter makes KelMsgBox return kMsgNone instead of
// passing the exception on.
TEST_F(MsgBoxTest, InteractiveBoxesGoToThePresenterAndLogNothing) {
  RecordingPresenter presenter;
  boxes.setPresenter(&presenter);
  boxes.setSilentOperation(false);
  boxes.setAnswer(kMsgYes);  // used by one box only, whichever form shows it
  EXPECT_EQ(boxes.KelMsgBox("Really?", kMbOkCancel, "Title", std::nullopt, 5L), kMsgCancel);
  ASSERT_EQ(presenter.requests.size(), 1u);
  EXPECT_EQ(presenter.requests[0].prompt, "Really?");
  EXPECT_EQ(presenter.requests[0].buttons, kMbOkCancel);
  EXPECT_EQ(presenter.requests[0].title, "Title");
  EXPECT_FALSE(presenter.requests[0].helpFile);
  EXPECT_EQ(presenter.requests[0].helpContext, 5L);
  EXPECT_FALSE(boxes.presetAnswer());
  EXPECT_FALSE(log.isOpen());

  presenter.fail = true;
  EXPECT_EQ(boxes.KelMsgBox("x", kMbOk), kMsgNone);
}

// With silent mode off but no presenter set, the box is answered by its default and the silent
// block is logged, starting with the header.
TEST_F(MsgBoxTest, InteractiveWithoutPresenterBehavesAsSilent) {
  boxes.setSilentOperation(false);
  EXPECT_EQ(boxes.KelMsgBox("p", kMbYesNo | kMbDefaultButton2), kMsgNo);
  EXPECT_EQ(messages().front(), kHeader);
}

// With no logger attached, the silent path still computes the default answer without throwing.
TEST(MsgBoxNoLog, SilentWithoutLogWriterStillAnswers) {
  KELmsgBoxHandler boxes;
  boxes.setSilentOperation(true);
  EXPECT_EQ(boxes.KelMsgBox("p", kMbAbortRetryIgnore | kMbDefaultButton3), kMsgIgnore);
}

}  // namespace
}  // namespace tessera
