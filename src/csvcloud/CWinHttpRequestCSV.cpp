/*
 * Adapts a small request object to performHttp. Headers added with SetRequestHeader are sent in
 * call order. GetResponse logs each outcome and turns a completed answer into a
 * CWinHttpResponseCSV.
 */
#include "csvcloud/CWinHttpRequestCSV.h"

#include "app/EngineContext.h"

namespace tessera {

void CWinHttpResponseCSV::SetProperties(const HttpOutcome& outcome) {
  Status = outcome.status;
  StatusText = outcome.statusText;
  ResponseText = outcome.body;
}

void CWinHttpRequestCSV::SetRequestHeader(const std::string& key, const std::string& value) {
  // Headers are appended, not replaced, so setting one key twice sends both lines.
  m_headers.push_back({key, value});
}

std::optional<CWinHttpResponseCSV> CWinHttpRequestCSV::GetResponse(const EngineContext& ctx) {
  HttpExchange exchange;
  exchange.verb = Verb;
  exchange.url = Url;
  exchange.headers = m_headers;
  exchange.body = body;
  exchange.userAgent = kUserAgent;
  HttpOutcome outcome = performHttp(ctx, exchange);
  // An answer with any status counts as completed; only transport failures reach the box.
  if (!outcome.completed) {
    ctx.writeLog("HTTP " + Verb + " " + Url + " failed: " + outcome.errorDescription, 1);
    ctx.msgBox(
        "Error " + std::to_string(outcome.errorNumber) + " occured!\r\n" + outcome.errorDescription,
        kMbOk | kMbIconCritical, "WinHTTP Request");
    return std::nullopt;
  }
  ctx.writeLog("HTTP " + Verb + " " + Url + " answered " + std::to_string(outcome.status), 5);
  CWinHttpResponseCSV response;
  response.SetProperties(outcome);
  return response;
}

}  // namespace tessera
