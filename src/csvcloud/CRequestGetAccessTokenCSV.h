#pragma once
// The OAuth 2.0 resource-owner password request for a bearer token: a
// form-encoded POST of client_id, client_secret, username, password,
// grant_type and scope, in this order, with the headers Content-Type
// (application/x-www-form-urlencoded) and Content-Length.
//
// The token is the access_token member of the JSON answer. IsSuccessful is
// true only for status 200 with a non-empty access_token; a 200 answer
// without one is a failure with one FFErrors item (code "access_token").
// Any other status fills FFErrors from the body (CFFErrorCSV::ParseText).
// When no answer arrives, response is empty (the request wrapper has shown
// its box) and IsSuccessful is false.
//
// The password is only ever placed in the request body; nothing here logs
// it.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "csvcloud/CFFErrorCSV.h"
#include "csvcloud/CWinHttpRequestCSV.h"

namespace tessera {

class EngineContext;

class CRequestGetAccessTokenCSV {
 public:
  std::string Url;
  std::string username;
  std::string password;
  std::string ClientId;
  std::string ClientSecret;
  std::string GrantType;
  std::string Scope;
  std::string AccessToken;
  std::optional<CWinHttpResponseCSV> response;
  bool IsSuccessful = false;
  std::vector<CFFErrorCSV> FFErrors;
  std::size_t FFErrorsOmitted = 0;  // items of the answer beyond FFErrors' cap

  // The form body, in the order the platform expects.
  std::string body() const;
  void getAccessToken(const EngineContext& ctx);
};

}  // namespace tessera
