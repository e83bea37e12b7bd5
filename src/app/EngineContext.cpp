/*
 * Implements EngineContext's members as forwards to the objects it points to. Each member does
 * nothing, or returns a fallback, when its pointer is null. activityLog escapes a line, chooses by
 * mode and verbosity whether the activity sink sees it, and always passes it to writeLog under the
 * process-wide recursive lock. Configuration reads turn the undefined-key NumberedError into a
 * fallback value.
 */
#include "app/EngineContext.h"

#include "app/KELConfiguration.h"
#include "app/KELmsgBoxHandler.h"
#include "app/SettingKeys.h"
#include "common/Error.h"
#include "common/Text.h"

namespace tessera {

namespace detail {
// This function-local static is built on first use and shared by every context. Being recursive,
// it lets code under the lock call activityLog again on the same thread without deadlock.
std::recursive_mutex& activityLineLock() {
  static std::recursive_mutex mutex;
  return mutex;
}
}  // namespace detail

std::string EngineContext::configValue(std::string_view key, std::string_view fallback) const {
  if (!config) return std::string(fallback);
  try {
    return config->item(key);
  } catch (const NumberedError&) {
    // An undefined key: what the fallback is for.
    return std::string(fallback);
  }
}

void EngineContext::writeLog(const std::string& text, int level) const {
  if (logger) logger->WriteLog(text, level);
  if (logListener) logListener->lineLogged(text, level);
}

void EngineContext::activityLog(const std::string& text, int level) const {
  // One record, one line in every sink (the window's list, standard output,
  // the log): outside text in it shows its control characters escaped.
  std::string escaped;
  if (lineNeedsEscape(text)) escaped = escapedLine(text);
  const std::string& line = escaped.empty() ? text : escaped;
  std::lock_guard<std::recursive_mutex> lock(detail::activityLineLock());
  // With echoActivityAlways set, the line is shown whenever the verbosity allows it, or always
  // when there is no logger. Otherwise it is shown only outside service mode and only with a
  // logger. At verbosity 1, a level-2 line is not shown, but it is still logged.
  if (activity && echoActivityAlways && (!logger || logger->Verbosity() >= level))
    activity->appendActivity(line);
  else if (!serviceMode && activity && logger && logger->Verbosity() >= level)
    activity->appendActivity(line);
  // This stays inside the lock, so the list and the log keep the same order.
  writeLog(line, level);
}

void EngineContext::flushActivity() const {
  if (activity) activity->flushActivity();
}

int EngineContext::msgBox(const std::string& prompt, int buttons, const std::string& title) const {
  if (logListener) logListener->messageBoxAsked(prompt, buttons, title);
  // The listener has already been told about the box. Without a service, kMsgNone is returned.
  if (!msgBoxService) return kMsgNone;
  if (title.empty()) return msgBoxService->KelMsgBox(prompt, buttons);
  return msgBoxService->KelMsgBox(prompt, buttons, title);
}

void EngineContext::processPendingEvents() const {
  if (eventPump) eventPump->processPendingEvents();
}

int EngineContext::targetDbType() const {
  if (!config) return 0;
  try {
    auto v = text::parseNumber(config->item(keys::TargetDbType));
    // "2.5" rounds to 2 and "3.5" to 4. Unparseable text gives 0.
    return v ? static_cast<int>(text::roundHalfEven(*v)) : 0;
  } catch (const NumberedError&) {
    // An undefined key: no type configured.
    return 0;
  }
}

}  // namespace tessera
