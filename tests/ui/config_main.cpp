// Runs the configuration window tests (they need the test cluster).
#include <QApplication>

int runConfigWindowsTests(int argc, char** argv);

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  return runConfigWindowsTests(argc, argv) == 0 ? 0 : 1;
}
