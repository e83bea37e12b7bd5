#pragma once
// Small process-wide operations that many parts share and that need no
// database: the stored form of the upload password, rounding of values,
// target SQL date literals, the audit user and the protected save of the
// configuration. (The services that need a connection live in
// opsdb/TargetServices.h.)
#include <string>
#include <string_view>

namespace tessera {

class EngineContext;

// The stored form of CSV\CSV_EXP_PWD: "b64:" followed by the base64 of
// the scrambled bytes: "|~", two random bytes, the password's UTF-8 bytes
// reversed, each shifted down (modulo 256) by 2 plus its position, and
// three random bytes. Every password has a stored form, and that form is
// plain ASCII, so it survives the configuration file exactly. "" stays "".
std::string ScramblePassword(const std::string& plain);
// The reverse. Also reads the older form (the frame directly as UTF-8 text,
// beginning with "|~", shifted per code point); a text too short to hold
// a frame, or damaged base64, gives "".
std::string UnscramblePassword(const std::string& stored);

// Rounds half away from zero to `decimals` places (negative: tens,
// hundreds ...), in exact decimal arithmetic on the value's 15 significant
// digits, so 2.675 rounds to 2.68 and 1.005 to 1.01 as written.
double RoundValue(double value, int decimals);

// The target date literal for a target database type (the context's
// EngineContext::targetDbType): Oracle TO_DATE('07-Mar-2026 02:05:09
// PM','dd-Mon-yyyy HH:MI:SS AM'), SQL Server '2026-03-07 14:05:09', any
// other type "".
std::string SqlDateLiteral(double date, int dbType);

// The program's own audit user, "VIA_M70436", for writes outside a run;
// a run's writes carry AuditUserOf(run) (app/RunContext.h).
std::string AuditUser();

// Asks for the configuration password before a protected save. Returns
// true when the operator entered the password whose stored form (a salted
// hash, or as typed in older files) is passed, checked with
// configPasswordMatches (app/ConfigPassword.h); false on cancel.
// Interactive code installs one; without it a protected save is refused.
class ConfigPasswordAsker {
 public:
  virtual ~ConfigPasswordAsker() = default;
  virtual bool askConfigPassword(const std::string& storedPassword) = 0;
};
void setConfigPasswordAsker(ConfigPasswordAsker* asker);

// Saves the configuration when it changed: applies the encryption switch,
// asks for the configuration password when the configuration is password
// protected, saves and writes "Configuration saved to " + file.
// The overload without a context uses the process's (the window's).
bool SaveConfiguration(const EngineContext& ctx);
bool SaveConfiguration();

// What to change when an unattended run finds a folder read-only (EROFS):
// the systemd unit (ProtectSystem=strict) leaves only the service's home
// writable, so a folder elsewhere must be named in the unit's
// ReadWritePaths=. Returns " (...)" naming the setting that names the folder
// and the drop-in that allows it; "" for any other error or interactively
// (`serviceMode` false).
std::string ReadOnlyFolderHint(int err, std::string_view settingKey, bool serviceMode);

}  // namespace tessera
