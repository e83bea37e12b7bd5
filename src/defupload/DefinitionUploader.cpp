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

// Looks the file's row up by folder and name and replaces its content, or
// adds the row; answers its ID.
Variant storeFile(db::Connection& cnn, const std::string& dir, const std::string& name,
                  db::BlobSource& data, const std::string& auditUser) {
  const Variant now = Variant::dateTime(Clock::now());
  db::Recordset rs = cnn.query("SELECT ID FROM FILES WHERE DIRNAME=? AND FILENAME=?", {dir, name});
  if (!rs.eof()) {
    Variant id = rs.field("ID");
    cnn.updateRows("FILES", {{"AUDITUSER", auditUser}, {"AUDITTIMESTAMP", now}},
                   {{"FILEDATA", &data}}, "ID = ?", {id});
    return id;
  }
  return cnn.insertRow(
      "FILES",
      {{"DIRNAME", dir}, {"FILENAME", name}, {"AUDITUSER", auditUser}, {"AUDITTIMESTAMP", now}},
      {{"FILEDATA", &data}}, "ID");
}

std::string problemMessage(const PackageProblem& p, const std::string& path) {
  switch (p.failure) {
    case PackageFailure::Unreadable:
      return p.description + " - " + std::to_string(p.number) + kExtractFailedTail + path;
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
      return fail(kAlreadyExists, "LU_ID '" + pkg->luId() + "', LU_LOCALE_ID '" + pkg->locale() +
                                      "', LU_VERSION '" + pkg->version() + "' is in g2_server_lu");
  } catch (const db::DbError& e) {
    return fail(kReadFailed, dbErrorText(e));
  }

  if (auto p = pkg->checkContent()) return fail(problemMessage(*p, packagePath), p->description);
  const DefinitionEntry& entry = pkg->entry();
  const std::string dir = pkg->directoryName();
  using File = DefinitionPackage::File;

  r.lines.push_back("FILES " + dir + "/help.chm: " + std::to_string(pkg->fileSize(File::Help)) +
                    " bytes");
  r.lines.push_back("FILES " + dir +
                    "/browser.exe: " + std::to_string(pkg->fileSize(File::Browser)) + " bytes");

  Variant helpId, browserId;
  if (!testOnly) {
    try {
      auto source = pkg->fileSource(File::Help);
      helpId = storeFile(cnn, dir, "help.chm", *source, auditUser);
    } catch (const std::exception& e) {
      return fail(kChmFailed, e.what());
    }
    try {
      auto source = pkg->fileSource(File::Browser);
      browserId = storeFile(cnn, dir, "browser.exe", *source, auditUser);
    } catch (const std::exception& e) {
      return fail(kBrowserFailed, e.what());
    }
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
  r.lines.push_back("g2_server_lu: " + described);
  for (const auto& f : entry.features)
    r.lines.push_back("g2_lu_f_lu: KEYVALUE='" + f.keyValue + "', CURVALUE='" + f.curValue +
                      "', KEY_DESC='" + f.keyDesc + "'");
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
