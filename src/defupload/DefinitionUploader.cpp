#include "defupload/DefinitionUploader.h"

#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Text.h"
#include "db/Connection.h"
#include "defupload/DefinitionPackage.h"

namespace tessera {

namespace {

using namespace defupload;

const char* kExistsQuery =
    "Select lu_ID from G2_SERVER_LU where LU_ID = ? and LU_LOCALE_ID = ? and LU_Version = ?";
const char* kFileQuery = "SELECT ID FROM FILES WHERE DIRNAME=? AND FILENAME=? ORDER BY ID";
const char* kOwnerQuery =
    "select lu_id, lu_locale_id, lu_version from g2_server_lu "
    "where chm_file_id = ? or browser_plugin_file_id = ?";
const char* kFeatureInsert =
    "insert into g2_LU_F_LU(LU_ID, LU_VERSION, LU_LOCALE_ID, KEYVALUE, CURVALUE, KEY_DESC) "
    "values (?, ?, ?, ?, ?, ?)";

std::string describe(const Variant& v) {
  if (v.isNull()) return "null";
  if (v.isNumber()) return v.toText();
  return "'" + v.toText() + "'";
}

std::string dbErrorText(const db::DbError& e) {
  return e.description() + " - " + std::to_string(e.number());
}

bool definitionExists(db::Connection& cnn, const DefinitionPackage& pkg) {
  return !cnn.query(kExistsQuery, {pkg.luId(), pkg.locale(), pkg.version()}).eof();
}

// The catalogue row that uses FILES row `id` as its help file or plug-in,
// as "LU_ID '...', LU_LOCALE_ID '...', LU_VERSION '...'"; empty when none.
std::string ownerOf(db::Connection& cnn, const Variant& id) {
  db::Recordset rs = cnn.query(kOwnerQuery, {id, id});
  if (rs.eof()) return {};
  return "LU_ID '" + text::escapeControl(rs.field("lu_id").toText()) + "', LU_LOCALE_ID '" +
         text::escapeControl(rs.field("lu_locale_id").toText()) + "', LU_VERSION '" +
         text::escapeControl(rs.field("lu_version").toText()) + "'";
}

// Where a file of the package would go: a FILES row with its folder and
// name that no catalogue row uses (left by an upload that did not finish)
// is taken over; one that a catalogue row uses belongs to that definition,
// whose folder name happens to be the same, and must not be touched.
struct FileTarget {
  Variant reuseId;    // Empty: a new row
  std::string owner;  // not empty: the definition that owns the folder's file
  Variant ownedId;    // its FILES row
};

FileTarget findFileTarget(db::Connection& cnn, const std::string& dir, const std::string& name) {
  std::vector<Variant> ids;
  for (db::Recordset rs = cnn.query(kFileQuery, {dir, name}); !rs.eof(); rs.moveNext())
    ids.push_back(rs.field("ID"));
  FileTarget t;
  for (const Variant& id : ids) {
    t.owner = ownerOf(cnn, id);
    if (!t.owner.empty()) {
      t.ownedId = id;
      return t;
    }
  }
  if (!ids.empty()) t.reuseId = ids.front();
  return t;
}

// Replaces the content of the unused row `target.reuseId`, or adds a row;
// answers its ID. When another upload made the reused row its own while
// this one waited for it, `owner` names that upload's definition and the
// caller must give up (the transaction keeps the row as it was).
Variant storeFile(db::Connection& cnn, const FileTarget& target, const std::string& dir,
                  const std::string& name, db::BlobSource& data, const std::string& auditUser,
                  std::string& owner) {
  const Variant now = Variant::dateTime(Clock::now());
  if (!target.reuseId.isEmpty()) {
    cnn.updateRows("FILES", {{"AUDITUSER", auditUser}, {"AUDITTIMESTAMP", now}},
                   {{"FILEDATA", &data}}, "ID = ?", {target.reuseId});
    owner = ownerOf(cnn, target.reuseId);
    return target.reuseId;
  }
  return cnn.insertRow(
      "FILES",
      {{"DIRNAME", dir}, {"FILENAME", name}, {"AUDITUSER", auditUser}, {"AUDITTIMESTAMP", now}},
      {{"FILEDATA", &data}}, "ID");
}

std::string folderTakenMessage(const std::string& owner, const std::string& dir) {
  return std::string(kFolderTakenHead) + owner + " (FILES folder " + text::escapeControl(dir) +
         ")" + kFolderTakenTail;
}

std::string folderTakenDetail(const Variant& id, const std::string& dir, const std::string& name,
                              const std::string& owner) {
  return "FILES row ID " + id.toText() + " (" + text::escapeControl(dir) + "/" + name +
         ") is a file of " + owner;
}

std::string problemMessage(const PackageProblem& p, const std::string& path) {
  switch (p.failure) {
    case PackageFailure::Unreadable:
      return p.description + " - " + std::to_string(p.number) + kExtractFailedTail +
             text::escapeControl(path);
    case PackageFailure::BadIdentity:
      return kReadFailed;
    case PackageFailure::MissingHelp:
      return kChmFailed;
    case PackageFailure::MissingBrowser:
      return kBrowserFailed;
    case PackageFailure::BadDefinition:
      return kXmlFailed;
  }
  return kXmlFailed;
}

}  // namespace

UploadReport UploadDefinition(db::Connection& cnn, const std::string& packagePath,
                              const std::string& auditUser, bool testOnly) {
  UploadReport r;
  bool inTransaction = false;
  auto fail = [&](std::string message, std::string detail) {
    if (inTransaction) {
      // A lost connection cannot roll back; the server does it then.
      try {
        cnn.rollback();
      } catch (const std::exception&) {
      }
      inTransaction = false;
    }
    r.ok = false;
    r.message = std::move(message);
    r.detail = std::move(detail);
    r.helpFileId.reset();
    r.browserFileId.reset();
    return r;
  };

  PackageProblem problem;
  std::unique_ptr<DefinitionPackage> pkg = DefinitionPackage::open(packagePath, problem);
  if (!pkg) return fail(problemMessage(problem, packagePath), problem.description);

  try {
    if (!testOnly) {
      cnn.begin();
      inTransaction = true;
    }
    if (definitionExists(cnn, *pkg))
      return fail(kAlreadyExists, "LU_ID '" + text::escapeControl(pkg->luId()) +
                                      "', LU_LOCALE_ID '" + text::escapeControl(pkg->locale()) +
                                      "', LU_VERSION '" + text::escapeControl(pkg->version()) +
                                      "' is in g2_server_lu");
  } catch (const db::DbError& e) {
    return fail(kReadFailed, dbErrorText(e));
  }

  if (auto p = pkg->checkContent()) return fail(problemMessage(*p, packagePath), p->description);
  const DefinitionEntry& entry = pkg->entry();
  const std::string dir = pkg->directoryName();
  using File = DefinitionPackage::File;

  // Different definitions can share a folder name ("en-US" + "1.0" and
  // "en" + "US-1.0"): a file that another definition uses is never
  // replaced, and a test run says so as the upload would.
  FileTarget helpTarget, browserTarget;
  try {
    helpTarget = findFileTarget(cnn, dir, "help.chm");
    if (!helpTarget.owner.empty())
      return fail(folderTakenMessage(helpTarget.owner, dir),
                  folderTakenDetail(helpTarget.ownedId, dir, "help.chm", helpTarget.owner));
    browserTarget = findFileTarget(cnn, dir, "browser.exe");
    if (!browserTarget.owner.empty())
      return fail(
          folderTakenMessage(browserTarget.owner, dir),
          folderTakenDetail(browserTarget.ownedId, dir, "browser.exe", browserTarget.owner));
  } catch (const db::DbError& e) {
    return fail(kReadFailed, dbErrorText(e));
  }

  auto fileLine = [&](const char* name, File f, const FileTarget& t) {
    std::string line =
        "FILES " + dir + "/" + name + ": " + std::to_string(pkg->fileSize(f)) + " bytes";
    if (testOnly && !t.reuseId.isEmpty())
      line += " (replaces the content of FILES row ID " + t.reuseId.toText() +
              ", which no definition uses)";
    return text::escapeControl(line);
  };
  r.lines.push_back(fileLine("help.chm", File::Help, helpTarget));
  r.lines.push_back(fileLine("browser.exe", File::Browser, browserTarget));

  Variant helpId, browserId;
  if (testOnly) {
    helpId = helpTarget.reuseId;
    browserId = browserTarget.reuseId;
  } else {
    std::string owner;
    try {
      auto source = pkg->fileSource(File::Help);
      helpId = storeFile(cnn, helpTarget, dir, "help.chm", *source, auditUser, owner);
    } catch (const std::exception& e) {
      return fail(kChmFailed, e.what());
    }
    if (!owner.empty())
      return fail(folderTakenMessage(owner, dir),
                  folderTakenDetail(helpId, dir, "help.chm", owner));
    try {
      auto source = pkg->fileSource(File::Browser);
      browserId = storeFile(cnn, browserTarget, dir, "browser.exe", *source, auditUser, owner);
    } catch (const std::exception& e) {
      return fail(kBrowserFailed, e.what());
    }
    if (!owner.empty())
      return fail(folderTakenMessage(owner, dir),
                  folderTakenDetail(browserId, dir, "browser.exe", owner));
  }

  std::vector<std::string> names;
  std::vector<Variant> values;
  std::string described;
  for (const auto& [name, value] : entry.columns) {
    names.push_back(name);
    Variant v = value;
    if (name == "CHM_FILE_ID") v = helpId.isEmpty() ? Variant::null() : helpId;
    if (name == "BROWSER_PLUGIN_FILE_ID") v = browserId.isEmpty() ? Variant::null() : browserId;
    described +=
        (described.empty() ? "" : ", ") + name + "=" +
        (testOnly && v.isNull() && text::endsWith(name, "_FILE_ID") ? "(new id)" : describe(v));
    values.push_back(std::move(v));
  }
  // The lines reach the terminal and the log: the package's texts may not
  // move the cursor or start a line of their own.
  r.lines.push_back(text::escapeControl("g2_server_lu: " + described));
  for (const auto& f : entry.features)
    r.lines.push_back(text::escapeControl("g2_lu_f_lu: KEYVALUE='" + f.keyValue + "', CURVALUE='" +
                                          f.curValue + "', KEY_DESC='" + f.keyDesc + "'"));
  if (testOnly) {
    r.ok = true;
    return r;
  }

  std::string marks;
  for (size_t i = 0; i < names.size(); ++i) marks += i ? ", ?" : "?";
  const std::string insert =
      "insert into g2_Server_LU(" + text::join(names, ", ") + ") values (" + marks + ")";
  try {
    cnn.execute(insert, values);
    for (const auto& f : entry.features)
      cnn.execute(kFeatureInsert,
                  {entry.luId, entry.version, entry.locale, f.keyValue, f.curValue, f.keyDesc});
    cnn.commit();
    inTransaction = false;
  } catch (const db::DbError& e) {
    fail(dbErrorText(e) + kInsertFailedTail, dbErrorText(e));
    // Another upload of the same definition may have been quicker.
    try {
      if (definitionExists(cnn, *pkg)) r.message = kAlreadyExists;
    } catch (const std::exception&) {
    }
    return r;
  }
  r.ok = true;
  r.helpFileId = static_cast<long long>(helpId.toNumber());
  r.browserFileId = static_cast<long long>(browserId.toNumber());
  return r;
}

}  // namespace tessera
