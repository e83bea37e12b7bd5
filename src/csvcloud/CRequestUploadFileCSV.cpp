/*
 * Sends one CSV file to the spreadsheet import. pvPostFileHTTP reads the whole file, records its
 * row count and checks the name, plant and address. It then picks a boundary found in neither the
 * file nor the name, builds the multipart body and posts it through performHttp. The static
 * helpers each build one piece and keep no state. Results land in the object's fields, and the row
 * count, answer and status are also copied to the process-wide csvUploadState(), so each upload
 * overwrites the last.
 */
#include "csvcloud/CRequestUploadFileCSV.h"

#include <openssl/rand.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/EngineContext.h"
#include "common/Text.h"
#include "csvcloud/CloudHttp.h"

namespace tessera {

namespace {

// Reads the file into content and refuses sizes above kMaxFileBytes before allocating. On any
// failure, why holds the message and the result is false.
bool readWhole(const std::string& path, std::string& content, std::string& why) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec) {
    why = "The file " + path + " cannot be read: " + ec.message();
    return false;
  }
  if (size > CRequestUploadFileCSV::kMaxFileBytes) {
    why = "The file " + path + " is larger than " +
          std::to_string(CRequestUploadFileCSV::kMaxFileBytes) + " bytes";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = "The file " + path + " cannot be opened";
    return false;
  }
  content.assign(static_cast<size_t>(size), '\0');
  in.read(content.data(), static_cast<std::streamsize>(size));
  // Trims to the bytes actually read, so a file that shrank after file_size leaves no trailing
  // zero bytes.
  content.resize(static_cast<size_t>(in.gcount()));
  if (in.bad()) {
    why = "The file " + path + " cannot be read";
    return false;
  }
  return true;
}

}  // namespace

CsvUploadState& csvUploadState() {
  // A function-local static, created on first use and shared by every upload in the process.
  static CsvUploadState state;
  return state;
}

std::string CRequestUploadFileCSV::bareFileName(std::string_view path) {
  // Either separator counts: "C:\out\a.csv" and "/out/a.csv" both give "a.csv", and a path ending
  // in a separator gives "".
  size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::optional<std::string> CRequestUploadFileCSV::randomBoundary() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string b;
  b.reserve(2 * sizeof bytes);
  for (unsigned char c : bytes) {
    b += kHex[c >> 4];
    b += kHex[c & 0x0f];
  }
  return b;
}

std::optional<std::string> CRequestUploadFileCSV::chooseBoundary(
    std::string_view bareName, std::string_view content,
    const std::function<std::optional<std::string>()>& draw) {
  for (int i = 0; i < kBoundaryDraws; ++i) {
    std::optional<std::string> b = draw();
    // A failed or empty draw ends the search at once; an empty boundary would be found at position
    // 0 of any text.
    if (!b || b->empty()) return std::nullopt;
    if (content.find(*b) == std::string_view::npos && bareName.find(*b) == std::string_view::npos)
      return b;
  }
  return std::nullopt;
}

std::string CRequestUploadFileCSV::multipartBody(std::string_view boundary,
                                                 std::string_view bareName,
                                                 std::string_view content) {
  std::string body;
  body.reserve(content.size() + 256);
  body += "--";
  body += boundary;
  body += "\r\n";
  body += "Content-Disposition: form-data; name=\"file\"; filename=\"";
  body += bareName;
  body += "\"\r\n";
  body += "Content-Type: text/csv\r\n";
  body += "\r\n";
  body += content;
  body += "\r\n--";
  body += boundary;
  body += "--\r\n";
  return body;
}

long CRequestUploadFileCSV::rowCountOf(std::string_view content) {
  long pairs = 0;
  for (size_t p = content.find("\r\n"); p != std::string_view::npos;
       p = content.find("\r\n", p + 2))
    ++pairs;
  // Subtracts the header line. "h\r\na\r\nb\r\n" holds three pairs and gives 2. A last row without
  // CR LF is not counted, and LF-only line ends count as none.
  return pairs - 1;
}

std::string CRequestUploadFileCSV::uploadUrl(std::string_view apiBase, std::string_view plantId) {
  std::string url = std::string(apiBase) + "/operations/spreadsheet/v1/" +
                    percentEncodePathSegment(plantId) + "/importfile";
  size_t scheme = url.find("://");
  size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
  size_t pathStart = url.find('/', hostStart);
  std::string host = url.substr(hostStart, pathStart - hostStart);
  // Drop a port: after the closing bracket of an IPv6 literal, else after
  // the last colon.
  size_t bracket = host.rfind(']');
  size_t colon = host.rfind(':');
  // For example, "host:8443" becomes "host" and "[::1]:8443" becomes "[::1]". In "[::1]" alone,
  // every colon precedes the bracket, so nothing is cut.
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket))
    host.resize(colon);
  // Whatever scheme the base named is replaced by https, and the plant identifier occupies exactly
  // one percent-encoded path segment.
  return "https://" + host + url.substr(pathStart);
}

bool CRequestUploadFileCSV::pvPostFileHTTP(const EngineContext& ctx, const std::string& filePath) {
  answered = false;
  failureText.clear();
  filepath = filePath;

  std::string content;
  if (!readWhole(filePath, content, failureText)) return false;
  // The row count is recorded before the checks below, so a file that is refused later still
  // updates it.
  rowCount = rowCountOf(content);
  csvUploadState().lastRowCount = rowCount;

  std::string name = bareFileName(filePath);
  // Checked on the bare name because that name is placed inside a quoted Content-Disposition
  // header line.
  if (name.find_first_of("\"\r\n") != std::string::npos) {
    failureText =
        "The file name " + name + " holds a double quote or line break and cannot be sent";
    return false;
  }
  if (text::isBlank(PlantID)) {
    failureText = "No plant identifier is configured (CSV\\CSV_EXP_PLANT_ID)";
    return false;
  }
  if (Url.empty()) {
    failureText = "No API address";
    return false;
  }

  const std::optional<std::string> drawn = chooseBoundary(name, content);
  if (!drawn) {
    failureText = "No multipart boundary could be drawn for " + filePath;
    return false;
  }
  boundary = *drawn;

  HttpExchange exchange;
  exchange.verb = "POST";
  exchange.url = uploadUrl(Url, PlantID);
  exchange.userAgent = kUserAgent;
  exchange.headers = {
      {"Content-Type", "multipart/form-data; boundary=" + boundary},
      {"Authorization", "Bearer " + AccessToken},
      {"Accept", "*/*"},
      {"Accept-Encoding", "gzip, deflate, br"},
      {"Connection", "keep-alive"},
  };
  exchange.body = multipartBody(boundary, name, content);
  // The file's bytes now live in exchange.body, so this second copy is released before the
  // transfer.
  content.clear();
  content.shrink_to_fit();

  HttpOutcome outcome = performHttp(ctx, exchange);
  if (!outcome.completed) {
    failureText = "Error " + std::to_string(outcome.errorNumber) + ": " + outcome.errorDescription;
    ctx.writeLog("Upload of " + filePath + " to " + exchange.url + " failed: " + failureText, 1);
    return false;
  }
  answered = true;
  responseText = outcome.body;
  statusCode = std::to_string(outcome.status);
  csvUploadState().lastResponse = responseText;
  csvUploadState().lastStatus = statusCode;
  ctx.writeLog("Upload of " + filePath + " to " + exchange.url + " answered " + statusCode, 5);
  // Only a status text starting with 201 counts as success, but the answer fields above are set
  // for every status.
  return statusCode.starts_with("201");
}

}  // namespace tessera
