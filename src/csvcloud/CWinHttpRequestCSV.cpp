#include "csvcloud/CWinHttpRequestCSV.h"

#include "app/AppContext.h"

namespace tessera {

void CWinHttpResponseCSV::SetProperties(const HttpOutcome& outcome) {
  Status = outcome.status;
  StatusText = outcome.statusText;
  ResponseText = outcome.body;
}

void CWinHttpRequestCSV::SetRequestHeader(const std::string& key, const std::string& value) {
  m_headers.push_back({key, value});
}

std::optional<CWinHttpResponseCSV> CWinHttpRequestCSV::GetResponse() {
  HttpExchange exchange;
  exchange.verb = Verb;
  exchange.url = Url;
  exchange.headers = m_headers;
  exchange.body = body;
  exchange.userAgent = kUserAgent;
  HttpOutcome outcome = performHttp(exchange);
  if (!outcome.completed) {
    writeLog("HTTP " + Verb + " " + Url + " failed: " + outcome.errorDescription, 1);
    msgBox(
        "Error " + std::to_string(outcome.errorNumber) + " occured!\r\n" + outcome.errorDescription,
        kMbOk | kMbIconCritical, "WinHTTP Request");
    return std::nullopt;
  }
  writeLog("HTTP " + Verb + " " + Url + " answered " + std::to_string(outcome.status), 5);
  CWinHttpResponseCSV response;
  response.SetProperties(outcome);
  return response;
}

}  // namespace tessera
