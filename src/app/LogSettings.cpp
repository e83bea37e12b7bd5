/*
 * Each apply function reads one OPTIONS key through the store, normalises it, writes the
 * normalised text back so the stored value matches what is in force, and passes it to the log
 * writer or the store; applyLogSettings runs the three in a fixed order.
 */
#include "app/LogSettings.h"

#include <string>

#include "app/KELConfiguration.h"
#include "app/KELLoggerTXT.h"
#include "app/SettingKeys.h"
#include "common/Text.h"

namespace tessera {

int applyVerbositySetting(KELConfiguration& cfg, KELLoggerTXT& log) {
  int v = static_cast<int>(text::clampedInteger(cfg.item(keys::LogVerbosity), 0, 9, 0));
  cfg.setItem(keys::LogVerbosity, std::to_string(v));
  log.setVerbosity(static_cast<std::int16_t>(v));
  log.AssertVerbosity();
  return v;
}

int applyLogRetentionSetting(KELConfiguration& cfg, KELLoggerTXT& log) {
  // A stored 3 becomes 7, 5000 becomes 1000 and text that is not a number becomes 30, and that
  // value is in place before LSM_Run does its single pass.
  int days = static_cast<int>(text::clampedInteger(cfg.item(keys::KeepLogsFor), 7, 1000, 30));
  cfg.setItem(keys::KeepLogsFor, std::to_string(days));
  log.LSM_Init(days);
  log.LSM_Run();
  return days;
}

bool applyEncryptionSetting(KELConfiguration& cfg) {
  bool on = text::upper(cfg.item(keys::EncryptProtectConfig)) == "YES";
  cfg.setEncryptData(on);
  return on;
}

void applyLogSettings(KELConfiguration& cfg, KELLoggerTXT& log) {
  applyVerbositySetting(cfg, log);
  applyLogRetentionSetting(cfg, log);
  applyEncryptionSetting(cfg);
}

}  // namespace tessera
