#pragma once
// The window's file-open dialog, with an answer hook for tests.
//
// Test hook: names queued with setNextFileName() are returned in order
// instead of showing a dialog ("" answers as a cancelled dialog); the
// folder each hooked request started in is kept for inspection.
#include <QString>
#include <vector>

class QWidget;

namespace tessera {

class QtFileDialog {
 public:
  // The chosen file, or "" when the operator cancelled.
  static QString getOpenFileName(QWidget* parent, const QString& caption,
                                 const QString& startFolder, const QString& filter);

  static void setNextFileName(const QString& name);
  static void clearNextFileNames();
  // Start folders of the requests answered from the queue, oldest first.
  static const std::vector<QString>& hookedStartFolders();
};

}  // namespace tessera
