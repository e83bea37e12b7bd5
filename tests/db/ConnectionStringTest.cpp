// OLE DB connection strings become the ODBC strings the drivers expect.
#include <gtest/gtest.h>

#include "db/ConnectionString.h"
#include "db/DbError.h"
#include "db/Dialect.h"

namespace tessera::db::test {

// The registered driver names offer no Microsoft SQL Server driver, so the SQL Server case that
// uses this list must translate to FreeTDS.
const std::vector<std::string> kOnlyFreeTds = {"FreeTDS", "PostgreSQL Unicode", "SQLite3",
                                               "MDBTools"};
// These names add a Microsoft SQL Server driver and an Oracle driver; the SQLNCLI case shows the
// Microsoft driver is picked over FreeTDS when both are registered.
const std::vector<std::string> kWithMsDriver = {"FreeTDS", "ODBC Driver 18 for SQL Server",
                                                "Oracle 21 ODBC driver"};

// Each case with the exact string given to the driver and the exact
// masked form that logs and messages show.
TEST(ConnectionString, Translation) {
  // Each case holds the driver names the translation may choose from, the OLE DB input, and the
  // exact ODBC text and masked text expected. In the first case, "Data
  // Source=db.example:5433/VIZEDER" splits into Servername, Port and Database; Persist Security
  // Info and OLE DB Services are dropped; Application Name becomes
  // pqopt=application_name=tessera-lims; and CommLog passes through unchanged.
  struct Case {
    const char* what;
    const std::vector<std::string>* drivers;
    const char* oledb;
    const char* odbc;
    const char* masked;
  } cases[] = {
      {"PostgreSQL, host:port/database, application name, pass-through", &kOnlyFreeTds,
       "Provider=PostgreSQL Unicode;Persist Security Info=False;Data "
       "Source=db.example:5433/VIZEDER;"
       "User ID=KELROOT;Password=norvk;OLE DB Services =-2;Application Name=tessera-lims;CommLog=0",
       "Driver={PostgreSQL "
       "Unicode};Servername=db.example;Port=5433;Database=VIZEDER;UID=KELROOT;PWD=norvk;"
       "pqopt=application_name=tessera-lims;CommLog=0;",
       "Driver={PostgreSQL "
       "Unicode};Servername=db.example;Port=5433;Database=VIZEDER;UID=KELROOT;PWD=###;"
       "pqopt=application_name=tessera-lims;CommLog=0;"},
      {"PostgreSQL, host,port and Initial Catalog", &kOnlyFreeTds,
       "Provider=postgresql unicode;Data Source=localhost,5432;Initial Catalog=WTP1;User "
       "ID=DUVADI;Password=x;",
       "Driver={PostgreSQL "
       "Unicode};Servername=localhost;Port=5432;Database=WTP1;UID=DUVADI;PWD=x;",
       "Driver={PostgreSQL "
       "Unicode};Servername=localhost;Port=5432;Database=WTP1;UID=DUVADI;PWD=###;"},
      {"SQL Server through FreeTDS", &kOnlyFreeTds,
       "Provider=SQLNCLI11;Persist Security Info=False;Data Source=sql01,1433;Initial "
       "Catalog=VIZEDER;"
       "User ID=DUVADI;Password=pw;OLE DB Services =-2;Application "
       "Name=tessera-lims;TDS_Version=7.4;",
       "Driver={FreeTDS};Server=sql01;Port=1433;Database=VIZEDER;UID=DUVADI;PWD=pw;APP=tessera-"
       "lims;TDS_Version=7.4;",
       "Driver={FreeTDS};Server=sql01;Port=1433;Database=VIZEDER;UID=DUVADI;PWD=###;APP=tessera-"
       "lims;TDS_Version=7.4;"},
      {"SQL Server through the Microsoft driver", &kWithMsDriver,
       "Provider=SQLNCLI;Data Source=sql01\\INST;Initial Catalog=VIZEDER;User "
       "ID=DUVADI;Password=pw;",
       "Driver={ODBC Driver 18 for SQL "
       "Server};Server=sql01\\INST;Database=VIZEDER;UID=DUVADI;PWD=pw;",
       "Driver={ODBC Driver 18 for SQL "
       "Server};Server=sql01\\INST;Database=VIZEDER;UID=DUVADI;PWD=###;"},
      {"Oracle finds its driver by name", &kWithMsDriver,
       "Provider=OraOLEDB.Oracle;Persist Security Info=False;Data Source=ORCL;User "
       "ID=WTP1;Password=pw;"
       "OLE DB Services =-2;Application Name=tessera-lims;",
       "Driver={Oracle 21 ODBC driver};DBQ=ORCL;UID=WTP1;PWD=pw;",
       "Driver={Oracle 21 ODBC driver};DBQ=ORCL;UID=WTP1;PWD=###;"},
      {"Access file through MDBTools, no login", &kOnlyFreeTds,
       "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/data/lims.mdb;User ID=Admin;Password=;",
       "Driver={MDBTools};DBQ=/data/lims.mdb;", "Driver={MDBTools};DBQ=/data/lims.mdb;"},
      {"SQLite file", &kOnlyFreeTds, "Provider=SQLite3;Data Source=/tmp/a b.db",
       "Driver={SQLite3};Database=/tmp/a b.db;", "Driver={SQLite3};Database=/tmp/a b.db;"},
      {"quoted values with ; are braced", &kOnlyFreeTds,
       "Provider=PostgreSQL Unicode;Data Source=h;Initial Catalog='a;b';User "
       "ID=u;Password=\"p;w}\";",
       "Driver={PostgreSQL Unicode};Servername=h;Database={a;b};UID=u;PWD={p;w}}};",
       "Driver={PostgreSQL Unicode};Servername=h;Database={a;b};UID=u;PWD=###;"},
      {"braced values are read whole: ; and keywords stay inside", &kOnlyFreeTds,
       "Provider={PostgreSQL Unicode};Data Source={h};User ID={u};Password={pa;ss}}w{o "
       "rd;Database=x};OLE DB Services =-2;sslmode=require;",
       "Driver={PostgreSQL Unicode};Servername=h;UID=u;PWD={pa;ss}}w{o rd;Database=x};"
       "sslmode=require;",
       "Driver={PostgreSQL Unicode};Servername=h;UID=u;PWD=###;sslmode=require;"},
      {"a password keyword in the customization text is masked", &kOnlyFreeTds,
       "Provider=PostgreSQL Unicode;Data Source=h;Password=p;sslpassword=kp;SSLMode=verify-full",
       "Driver={PostgreSQL Unicode};Servername=h;PWD=p;sslpassword=kp;SSLMode=verify-full;",
       "Driver={PostgreSQL Unicode};Servername=h;PWD=###;sslpassword=###;SSLMode=verify-full;"},
      {"ODBC string passes through", &kOnlyFreeTds,
       "Provider=MSDASQL;Driver={SQLite3};Database=/x.db;PWD=secret;SSLPassword=s2",
       "Driver={SQLite3};Database=/x.db;PWD=secret;SSLPassword=s2;",
       "Driver={SQLite3};Database=/x.db;PWD=###;SSLPassword=###;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // In the quoting case, 'a;b' becomes {a;b}, and "p;w}" becomes {p;w}}}, because a closing
    // brace inside a braced value is doubled.
    OdbcConnectionString r = translateConnectionString(c.oledb, *c.drivers);
    EXPECT_EQ(r.text, c.odbc);
    // The masked form differs from the text only in secret values, which become ###, so logs never
    // show a password.
    EXPECT_EQ(r.masked, c.masked);
  }
}

// Values quoted for a connection string come back exactly, whatever they hold.
TEST(ConnectionString, QuotedValuesRoundTrip) {
  // Each value tests one quoting hazard: the empty string, a semicolon, single or doubled braces,
  // leading and trailing spaces, and text that would otherwise start a new key=value pair.
  for (std::string v : {"", "plain", "pa;ss", "}", "{x}", "a}}b{", " edge ", "k=v;Database=x"}) {
    auto p = parseOleDbConnectionString("Password=" + quoteConnectionValue(v) + ";User ID=u");
    // Exactly two pairs proves the quoted password did not spill over into extra keys.
    ASSERT_EQ(p.size(), 2u) << v;
    EXPECT_EQ(p[0].value, v);
    EXPECT_EQ(p[1].value, "u");
  }
}

// Secrets under both Password and PWD are hidden. maskPassword keeps the OLE DB keyword names,
// while maskSecretKeywords returns text without a secret keyword exactly as given, spaces
// included, and rebuilds text that has one with a trailing semicolon.
TEST(ConnectionString, MaskedFormHidesThePassword) {
  auto r = translateConnectionString("Provider=SQLite3;Data Source=x;Password=secret;PWD=other",
                                     kOnlyFreeTds);
  EXPECT_EQ(r.masked.find("secret"), std::string::npos);
  EXPECT_EQ(r.masked.find("other"), std::string::npos);
  EXPECT_EQ(maskPassword("Provider=X;Data Source=h;Password=secret;"),
            "Provider=X;Data Source=h;Password=###;");
  // A customization text keeps its form unless it holds a password keyword.
  EXPECT_EQ(maskSecretKeywords("Database=ORCL; FetchSize = 100"), "Database=ORCL; FetchSize = 100");
  EXPECT_EQ(maskSecretKeywords("sslmode=require;sslpassword=k3y;PWD=x"),
            "sslmode=require;sslpassword=###;PWD=###;");
  // Empty input stays empty rather than gaining a separator.
  EXPECT_EQ(maskSecretKeywords(""), "");
}

// The Jet provider needs MDBTools, which is not registered here. The error names the needed driver
// in quotes and lists the registered drivers joined by ", ".
TEST(ConnectionString, MissingDriverNamesItAndTheRegisteredOnes) {
  try {
    translateConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x.mdb",
                              {"FreeTDS", "SQLite3"});
    FAIL() << "expected DbError";
  } catch (const DbError& e) {
    std::string t = e.what();
    EXPECT_NE(t.find("\"MDBTools\""), std::string::npos) << t;
    EXPECT_NE(t.find("FreeTDS, SQLite3"), std::string::npos) << t;
  }
  // An Oracle provider with only FreeTDS registered is refused the same way.
  EXPECT_THROW(translateConnectionString("Provider=OraOLEDB.Oracle;Data Source=x", {"FreeTDS"}),
               DbError);
}

// Spaces around keys and values are trimmed, while spaces inside a key such as "OLE DB Services"
// are kept. The empty ";;" segment is skipped, a doubled quote inside single quotes becomes one
// quote, and the trailing "x" with no "=" yields no pair, which leaves three pairs.
TEST(ConnectionString, ParsesOleDbSyntax) {
  auto p =
      parseOleDbConnectionString(" Provider = SQLNCLI ;;OLE DB Services =-2;Password='it''s';x");
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].key, "Provider");
  EXPECT_EQ(p[0].value, "SQLNCLI");
  EXPECT_EQ(p[1].key, "OLE DB Services");
  EXPECT_EQ(p[1].value, "-2");
  EXPECT_EQ(p[2].value, "it's");
}

// PostgreSQL folds an unquoted name to lower case and Oracle folds it to upper case, while SQL
// Server keeps the case inside brackets. A name already in double quotes keeps its case
// everywhere. Each part of a two-part dotted name is quoted on its own, and three parts are
// refused.
TEST(Identifiers, ValidationAndQuoting) {
  struct Case {
    const char* name;
    const char* pg;  // nullptr: refused
    const char* mssql;
    const char* oracle;
  } cases[] = {
      {"logbookentries", "\"logbookentries\"", "[logbookentries]", "\"LOGBOOKENTRIES\""},
      {"CALCQUEUE", "\"calcqueue\"", "[CALCQUEUE]", "\"CALCQUEUE\""},
      {"WTP1.DATADDH_I", "\"wtp1\".\"dataddh_i\"", "[WTP1].[DATADDH_I]", "\"WTP1\".\"DATADDH_I\""},
      {"\"USER\"", "\"USER\"", "[USER]", "\"USER\""},
      {"_x9", "\"_x9\"", "[_x9]", "\"_X9\""},
      {"", nullptr, nullptr, nullptr},
      {"9lives", nullptr, nullptr, nullptr},
      {"a b", nullptr, nullptr, nullptr},
      {"a.b.c", nullptr, nullptr, nullptr},
      {"t; drop table t", nullptr, nullptr, nullptr},
      {"x--", nullptr, nullptr, nullptr},
      {"\"a\"\"b\"", nullptr, nullptr, nullptr},
      {"\"a b\"", nullptr, nullptr, nullptr},
      {"name]", nullptr, nullptr, nullptr},
      {"a.", nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.pg) {
      EXPECT_FALSE(isValidIdentifier(c.name));
      // Refused names are checked only against PostgreSQL quoting; the other dialects are
      // exercised only with valid names.
      EXPECT_THROW(quoteIdentifier(Dialect::PostgreSQL, c.name), DbError);
      continue;
    }
    EXPECT_TRUE(isValidIdentifier(c.name));
    EXPECT_EQ(quoteIdentifier(Dialect::PostgreSQL, c.name), c.pg);
    EXPECT_EQ(quoteIdentifier(Dialect::SqlServer, c.name), c.mssql);
    EXPECT_EQ(quoteIdentifier(Dialect::Oracle, c.name), c.oracle);
  }
  // A 129-character name is refused, so the length limit is at most 128.
  EXPECT_FALSE(isValidIdentifier(std::string(129, 'a')));
}

TEST(Dialects, FromDbmsName) {
  EXPECT_EQ(dialectFromDbmsName("PostgreSQL"), Dialect::PostgreSQL);
  EXPECT_EQ(dialectFromDbmsName("SQLite"), Dialect::SQLite);
  EXPECT_EQ(dialectFromDbmsName("Microsoft SQL Server"), Dialect::SqlServer);
  EXPECT_EQ(dialectFromDbmsName("Oracle"), Dialect::Oracle);
  EXPECT_EQ(dialectFromDbmsName("ACCESS"), Dialect::Access);
  // With an empty DBMS name, the Access dialect is recognised from the driver file name alone.
  EXPECT_EQ(dialectFromDbmsName("", "libmdbodbc.so"), Dialect::Access);
  EXPECT_EQ(dialectFromDbmsName("Something"), Dialect::Unknown);
}

}  // namespace tessera::db::test
