// Typing a date into a focused date field works at once, the way an
// operator types it (with or without separators, short or full sections),
// in every window that has one; no arrow key selects a section first. Every
// date field shows the one form of date the log writes.
#include <QApplication>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QtTest>
#include <functional>
#include <memory>

#include "UiTestHarness.h"
#include "ui/CommonConfigNTSvc.h"
#include "ui/CommonTestSource.h"
#include "ui/CommonUIDatePicker.h"

using namespace tessera;

namespace {

struct Typed {
  const char* keys;
  QDateTime expected;
};

QDateTime at(int y, int mo, int d, int h, int mi, int s = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// Focuses `edit` as the operator would (from another field with Tab, or
// with the mouse) and types `keys`.
void typeInto(QWidget& window, QDateTimeEdit* edit, const char* keys, bool byMouse) {
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  if (byMouse) {
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(4, edit->height() / 2));
  } else {
    edit->setFocus(Qt::TabFocusReason);
  }
  QCoreApplication::processEvents();
  QTest::keyClicks(QApplication::focusWidget(), keys);
}

}  // namespace

class DateTypingTest : public QObject {
  Q_OBJECT

 private slots:
  void typedDatesLandInEveryDateField() {
    uitest::UiHarness h;
    const Typed cases[] = {
        {"12/24/2025 10:30:00", at(2025, 12, 24, 10, 30)},
        {"12242025103000", at(2025, 12, 24, 10, 30)},
        {"1/2/2025 1:3:0", at(2025, 1, 2, 1, 3)},
        {"07/04/2024 23:59:58", at(2024, 7, 4, 23, 59, 58)},
        {"12-24-2025 10:30", at(2025, 12, 24, 10, 30)},
    };
    struct Field {
      const char* name;
      std::function<std::unique_ptr<QWidget>()> make;
      std::function<QDateTimeEdit*(QWidget&)> edit;
    };
    const Field fields[] = {
        {"date range start", [] { return std::make_unique<CommonUIDatePicker>(); },
         [](QWidget& w) { return static_cast<CommonUIDatePicker&>(w).startPicker(); }},
        {"date range end", [] { return std::make_unique<CommonUIDatePicker>(); },
         [](QWidget& w) { return static_cast<CommonUIDatePicker&>(w).endPicker(); }},
        {"source read test", [] { return std::make_unique<CommonTestSource>(); },
         [](QWidget& w) { return w.findChild<QDateTimeEdit*>("dtStart"); }},
        {"automated import start", [] { return std::make_unique<CommonConfigNTSvc>(); },
         [](QWidget& w) { return static_cast<CommonConfigNTSvc&>(w).startDate(); }},
    };
    for (const Field& f : fields) {
      for (const Typed& c : cases) {
        for (bool byMouse : {false, true}) {
          std::unique_ptr<QWidget> window = f.make();
          QDateTimeEdit* edit = f.edit(*window);
          QVERIFY2(edit, f.name);
          // One form of date in every window: the one the log writes.
          QCOMPARE(edit->displayFormat(), QString("MM/dd/yyyy HH:mm:ss"));
          typeInto(*window, edit, c.keys, byMouse);
          QDateTime got = edit->dateTime();
          got.setTimeSpec(Qt::UTC);
          QVERIFY2(got == c.expected,
                   qPrintable(QString("%1, %2%3: %4")
                                  .arg(f.name, c.keys, byMouse ? " (mouse)" : "", edit->text())));
        }
      }
    }
  }
};

int runDateTypingTests(int argc, char** argv) {
  DateTypingTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "DateTypingTest.moc"
