// Runs every window test class in one application object.
#include <QApplication>

int runCommonUITests(int argc, char** argv);
int runQtMessageBoxPresenterTests(int argc, char** argv);

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int failed = 0;
  failed += runCommonUITests(argc, argv);
  failed += runQtMessageBoxPresenterTests(argc, argv);
  return failed == 0 ? 0 : 1;
}
