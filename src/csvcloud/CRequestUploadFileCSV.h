#pragma once
// One CSV file posted to the plant's spreadsheet import as
// multipart/form-data over HTTPS (port 443 always, whatever port the
// configured address names).
//
// Headers, in this order: Content-Type (multipart/form-data with the fixed
// boundary), Authorization (Bearer + token), Accept (*/*), Accept-Encoding
// (gzip, deflate, br), Connection (keep-alive); User-Agent is "Uploader".
// The body, byte for byte: "--" boundary CR LF, the Content-Disposition
// line naming the part "file" with the file's bare name, "Content-Type:
// text/csv" CR LF, CR LF, the file's bytes unchanged, CR LF "--" boundary
// "--" CR LF.
//
// pvPostFileHTTP is true exactly when the platform answered with a status
// whose text begins "201"; 200 and every other status are failures. When
// the platform answered, responseText/statusCode hold its answer (and are
// copied to the process-wide csvUploadState()); when it did not, they are
// left as they were and failureText says why. A file that cannot be read,
// a file name holding a double quote, CR or LF (it would break the part
// header), an empty plant identifier or an address without an API base
// are refused before anything is sent.
#include <cstdint>
#include <string>
#include <string_view>

namespace tessera {

// What the uploads of this process last saw: the last answer body, its
// status code text and the row count of the last file read.
struct CsvUploadState {
  std::string lastResponse;
  std::string lastStatus;
  long lastRowCount = 0;
};
CsvUploadState& csvUploadState();

class CRequestUploadFileCSV {
 public:
  static constexpr const char* kBoundary = "5cae90b4-f6cc-2471-48e8-dae5ea22e349";
  static constexpr const char* kUserAgent = "Uploader";
  // Files above this size are refused rather than read into memory.
  static constexpr std::uintmax_t kMaxFileBytes = 512u * 1024u * 1024u;

  std::string Url;  // the API base (CloudApiBase)
  std::string PlantID;
  std::string filepath;
  std::string AccessToken;

  bool pvPostFileHTTP(const std::string& filePath);

  // Results of the last pvPostFileHTTP.
  bool answered = false;
  std::string responseText;
  std::string statusCode;
  long rowCount = 0;
  std::string failureText;  // why no answer was obtained

  // Building blocks, public for tests.
  static std::string bareFileName(std::string_view path);
  static std::string multipartBody(std::string_view bareName, std::string_view content);
  // CR LF pairs minus one (the header line): an empty file gives -1.
  static long rowCountOf(std::string_view content);
  // The upload URL for an API base and plant: https://host/path with any
  // port of the base dropped (443 is used).
  static std::string uploadUrl(std::string_view apiBase, std::string_view plantId);
};

}  // namespace tessera
