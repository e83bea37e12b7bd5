/*
 * Resolves the schema password once, at construction, and then turns the settings stored by Init
 * into connection strings. Each build call composes two strings: the returned one carries the real
 * user and password, while m_template, read through TemplateCnnString, keeps placeholders and a
 * masked customization so it can be shown. The configure methods hand the braced form to
 * connections the caller owns. RefreshDsHASH fills the facility-to-data-source table that build
 * consults when data-source replacement is switched on. Init should succeed before strings are
 * built, since the provider and data source start empty.
 */
#include "opsdb/ConnectionManager.h"

#include "db/ConnectionString.h"

#include <filesystem>
#include <fstream>

#include "common/Error.h"
#include "common/Text.h"
#include "db/Connection.h"
#include "db/Status.h"

namespace tessera {

namespace {

// A blank path counts as absent without touching the file system, and the error_code overload
// makes a permission or I/O failure read as false instead of throwing.
bool isRegularFile(const std::string& path) {
  if (text::isBlank(path)) return false;
  std::error_code ec;  // a file that cannot be looked at is not there
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

ConnectionManager::ConnectionManager(const std::vector<std::string>& passwordFolders,
                                     std::string defaultPassword,
                                     std::function<void(const std::string&, int)> log)
    : m_log(std::move(log)) {
  // A password file that exists but cannot be read or decoded yields an empty password, not the
  // default: readPasswordFile returns an empty string, and the default is taken only when no file
  // is found at all.
  const std::string path = passwordFileIn(passwordFolders);
  m_password = path.empty() ? std::move(defaultPassword) : readPasswordFile(path);
}

std::string ConnectionManager::passwordFileIn(const std::vector<std::string>& passwordFolders) {
  for (const auto& folder : passwordFolders) {
    // An empty folder entry looks for igda.tar relative to the current working directory. The
    // first folder holding a regular file wins, and an empty list gives an empty path.
    std::string path = folder.empty() ? std::string("igda.tar") : folder + "/igda.tar";
    if (isRegularFile(path)) return path;
  }
  return {};
}

std::string ConnectionManager::decodePasswordLine(const std::string& line) {
  std::string out;
  // The key cycles 2, 3, 4, 5, 6, 1, 2, and so on, one step per character, and each character is
  // the byte at that position minus the key. For example, an 88-character line yields one
  // character (32 + 55 = 87 < 88), while a line of 87 characters or fewer yields an empty
  // password.
  int key = 2;
  // 1-based positions 32, 38, 44, ... while position + 55 < length.
  for (size_t pos = 32; pos + 55 < line.size(); pos += 6) {
    int code = static_cast<unsigned char>(line[pos - 1]) - key;
    // Only a byte whose value is below the current key can go negative, and that aborts the whole
    // decode rather than skipping the character.
    if (code < 0) throw NumberedError(5, "Invalid procedure call or argument");
    out.push_back(static_cast<char>(code));
    key = key == 6 ? 1 : key + 1;
  }
  return out;
}

std::string ConnectionManager::readPasswordFile(const std::string& path) {
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw NumberedError(53, "File not found");
    std::string line;
    std::getline(in, line);
    // Drops a trailing carriage return so that a file saved with Windows line endings decodes the
    // same way.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return decodePasswordLine(line);
  } catch (const std::exception& e) {
    // Any failure, including the missing-file error and the decode error, is logged at level 9 and
    // turns into an empty password.
    if (m_log) m_log("Error '" + std::string(e.what()) + "' occured in GetPwdFromFile", 9);
    return {};
  }
}

bool ConnectionManager::Init(int aDB_TYPE, const std::string& aDB_PROVIDER,
                             const std::string& aDB_DATASOURCE,
                             const std::string& aDB_CUSTOMIZATION, bool aPersistSecurityInfo,
                             long CnnTimeout_Sec, long CommandTimeout_Sec) {
  std::string provider = text::trim(aDB_PROVIDER);
  std::string dataSource = text::trim(aDB_DATASOURCE);
  // All checks come before any assignment, so a rejected call leaves every earlier setting in
  // place. The customization and the time-outs are not validated.
  if ((aDB_TYPE != 1 && aDB_TYPE != 2) || provider.empty() || dataSource.empty()) return false;
  m_dbType = aDB_TYPE;
  m_provider = provider;
  m_dataSource = dataSource;
  m_customization = text::trim(aDB_CUSTOMIZATION);
  m_persist = aPersistSecurityInfo;
  m_cnnTimeout = CnnTimeout_Sec;
  m_cmdTimeout = CommandTimeout_Sec;
  return true;
}

std::string ConnectionManager::BuildConnectionString(const std::string& userString) {
  return build(userString, false);
}

std::string ConnectionManager::ConnectionStringToOpen(const std::string& userString) {
  return build(userString, true);
}

std::string ConnectionManager::build(const std::string& userString, bool quoteValues) {
  // The user is upper-cased first, so vizeder and VIZEDER both select the root schema, and
  // facility names match the upper-cased keys that RefreshDsHASH stores.
  const std::string user = text::upper(userString);
  std::string dataSource = m_dataSource;
  // With replacement on, a facility's data source comes from the table RefreshDsHASH filled, keyed
  // by the upper-cased name. The root schema always keeps the configured data source.
  if (user != "VIZEDER" && m_dataSourceReplace) dataSource = m_dsHash.item(user).toText();
  const std::string persist =
      m_persist ? "Persist Security Info=True" : "Persist Security Info=False";
  const std::string app = std::string("Application Name=") + kProductName + ";";
  auto q = [quoteValues](const std::string& v) {
    return quoteValues ? db::quoteConnectionValue(v) : v;
  };
  // Shown and logged: never the password, nor one inside the customization.
  const std::string shownCustomization = db::maskSecretKeywords(m_customization);

  // Type 1 logs on as the user itself. The template swaps the user for @@@ and the password for
  // ###, leaves values unbraced and shows only the masked customization, while the returned string
  // appends the customization unmasked.
  if (m_dbType == 1) {
    m_template = "Provider=" + m_provider + ";" + "Data Source=" + dataSource + ";" + persist +
                 ";" + "User ID=@@@;" + "Password=###;" + "OLE DB Services =-2;" + app +
                 shownCustomization;
    return "Provider=" + q(m_provider) + ";" + persist + ";" + "Data Source=" + q(dataSource) +
           ";" + "User ID=" + q(user) + ";" + "Password=" + q(m_password) + ";" +
           "OLE DB Services =-2;" + app + m_customization;
  }
  // Type 2 instead logs on with the fixed DUVADI account and uses the user string as the Initial
  // Catalog, so here @@@ marks the catalogue in the template.
  if (m_dbType == 2) {
    m_template = "Provider=" + m_provider + ";" + "Data Source=" + dataSource + ";" + persist +
                 ";" + "Initial Catalog=@@@;" + "User ID=DUVADI;" + "Password=###;" +
                 "OLE DB Services =-2;" + app + shownCustomization;
    return "Provider=" + q(m_provider) + ";" + persist + ";" + "Data Source=" + q(dataSource) +
           ";" + "Initial Catalog=" + q(user) + ";" + "User ID=DUVADI;" +
           "Password=" + q(m_password) + ";" + "OLE DB Services =-2;" + app + m_customization;
  }
  // Reached only when m_dbType is neither 1 nor 2, which Init never stores (the default is 1). In
  // that case m_template keeps its previous content.
  return {};
}

}  // namespace tessera

// --- configuring caller-owned connections -----------------------------------

namespace tessera {

void ConnectionManager::ConfigCnn4VIZEDER(db::Connection& cnn) {
  try {
    cnn.setConnectionString(ConnectionStringToOpen("VIZEDER"));
    // The time-outs are stored as long and narrowed to int for the connection.
    cnn.setCommandTimeout(static_cast<int>(m_cmdTimeout));
    cnn.setConnectionTimeout(static_cast<int>(m_cnnTimeout));
  } catch (const std::exception& e) {
    // Opening the connection then fails and reports it.
    if (m_log) m_log("Configuring the root connection failed: " + db::causeOf(e), 1);
  }
}

void ConnectionManager::ConfigCnn4FACILITY(db::Connection& cnn, const std::string& FacilityID) {
  try {
    // The facility id is trimmed here and upper-cased in build, so " plant1 " and "PLANT1" produce
    // the same string.
    cnn.setConnectionString(ConnectionStringToOpen(text::trim(FacilityID)));
    cnn.setCommandTimeout(static_cast<int>(m_cmdTimeout));
    cnn.setConnectionTimeout(static_cast<int>(m_cnnTimeout));
  } catch (const std::exception& e) {
    if (m_log)
      m_log("Configuring the connection of facility " + FacilityID + " failed: " + db::causeOf(e),
            1);
  }
}

bool ConnectionManager::RefreshDsHASH(db::Connection& liveCnnToVIZEDER) {
  // With replacement off, build never reads the table, so nothing is queried and success is
  // reported.
  if (!m_dataSourceReplace) return true;
  try {
    db::Recordset rs =
        liveCnnToVIZEDER.query("select filename, directory from facility order by lower(filename)");
    // Rows go into a separate table that is moved in only after every row is read, so a failed
    // query leaves the previous table untouched. Zero rows replace it with an empty one.
    HashTable<> fresh;
    if (rs.recordCount() > 0) {
      // Sized to twice the row count, for example 40 slots for 20 facilities.
      fresh.setSize(rs.recordCount() * 2);
      for (rs.moveFirst(); !rs.eof(); rs.moveNext())
        fresh.add(text::upper(rs.field("filename").toText()),
                  text::trim(rs.field("directory").toText()));
    }
    m_dsHash = std::move(fresh);
    return true;
  } catch (const std::exception& e) {
    if (m_log) m_log("Reading the facilities' data sources failed: " + db::causeOf(e), 1);
    return false;
  }
}

}  // namespace tessera
