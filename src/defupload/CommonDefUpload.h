#pragma once
// Publishes this interface's definition package in the target's catalogue:
// the operation behind the window's "Upload definition file to Norvik
// Tessera" and the command line's `definition upload`.
//
// UploadCurrentDefinition connects to the root schema (as the schema
// owner, with the activity lines of the connection services), asks for the
// package, and stores it (DefinitionUploader.h). Every failure is shown in
// a message box through the process's message-box service (logged instead
// in service mode) and answers false; success writes "Upload Successful"
// to the activity list. Choosing no package answers false with no message.
//
// What the caller may replace:
//  - the package chooser: asked with the program's home folder, answers
//    the chosen file or "" (the window shows a file dialog; the command
//    line answers the path it was given);
//  - the work runner: runs the package reading and the database work (the
//    window runs it off its thread with the busy pointer; by default it
//    runs in place). The work touches no window and writes no log.
#include <functional>
#include <string>

#include "defupload/DefinitionUploader.h"

namespace tessera {

class EngineContext;

class CommonDefUpload {
 public:
  using PackageChooser = std::function<std::string(const std::string& startFolder)>;
  using WorkRunner = std::function<void(const std::function<void()>& work)>;

  // Reads the configuration, logs and asks through `ctx` (not owned; it
  // outlives the object).
  explicit CommonDefUpload(const EngineContext& ctx);

  void setPackageChooser(PackageChooser chooser) { m_chooser = std::move(chooser); }
  void setWorkRunner(WorkRunner runner) { m_runner = std::move(runner); }
  // Read and check the package and ask the target whether the definition
  // exists, but write nothing.
  void setTestOnly(bool on) { m_testOnly = on; }

  bool UploadCurrentDefinition();

  // The outcome of the last call: its message when it failed (also the
  // connection failures), and the lines of what was or would be stored.
  const UploadReport& report() const { return m_report; }
  // The last call stopped because no package was chosen.
  bool cancelled() const { return m_cancelled; }

 private:
  bool failWith(const std::string& message, int style, const std::string& title = {});

  const EngineContext& m_ctx;
  PackageChooser m_chooser;
  WorkRunner m_runner;
  bool m_testOnly = false;
  bool m_cancelled = false;
  UploadReport m_report;
};

}  // namespace tessera
