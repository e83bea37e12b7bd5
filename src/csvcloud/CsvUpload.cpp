/*
 * Uploads a run's CSV files to the platform with one login token, reports each outcome in the logs
 * and a message box, and keeps the first failure's reason in the shared upload state.
 * UploadCsvFiles clears that state, logs in and calls UploadOneFile for each file in order.
 * UploadOneFile posts the file and, on success, takes the import summary from the answer through
 * ParseUploadSummary.
 */
#include "csvcloud/CsvUpload.h"

#include "app/EngineContext.h"
#include "common/Text.h"
#include "csvcloud/CFFErrorCSV.h"
#include "csvcloud/CRequestUploadFileCSV.h"
#include "csvcloud/CloudLogin.h"

namespace tessera {

namespace {}  // namespace

std::string ParseUploadSummary(const std::string& responseText) {
  static const std::string kMarker = "keyValues\":{\"items\":[{";
  size_t m = responseText.find(kMarker);
  if (m == std::string::npos) return {};
  size_t from = m + kMarker.size();
  // The list ends at the first "}]}" after the marker.
  size_t end = responseText.find("}]}", from);
  if (end == std::string::npos) return {};
  // The items without the closing brace of the last one.
  std::string list = responseText.substr(from, end - from);
  std::string summary;
  // Example: after quotes are removed, an item "a:b:ImportedRecords,v:12" splits into
  // "a:b:ImportedRecords" and "v:12". That gives the key "ImportedRecords" and the value "12", so
  // the line "ImportedRecords=12" is added.
  for (const std::string& item : text::split(list, "},{")) {
    std::string plain = text::replaceAll(item, "\"", "");
    std::vector<std::string> fields = text::split(plain, ',');
    std::string key, value;
    if (fields.size() >= 2) {
      std::vector<std::string> first = text::split(fields[0], ':');
      std::vector<std::string> second = text::split(fields[1], ':');
      if (first.size() >= 3 && second.size() >= 2) {
        key = first[2];
        value = second[1];
      }
    }
    // An item with fewer than two fields, or too few colons, leaves the key empty and adds
    // nothing; other keys are dropped too.
    if (key == "ImportedRecords" || key == "MatchedTags") summary += key + "=" + value + "\r\n";
  }
  return summary;
}

std::string UploadOneFile(const EngineContext& ctx, const std::string& accessToken,
                          const std::string& plantId, const std::string& filePath) {
  CRequestUploadFileCSV request;
  auto base = CloudApiBase(ctx.csv.uploadUrl, "api");
  request.Url = base.value_or("");
  request.PlantID = plantId;
  request.filepath = filePath;
  request.AccessToken = accessToken;
  // The post is made only when the upload URL yields an API base. Otherwise the failure text names
  // the URL's problem, so the box and the batch state show it.
  bool ok = base && request.pvPostFileHTTP(ctx, filePath);
  if (!base) request.failureText = CloudApiBaseProblem(ctx.csv.uploadUrl);

  if (ok) {
    std::string summary = ParseUploadSummary(request.responseText);
    ctx.activityLog("File Uploaded " + filePath, 0);
    ctx.activityLog("Rows in file " + std::to_string(request.rowCount), 0);
    ctx.activityLog(summary, 0);
    ctx.msgBox("File successfully uploaded\r\n" + filePath + "\r\n\r\n" + summary, kMbOk);
    return {};
  }
  // With an answer, the platform's text is shown. Without one (no base, or no response), the
  // request's own failure text is shown and also written to the log.
  std::string shown = request.answered ? request.responseText : request.failureText;
  if (!request.answered)
    ctx.writeLog("File upload of " + filePath + " failed: " + request.failureText, 0);
  // Only the first failing file of a batch sets the reason, because UploadCsvFiles clears it
  // before its loop.
  if (csvUploadState().lastFailure.empty()) {
    // The platform's answer can be long: its first line, cut, is enough to
    // name the cause; the box and the log hold the rest.
    std::string why = request.answered ? "the platform answered " + request.statusCode + ": " +
                                             CFFErrorCSV::capped(request.responseText.substr(
                                                 0, request.responseText.find_first_of("\r\n")))
                                       : request.failureText;
    csvUploadState().lastFailure = why + " (file " + filePath + ")";
  }
  ctx.msgBox("File upload failed!  Response = '" + shown + "'", kMbOk);
  return "Error";
}

bool UploadCsvFiles(const EngineContext& ctx, const std::vector<std::string>& files) {
  ctx.writeLog("Start of file upload", 9);
  // Cleared first, so a reason left over from an earlier batch is not reported for this one.
  csvUploadState().lastFailure.clear();
  std::string token;
  CloudLogin(ctx, token, false);
  // An empty list starts as false, so uploading no files is a failed batch.
  bool all = !files.empty();
  for (const std::string& file : files)
    if (UploadOneFile(ctx, token, ctx.csv.plantId, file) == "Error") all = false;
  if (files.empty()) {
    ctx.writeLog("No CSV file to upload", 0);
    csvUploadState().lastFailure = "no CSV file to upload";
  }
  return all;
}

}  // namespace tessera
