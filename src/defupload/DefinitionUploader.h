#pragma once
// Stores a definition package in the target's catalogue over an open root
// connection: the help file and the browser plug-in as two FILES rows, the
// catalogue row in g2_server_lu and its features in g2_lu_f_lu.
//
// A FILES row that a catalogue row uses is never written: when another
// definition's files sit in the folder this one's would take (the folder
// name joins the three identifying texts with "-", so two definitions can
// share it), the upload is refused, naming that definition. A row with the
// folder and name that no catalogue row uses (left by an unfinished upload)
// is taken over.
//
// Everything happens in one transaction, the check for an existing
// definition included: any failure - a bad package, a database error, a
// connection lost half-way - leaves the target exactly as it was (a lost
// connection ends the transaction on the server). Every value from the
// package is a bound parameter, so it is stored exactly as the file says.
//
// It touches no window and writes no log: the report carries the message
// for the operator and the lines to log, so the work can run off the
// window's thread. Failures are values; nothing is thrown.
#include <optional>
#include <string>
#include <vector>

namespace tessera::db {
class Connection;
}

namespace tessera {

// The operator's messages of the upload.
namespace defupload {
inline constexpr const char* kInitFailed = "Unable to init Norvik Tessera Connection Manager";
inline constexpr const char* kConnectFailedTitle = "Failed to connect to Norvik Tessera";
inline constexpr const char* kReadFailed =
    "There was an error Reading the collector, locale, or version definition files. ";
inline constexpr const char* kAlreadyExists = "Definition already exists. Operation Aborted.";
inline constexpr const char* kChmFailed = "CHM File was not uploaded to the database properly.";
inline constexpr const char* kBrowserFailed =
    "Browser File was not uploaded to the database properly. Action Aborted";
inline constexpr const char* kXmlFailed =
    "Could not read XML File. G2_Server_LU file is in an incorrect state.";
inline constexpr const char* kInsertFailedTail =
    " Could not insert recordes into g2_lu or g2_lu_f_lu.";
inline constexpr const char* kExtractFailedTail = " Could not extract files from ";
// Another definition's files are in the folder this one's would take:
// kFolderTakenHead + "LU_ID '...', LU_LOCALE_ID '...', LU_VERSION '...'" +
// " (FILES folder ...)" + kFolderTakenTail.
inline constexpr const char* kFolderTakenHead =
    "The files of this definition would replace those of the definition ";
inline constexpr const char* kFolderTakenTail = ". Operation Aborted.";
inline constexpr const char* kSucceeded = "Upload Successful";
inline constexpr const char* kWindowFailed = "Failed to upload";
inline constexpr const char* kWindowFailedLine = "Upload Failed.";
}  // namespace defupload

struct UploadReport {
  bool ok = false;
  // For the operator when !ok: one of the messages above, or for an
  // unreadable package / a refused insert the error's description, " - ",
  // its number and the message's tail.
  std::string message;
  // What exactly failed (the package problem or the database error).
  std::string detail;
  // What was stored, or with testOnly what would be: one line each, its
  // texts from the package with their controls escaped.
  std::vector<std::string> lines;
  std::optional<long long> helpFileId, browserFileId;
};

// Reads the package at `packagePath` and stores it over `cnn` (open, on
// the root schema). `auditUser` goes into FILES.AUDITUSER. With testOnly
// the package is read and checked and the target only asked whether the
// definition exists: nothing is written.
UploadReport UploadDefinition(db::Connection& cnn, const std::string& packagePath,
                              const std::string& auditUser, bool testOnly = false);

}  // namespace tessera
