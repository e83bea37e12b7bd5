#pragma once
// What the definition upload tests share: definition packages built with
// libzip, and a process context whose configuration reaches the test
// cluster's root schema in either layout. Each test process uploads under
// LU_IDs of its own (built from its pid, processLuId()) and removes its
// rows again, so tests running at once never see each other's rows.
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/AppContext.h"
#include "app/KELConfiguration.h"
#include "app/KELLoggerTXT.h"
#include "app/SettingKeys.h"
#include "app/SettingsCatalogue.h"
#include "db/Connection.h"
#include "support/TestSupport.h"

namespace tessera::deftest {

struct Member {
  std::string name;
  std::string data;
  bool symlink = false;  // stored as a Unix symbolic link whose target is `data`
  // When not 0, the member is that many zero bytes instead of `data`,
  // deflated: a small archive that expands to a large member.
  size_t zeros = 0;
};

// A member of `size` zero bytes (deflated in the archive).
inline Member zeroMember(std::string name, size_t size) {
  return {std::move(name), {}, false, size};
}

// Writes a zip archive; members are stored uncompressed, so their bytes
// can be found (and damaged) in the file, except members of zeros.
inline void writeZip(const std::filesystem::path& path, const std::vector<Member>& members) {
  size_t mostZeros = 0;
  for (const auto& m : members) mostZeros = std::max(mostZeros, m.zeros);
  const std::string zeros(mostZeros, '\0');  // shared by every member of zeros
  int error = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!za) throw std::runtime_error("zip_open failed");
  for (const auto& m : members) {
    zip_source_t* src = m.zeros ? zip_source_buffer(za, zeros.data(), m.zeros, 0)
                                : zip_source_buffer(za, m.data.data(), m.data.size(), 0);
    zip_int64_t index = zip_file_add(za, m.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (index < 0) throw std::runtime_error("zip_file_add failed: " + m.name);
    zip_set_file_compression(za, static_cast<zip_uint64_t>(index),
                             m.zeros ? ZIP_CM_DEFLATE : ZIP_CM_STORE, m.zeros ? 1 : 0);
    if (m.symlink)
      zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
  }
  if (zip_close(za) != 0) throw std::runtime_error("zip_close failed");
}

// Bytes of every value, zeros included, `size` long.
inline std::string fileBytes(size_t size, unsigned seed) {
  std::string s(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1664525u + 1013904223u;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

// The catalogue entry the tests upload: texts with apostrophes, quotes and
// semicolons, UD_CAPTION3 missing, BROWSER_CAPTION2 and
// COLLECTOR_DATEADJUST_CAPTION empty, flags that are and are not "true".
inline const char* kDefinitionXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<definition>
  <g2_server_lu QUICK_DESC="LIMS Import - O'Brien's &quot;Lab&quot;; v8"
      COLLECTOR_CONTEXT="SERVER" COLLECTOR_TYPE="LIMS" COLLECTOR_COM="Lims.Collector'); drop table files; --"
      BROWSER_IMPLEMENTED="true"
      UD_REQ1="true" UD_REQ2="false" UD_REQ3="True" UD_REQ4="" UD_REQ5="true"
      UD_CAPTION1="Sample study" UD_CAPTION2="" UD_CAPTION4="Matrix 'μg/l'" UD_CAPTION5="Type"
      BROWSER_CHM_ARTICLE_ID="lims-help"
      BROWSER_REQ1="true" BROWSER_REQ2="false" BROWSER_REQ3="false" BROWSER_REQ4="false" BROWSER_REQ5="true"
      BROWSER_CAPTION1="Location" BROWSER_CAPTION2="" BROWSER_CAPTION3="Test's name"
      BROWSER_CAPTION4="Units" BROWSER_CAPTION5="Key 5"
      COLLECTOR_DATEADJUST_IMPLEMENTED="true" COLLECTOR_DATEADJUST_CAPTION=""/>
  <g2_lu_f_lu>
    <feature KEYVALUE="SUPPORTS_UTC" CURVALUE="TRUE" KEY_DESC="Collector writes UTC time stamps"/>
    <!-- a comment does not end the features -->
    <feature KEYVALUE="QUOTE'S" CURVALUE="a;b" KEY_DESC=""/>
    <feature KEYVALUE="THIRD" CURVALUE="" KEY_DESC="last one"/>
  </g2_lu_f_lu>
</definition>
)";

// The six members of a good package for `luId`/`version` (and `locale`).
inline std::vector<Member> goodPackage(const std::string& luId, const std::string& version,
                                       size_t browserBytes = 300000,
                                       const std::string& locale = "1033") {
  return {
      {"collector", luId + "\r\nsecond line is not read\r\n"},
      {"locale", locale + "\n"},
      {"version", version},
      {"definition.xml", kDefinitionXml},
      {"help.chm", fileBytes(70001, 1)},
      {"Browser.exe", fileBytes(browserBytes, 2)},
  };
}

inline std::vector<Member> without(std::vector<Member> members, const std::string& name) {
  std::erase_if(members, [&](const Member& m) { return m.name == name; });
  return members;
}
inline std::vector<Member> with(std::vector<Member> members, const std::string& name,
                                std::string data) {
  for (auto& m : members)
    if (m.name == name) m.data = std::move(data);
  return members;
}

// Which layout of the test target the configuration points at.
enum class Layout { SqlServer, Oracle };

// The process context start-up would make, with a configuration that
// reaches the cluster's root schema in `layout`; a log at verbosity 9.
class UploadContext {
 public:
  // Null when there is no cluster (tests then skip).
  static std::unique_ptr<UploadContext> create(Layout layout) {
    testsupport::usePrivateOdbcinst();
    auto c = testsupport::cluster();
    if (!c) return nullptr;
    return std::unique_ptr<UploadContext>(new UploadContext(*c, layout));
  }
  ~UploadContext() { app() = AppContext{}; }

  const testsupport::Cluster& cluster() const { return m_cluster; }
  Layout layout() const { return m_layout; }
  KELConfiguration& config() { return m_config; }
  const std::filesystem::path& home() const { return m_dir.path(); }
  // The login the upload connects with, which its FILES rows carry.
  std::string login() const { return m_layout == Layout::SqlServer ? "DUVADI" : "VIZEDER"; }

  // A connection to the same root schema the upload writes to.
  std::unique_ptr<db::Connection> root() const {
    auto cn = std::make_unique<db::Connection>(
        m_layout == Layout::SqlServer
            ? testsupport::postgresConnectionString(m_cluster, "VIZEDER")
            : testsupport::postgresConnectionString(m_cluster, "ORCL", "VIZEDER"));
    if (!cn->open()) throw std::runtime_error("cannot open the root: " + cn->lastErrorText());
    return cn;
  }

  void fillConfiguration(KELConfiguration& cfg) const {
    defineAllSettings(cfg);
    cfg.setItem(keys::TargetDbType, m_layout == Layout::SqlServer ? "2" : "1");
    cfg.setItem(keys::TargetProvider, "PostgreSQL Unicode");
    cfg.setItem(keys::TargetDataSource, m_cluster.host + "," + m_cluster.port);
    cfg.setItem(keys::TargetCustomizations, m_layout == Layout::SqlServer ? "" : "Database=ORCL;");
    cfg.setItem(keys::SchemaPassword, m_cluster.password);
  }

 private:
  UploadContext(testsupport::Cluster c, Layout layout) : m_cluster(std::move(c)), m_layout(layout) {
    m_logger.setLogPath((m_dir.path() / "log").string());
    m_logger.setVerbosity(9);
    m_logger.setBufferLength(1);
    m_logger.setEnabled(true);
    fillConfiguration(m_config);
    m_config.setPath((m_dir.path() / "tessera-lims.xml").string());
    app() = AppContext{};
    app().logger = &m_logger;
    app().config = &m_config;
    app().serviceMode = true;
    app().applicationFolder = m_dir.path().string();
  }

  testsupport::Cluster m_cluster;
  Layout m_layout;
  testsupport::TempDir m_dir;
  KELLoggerTXT m_logger;
  KELConfiguration m_config;
};

// What the target holds for one LU_ID.
struct Stored {
  long long files = 0, entries = 0, features = 0;
  bool empty() const { return files == 0 && entries == 0 && features == 0; }
};
inline Stored stored(db::Connection& cn, const std::string& luId) {
  auto count = [&](const std::string& sql) {
    return static_cast<long long>(cn.query(sql, {luId}).field(0).toNumber());
  };
  return {count("select count(*) from files where dirname like ? || '-%'"),
          count("select count(*) from g2_server_lu where lu_id = ?"),
          count("select count(*) from g2_lu_f_lu where lu_id = ?")};
}
inline void removeRows(db::Connection& cn, const std::string& luId) {
  cn.execute("delete from files where dirname like ? || '-%'", {luId});
  cn.execute("delete from g2_server_lu where lu_id = ?", {luId});
  cn.execute("delete from g2_lu_f_lu where lu_id = ?", {luId});
}

// An LU_ID of this process, in the interface type number's form: "9", the
// pid in seven digits and `slot` (one digit per test that needs its own).
inline std::string processLuId(char slot = '0') {
  std::string pid = std::to_string(::getpid());
  pid.insert(0, pid.size() < 7 ? 7 - pid.size() : 0, '0');
  return "9" + pid + slot;
}

}  // namespace tessera::deftest
