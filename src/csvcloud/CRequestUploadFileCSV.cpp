#include "csvcloud/CRequestUploadFileCSV.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/AppContext.h"
#include "common/Text.h"
#include "csvcloud/CloudHttp.h"

namespace tessera {

namespace {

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
  content.resize(static_cast<size_t>(in.gcount()));
  if (in.bad()) {
    why = "The file " + path + " cannot be read";
    return false;
  }
  return true;
}

}  // namespace

CsvUploadState& csvUploadState() {
  static CsvUploadState state;
  return state;
}

std::string CRequestUploadFileCSV::bareFileName(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string CRequestUploadFileCSV::multipartBody(std::string_view bareName,
                                                 std::string_view content) {
  std::string body;
  body.reserve(content.size() + 256);
  body += "--";
  body += kBoundary;
  body += "\r\n";
  body += "Content-Disposition: form-data; name=\"file\"; filename=\"";
  body += bareName;
  body += "\"\r\n";
  body += "Content-Type: text/csv\r\n";
  body += "\r\n";
  body += content;
  body += "\r\n--";
  body += kBoundary;
  body += "--\r\n";
  return body;
}

long CRequestUploadFileCSV::rowCountOf(std::string_view content) {
  long pairs = 0;
  for (size_t p = content.find("\r\n"); p != std::string_view::npos;
       p = content.find("\r\n", p + 2))
    ++pairs;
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
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket))
    host.resize(colon);
  return "https://" + host + url.substr(pathStart);
}

bool CRequestUploadFileCSV::pvPostFileHTTP(const std::string& filePath) {
  answered = false;
  failureText.clear();
  filepath = filePath;

  std::string content;
  if (!readWhole(filePath, content, failureText)) return false;
  rowCount = rowCountOf(content);
  csvUploadState().lastRowCount = rowCount;

  std::string name = bareFileName(filePath);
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

  HttpExchange exchange;
  exchange.verb = "POST";
  exchange.url = uploadUrl(Url, PlantID);
  exchange.userAgent = kUserAgent;
  exchange.headers = {
      {"Content-Type", std::string("multipart/form-data; boundary=") + kBoundary},
      {"Authorization", "Bearer " + AccessToken},
      {"Accept", "*/*"},
      {"Accept-Encoding", "gzip, deflate, br"},
      {"Connection", "keep-alive"},
  };
  exchange.body = multipartBody(name, content);
  content.clear();
  content.shrink_to_fit();

  HttpOutcome outcome = performHttp(exchange);
  if (!outcome.completed) {
    failureText = "Error " + std::to_string(outcome.errorNumber) + ": " + outcome.errorDescription;
    writeLog("Upload of " + filePath + " to " + exchange.url + " failed: " + failureText, 1);
    return false;
  }
  answered = true;
  responseText = outcome.body;
  statusCode = std::to_string(outcome.status);
  csvUploadState().lastResponse = responseText;
  csvUploadState().lastStatus = statusCode;
  writeLog("Upload of " + filePath + " to " + exchange.url + " answered " + statusCode, 5);
  return statusCode.starts_with("201");
}

}  // namespace tessera
