// What the operator reads: boxes titled after what they are about, the
// collector list's plain first entry, the quarter shortcuts spelt right on
// screen (the names stay as the system has them), and a variable picker
// whose OK waits for a choice.
#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QMessageBox>
#include <QTreeWidget>
#include <QtTest>

#include "UiTestHarness.h"
#include "ui/CommonConfigCollector.h"
#include "ui/CommonPickVariable.h"
#include "ui/CommonUIDatePicker.h"
#include "ui/QtMessageBoxPresenter.h"

using namespace tessera;

class OperatorTextsTest : public QObject {
  Q_OBJECT

 private slots:
  void boxesAreTitledAfterTheirWindow() {
    QDialog dialog;
    dialog.setWindowTitle("Collector Configuration");
    QtMessageBoxPresenter presenter(&dialog);
    MessageBoxRequest request;
    request.prompt = "Saved successfully";
    request.buttons = kMbOk;
    QMessageBox box;
    presenter.configure(box, request);
    QCOMPARE(box.windowTitle(), QString("Collector Configuration"));

    QtMessageBoxPresenter alone;
    QMessageBox other;
    alone.configure(other, request);
    QVERIFY(other.windowTitle() != "tessera-lims");
    QVERIFY(!other.windowTitle().isEmpty());
  }

  void plainWordsInLists() {
    QCOMPARE(QString(CommonConfigCollector::kNotYetAssigned), QString("Not yet assigned"));

    uitest::UiHarness h;
    CommonUIDatePicker picker;
    auto* shortcuts = picker.findChild<QComboBox*>("cboRelDateSetting");
    QVERIFY(shortcuts);
    QCOMPARE(shortcuts->findText("LAST QUATER"), -1);
    const int last = shortcuts->findText("LAST QUARTER");
    QVERIFY(last >= 0);
    QVERIFY(shortcuts->findText("QUARTER TO DATE") >= 0);
    // The item keeps the system's name, and choosing it fills the range.
    QCOMPARE(shortcuts->itemData(last).toString(), QString("LAST QUATER"));
    const QDateTime before = picker.startPicker()->dateTime();
    shortcuts->setCurrentIndex(last);
    emit shortcuts->activated(last);
    QVERIFY(picker.startPicker()->dateTime() != before);
    QCOMPARE(picker.startPicker()->dateTime().date().day(), 1);
  }

  void pickerOkWaitsForAChoice() {
    uitest::UiHarness h;
    CommonPickVariable picker;
    std::vector<CommonPickVariable::Row> rows(1);
    rows[0].facilityName = "Water Plant";
    rows[0].facilityId = "WTP";
    rows[0].key = 101;
    picker.PreLoadVariables(rows, {"Water Plant"});
    QAction* ok = picker.findChild<QAction*>("tlb_wizard");
    QVERIFY(ok);
    QVERIFY(!ok->isEnabled());
    picker.addAll();
    QVERIFY(ok->isEnabled());
    picker.removeAll();
    QVERIFY(!ok->isEnabled());
  }
};

int runOperatorTextsTests(int argc, char** argv) {
  OperatorTextsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "OperatorTextsTest.moc"
