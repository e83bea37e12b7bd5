#pragma once
// The request wrapper used by the token request and the lookups: a URL, a
// verb, a body and an ordered list of headers, sent through the one HTTPS
// path (CloudHttp.h). Every request is direct (never through a proxy) and
// synchronous.
//
// Failure: GetResponse never throws. When no HTTP answer arrives (no
// connection, a name that does not resolve, a certificate that does not
// verify, a time-out) it shows the box titled "WinHTTP Request" with the
// critical icon, "Error " + libcurl's error number + " occured!" + CR LF +
// the description, and returns nothing. In service mode the box is logged.
#include <optional>
#include <string>
#include <vector>

#include "csvcloud/CloudHttp.h"

namespace tessera {

class EngineContext;

class CWinHttpResponseCSV {
 public:
  int Status = 0;
  std::string StatusText;
  std::string ResponseText;
  void SetProperties(const HttpOutcome& outcome);
};

class CWinHttpRequestCSV {
 public:
  // The user agent of the token request and the lookups.
  static constexpr const char* kUserAgent = "tessera-lims";

  std::string Url;
  std::string Verb = "GET";
  std::string body;

  void SetRequestHeader(const std::string& key, const std::string& value);
  const std::vector<CRequestHeaderCSV>& headers() const { return m_headers; }
  std::optional<CWinHttpResponseCSV> GetResponse(const EngineContext& ctx);

 private:
  std::vector<CRequestHeaderCSV> m_headers;
};

}  // namespace tessera
