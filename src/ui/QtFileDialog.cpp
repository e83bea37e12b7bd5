/*
 * Answers file-open requests from a process-wide queue of names when one is waiting, keeping each
 * such request's start folder. When the queue is empty it shows the Qt dialog.
 */
#include "ui/QtFileDialog.h"

#include <QFileDialog>
#include <deque>

namespace tessera {

namespace {
// A function-local static, made on first use and shared by every call.
std::deque<QString>& nextNames() {
  static std::deque<QString> names;
  return names;
}
std::vector<QString>& startFolders() {
  static std::vector<QString> folders;
  return folders;
}
}  // namespace

QString QtFileDialog::getOpenFileName(QWidget* parent, const QString& caption,
                                      const QString& startFolder, const QString& filter) {
  if (!nextNames().empty()) {
    QString name = nextNames().front();
    nextNames().pop_front();
    startFolders().push_back(startFolder);
    return name;
  }
  return QFileDialog::getOpenFileName(parent, caption, startFolder, filter);
}

void QtFileDialog::setNextFileName(const QString& name) {
  nextNames().push_back(name);
}
void QtFileDialog::clearNextFileNames() {
  // The recorded start folders are emptied too, so the next test starts with both empty.
  nextNames().clear();
  startFolders().clear();
}
const std::vector<QString>& QtFileDialog::hookedStartFolders() {
  return startFolders();
}

}  // namespace tessera
