/*
 * Tests QtMessageBoxPresenter through Qt Test: queued answers returned without showing a box, how
 * a request's style bits pick buttons, default button and icon, the mapping of buttons to result
 * codes, and a real modal box answered by a simulated keypress. The presenter keeps a queue of
 * next answers and a list of hooked requests as static state that every instance shares, so init
 * clears both before each test. runQtMessageBoxPresenterTests runs all slots through qExec.
 */
#include "ui/QtMessageBoxPresenter.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <vector>

using namespace tessera;
using B = QMessageBox::StandardButton;

class QtMessageBoxPresenterTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls init before every test slot; without it, answers left queued by one test would
  // be returned by show in the next, and hooked requests would pile up.
  void init() {
    QtMessageBoxPresenter::clearNextAnswers();
    QtMessageBoxPresenter::clearHookedRequests();
  }

  void queuedAnswersAreReturnedInOrderWithoutShowing() {
    QtMessageBoxPresenter presenter;
    QtMessageBoxPresenter::setNextAnswer(kMsgNo);
    QtMessageBoxPresenter::setNextAnswer(kMsgRetry);
    QCOMPARE(QtMessageBoxPresenter::pendingAnswers(), size_t(2));

    MessageBoxRequest first{"Expose?", kMbYesNo | kMbIconQuestion, "Q1", {}, {}};
    MessageBoxRequest second{"Retry?", kMbRetryCancel, {}, {}, {}};
    QCOMPARE(presenter.show(first), int(kMsgNo));
    QCOMPARE(presenter.show(second), int(kMsgRetry));
    // One queued answer is taken per show call, in first-in, first-out order: kMsgNo, then
    // kMsgRetry.
    QCOMPARE(QtMessageBoxPresenter::pendingAnswers(), size_t(0));

    // Each request answered from the queue is recorded with its prompt and full style bits.
    const auto& seen = QtMessageBoxPresenter::hookedRequests();
    QCOMPARE(seen.size(), size_t(2));
    QCOMPARE(seen[0].prompt, std::string("Expose?"));
    QCOMPARE(seen[0].buttons, kMbYesNo | kMbIconQuestion);
    QCOMPARE(seen[1].prompt, std::string("Retry?"));
  }

  // For example, kMbAbortRetryIgnore | kMbDefaultButton3 expects Ignore, the third of Abort, Retry
  // and Ignore, as the default button.
  void styleSelectsButtonsDefaultAndIcon() {
    struct Case {
      int style;
      bool withHelp;
      std::vector<B> buttons;
      B defaultButton;
      QMessageBox::Icon icon;
    } cases[] = {
        {kMbOk, false, {B::Ok}, B::Ok, QMessageBox::NoIcon},
        {kMbOkCancel | kMbIconExclamation, false, {B::Ok, B::Cancel}, B::Ok, QMessageBox::Warning},
        {kMbAbortRetryIgnore | kMbDefaultButton3 | kMbIconCritical,
         false,
         {B::Abort, B::Retry, B::Ignore},
         B::Ignore,
         QMessageBox::Critical},
        {kMbYesNoCancel | kMbDefaultButton2 | kMbIconQuestion,
         false,
         {B::Yes, B::No, B::Cancel},
         B::No,
         QMessageBox::Question},
        // A default beyond the set falls back to the first button.
        {kMbYesNo | kMbDefaultButton3, false, {B::Yes, B::No}, B::Yes, QMessageBox::NoIcon},
        {kMbRetryCancel | kMbIconInformation,
         false,
         {B::Retry, B::Cancel},
         B::Retry,
         QMessageBox::Information},
        // Button sets 6 and 7 do not exist: OK.
        {6, false, {B::Ok}, B::Ok, QMessageBox::NoIcon},
        {7 | kMbIconInformation, false, {B::Ok}, B::Ok, QMessageBox::Information},
        // A Help button only when there is help to show.
        {kMbOk | kMbHelpButton, false, {B::Ok}, B::Ok, QMessageBox::NoIcon},
        {kMbOk | kMbHelpButton | kMbIconExclamation,
         true,
         {B::Ok, B::Help},
         B::Ok,
         QMessageBox::Warning},
    };
    // The second argument is the title used when a request has none, checked in every case below.
    QtMessageBoxPresenter presenter(nullptr, "Default Title");
    for (const auto& c : cases) {
      MessageBoxRequest request{"text", c.style, {}, {}, {}};
      // Only the last case sets a help file and context, and only it expects a Help button,
      // although the case before also has kMbHelpButton.
      if (c.withHelp) {
        request.helpFile = "/nonexistent/help";
        request.helpContext = 12230;
      }
      QMessageBox box;
      presenter.configure(box, request);
      // Labels a failure with the style in hex, so style 6 reads "style 0x6".
      const QString where = QString("style 0x%1").arg(c.style, 0, 16);
      QMessageBox::StandardButtons expected;
      for (auto b : c.buttons) expected |= b;
      QVERIFY2(box.standardButtons() == expected, qPrintable(where));
      // box.button returns the widget for a standard button, so this compares the default button's
      // widget pointer.
      QVERIFY2(box.defaultButton() == box.button(c.defaultButton), qPrintable(where));
      QVERIFY2(box.icon() == c.icon, qPrintable(where));
      QCOMPARE(box.windowTitle(), QString("Default Title"));
      QCOMPARE(box.text(), QString("text"));
    }

    // A title in the request overrides the constructor's default.
    QMessageBox titled;
    presenter.configure(titled, MessageBoxRequest{"x", kMbOk, "Own Title", {}, {}});
    QCOMPARE(titled.windowTitle(), QString("Own Title"));
  }

  void resultCodesAreTheStandardNumbers() {
    const std::pair<B, int> cases[] = {{B::Ok, 1},    {B::Cancel, 2}, {B::Abort, 3},
                                       {B::Retry, 4}, {B::Ignore, 5}, {B::Yes, 6},
                                       {B::No, 7},    {B::Help, 0},   {B::NoButton, 0}};
    // Help and NoButton both map to 0.
    for (auto [button, code] : cases) QCOMPARE(QtMessageBoxPresenter::resultCode(button), code);
  }

  // A real box, answered the way a person would: Enter takes the default
  // button, Escape the cancel button.
  void realBoxAnswersWithDefaultAndEscape() {
    QtMessageBoxPresenter presenter;
    struct Case {
      int style;
      Qt::Key key;
      int expected;
    } cases[] = {
        {kMbYesNo | kMbDefaultButton2 | kMbIconQuestion, Qt::Key_Return, kMsgNo},
        {kMbYesNoCancel, Qt::Key_Return, kMsgYes},
        {kMbAbortRetryIgnore | kMbDefaultButton2, Qt::Key_Return, kMsgRetry},
        {kMbOkCancel, Qt::Key_Escape, kMsgCancel},
        {kMbOk, Qt::Key_Escape, kMsgOk},
    };
    for (const auto& c : cases) {
      bool answered = false;
      // Timers given guard as context are dropped when guard is destroyed at the end of the
      // iteration, so a look-up never runs into the next case.
      QObject guard;  // cancels a pending look-up when this case ends
      std::function<void()> answer;
      // The lambda captures answer by reference so it can reschedule itself every 10 ms until show
      // has opened the modal box.
      answer = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
          QTimer::singleShot(10, &guard, answer);
          return;
        }
        answered = true;
        QTest::keyClick(box, c.key);
      };
      // Scheduled before show because show blocks in the box's modal loop; this timer fires from
      // inside that loop.
      QTimer::singleShot(0, &guard, answer);
      int result = presenter.show(MessageBoxRequest{"Really?", c.style, "Question", {}, {}});
      // The queue is empty after init, so answered shows the result came from the keypress.
      QVERIFY(answered);
      QCOMPARE(result, c.expected);
    }
  }
};

int runQtMessageBoxPresenterTests(int argc, char** argv) {
  QtMessageBoxPresenterTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "QtMessageBoxPresenterTest.moc"
