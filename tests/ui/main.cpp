// Runs every window test class in one application object.
#include <QApplication>

// Each runner wraps one test class and returns QTest::qExec's count of failed test functions,
// which is 0 when all of them pass.
int runCommonUITests(int argc, char** argv);
int runQtMessageBoxPresenterTests(int argc, char** argv);
int runCommonUIDatePickerTests(int argc, char** argv);
int runCommonPickVariableTests(int argc, char** argv);
int runCommonUICommandsTests(int argc, char** argv);
int runServiceViewsTests(int argc, char** argv);
int runHelpEntriesTests(int argc, char** argv);
int runDateTypingTests(int argc, char** argv);
int runOperatorTextsTests(int argc, char** argv);

int main(int argc, char** argv) {
  // One QApplication serves every class in turn, and the widgets the tests build need it to exist
  // first.
  QApplication app(argc, argv);
  int failed = 0;
  failed += runCommonUITests(argc, argv);
  failed += runQtMessageBoxPresenterTests(argc, argv);
  failed += runCommonUIDatePickerTests(argc, argv);
  failed += runCommonPickVariableTests(argc, argv);
  failed += runCommonUICommandsTests(argc, argv);
  failed += runServiceViewsTests(argc, argv);
  failed += runHelpEntriesTests(argc, argv);
  failed += runDateTypingTests(argc, argv);
  failed += runOperatorTextsTests(argc, argv);
  // The summed count becomes 0 or 1, so a total that is a multiple of 256 cannot reach the shell
  // as a success exit status.
  return failed == 0 ? 0 : 1;
}
