/*
 * Obtains a bearer token. body() builds the form from the credential fields, and getAccessToken
 * posts it through CWinHttpRequestCSV. A 200 answer is read for access_token, and any other status
 * has its error items parsed into FFErrors. Every result field is reset first, so the caller reads
 * only this call's outcome.
 */
#include "csvcloud/CRequestGetAccessTokenCSV.h"

#include <nlohmann/json.hpp>

#include "csvcloud/CFormUrlEncoderCSV.h"

namespace tessera {

std::string CRequestGetAccessTokenCSV::body() const {
  using E = CFormUrlEncoderCSV;
  return E::EncodeAttribute("client_id", ClientId) + "&" +
         E::EncodeAttribute("client_secret", ClientSecret) + "&" +
         E::EncodeAttribute("username", username) + "&" + E::EncodeAttribute("password", password) +
         "&" + E::EncodeAttribute("grant_type", GrantType) + "&" +
         E::EncodeAttribute("scope", Scope);
}

void CRequestGetAccessTokenCSV::getAccessToken(const EngineContext& ctx) {
  response.reset();
  IsSuccessful = false;
  FFErrors.clear();
  FFErrorsOmitted = 0;
  AccessToken.clear();

  CWinHttpRequestCSV request;
  request.Url = Url;
  request.Verb = "POST";
  request.body = body();
  request.SetRequestHeader("Content-Type", "application/x-www-form-urlencoded");
  request.SetRequestHeader("Content-Length", std::to_string(request.body.size()));
  response = request.GetResponse(ctx);
  // No answer arrived: the wrapper has already logged and shown the error, so FFErrors stays empty
  // here.
  if (!response) return;

  if (response->Status != 200) {
    FFErrors = CFFErrorCSV::ParseText(response->ResponseText, &FFErrorsOmitted);
    return;
  }
  // This parse does not throw. Malformed JSON gives a discarded value, which falls through to the
  // missing-token error below.
  auto doc = nlohmann::json::parse(response->ResponseText, nullptr, false);
  if (!doc.is_discarded() && doc.is_object() && doc.contains("access_token") &&
      doc["access_token"].is_string())
    AccessToken = doc["access_token"].get<std::string>();
  if (AccessToken.empty()) {
    FFErrors.push_back({"The answer holds no access token.", "access_token"});
    return;
  }
  IsSuccessful = true;
}

}  // namespace tessera
