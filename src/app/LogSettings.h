#pragma once
// Applies the logging and encryption settings of the configuration to the
// log writer and the store, as start-up does after reading the file and the
// service scheduler does after each re-read.
//
//  - applyVerbositySetting: OPTIONS\LOG_VERBOSITY rounded (halves to even)
//    and clamped to 0..9, 0 when not numeric; stored back (marking the
//    configuration changed), given to the writer, then AssertVerbosity.
//  - applyLogRetentionSetting: OPTIONS\KEEP_LOGS_FOR the same way into
//    7..1000, 30 when not numeric; stored back, LSM_Init, then one LSM_Run.
//  - applyEncryptionSetting: EncryptData is on when
//    OPTIONS\ENCRYPT_PROTECT_CONFIG upper-cased is "YES".
//
// Failure: these throw NumberedError 10781 when the keys were not defined
// (defineCoreSettings defines them).
namespace tessera {

class KELConfiguration;
class KELLoggerTXT;

int applyVerbositySetting(KELConfiguration& cfg, KELLoggerTXT& log);
int applyLogRetentionSetting(KELConfiguration& cfg, KELLoggerTXT& log);
bool applyEncryptionSetting(KELConfiguration& cfg);
// The three above, in that order.
void applyLogSettings(KELConfiguration& cfg, KELLoggerTXT& log);

}  // namespace tessera
