/*
 * Tests the date-range dialog. shortcutRange is checked against a given "now", and the dialog's
 * defaults under a pinned clock. Also covered: OK, cancel and the keyboard; a shortcut cleared by
 * a hand edit; the last accepted range reopening in a new dialog; the target not being asked on
 * CSV runs; and the time-zone form converting to UTC. The last accepted range is shared by all
 * instances, so init forgets it and clears recorded boxes before each test. ScopedFixedClock pins
 * "now" to make defaults predictable, and setNextInteraction scripts what happens when the next
 * dialog runs modally.
 */
#include "ui/CommonUIDatePicker.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QToolBar>
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "UiTestHarness.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "opsdb/TimeUtils.h"
#include "ui/QtRunDialogs.h"

using namespace tessera;

namespace {

// Full date and time to the second, where mm is the month and nn the minutes, so seconds cut off
// by a range show as ":00".
std::string ymd(double d) {
  return dt::format(d, "yyyy-mm-dd HH:nn:ss");
}

}  // namespace

class CommonUIDatePickerTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    uitest::UiHarness::resetBoxes();
    CommonUIDatePicker::forgetLastRange();
  }

  void shortcutRanges() {
    const double may15 = dt::fromParts(2024, 5, 15, 10, 37, 20);
    const double jan10 = dt::fromParts(2025, 1, 10, 8, 5, 0);
    // A name, a "now", and the expected bounds. With now at 10:37:20, LAST HOUR is 09:00–10:00,
    // the whole hour before the current one, and TODAY ends at 10:37:00, cut to the minute. LAST 7
    // DAYS ends at today's midnight and starts seven days earlier, on May 8. "180 DAYS 3 DAYS AGO"
    // ends on May 12, three days back, and starts 180 days before that, on 2023-11-14. Names are
    // matched without regard to case, and QUATER is accepted like QUARTER. LAST QUARTER ends at
    // the start of the quarter's last day. The jan10 cases cross the year boundary.
    struct {
      double now;
      const char* name;
      const char* start;
      const char* end;
    } cases[] = {
        {may15, "LAST HOUR", "2024-05-15 09:00:00", "2024-05-15 10:00:00"},
        {may15, "TODAY", "2024-05-15 00:00:00", "2024-05-15 10:37:00"},
        {may15, "YESTERDAY", "2024-05-14 00:00:00", "2024-05-15 00:00:00"},
        {may15, "YESTERDAY AND TODAY", "2024-05-14 00:00:00", "2024-05-15 10:37:00"},
        {may15, "LAST 7 DAYS", "2024-05-08 00:00:00", "2024-05-15 00:00:00"},
        {may15, "last 30 days", "2024-04-15 00:00:00", "2024-05-15 00:00:00"},
        {may15, "LAST MONTH", "2024-04-01 00:00:00", "2024-05-01 00:00:00"},
        {may15, "MONTH TO DATE", "2024-05-01 00:00:00", "2024-05-15 00:00:00"},
        {may15, "QUATER TO DATE", "2024-04-01 00:00:00", "2024-05-15 00:00:00"},
        {may15, "QUARTER TO DATE", "2024-04-01 00:00:00", "2024-05-15 00:00:00"},
        {may15, "LAST QUATER", "2024-01-01 00:00:00", "2024-03-31 00:00:00"},
        {may15, "LAST YEAR", "2023-01-01 00:00:00", "2024-01-01 00:00:00"},
        {may15, "YEAR TO DATE", "2024-01-01 00:00:00", "2024-05-15 00:00:00"},
        {may15, "30 DAYS 7 DAYS AGO", "2024-04-08 00:00:00", "2024-05-08 00:00:00"},
        {may15, "180 DAYS 3 DAYS AGO", "2023-11-14 00:00:00", "2024-05-12 00:00:00"},
        {may15, "ALL", "1970-01-01 00:00:00", "2024-05-15 10:37:00"},
        {jan10, "LAST MONTH", "2024-12-01 00:00:00", "2025-01-01 00:00:00"},
        {jan10, "LAST QUARTER", "2024-10-01 00:00:00", "2024-12-31 00:00:00"},
        {jan10, "QUATER TO DATE", "2025-01-01 00:00:00", "2025-01-10 00:00:00"},
    };
    for (const auto& c : cases) {
      auto r = CommonUIDatePicker::shortcutRange(c.name, c.now);
      QVERIFY2(r, c.name);
      QCOMPARE(ymd(r->start), std::string(c.start));
      QCOMPARE(ymd(r->end), std::string(c.end));
    }
    // Unknown names give no range, including the empty name and "7 DAYS AGO", which has no length.
    for (const char* unknown : {"", "LAST WEEK", "NEXT 7 DAYS", "7 DAYS AGO"})
      QVERIFY2(!CommonUIDatePicker::shortcutRange(unknown, may15), unknown);
    // Every listed shortcut has a range.
    for (const auto& name : CommonUIDatePicker::shortcutNames())
      QVERIFY2(CommonUIDatePicker::shortcutRange(name, may15), name.c_str());
  }

  void opensWithYesterdayAndTodayAsPicked() {
    ScopedFixedClock clock(dt::fromParts(2024, 5, 15, 10, 37, 20));
    CommonUIDatePicker dialog;
    QCOMPARE(dialog.windowTitle(), QString("Select Date Range to Import"));
    // The combo lists 36 shortcuts. Index 20 is checked to pin where the names sit in the list.
    QCOMPARE(dialog.shortcuts()->count(), 17 + 18 + 1);
    QCOMPARE(dialog.shortcuts()->itemText(0), QString("LAST HOUR"));
    QCOMPARE(dialog.shortcuts()->itemText(20), QString("45 DAYS 3 DAYS AGO"));
    // A new dialog opens on YESTERDAY AND TODAY, already applied. It stays without the time-zone
    // form until init is called.
    QCOMPARE(dialog.shortcuts()->currentText(), QString("YESTERDAY AND TODAY"));
    QCOMPARE(ymd(dialog.pickedStart()), std::string("2024-05-14 00:00:00"));
    QCOMPARE(ymd(dialog.pickedEnd()), std::string("2024-05-15 10:37:00"));
    QVERIFY(!dialog.timeZoneAware());
    QVERIFY(!dialog.timeZones()->isVisibleTo(&dialog));

    // Choosing a shortcut fills both pickers.
    dialog.shortcuts()->setCurrentText("LAST MONTH");
    // setCurrentText does not emit activated, since Qt emits it only for a user's choice, so the
    // choice is simulated by emitting it; that is what fills the pickers.
    emit dialog.shortcuts()->activated(dialog.shortcuts()->currentIndex());
    QCOMPARE(ymd(dialog.pickedStart()), std::string("2024-04-01 00:00:00"));
    QCOMPARE(ymd(dialog.pickedEnd()), std::string("2024-05-01 00:00:00"));
  }

  void okReturnsThePickedRangeAndRefusesAnInvertedOne() {
    ScopedFixedClock clock(dt::fromParts(2024, 5, 15, 10, 37, 20));
    const double a = dt::fromParts(2024, 3, 2, 6, 30, 15);
    const double b = dt::fromParts(2024, 3, 9, 18, 0, 0);

    // The inverted range raises one box and the dialog stays open; until a valid range is accepted
    // it still counts as cancelled. The second setPicked/pressOk is accepted, and runModal returns
    // true with a and b.
    CommonUIDatePicker::setNextInteraction([&](CommonUIDatePicker& d) {
      d.setPicked(b, a);
      d.pressOk();  // refused: the dialog stays
      QVERIFY(d.WasCancelled());
      d.setPicked(a, b);
      d.pressOk();
    });
    CommonUIDatePicker dialog;
    QVERIFY(dialog.runModal());
    QCOMPARE(ymd(dialog.InteractiveStart()), ymd(a));
    QCOMPARE(ymd(dialog.InteractiveEnd()), ymd(b));
    const auto& boxes = QtMessageBoxPresenter::hookedRequests();
    QCOMPARE(boxes.size(), size_t(1));
    QCOMPARE(boxes[0].prompt,
             std::string("The start date and time must not be after the end date and time."));
    // One box only, with OK and the exclamation icon; the accepted second try adds none.
    QCOMPARE(boxes[0].buttons, kMbOk | kMbIconExclamation);

    // Equal ends are a valid (empty) range.
    CommonUIDatePicker::setNextInteraction([&](CommonUIDatePicker& d) {
      d.setPicked(a, a);
      d.pressOk();
    });
    CommonUIDatePicker same;
    QVERIFY(same.runModal());
  }

  void cancelLeavesTheResultsUnset() {
    for (bool pressCancel : {true, false}) {
      // Run once pressing Cancel and once leaving the interaction without any answer. Both count
      // as cancelled, and the results stay at 0.0.
      CommonUIDatePicker::setNextInteraction([&](CommonUIDatePicker& d) {
        d.setPicked(dt::fromParts(2024, 1, 1), dt::fromParts(2024, 1, 2));
        if (pressCancel) d.pressCancel();  // else: left without an answer
      });
      CommonUIDatePicker dialog;
      QVERIFY(!dialog.runModal());
      QVERIFY(dialog.WasCancelled());
      QCOMPARE(dialog.InteractiveStart(), 0.0);
      QCOMPARE(dialog.InteractiveEnd(), 0.0);
    }
  }

  void enterIsOkAndEscapeCancels() {
    struct {
      Qt::Key key;
      bool accepted;
    } cases[] = {{Qt::Key_Return, true}, {Qt::Key_Enter, true}, {Qt::Key_Escape, false}};
    for (const auto& c : cases) {
      // The key goes to the end date field, not to a button. Return and Enter reach OK because it
      // is the default button, and Escape cancels. In every case the dialog ends up hidden.
      CommonUIDatePicker::setNextInteraction([&](CommonUIDatePicker& d) {
        d.show();
        QVERIFY(d.okButton()->isDefault());
        // Typed while the operator is in a date field.
        QTest::keyClick(d.endPicker(), c.key);
      });
      CommonUIDatePicker dialog;
      QCOMPARE(dialog.runModal(), c.accepted);
      QCOMPARE(dialog.InteractiveEnd() != 0.0, c.accepted);
      QVERIFY(!dialog.isVisible());
    }
  }

  void datesEditedByHandClearTheShortcut() {
    ScopedFixedClock clock(dt::fromParts(2024, 5, 15, 10, 37, 20));
    CommonUIDatePicker dialog;
    // Index 4 is LAST 7 DAYS, which starts May 8 at this clock.
    QCOMPARE(dialog.shortcuts()->currentIndex(), CommonUIDatePicker::kDefaultShortcut);
    dialog.shortcuts()->setCurrentIndex(4);
    emit dialog.shortcuts()->activated(4);  // "LAST 7 DAYS" chosen
    QCOMPARE(dialog.shortcuts()->currentText(), QString("LAST 7 DAYS"));
    QCOMPARE(ymd(dialog.pickedStart()), std::string("2024-05-08 00:00:00"));
    for (QDateTimeEdit* edit : {dialog.startPicker(), dialog.endPicker()}) {
      // The shortcut is set again before each edit, so the second picker's check does not pass
      // merely because the first edit already cleared it.
      dialog.shortcuts()->setCurrentIndex(4);
      QTest::keyClick(edit, Qt::Key_Up);  // one step of the date by hand
      QCOMPARE(dialog.shortcuts()->currentIndex(), -1);
      QVERIFY(dialog.shortcuts()->currentText().isEmpty());
    }
    // Choosing a shortcut again fills both and shows it.
    dialog.shortcuts()->setCurrentIndex(1);
    emit dialog.shortcuts()->activated(1);
    QCOMPARE(dialog.shortcuts()->currentText(), QString("TODAY"));
    QCOMPARE(ymd(dialog.pickedEnd()), std::string("2024-05-15 10:37:00"));
  }

  // A test run's dialog says that nothing will be written; the range taken
  // last opens again (a shortcut computed anew, hand-picked values as they
  // were, the zone too); one row of buttons.
  void testRunTitleAndTheLastRangeTaken() {
    ScopedFixedClock clock(dt::fromParts(2024, 5, 15, 10, 37, 20));
    {
      CommonUIDatePicker d;
      d.setTestMode(true);
      QCOMPARE(d.windowTitle(), QString::fromUtf8("Test Import \u2014 nothing will be written"));
      d.setTestMode(false);
      QCOMPARE(d.windowTitle(), QString("Select Date Range to Import"));
      QCOMPARE(d.findChildren<QDialogButtonBox*>().size(), qsizetype(1));
      QVERIFY(d.findChildren<QToolBar*>().isEmpty());
      QCOMPARE(d.findChildren<QPushButton*>().size(), qsizetype(3));  // OK, Cancel, Help
    }
    // A shortcut taken with OK.
    CommonUIDatePicker::setNextInteraction([](CommonUIDatePicker& d) {
      d.shortcuts()->setCurrentText("LAST 7 DAYS");
      emit d.shortcuts()->activated(d.shortcuts()->currentIndex());
      d.pressOk();
    });
    // The temporary dialog's accepted shortcut is kept in the state shared by all instances and
    // reused by the next dialog opened.
    QVERIFY(CommonUIDatePicker().runModal());
    {
      // The shortcut is remembered by name and computed again: at May 20, LAST 7 DAYS starts May
      // 13.
      ScopedFixedClock later(dt::fromParts(2024, 5, 20, 8, 0, 0));
      CommonUIDatePicker d;
      QCOMPARE(d.shortcuts()->currentText(), QString("LAST 7 DAYS"));
      QCOMPARE(ymd(d.pickedStart()), std::string("2024-05-13 00:00:00"));
    }
    // Cancel keeps what was taken before.
    CommonUIDatePicker::setNextInteraction([](CommonUIDatePicker& d) {
      d.setPicked(dt::fromParts(2020, 1, 1), dt::fromParts(2020, 1, 2));
      d.pressCancel();
    });
    // A cancelled dialog leaves the remembered choice as it was, so a new dialog still shows LAST
    // 7 DAYS.
    QVERIFY(!CommonUIDatePicker().runModal());
    QCOMPARE(CommonUIDatePicker().shortcuts()->currentText(), QString("LAST 7 DAYS"));
    // Values picked by hand, in the UTC zone of the time-zone form.
    const double a = dt::fromParts(2024, 2, 3, 4, 5, 0);
    const double b = dt::fromParts(2024, 2, 9, 0, 0, 0);
    // The zone choice and the hand-picked values are remembered together. A dialog given the same
    // init reopens with the UTC zone, no shortcut (-1) and the exact values a and b.
    CommonUIDatePicker::setNextInteraction([&](CommonUIDatePicker& d) {
      d.timeZones()->setCurrentIndex(CommonUIDatePicker::ZoneUTC);
      d.startPicker()->setDateTime(QDateTime(QDate(2024, 2, 3), QTime(4, 5), Qt::UTC));
      d.setPicked(a, b);
      d.pressOk();
    });
    {
      CommonUIDatePicker d;
      // init brings up the time-zone form; both dialogs call it the same way so the remembered
      // zone can be shown.
      d.init(7, 120, 0, "Central Europe");
      QVERIFY(d.runModal());
    }
    CommonUIDatePicker d;
    d.init(7, 120, 0, "Central Europe");
    QCOMPARE(d.timeZones()->currentIndex(), int(CommonUIDatePicker::ZoneUTC));
    QCOMPARE(d.shortcuts()->currentIndex(), -1);
    QCOMPARE(ymd(d.pickedStart()), ymd(a));
    QCOMPARE(ymd(d.pickedEnd()), ymd(b));
  }

  void csvInputDateDialogAsksNoTarget() {
    // A target that refuses connections: asking it leaves its trace in the
    // log. With the variables from a CSV file it is not asked at all.
    for (bool csvInput : {false, true}) {
      uitest::UiHarness h;
      h.set(keys::TargetDbType, "2");
      h.set(keys::TargetProvider, "PostgreSQL Unicode");
      h.set(keys::TargetDataSource, "127.0.0.1," + std::to_string(testsupport::closedPort()));
      h.set(keys::SchemaPassword, "irrelevant");
      app().csv.input = csvInput;
      QtRunDialogs dialogs(nullptr, &h.presenter);
      for (bool utc : {false, true}) {
        CommonUIDatePicker::setNextInteraction([](CommonUIDatePicker& d) { d.pressCancel(); });
        // A cancelled dialog leaves both pick calls with no result to return.
        QVERIFY(!(utc ? dialogs.pickDateRangeUTC(1, 0, 0) : dialogs.pickDateRange()));
      }
      std::string log;
      // Every file in the log folder is read and joined, so the line is found whichever file holds
      // it.
      for (const auto& e : std::filesystem::directory_iterator(h.dir() / "log")) {
        std::ifstream in(e.path());
        log += std::string((std::istreambuf_iterator<char>(in)), {});
      }
      // The server-clock line appears only when the target was asked, which is only without CSV
      // input.
      QCOMPARE(log.find("Server clock not measured") != std::string::npos, !csvInput);
    }
  }

  void timeZoneFormConvertsToUtc() {
    const double now = dt::fromParts(2024, 5, 15, 10, 37, 20);
    ScopedFixedClock clock(now);
    CommonUIDatePicker dialog;
    dialog.init(7, 120, 0, "Central Europe");  // collector two hours east of UTC
    QVERIFY(dialog.timeZoneAware());
    // Three zones: UTC, the collector zone with the name given to init, and an "Interface [...]"
    // zone. The collector zone is selected first.
    QCOMPARE(dialog.timeZones()->count(), 3);
    QCOMPARE(dialog.timeZones()->itemText(0), QString("UTC [Greenwich Mean Time]"));
    QCOMPARE(dialog.timeZones()->itemText(1), QString("Collector [Central Europe]"));
    QVERIFY(dialog.timeZones()->itemText(2).startsWith("Interface ["));
    QCOMPARE(dialog.timeZones()->currentIndex(), int(CommonUIDatePicker::ZoneCollector));

    // The shortcut is computed in the collector's zone: now there is
    // local now as UTC plus two hours.
    const double collectorNow = dt::addMinutes(timeutils::localToUTC(now), 120);
    auto expected = CommonUIDatePicker::shortcutRange("YESTERDAY AND TODAY", collectorNow);
    QCOMPARE(ymd(dialog.pickedStart()), ymd(expected->start));

    const double start = dt::fromParts(2024, 3, 1, 1, 0, 0);
    const double end = dt::fromParts(2024, 3, 2, 12, 0, 0);
    // The UTC value expected for the same picked start in each zone. In the UTC zone it stays
    // 2024-03-01 01:00. In the collector zone, 120 minutes earlier, it becomes 2024-02-29 23:00 (a
    // leap year). In the interface zone it is converted from the machine's local time with
    // localToUTC.
    struct {
      int zone;
      double utcStart;
    } cases[] = {{CommonUIDatePicker::ZoneUTC, start},
                 {CommonUIDatePicker::ZoneCollector, dt::addMinutes(start, -120)},
                 {CommonUIDatePicker::ZoneInterface, timeutils::localToUTC(start)}};
    for (const auto& c : cases) {
      dialog.timeZones()->setCurrentIndex(c.zone);
      dialog.setPicked(start, end);
      // The UTC label shows the converted start as mm/dd/yyyy HH:nn:ss and updates with the zone
      // and the picked values.
      QCOMPARE(dialog.utcStartLabel()->text().toStdString(),
               dt::format(c.utcStart, "mm/dd/yyyy HH:nn:ss"));
      CommonUIDatePicker::setNextInteraction([](CommonUIDatePicker& d) { d.pressOk(); });
      // The same dialog is run again for each zone. InteractiveStart returns the converted UTC
      // start, not the value shown in the picker.
      QVERIFY(dialog.runModal());
      QCOMPARE(ymd(dialog.InteractiveStart()), ymd(c.utcStart));
    }
  }
};

int runCommonUIDatePickerTests(int argc, char** argv) {
  CommonUIDatePickerTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "CommonUIDatePickerTest.moc"
