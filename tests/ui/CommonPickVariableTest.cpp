/*
 * Tests the variable picker: how the facility combo and the search box together decide which rows
 * are shown, how "add all" selects only the shown rows, and how a pick made in the dialog becomes
 * a new gatherer through QtRunDialogs. The first two tests fill the picker from sampleRows and the
 * two facility names, then drive its widgets directly. The last test builds a gatherer, queues a
 * scripted interaction with setNextInteraction, opens the dialog through pickVariables, and checks
 * the gatherer it returns. init clears the harness' recorded message boxes before each test.
 */
#include "support/EngineTestContext.h"
#include "ui/CommonPickVariable.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>
#include <QtTest>

#include "UiTestHarness.h"
#include "ui/QtRunDialogs.h"
#include "variables/CommonVarGatherer.h"

using namespace tessera;

namespace {

// Two rows per facility, and the third field is the key that keysOf collects. So WTP holds 101 and
// 102, and WWTP holds 201 and 202; the expected counts below rest on this split.
std::vector<CommonPickVariable::Row> sampleRows() {
  return {{"WTP", "Water Plant", 101, "Raw Cl2 Residual", {}},
          {"WTP", "Water Plant", 102, "Turbidity", {}},
          {"WWTP", "Waste Plant", 201, "Final CL2", {}},
          {"WWTP", "Waste Plant", 202, "BOD5", {}}};
}

std::vector<std::int32_t> keysOf(const std::vector<CommonPickVariable::Row>& rows) {
  std::vector<std::int32_t> out;
  for (const auto& r : rows) out.push_back(r.key);
  return out;
}

}  // namespace

class CommonPickVariableTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { uitest::UiHarness::resetBoxes(); }

  void filterBySearchAndFacility() {
    CommonPickVariable picker;
    picker.PreLoadVariables(sampleRows(), {"Water Plant", "Waste Plant"});
    // The combo holds "All" at index 0 followed by the two names in the order given, so index 1 is
    // Water Plant and index 2 is Waste Plant.
    QCOMPARE(picker.facilityFilter()->count(), 3);
    QCOMPARE(picker.facilityFilter()->itemText(0), QString("All"));
    QCOMPARE(picker.list()->headerItem()->text(0), QString("Facility"));
    // Each case is a facility index, a search text and the number of rows expected to stay
    // visible. "cl2" matches "Raw Cl2 Residual" and "Final CL2", so matching ignores case. "wwtp"
    // and "101" show that facility ids and keys are searched as well. {1,"bod",0} gives 0 because
    // BOD5 belongs to Waste Plant, which shows the two filters combine. "Search" leaves all four
    // rows.
    struct {
      int facility;
      const char* search;
      int visible;
    } cases[] = {{0, "", 4},    {0, "cl2", 2}, {0, "Search", 4}, {1, "", 2},
                 {2, "cl2", 1}, {1, "bod", 0}, {0, "wwtp", 2},   {0, "101", 1}};
    for (const auto& c : cases) {
      picker.facilityFilter()->setCurrentIndex(c.facility);
      picker.searchBox()->setText(c.search);
      // applyFilter is called after both widgets are set, so each case is checked against the
      // facility and the search text together.
      picker.applyFilter();
      QVERIFY2(picker.visibleRows() == c.visible,
               qPrintable(QString("%1 / %2").arg(c.facility).arg(c.search)));
    }
  }

  void addAllSelectsOnlyVisibleRows() {
    CommonPickVariable picker;
    picker.PreLoadVariables(sampleRows(), {"Water Plant", "Waste Plant"});
    picker.facilityFilter()->setCurrentIndex(2);  // Waste Plant
    // With only Waste Plant shown, addAll takes 201 and 202 and leaves the hidden WTP rows out.
    picker.addAll();
    QCOMPARE(keysOf(picker.selectedRows()), (std::vector<std::int32_t>{201, 202}));
    picker.removeAll();
    QVERIFY(picker.selectedRows().empty());
  }

  void pickedVariablesMakeANewGatherer() {
    CommonVarGatherer all{testsupport::testContext()};
    // The same four facility/variable pairs as sampleRows, so the dialog shows the same rows the
    // filter tests use.
    for (auto [f, v] : std::vector<std::pair<const char*, int>>{
             {"WTP", 101}, {"WTP", 102}, {"WWTP", 201}, {"WWTP", 202}})
      all.ADHOCAddVariable(f, v);
    auto names = std::make_shared<HashTable<>>();
    names->add("WTP", Variant(std::string("Water Plant")));
    names->add("WWTP", Variant(std::string("Waste Plant")));
    all.setFacilID2FacilNameHash(names);

    QtRunDialogs dialogs;
    // Selection adds up across calls. The first addAll takes WWTP's 201 and 202. The search then
    // narrows the list to WTP's 101, and the second addAll adds it. That gives the 3 variables
    // over 2 facilities checked below.
    CommonPickVariable::setNextInteraction([](CommonPickVariable& p) {
      p.facilityFilter()->setCurrentIndex(2);  // Waste Plant
      p.addAll();
      p.facilityFilter()->setCurrentIndex(0);
      p.searchBox()->setText("wtp~101");
      p.applyFilter();
      p.addAll();
      p.pressOk();
    });
    auto picked = dialogs.pickVariables(all);
    QVERIFY(picked);
    QCOMPARE(picked->TotalVariable(), 3);
    // TotalFacility returns a long, hence 2L.
    QCOMPARE(picked->TotalFacility(), 2L);
    QCOMPARE(picked->variablesOf("WTP"), std::vector<std::int32_t>{101});
    QCOMPARE(picked->variablesOf("WWTP"), (std::vector<std::int32_t>{201, 202}));
    QCOMPARE(picked->FacilID2FacilNameHash(), names);

    // Nothing selected: an empty gatherer; cancel: none at all.
    CommonPickVariable::setNextInteraction([](CommonPickVariable& p) { p.pressOk(); });
    // OK with nothing selected still returns a gatherer, only an empty one; cancel returns none at
    // all.
    auto empty = dialogs.pickVariables(all);
    QVERIFY(empty);
    QCOMPARE(empty->TotalVariable(), 0);
    CommonPickVariable::setNextInteraction([](CommonPickVariable& p) { p.pressCancel(); });
    QVERIFY(!dialogs.pickVariables(all));
  }
};

int runCommonPickVariableTests(int argc, char** argv) {
  CommonPickVariableTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "CommonPickVariableTest.moc"
