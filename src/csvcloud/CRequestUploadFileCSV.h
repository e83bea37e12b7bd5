#pragma once
// One CSV file posted to the plant's spreadsheet import as
// multipart/form-data over HTTPS (port 443 always, whatever port the
// configured address names).
//
// Headers, in this order: Content-Type (multipart/form-data with the
// request's boundary), Authorization (Bearer + token), Accept (*/*), Accept-Encoding
// (gzip, deflate, br), Connection (keep-alive); User-Agent is "Uploader".
// The body, byte for byte: "--" boundary CR LF, the Content-Disposition
// line naming the part "file" with the file's bare name, "Content-Type:
// text/csv" CR LF, CR LF, the file's bytes unchanged, CR LF "--" boundary
// "--" CR LF.
//
// The boundary is drawn afresh for every request (16 random bytes from
// OpenSSL, 32 hexadecimal digits) and never occurs in the file or its name:
// a drawn one that does is replaced by another. A fixed boundary would let
// a LIMS text holding CR LF "--" + boundary end the part early and forge
// another one.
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
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tessera {

class EngineContext;

// What the uploads of this process last saw: the last answer body, its
// status code text and the row count of the last file read.
struct CsvUploadState {
  std::string lastResponse;
  std::string lastStatus;
  long lastRowCount = 0;
  // Why the first failed file of the last batch (UploadCsvFiles) failed,
  // with the file: "Error 52: Empty reply from server (file /out/x.csv)";
  // "" when every file of the batch was uploaded.
  std::string lastFailure;
};
CsvUploadState& csvUploadState();

class CRequestUploadFileCSV {
 public:
  static constexpr const char* kUserAgent = "Uploader";
  // Files above this size are refused rather than read into memory.
  static constexpr std::uintmax_t kMaxFileBytes = 512u * 1024u * 1024u;

  std::string Url;  // the API base (CloudApiBase)
  std::string PlantID;
  std::string filepath;
  std::string AccessToken;

  bool pvPostFileHTTP(const EngineContext& ctx, const std::string& filePath);

  // Results of the last pvPostFileHTTP.
  bool answered = false;
  std::string responseText;
  std::string statusCode;
  long rowCount = 0;
  std::string failureText;  // why no answer was obtained

  // Building blocks, public for tests.
  static std::string bareFileName(std::string_view path);
  static std::string multipartBody(std::string_view boundary, std::string_view bareName,
                                   std::string_view content);
  // A random boundary (32 hexadecimal digits); nothing when the random
  // source fails.
  static std::optional<std::string> randomBoundary();
  // A boundary from `draw` that occurs neither in `content` nor in
  // `bareName`; nothing when `draw` fails or gives none that fits within
  // kBoundaryDraws tries.
  static constexpr int kBoundaryDraws = 8;
  static std::optional<std::string> chooseBoundary(
      std::string_view bareName, std::string_view content,
      const std::function<std::optional<std::string>()>& draw = randomBoundary);
  // The boundary of the last request sent ("" before the first).
  std::string boundary;
  // CR LF pairs minus one (the header line): an empty file gives -1.
  static long rowCountOf(std::string_view content);
  // The upload URL for an API base and plant: https://host/path with any
  // port of the base dropped (443 is used).
  static std::string uploadUrl(std::string_view apiBase, std::string_view plantId);
};

}  // namespace tessera
