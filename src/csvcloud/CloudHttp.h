#pragma once
// The one HTTPS code path that every cloud request takes: the token
// request, the three lookups and the multipart file upload. One call sends
// one request synchronously on the calling thread and returns when the
// answer is complete, the transfer failed or it timed out.
//
// What every request gets:
//  - no proxy, ever: neither the CSV\CSV_EXP_PROXY setting nor the
//    http(s)_proxy / ALL_PROXY environment variables are used;
//  - HTTPS only, HTTP/1.1, TLS 1.2 or newer, the peer certificate and host
//    name always verified (there is no switch to turn this off) against the
//    system's trust store, or against the CA bundle named by the environment
//    variable TESSERA_LIMS_CLOUD_CA_FILE, else by the setting
//    CSV\CSV_EXP_CA_FILE when the catalogue defines it;
//  - redirects are not followed (a bearer token stays with its host);
//  - the caller's headers exactly in the caller's order after the Host line
//    (libcurl's own Accept, Content-Type and Expect lines are replaced or
//    suppressed by the caller's), the body sent byte for byte;
//  - time-outs: 30 s to connect (name lookup, TCP and TLS handshake), and
//    the transfer is abandoned when no byte moves in either direction for
//    30 s. TESSERA_LIMS_CLOUD_TIMEOUT (whole seconds, 1..3600) replaces
//    both numbers;
//  - an answer body above kMaxResponseBytes is refused.
//
// Tests and demos reach a stand-in server under the real host name with
// TESSERA_LIMS_CLOUD_CONNECT_TO: comma-separated entries
// HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT (libcurl's connect-to). The
// request still names the real host, so the certificate check, SNI and the
// Host header stay honest. Operators leave it unset.
//
// Failure: never throws. A transfer that produced no complete HTTP answer
// gives completed = false with libcurl's error number and description.
// Header values holding CR or LF are refused before anything is sent.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tessera {

class EngineContext;

// One request header: key and value, sent as "Key: Value".
class CRequestHeaderCSV {
 public:
  std::string Key;
  std::string Value;
};

struct HttpExchange {
  std::string verb = "GET";                // GET or POST (others are sent as custom verbs)
  std::string url;                         // must be https://
  std::vector<CRequestHeaderCSV> headers;  // in sending order
  std::string body;                        // bytes; sent with POST
  std::string userAgent;                   // empty: no User-Agent line
};

struct HttpOutcome {
  bool completed = false;  // an HTTP answer arrived in full
  int errorNumber = 0;     // libcurl's error code when not completed
  std::string errorDescription;
  int status = 0;
  std::string statusText;  // the reason phrase of the status line
  std::string body;
};

struct CloudTransportSettings {
  std::string caFile;                  // empty: the system's trust store
  std::vector<std::string> connectTo;  // libcurl connect-to entries
  long connectTimeoutSeconds = 30;
  long stallTimeoutSeconds = 30;
};

inline constexpr std::size_t kMaxResponseBytes = 64u * 1024u * 1024u;
inline constexpr const char* kCloudCaFileVariable = "TESSERA_LIMS_CLOUD_CA_FILE";
inline constexpr const char* kCloudConnectToVariable = "TESSERA_LIMS_CLOUD_CONNECT_TO";
inline constexpr const char* kCloudTimeoutVariable = "TESSERA_LIMS_CLOUD_TIMEOUT";
inline constexpr const char* kCloudCaFileKey = "CSV\\CSV_EXP_CA_FILE";

// The transport settings in force now (environment and configuration).
CloudTransportSettings currentTransportSettings(const EngineContext& ctx);

// Sends the request with the settings in force now.
HttpOutcome performHttp(const EngineContext& ctx, const HttpExchange& request);
HttpOutcome performHttp(const HttpExchange& request, const CloudTransportSettings& settings);

}  // namespace tessera

namespace tessera {

// A value placed into one segment of a URL path: A-Z a-z 0-9 - _ ~ stay,
// every other byte (the dot included, so "." and ".." cannot step out of
// the path) becomes %XX; a value can never add segments, a query or a
// fragment.
std::string percentEncodePathSegment(std::string_view value);

}  // namespace tessera
