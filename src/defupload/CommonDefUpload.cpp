/*
 * Runs one definition upload from start to end. It checks the configuration, builds and
 * initialises the connection manager, connects to the target, and asks the chooser for a package.
 * It then hands the reading and storing to the work runner and reports through the context's logs
 * and message boxes. Each call resets m_report and m_cancelled first, so report() and cancelled()
 * describe the latest call.
 */
#include "defupload/CommonDefUpload.h"

#include "app/EngineContext.h"
#include "app/SharedServices.h"
#include "common/Text.h"
#include "db/Connection.h"
#include "opsdb/TargetServices.h"

namespace tessera {

CommonDefUpload::CommonDefUpload(const EngineContext& ctx)
    : m_ctx(ctx), m_runner([](const std::function<void()>& work) { work(); }) {}

// Marks the report failed with `message` and shows it. It answers false so that callers can return
// its result directly.
bool CommonDefUpload::failWith(const std::string& message, int style, const std::string& title) {
  m_report.ok = false;
  m_report.message = message;
  m_ctx.msgBox(message, style, title);
  return false;
}

bool CommonDefUpload::UploadCurrentDefinition() {
  using namespace defupload;
  m_report = UploadReport{};
  m_cancelled = false;
  if (!m_ctx.config) return failWith(kInitFailed, kMbOk | kMbIconExclamation);

  auto manager = makeConnectionManager(m_ctx);
  if (!InitConnectionManager(m_ctx, *manager))
    return failWith(kInitFailed, kMbOk | kMbIconExclamation);
  db::Connection cnn;
  manager->ConfigCnn4VIZEDER(cnn);
  std::string error;
  // On a failed connection the report keeps the title as its message and the connection's error
  // text as its detail, for callers that read report().
  if (!ConnectTarget(m_ctx, cnn, error, false)) {
    m_ctx.msgBox("Error :\r\n" + error, kMbOk | kMbIconExclamation, kConnectFailedTitle);
    m_report.message = kConnectFailedTitle;
    m_report.detail = error;
    return false;
  }

  // With no chooser set the path is empty, so the call ends as cancelled with no message, after
  // the connection was already made.
  const std::string path = m_chooser ? m_chooser(m_ctx.applicationFolder) : std::string();
  if (path.empty()) {
    m_cancelled = true;
    return false;
  }

  // The files' audit user is the name the target knows the connection by.
  std::string auditUser = cnn.userName();
  if (auditUser.empty()) auditUser = AuditUser();
  m_ctx.writeLog("Uploading definition package " + text::escapeControl(path), 3);
  try {
    m_runner([&] { m_report = UploadDefinition(cnn, path, auditUser, m_testOnly); });
  } catch (const std::exception& e) {
    // The upload reports its own failures; anything else (out of memory,
    // a thread that could not start) still ends in a message, not a crash.
    m_report = UploadReport{};
    // The report built so far is discarded, so none of its lines are logged.
    m_report.message = e.what();
    m_report.detail = e.what();
  }
  // The connection is closed before any log line or message box is written.
  cnn.close();

  for (const auto& line : m_report.lines) m_ctx.writeLog(line, 3);
  if (!m_report.ok) {
    if (!m_report.detail.empty()) m_ctx.activityLog(m_report.detail, 1);
    m_ctx.msgBox(m_report.message, kMbOk | kMbIconExclamation, {});
    return false;
  }
  if (m_testOnly)
    m_ctx.activityLog("Definition package checked; nothing was written.");
  else
    m_ctx.activityLog(kSucceeded);
  return true;
}

}  // namespace tessera
