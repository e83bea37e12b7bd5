/*
 * Parses OLE DB style connection strings into key/value pairs, rewrites them as ODBC connection
 * strings and masks secrets for display. translateConnectionString first reads the Provider. With
 * none, or with MSDASQL, every pair except Provider is passed through. Otherwise the provider
 * picks a driver family and a registered driver, and Data Source, Initial Catalog, the credentials
 * and Application Name become that family's keywords, with unknown pairs appended after them. Each
 * segment is written twice, once as is and once with secret values shown as "###".
 */
#include "db/ConnectionString.h"

#include <optional>

#include "common/Text.h"
#include "db/DbError.h"
#include "db/Odbc.h"

namespace tessera::db {

std::vector<ConnectionStringPair> parseOleDbConnectionString(std::string_view s) {
  std::vector<ConnectionStringPair> out;
  size_t i = 0;
  while (i < s.size()) {
    size_t eq = s.find('=', i);
    size_t semi = s.find(';', i);
    // A segment with no '=' before its ';' is skipped: "A=1;;junk;B=2" gives A and B.
    if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
      // A segment without "=": nothing to keep (stray ";" or blanks).
      if (semi == std::string_view::npos) break;
      i = semi + 1;
      continue;
    }
    ConnectionStringPair p;
    p.key = text::trim(s.substr(i, eq - i));
    size_t j = eq + 1;
    while (j < s.size() && (s[j] == ' ' || s[j] == '\t')) ++j;
    // "Pwd={a}}b;c}" gives "a}b;c"; text between the closing brace and the next ';' is dropped.
    if (j < s.size() && s[j] == '{') {
      // ODBC's braced form: everything up to the closing brace, "}}"
      // standing for one "}".
      std::string v;
      ++j;
      while (j < s.size()) {
        if (s[j] == '}') {
          if (j + 1 < s.size() && s[j + 1] == '}') {
            v += '}';
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        v += s[j++];
      }
      p.value = v;
      size_t next = s.find(';', j);
      i = next == std::string_view::npos ? s.size() : next + 1;
    } else if (j < s.size() && (s[j] == '"' || s[j] == '\'')) {
      // Quoted values double their quote to include it: 'it''s' gives it's.
      const char q = s[j++];
      std::string v;
      while (j < s.size()) {
        if (s[j] == q) {
          if (j + 1 < s.size() && s[j + 1] == q) {
            v += q;
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        v += s[j++];
      }
      p.value = v;
      size_t next = s.find(';', j);
      i = next == std::string_view::npos ? s.size() : next + 1;
    } else {
      size_t end = s.find(';', j);
      if (end == std::string_view::npos) end = s.size();
      // A plain value runs to the next ';' and is trimmed.
      p.value = text::trim(s.substr(j, end - j));
      i = end + 1;
    }
    // A pair with an empty key, such as "=x", is dropped.
    if (!p.key.empty()) out.push_back(std::move(p));
  }
  return out;
}

namespace {

enum class Family { PostgreSQL, SqlServer, Oracle, SQLite, Access, Other };

bool contains(std::string_view hay, std::string_view needle) {
  // Compares without regard to case.
  return text::lower(hay).find(text::lower(needle)) != std::string::npos;
}

std::string braced(std::string_view v) {
  // Braces are needed for ';', '{', '}' or an edge space: "a;b" becomes "{a;b}" and "x}" becomes
  // "{x}}}".
  bool needs = v.find_first_of(";{}") != std::string_view::npos ||
               (!v.empty() && (v.front() == ' ' || v.back() == ' '));
  if (!needs) return std::string(v);
  return "{" + text::replaceAll(std::string(v), "}", "}}") + "}";
}

std::optional<std::string> findRegistered(const std::vector<std::string>& reg,
                                          std::string_view name) {
  // Answers the registered spelling, which may differ in case from the name asked for.
  for (const auto& r : reg)
    if (text::iequals(r, name)) return r;
  return std::nullopt;
}

std::string listOf(const std::vector<std::string>& reg) {
  return reg.empty() ? std::string("(none)") : text::join(reg, ", ");
}

struct HostPortDb {
  std::string host, port, database;
};

// "host", "host,port", "host:port", "[v6]:port", each optionally followed by
// "/database"; a leading "//" (EZConnect style) is ignored.
HostPortDb splitDataSource(std::string ds) {
  HostPortDb r;
  // "host:5432/sales" gives host, 5432 and sales; "[::1]:5432" gives "::1" and 5432.
  if (text::startsWith(ds, "//")) ds.erase(0, 2);
  size_t slash = ds.find('/');
  if (slash != std::string::npos) {
    r.database = ds.substr(slash + 1);
    ds.resize(slash);
  }
  if (!ds.empty() && ds.front() == '[') {
    size_t close = ds.find(']');
    if (close != std::string::npos) {
      r.host = ds.substr(1, close - 1);
      std::string rest = ds.substr(close + 1);
      if (!rest.empty() && (rest[0] == ':' || rest[0] == ',')) r.port = rest.substr(1);
      return r;
    }
  }
  size_t sep = ds.find_first_of(",:");
  // If another ':' follows the first separator, nothing is split and the whole text becomes the
  // host. A '[' without a matching ']' also ends up here.
  if (sep != std::string::npos && ds.find(':', sep + 1) == std::string::npos) {
    r.host = text::trim(ds.substr(0, sep));
    r.port = text::trim(ds.substr(sep + 1));
  } else {
    r.host = text::trim(ds);
  }
  return r;
}

bool safeForConninfo(std::string_view v) {
  // Letters, digits, '_', '-' and '.' only, so the value can go into a pqopt setting without
  // quoting.
  if (v.empty()) return false;
  for (char c : v)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '-' || c == '.'))
      return false;
  return true;
}

}  // namespace

OdbcConnectionString translateConnectionString(std::string_view oledb) {
  return translateConnectionString(oledb, odbc::registeredDrivers());
}

std::vector<std::string> registeredOdbcDrivers() {
  return odbc::registeredDrivers();
}

OdbcConnectionString translateConnectionString(std::string_view oledb,
                                               const std::vector<std::string>& reg) {
  const auto pairs = parseOleDbConnectionString(oledb);
  auto isKey = [](const ConnectionStringPair& p, std::initializer_list<std::string_view> names) {
    for (auto n : names)
      if (text::iequals(p.key, n)) return true;
    return false;
  };

  std::string provider;
  bool hasProvider = false;
  // If Provider appears more than once, the last one wins.
  for (const auto& p : pairs)
    if (isKey(p, {"Provider"})) {
      provider = p.value;
      hasProvider = true;
    }

  OdbcConnectionString out;
  const bool passThrough = !hasProvider || text::iequals(text::trim(provider), "MSDASQL") ||
                           text::startsWith(text::upper(text::trim(provider)), "MSDASQL.");
  Family family = Family::Other;
  if (!passThrough) {
    const std::string prov = text::upper(text::trim(provider));
    std::optional<std::string> drv;
    std::string wanted;
    if (prov == "SQLNCLI" || prov == "SQLNCLI10" || prov == "SQLNCLI11" || prov == "SQLOLEDB" ||
        prov == "MSOLEDBSQL" || text::startsWith(prov, "SQLNCLI.") ||
        text::startsWith(prov, "SQLOLEDB.") || text::startsWith(prov, "MSOLEDBSQL.")) {
      family = Family::SqlServer;
      // Used only in the error message, so it holds the quotes that make three names read as a
      // list.
      wanted = "ODBC Driver 18 for SQL Server\", \"ODBC Driver 17 for SQL Server\" or \"FreeTDS";
      // Preference order: the first of these three that is registered.
      for (auto name :
           {"ODBC Driver 18 for SQL Server", "ODBC Driver 17 for SQL Server", "FreeTDS"})
        if ((drv = findRegistered(reg, name))) break;
    } else if (prov == "ORAOLEDB.ORACLE" || text::startsWith(prov, "ORAOLEDB.ORACLE.") ||
               prov == "MSDAORA" || text::startsWith(prov, "MSDAORA.")) {
      family = Family::Oracle;
      // The first registered driver whose name contains "Oracle".
      for (const auto& r : reg)
        if (contains(r, "Oracle")) {
          drv = r;
          break;
        }
      if (!drv)
        throw DbError(
            kGenericErrorNumber,
            "No ODBC driver for Oracle is registered (provider \"" + provider +
                "\" needs a driver whose name contains \"Oracle\"). Registered drivers: " +
                listOf(reg),
            "open");
    } else if (text::startsWith(prov, "MICROSOFT.JET.OLEDB.") ||
               text::startsWith(prov, "MICROSOFT.ACE.OLEDB.")) {
      family = Family::Access;
      wanted = "MDBTools";
      drv = findRegistered(reg, wanted);
    } else {
      // Any other provider is taken as a driver name. Its family is guessed by these tests in
      // order, so a name containing both "PostgreSQL" and "SQL Server" counts as PostgreSQL.
      wanted = text::trim(provider);
      drv = findRegistered(reg, wanted);
      if (contains(wanted, "PostgreSQL") || contains(wanted, "psql"))
        family = Family::PostgreSQL;
      else if (contains(wanted, "SQLite"))
        family = Family::SQLite;
      else if (contains(wanted, "MDBTools"))
        family = Family::Access;
      else if (contains(wanted, "SQL Server") || contains(wanted, "FreeTDS"))
        family = Family::SqlServer;
      else if (contains(wanted, "Oracle"))
        family = Family::Oracle;
    }
    if (!drv)
      throw DbError(
          kGenericErrorNumber,
          "No ODBC driver \"" + wanted + "\" (for provider \"" + provider +
              "\") is not registered with the driver manager. Registered drivers: " + listOf(reg),
          "open");
    out.driver = *drv;
  }

  std::string dataSource, catalog, user, password, appName;
  bool hasPassword = false, hasPqopt = false;
  std::vector<const ConnectionStringPair*> extra;
  for (const auto& p : pairs) {
    // Provider is never copied into the ODBC text.
    if (isKey(p, {"Provider"})) continue;
    if (passThrough) {
      extra.push_back(&p);
      continue;
    }
    if (isKey(p, {"Data Source"}))
      dataSource = p.value;
    else if (isKey(p, {"Initial Catalog"}))
      catalog = p.value;
    else if (isKey(p, {"User ID", "UID"}))
      user = p.value;
    else if (isKey(p, {"Password", "PWD"})) {
      password = p.value;
      hasPassword = true;
    } else if (isKey(p, {"Application Name"}))
      appName = p.value;
    else if (isKey(p, {"Persist Security Info", "OLE DB Services"}))
      continue;
    else {
      // Remembered so an application name never adds a second pqopt.
      if (isKey(p, {"pqopt"})) hasPqopt = true;
      extra.push_back(&p);
    }
  }

  std::string text, masked;
  auto add = [&](std::string_view key, std::string_view value, bool secret = false) {
    // A driver name is braced always, as ODBC writes it.
    std::string v = text::iequals(key, "Driver")
                        ? "{" + text::replaceAll(std::string(value), "}", "}}") + "}"
                        : braced(value);
    std::string seg = std::string(key) + "=" + v + ";";
    text += seg;
    masked += secret ? std::string(key) + "=###;" : seg;
  };
  if (!passThrough) {
    std::string d = "Driver={" + text::replaceAll(out.driver, "}", "}}") + "};";
    text += d;
    masked += d;
    switch (family) {
      case Family::PostgreSQL: {
        HostPortDb h = splitDataSource(dataSource);
        if (!h.host.empty()) add("Servername", h.host);
        if (!h.port.empty()) add("Port", h.port);
        // Initial Catalog wins over a "/database" in Data Source.
        std::string db = !catalog.empty() ? catalog : h.database;
        if (!db.empty()) add("Database", db);
        break;
      }
      case Family::SqlServer: {
        // "tcp:host,1433" becomes Server=host and Port=1433.
        if (text::iequals(out.driver, "FreeTDS")) {
          // FreeTDS wants the port apart; "host\instance" it understands.
          HostPortDb h = splitDataSource(text::startsWith(text::lower(dataSource), "tcp:")
                                             ? dataSource.substr(4)
                                             : dataSource);
          if (!h.host.empty()) add("Server", h.host);
          if (!h.port.empty()) add("Port", h.port);
        } else if (!dataSource.empty()) {
          add("Server", dataSource);
        }
        if (!catalog.empty()) add("Database", catalog);
        break;
      }
      case Family::Oracle:
        if (!dataSource.empty()) add("DBQ", dataSource);
        break;
      case Family::SQLite:
        if (!dataSource.empty()) add("Database", dataSource);
        break;
      case Family::Access:
        if (!dataSource.empty()) add("DBQ", dataSource);
        break;
      case Family::Other:
        if (!dataSource.empty()) add("Server", dataSource);
        if (!catalog.empty()) add("Database", catalog);
        break;
    }
    // SQLite and Access files have no login of their own.
    if (family != Family::SQLite && family != Family::Access) {
      if (!user.empty()) add("UID", user);
      // Written whenever the keyword was present, even with an empty value, and shown as "###" in
      // the masked text.
      if (hasPassword) add("PWD", password, true);
    }
    if (!appName.empty()) {
      if (family == Family::SqlServer)
        add("APP", appName);
      else if (family == Family::PostgreSQL && !hasPqopt && safeForConninfo(appName))
        add("pqopt", "application_name=" + appName);
    }
  }
  // Extras follow the mapped keywords, and any extra whose key looks secret is masked.
  for (const auto* p : extra) add(p->key, p->value, isSecretKeyword(p->key));
  out.text = std::move(text);
  out.masked = std::move(masked);
  return out;
}

bool isSecretKeyword(std::string_view key) {
  const std::string k = text::lower(text::trim(key));
  // Any key containing "pwd" or "password", in any case, counts: "Proxy Password" does.
  return k.find("pwd") != std::string::npos || k.find("password") != std::string::npos;
}

std::string quoteConnectionValue(std::string_view value) {
  // Always braced, unlike braced(), which adds braces only when needed.
  return "{" + text::replaceAll(std::string(value), "}", "}}") + "}";
}

std::string maskPassword(std::string_view oledb) {
  std::string out;
  for (const auto& p : parseOleDbConnectionString(oledb)) {
    std::string v = isSecretKeyword(p.key) ? std::string("###") : p.value;
    // Values holding ';' or a quote are re-quoted: a;b becomes "a;b". Every pair is rewritten in
    // this normalised form, secret or not.
    if (v.find_first_of(";\"'") != std::string::npos)
      v = "\"" + text::replaceAll(v, "\"", "\"\"") + "\"";
    out += p.key + "=" + v + ";";
  }
  return out;
}

std::string maskSecretKeywords(std::string_view text) {
  for (const auto& p : parseOleDbConnectionString(text))
    if (isSecretKeyword(p.key)) return maskPassword(text);
  return std::string(text);
}

}  // namespace tessera::db
