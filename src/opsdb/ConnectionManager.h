#pragma once
// Turns the target connection settings (database type, provider, data
// source, customisation text, time-outs) into connection strings for the
// root schema VIZEDER or for one facility, and configures caller-owned
// connections with them. It never opens, caches or closes a connection.
//
// The schema password comes from the password file "igda.tar" (looked up
// in the application's parent folder, then in the application folder) or,
// when neither exists, from the default the caller passes in (the setting
// that holds the installation's default schema password).
//
// Failures: Init reports rejected settings by returning false and keeps the
// previous ones; the configure operations swallow errors (opening the
// connection then fails); RefreshDsHASH returns false on any error.
#include <functional>
#include <string>
#include <vector>

#include "common/HashTable.h"

namespace tessera::db {
class Connection;
}

namespace tessera {

class ConnectionManager {
 public:
  // `passwordFolders`: where to look for the password file, in order.
  // `defaultPassword`: used when no password file exists.
  // `log`: receives the level-9 line of a password file that cannot be read.
  ConnectionManager(const std::vector<std::string>& passwordFolders, std::string defaultPassword,
                    std::function<void(const std::string&, int)> log = {});

  bool Init(int aDB_TYPE, const std::string& aDB_PROVIDER, const std::string& aDB_DATASOURCE,
            const std::string& aDB_CUSTOMIZATION, bool aPersistSecurityInfo, long CnnTimeout_Sec,
            long CommandTimeout_Sec);

  // The full connection string (with the password) for a user/catalogue;
  // empty for an unknown database type. Also refreshes TemplateCnnString.
  std::string BuildConnectionString(const std::string& userString);
  // The same string in the form handed to a connection: every value braced
  // (db::quoteConnectionValue), so that a ";" or a keyword inside a
  // password, user or data source stays part of that value. The
  // customization text is appended as it is: its keywords are meant to
  // reach the driver. Also refreshes TemplateCnnString.
  std::string ConnectionStringToOpen(const std::string& userString);

  void ConfigCnn4VIZEDER(db::Connection& cnn);
  void ConfigCnn4FACILITY(db::Connection& cnn, const std::string& FacilityID);
  bool RefreshDsHASH(db::Connection& liveCnnToVIZEDER);

  int dbType() const { return m_dbType; }
  const std::string& DB_PROVIDER() const { return m_provider; }
  const std::string& DB_DATASOURCE() const { return m_dataSource; }
  const std::string& DB_CUSTOMIZATION() const { return m_customization; }
  const std::string& password() const { return m_password; }
  const std::string& TemplateCnnString() const { return m_template; }
  long CONNECTION_TIMEOUT_s() const { return m_cnnTimeout; }
  void setCONNECTION_TIMEOUT_s(long s) { m_cnnTimeout = s; }
  long COMMAND_TIMEOUT_s() const { return m_cmdTimeout; }
  void setCOMMAND_TIMEOUT_s(long s) { m_cmdTimeout = s; }
  bool DataSourceReplace() const { return m_dataSourceReplace; }
  void setDataSourceReplace(bool on) { m_dataSourceReplace = on; }
  const HashTable<>& facilityDataSources() const { return m_dsHash; }

  // The product name that connection strings carry as Application Name.
  static constexpr const char* kProductName = "70436";
  // The password hidden in a password file's first line ("" when the line
  // is too short). Throws NumberedError for a character that would fall
  // below code zero.
  static std::string decodePasswordLine(const std::string& line);
  // The password file the constructor reads from `passwordFolders` (the
  // first that exists), "" when there is none.
  static std::string passwordFileIn(const std::vector<std::string>& passwordFolders);

 private:
  std::string readPasswordFile(const std::string& path);

  int m_dbType = 1;
  std::string m_provider;
  std::string m_dataSource;
  std::string m_customization;
  bool m_persist = false;
  long m_cnnTimeout = 15;
  long m_cmdTimeout = 30;
  std::string m_password;
  std::string m_template;

  std::string build(const std::string& userString, bool quoteValues);
  bool m_dataSourceReplace = false;
  HashTable<> m_dsHash;
  std::function<void(const std::string&, int)> m_log;
};

}  // namespace tessera
