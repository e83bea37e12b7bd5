#pragma once
// Uploading the CSV files of a run to the configured plant of the Nimbo
// platform, and reading the import summary of its answer.
//
// UploadCsvFiles logs in once (CloudLogin without the success box) and
// posts every file in the order given with that one token; a failed login
// leaves the token empty and the uploads are still attempted (the platform
// refuses them, each with its own failure box). The batch succeeds only
// when every file was uploaded; an empty list is a failure.
//
// UploadOneFile reports success in the activity log (level 0): "File
// Uploaded " + path, "Rows in file " + rows, the summary; and the box (no
// icon) "File successfully uploaded" CR LF path CR LF CR LF summary. A
// failure shows the box "File upload failed!  Response = '" + the
// platform's answer + "'"; when the platform gave no answer the reason of
// this attempt stands in the quotes. In service mode boxes are logged.
//
// Why a batch failed stays in csvUploadState().lastFailure (the first
// failed file's reason and path), for the run to report as the failure's
// cause rather than whatever box came last.
#include <string>
#include <vector>

namespace tessera {

class EngineContext;

bool UploadCsvFiles(const EngineContext& ctx, const std::vector<std::string>& files);
// "" on success, "Error" on failure.
std::string UploadOneFile(const EngineContext& ctx, const std::string& accessToken,
                          const std::string& plantId, const std::string& filePath);

// The "ImportedRecords=" and "MatchedTags=" lines (each ending CR LF, in the
// answer's item order) of an import answer; empty when the answer holds no
// keyValues items list.
std::string ParseUploadSummary(const std::string& responseText);

}  // namespace tessera
