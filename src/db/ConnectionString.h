#pragma once
// Turns the OLE DB connection strings the program builds, shows and logs
// ("Provider=...;Data Source=...;User ID=...;Password=...;...") into the
// ODBC connection strings the driver manager understands.
//
// Providers map to drivers: SQLNCLI/SQLNCLI11 (and the other SQL Server
// OLE DB providers) -> "ODBC Driver 18 for SQL Server", else "ODBC Driver
// 17 for SQL Server", else "FreeTDS", whichever is registered first;
// OraOLEDB.Oracle/MSDAORA -> the first registered driver whose name
// contains "Oracle"; Microsoft.Jet.OLEDB.4.0 and Microsoft.ACE.OLEDB.12.0
// -> "MDBTools"; MSDASQL or no provider -> the string is already ODBC and
// passes through; any other provider text names a registered driver
// ("PostgreSQL Unicode", "SQLite3").
//
// Keys map to the driver's keywords: Data Source to its server keywords
// (PostgreSQL: "host", "host,port", "host:port", each optionally followed
// by "/database"; SQLite and Access: the file), Initial Catalog to
// Database, User ID to UID, Password to PWD. Persist Security Info and
// OLE DB Services are dropped; Application Name becomes APP on SQL Server
// and libpq's application_name on PostgreSQL, and is dropped elsewhere.
// Every other key=value pair (the customisation text) passes through.
// Values that contain ";", braces or edge blanks are braced.
#include <string>
#include <string_view>
#include <vector>

namespace tessera::db {

struct ConnectionStringPair {
  std::string key;  // trimmed, as written
  std::string value;
};

// OLE DB syntax: pairs separated by ";", key and value trimmed, a value may
// be quoted with " or ' (a doubled quote inside stands for itself) or, as
// in ODBC, braced with { and } ("}}" inside stands for "}").
std::vector<ConnectionStringPair> parseOleDbConnectionString(std::string_view text);

struct OdbcConnectionString {
  std::string text;    // for SQLDriverConnect; holds the password
  std::string masked;  // the same with the password as "###", for logs
  std::string driver;  // the chosen driver's registered name ("" when passed through)
};

// Throws DbError when the provider's driver is not registered; the message
// names the driver and lists `registeredDrivers`.
OdbcConnectionString translateConnectionString(std::string_view oledb,
                                               const std::vector<std::string>& registeredDrivers);
// The same against the drivers registered with the driver manager now.
OdbcConnectionString translateConnectionString(std::string_view oledb);
// The drivers registered with the driver manager now (what `odbcinst -q -d`
// lists). Throws DbError when the driver manager cannot say.
std::vector<std::string> registeredOdbcDrivers();

// Whether a keyword names a password: its name contains "pwd" or
// "password" in any case (PWD, Password, sslpassword, ...).
bool isSecretKeyword(std::string_view key);

// A value in ODBC's braced form, "{" + value + "}" with every "}" doubled,
// which the parser above reads back exactly, ";" and blanks included. The
// strings used to connect quote every value they insert this way.
std::string quoteConnectionValue(std::string_view value);

// The OLE DB string, re-written pair by pair, with the value of every
// password keyword replaced by "###".
std::string maskPassword(std::string_view oledb);
// A customization text for showing and logging: unchanged when it holds no
// password keyword, else maskPassword of it.
std::string maskSecretKeywords(std::string_view text);

}  // namespace tessera::db
