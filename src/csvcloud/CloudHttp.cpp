/*
 * Sends one HTTPS request per call on a fresh libcurl easy handle. currentTransportSettings reads
 * the CA file, connect-to entries and time-outs from the environment and configuration.
 * performHttp checks the request, sets the options, runs the transfer and turns the result into an
 * HttpOutcome. The callbacks share per-call state through pointers: onBody and onHeader fill a
 * Sink and onProgress updates a StallWatch, and both are read afterwards to explain an abandoned
 * transfer.
 */
#include "csvcloud/CloudHttp.h"

#include <curl/curl.h>

#include <chrono>
#include <mutex>

#include "app/EngineContext.h"
#include "app/KELConfiguration.h"
#include "common/Text.h"
#include "platform/Process.h"

namespace tessera {

namespace {

void globalInit() {
  // std::call_once runs curl_global_init exactly once, even when requests start on several threads
  // at the same time.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlHandle {
  // Null when libcurl cannot create the handle; performHttp checks this before any use.
  CURL* p = curl_easy_init();
  ~CurlHandle() {
    if (p) curl_easy_cleanup(p);
  }
};

struct Slist {
  curl_slist* p = nullptr;
  ~Slist() { curl_slist_free_all(p); }
  bool append(const std::string& line) {
    // When the append fails, libcurl leaves the existing list intact, so p is kept and later freed
    // by the destructor.
    curl_slist* n = curl_slist_append(p, line.c_str());
    if (!n) return false;
    p = n;
    return true;
  }
};

struct Sink {
  std::string body;
  std::string statusLine;
  bool tooLarge = false;
};

// Abandons a transfer when no byte has moved in either direction for the
// stall time-out: waiting for a slow answer after a large upload counts
// from the last byte sent, not from an average speed.
struct StallWatch {
  using Clock = std::chrono::steady_clock;
  std::chrono::seconds limit;
  // -1 matches no real byte count, so the first callback always starts the clock.
  curl_off_t moved = -1;
  Clock::time_point since = Clock::now();
  bool stalled = false;
};

int onProgress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
               curl_off_t ulNow) {
  (void)dlTotal;
  (void)ulTotal;
  auto* w = static_cast<StallWatch*>(user);
  curl_off_t moved = dlNow + ulNow;
  auto now = StallWatch::Clock::now();
  if (moved != w->moved) {
    w->moved = moved;
    w->since = now;
    return 0;
  }
  // With a 30 s limit, sending 10 MB and then moving no byte for 30 s while the server works
  // aborts the transfer, even though the average speed was high.
  if (now - w->since >= w->limit) {
    w->stalled = true;
    return 1;  // makes libcurl abandon the transfer
  }
  return 0;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  // Checked before appending, so body stays within kMaxResponseBytes. Returning fewer bytes than
  // given makes libcurl stop with a write error.
  if (sink->body.size() + n > kMaxResponseBytes) {
    sink->tooLarge = true;
    return 0;  // makes libcurl abandon the transfer
  }
  sink->body.append(data, n);
  return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  // Every status line replaces the last one, so an interim answer
  // (100 Continue) gives way to the final one.
  if (line.starts_with("HTTP/")) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    sink->statusLine = line;
  }
  return n;
}

// "HTTP/1.1 201 Created" -> "Created".
std::string reasonPhrase(const std::string& statusLine) {
  // Splits on the first two spaces. "HTTP/1.1 200" without a phrase gives "", and a phrase
  // containing spaces is kept whole.
  size_t a = statusLine.find(' ');
  if (a == std::string::npos) return {};
  size_t b = statusLine.find(' ', a + 1);
  return b == std::string::npos ? std::string{} : statusLine.substr(b + 1);
}

bool hasLineBreak(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

bool hasHeader(const HttpExchange& r, std::string_view key) {
  for (const auto& h : r.headers)
    if (text::iequals(h.Key, key)) return true;
  return false;
}

HttpOutcome refused(int number, std::string description) {
  HttpOutcome o;
  o.errorNumber = number;
  o.errorDescription = std::move(description);
  return o;
}

}  // namespace

CloudTransportSettings currentTransportSettings(const EngineContext& ctx) {
  CloudTransportSettings s;
  // The environment variable wins over the configuration item, and a blank variable falls through
  // to the item.
  if (auto ca = platform::environmentValue(kCloudCaFileVariable); ca && !text::isBlank(*ca)) {
    s.caFile = text::trim(*ca);
  } else if (KELConfiguration* config = ctx.config; config && config->ItemExists(kCloudCaFileKey)) {
    s.caFile = text::trim(config->item(kCloudCaFileKey));
  }
  if (auto to = platform::environmentValue(kCloudConnectToVariable)) {
    for (const std::string& entry : text::split(*to, ','))
      if (!text::isBlank(entry)) s.connectTo.push_back(text::trim(entry));
  }
  if (auto t = platform::environmentValue(kCloudTimeoutVariable)) {
    // A result of 0 keeps both 30 s defaults; a positive one sets the connect and stall time-outs
    // to the same value.
    long long seconds = text::clampedInteger(*t, 1, 3600, 0);
    if (seconds > 0) s.connectTimeoutSeconds = s.stallTimeoutSeconds = static_cast<long>(seconds);
  }
  return s;
}

HttpOutcome performHttp(const EngineContext& ctx, const HttpExchange& request) {
  return performHttp(request, currentTransportSettings(ctx));
}

HttpOutcome performHttp(const HttpExchange& request, const CloudTransportSettings& settings) {
  globalInit();
  if (!text::startsWith(text::lower(request.url), "https://"))
    return refused(CURLE_UNSUPPORTED_PROTOCOL, "Only https addresses are used: " + request.url);
  CurlHandle curl;
  if (!curl.p) return refused(CURLE_FAILED_INIT, "The HTTP client could not be created");

  Slist headers;
  for (const auto& h : request.headers) {
    // A colon in the key would split it into another header name and value, and CR or LF would add
    // extra header lines.
    if (hasLineBreak(h.Key) || hasLineBreak(h.Value) || h.Key.find(':') != std::string::npos)
      return refused(CURLE_BAD_FUNCTION_ARGUMENT,
                     "The request header " + h.Key + " holds a line break or colon");
    // "Key;" is libcurl's way to send a header with an empty value.
    if (!headers.append(h.Value.empty() ? h.Key + ";" : h.Key + ": " + h.Value))
      return refused(CURLE_OUT_OF_MEMORY, "Out of memory");
  }
  // A body above 1 MB would otherwise wait for "100 Continue".
  if (!hasHeader(request, "Expect")) headers.append("Expect:");
  // Without a caller's Accept, libcurl would add "Accept: */*".
  if (!hasHeader(request, "Accept")) headers.append("Accept:");

  Slist connectTo;
  for (const auto& entry : settings.connectTo) connectTo.append(entry);

  Sink sink;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  CURL* c = curl.p;
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for its time-outs, which matters when several threads make
  // requests.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // An empty proxy text disables every proxy, the environment's included.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (!settings.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, settings.caFile.c_str());
  if (connectTo.p) curl_easy_setopt(c, CURLOPT_CONNECT_TO, connectTo.p);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, settings.connectTimeoutSeconds);
  // The watch and the sink live on this stack frame and must outlive curl_easy_perform, because
  // libcurl holds pointers to them.
  StallWatch watch{std::chrono::seconds(settings.stallTimeoutSeconds)};
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &watch);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  if (!request.userAgent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, request.userAgent.c_str());
  // With the caller's own Accept-Encoding line, this only switches on the
  // decoding of a compressed answer; the caller's line is the one sent.
  if (hasHeader(request, "Accept-Encoding")) curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.p);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &sink);

  if (request.verb == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // POSTFIELDS points at the body without copying it, so request.body must stay unchanged until
    // perform returns. The explicit size lets the body contain zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    // Any other verb keeps the POST body but changes the method name on the request line.
    if (request.verb != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.verb.c_str());
  }

  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    // The error buffer usually holds the more specific message; curl_easy_strerror is the fallback
    // when it is empty.
    std::string description = errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc);
    // Aborts caused by this file's own callbacks reach libcurl only as a write or callback error,
    // so they are reworded here.
    if (sink.tooLarge)
      description = "The answer is larger than " + std::to_string(kMaxResponseBytes) + " bytes";
    // Checked last, so a stall takes precedence over the size message and is reported as
    // CURLE_OPERATION_TIMEDOUT.
    if (watch.stalled) {
      rc = CURLE_OPERATION_TIMEDOUT;
      description = "Operation timed out: nothing was sent or received for " +
                    std::to_string(settings.stallTimeoutSeconds) + " seconds";
    }
    return refused(rc, description);
  }
  HttpOutcome o;
  o.completed = true;
  long status = 0;
  // Every status, 4xx and 5xx included, counts as completed; reading its meaning is left to the
  // caller.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  o.status = static_cast<int>(status);
  o.statusText = reasonPhrase(sink.statusLine);
  o.body = std::move(sink.body);
  return o;
}

}  // namespace tessera

namespace tessera {

// For example, "a/b.c" becomes "a%2Fb%2Ec", so slashes and dots cannot change the path.
std::string percentEncodePathSegment(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace tessera
