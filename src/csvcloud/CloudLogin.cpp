/*
 * Derives the API base from the configured upload address, requests an access token with the
 * password grant for the CSV upload account, and reports the outcome in message boxes.
 * CloudLoginDetailed does the work: CloudApiBase, then currentClientSettings, then the token
 * request, and finally a CloudLoginResult. CloudLogin only unwraps that result. Client id, secret
 * and scope are read from configuration on every call.
 */
#include "csvcloud/CloudLogin.h"

#include "app/EngineContext.h"
#include "app/KELConfiguration.h"
#include "app/SharedServices.h"
#include "common/Text.h"
#include "csvcloud/CRequestGetAccessTokenCSV.h"

namespace tessera {

namespace {

// A missing configuration, an absent key and a value that trims to empty all give the fallback, so
// a key set to spaces still uses the built-in value.
std::string settingOr(const EngineContext& ctx, const char* key, std::string_view fallback) {
  KELConfiguration* config = ctx.config;
  if (!config || !config->ItemExists(key)) return std::string(fallback);
  std::string v = text::trim(config->item(key));
  return v.empty() ? std::string(fallback) : v;
}

// [start, end) of the host part: after "://" when present, up to the next
// "/", "?" or "#".
std::pair<size_t, size_t> hostRange(std::string_view address) {
  size_t scheme = address.find("://");
  size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  size_t end = address.find_first_of("/?#", start);
  return {start, end == std::string_view::npos ? address.size() : end};
}

}  // namespace

CloudClientSettings currentClientSettings(const EngineContext& ctx) {
  CloudClientSettings s;
  s.clientId = settingOr(ctx, kCloudClientIdKey, kBuiltInClientId);
  s.clientSecret = settingOr(ctx, kCloudClientSecretKey, kBuiltInClientSecret);
  s.scope = settingOr(ctx, kCloudScopeKey, kBuiltInScope);
  return s;
}

std::optional<std::string> CloudApiBase(std::string_view configuredAddress,
                                        std::string_view prefix) {
  std::string address = text::trim(configuredAddress);
  auto [hostStart, hostEnd] = hostRange(address);
  size_t hyphen = address.find('-', hostStart);
  // The hyphen must lie inside the host: for "host.example/a-b" it lies past the host end, so
  // nothing is returned.
  if (hyphen == std::string::npos || hyphen >= hostEnd) return std::nullopt;
  std::string base = "https://" + std::string(prefix) + address.substr(hyphen);
  while (base.ends_with('/')) base.pop_back();
  return base;
}

std::string CloudApiBaseProblem(std::string_view configuredAddress) {
  if (text::isBlank(configuredAddress)) return "No Nimbo address is configured (CSV\\CSV_EXP_URL).";
  return "The Nimbo address '" + text::trim(configuredAddress) +
         "' has no hyphen in its host name, so the API address cannot be formed.";
}

CloudLoginResult CloudLoginDetailed(const EngineContext& ctx, bool showSuccess) {
  CloudLoginResult result;
  const CsvSettings& csv = ctx.csv;
  auto base = CloudApiBase(csv.uploadUrl, "api");
  if (!base) {
    result.message = "Login Failed\r\n" + CloudApiBaseProblem(csv.uploadUrl);
    ctx.msgBox(result.message, kMbOk);
    return result;
  }
  CloudClientSettings client = currentClientSettings(ctx);
  CRequestGetAccessTokenCSV token;
  token.Url = *base + "/connect/token";
  token.ClientId = client.clientId;
  token.ClientSecret = client.clientSecret;
  token.GrantType = "password";
  token.Scope = client.scope;
  token.username = csv.uploadUser;
  token.password = csv.uploadPassword;
  ctx.writeLog("Nimbo login at " + token.Url + " as " + csv.uploadUser, 5);
  token.getAccessToken(ctx);
  // No response object means no answer at all; this path shows no box of its own and leaves
  // answered false.
  if (!token.response) {
    result.message = "No answer from " + token.Url;
    return result;
  }
  result.answered = true;
  result.status = token.response->Status;
  if (!token.IsSuccessful) {
    // The answer's error items, with the count of those left out, become the text after the
    // status.
    const std::string errors = CFFErrorCSV::ListText(token.FFErrors, token.FFErrorsOmitted);
    result.message =
        "Login Failed\r\nReturn Status: " + std::to_string(result.status) + ": " + errors;
    ctx.msgBox(result.message, kMbOk);
    return result;
  }
  result.ok = true;
  result.accessToken = token.AccessToken;
  result.message = "Successfully connected and logged into Nimbo";
  if (showSuccess) ctx.msgBox(result.message, kMbOk);
  return result;
}

// The token is assigned even on failure, so a caller's previous token is replaced by an empty
// string.
bool CloudLogin(const EngineContext& ctx, std::string& accessToken, bool showSuccess) {
  CloudLoginResult r = CloudLoginDetailed(ctx, showSuccess);
  accessToken = r.accessToken;
  return r.ok;
}

std::string ScrambleExportPassword(const std::string& plain) {
  return ScramblePassword(plain);
}
std::string UnscrambleExportPassword(const std::string& stored) {
  return UnscramblePassword(stored);
}

}  // namespace tessera
