#pragma once
// Logging in to the Nimbo platform: the API base address, the token
// request with the account of the CSV settings, and the stored form of the
// export password.
//
// The client identifier, client secret and scope of the token request are
// settings (CSV\CSV_EXP_CLIENT_ID, CSV\CSV_EXP_CLIENT_SECRET,
// CSV\CSV_EXP_SCOPE) whose defaults are the built-in values below; a key
// the catalogue does not define, or a blank value, gives the built-in one.
//
// Tokens are never cached: every upload batch and every lookup batch logs
// in anew. Neither the password nor the token is ever logged.
#include <optional>
#include <string>
#include <string_view>

#include "app/SettingKeys.h"

namespace tessera {

class EngineContext;

inline constexpr std::string_view kBuiltInClientId = keys::CloudClientIdDefault;
inline constexpr std::string_view kBuiltInClientSecret = keys::CloudClientSecretDefault;
inline constexpr std::string_view kBuiltInScope = keys::CloudScopeDefault;
inline constexpr const char* kCloudClientIdKey = "CSV\\CSV_EXP_CLIENT_ID";
inline constexpr const char* kCloudClientSecretKey = "CSV\\CSV_EXP_CLIENT_SECRET";
inline constexpr const char* kCloudScopeKey = "CSV\\CSV_EXP_SCOPE";

struct CloudClientSettings {
  std::string clientId{kBuiltInClientId};
  std::string clientSecret{kBuiltInClientSecret};
  std::string scope{kBuiltInScope};
};
CloudClientSettings currentClientSettings(const EngineContext& ctx);

// The API base for a portal address: everything before the first hyphen is
// replaced by "https://" + prefix, the rest is kept ("https://acme-north.
// nimbo.example" -> "https://api-north.nimbo.example"); blanks around the
// address and trailing "/" are dropped. Nothing when the address is blank
// or has no hyphen in its host name (a hyphen only in the path cannot name
// the API host).
std::optional<std::string> CloudApiBase(std::string_view configuredAddress,
                                        std::string_view prefix);

// Why CloudApiBase gave nothing for this address, as shown to the operator.
std::string CloudApiBaseProblem(std::string_view configuredAddress);

struct CloudLoginResult {
  bool ok = false;
  std::string accessToken;  // empty unless ok
  bool answered = false;    // the platform answered (any status)
  int status = 0;
  std::string message;  // what the operator was told (box text)
};

// Logs in with the CSV settings cache (address, user, unscrambled
// password). Failure boxes (no icon): "Login Failed" + CR LF + "Return
// Status: " + status + ": " + each error item as code + ": " + description
// + CR LF; for an address without an API base, "Login Failed" + CR LF + the
// reason. A transport failure shows only the request wrapper's box. With
// showSuccess, success shows "Successfully connected and logged into Nimbo".
CloudLoginResult CloudLoginDetailed(const EngineContext& ctx, bool showSuccess);
// The same; the token (empty on failure) goes to accessToken.
bool CloudLogin(const EngineContext& ctx, std::string& accessToken, bool showSuccess);

// The stored form of CSV\CSV_EXP_PWD (see ScramblePassword in
// app/SharedServices.h, which these use).
std::string ScrambleExportPassword(const std::string& plain);
std::string UnscrambleExportPassword(const std::string& stored);

}  // namespace tessera
