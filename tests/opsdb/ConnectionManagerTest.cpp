// Connection strings, the password file, and connections opened through
// the manager against both test layouts (SQL Server model and Oracle model).
#include "opsdb/ConnectionManager.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "app/AppContext.h"
#include "common/DateTime.h"
#include "db/Connection.h"
#include "opsdb/TargetServices.h"
#include "support/TestSupport.h"

using namespace tessera;

namespace {

// With an empty directory list the manager reads no password file, so the password given here is
// the one that appears in the built strings.
ConnectionManager managerWithPassword(const std::string& pw) {
  return ConnectionManager({}, pw);
}

}  // namespace

TEST(ConnectionManager, BuildsExactStringsForBothDatabaseTypes) {
  auto m = managerWithPassword("pw");
  // Type 2 is the SQL Server layout. The blanks around the provider and data source are trimmed in
  // the expected strings. The sixth argument is the connection timeout and the seventh is the
  // command timeout: 15 comes back from CONNECTION_TIMEOUT_s, and 10 comes back from
  // commandTimeout in the later tests.
  ASSERT_TRUE(m.Init(2, " SQLNCLI11 ", " localhost\\zoruvo ", "", false, 15, 30));
  // In this layout the facility name becomes the upper-cased Initial Catalog ("kelroot" gives
  // KELROOT), while User ID stays fixed.
  EXPECT_EQ(m.BuildConnectionString("kelroot"),
            "Provider=SQLNCLI11;Persist Security Info=False;Data Source=localhost\\zoruvo;"
            "Initial Catalog=KELROOT;User ID=DUVADI;Password=pw;OLE DB Services =-2;"
            "Application Name=70436;");
  // The template puts Data Source before Persist Security Info, unlike the built string. It shows
  // @@@ where the catalog goes and ### where the password goes.
  EXPECT_EQ(m.TemplateCnnString(),
            "Provider=SQLNCLI11;Data Source=localhost\\zoruvo;Persist Security Info=False;"
            "Initial Catalog=@@@;User ID=DUVADI;Password=###;OLE DB Services =-2;"
            "Application Name=70436;");
  // Type 1 is the Oracle layout. There is no Initial Catalog, the upper-cased facility becomes
  // User ID, and the customization text is appended after Application Name.
  ASSERT_TRUE(m.Init(1, "OraOLEDB.Oracle", "ORCL", "FetchSize=100;", false, 15, 30));
  EXPECT_EQ(m.BuildConnectionString("wtp1"),
            "Provider=OraOLEDB.Oracle;Persist Security Info=False;Data Source=ORCL;User ID=WTP1;"
            "Password=pw;OLE DB Services =-2;Application Name=70436;FetchSize=100;");
  EXPECT_EQ(m.TemplateCnnString(),
            "Provider=OraOLEDB.Oracle;Data Source=ORCL;Persist Security Info=False;User ID=@@@;"
            "Password=###;OLE DB Services =-2;Application Name=70436;FetchSize=100;");
  // A password inside the customization text is never shown.
  ASSERT_TRUE(
      m.Init(1, "OraOLEDB.Oracle", "ORCL", "sslpassword=k3y;FetchSize=100;", false, 15, 30));
  m.BuildConnectionString("wtp1");
  // Only the value of sslpassword is replaced by ###; FetchSize=100 is kept exactly as written in
  // the customization.
  EXPECT_EQ(m.TemplateCnnString(),
            "Provider=OraOLEDB.Oracle;Data Source=ORCL;Persist Security Info=False;User ID=@@@;"
            "Password=###;OLE DB Services =-2;Application Name=70436;sslpassword=###;"
            "FetchSize=100;");
  // The string used to connect braces each value and passes the
  // customization's keywords through.
  EXPECT_EQ(m.ConnectionStringToOpen("wtp1"),
            "Provider={OraOLEDB.Oracle};Persist Security Info=False;Data Source={ORCL};"
            "User ID={WTP1};Password={pw};OLE DB Services =-2;Application Name=70436;"
            "sslpassword=k3y;FetchSize=100;");
}

// A failed Init must not leave the manager half-updated: the settings from the last successful
// Init stay in force.
TEST(ConnectionManager, InitRejectsBadSettingsAndKeepsTheOldOnes) {
  auto m = managerWithPassword("pw");
  ASSERT_TRUE(m.Init(2, "SQLNCLI", "srv", "", false, 15, 30));
  // Type 3 is neither layout, so Init refuses it even though the provider and data source are
  // valid.
  EXPECT_FALSE(m.Init(3, "SQLNCLI", "other", "", false, 1, 1));
  // A provider of blanks counts as empty once trimmed.
  EXPECT_FALSE(m.Init(2, "   ", "other", "", false, 1, 1));
  // The Oracle layout refuses an empty data source.
  EXPECT_FALSE(m.Init(1, "OraOLEDB.Oracle", "", "", false, 1, 1));
  EXPECT_EQ(m.DB_DATASOURCE(), "srv");
  EXPECT_EQ(m.dbType(), 2);
  // The timeout is still 15 from the first call, not the 1 passed by the rejected calls.
  EXPECT_EQ(m.CONNECTION_TIMEOUT_s(), 15);
}

TEST(ConnectionManager, PasswordFileRules) {
  // Hidden characters sit at 1-based positions 32, 38, 44 ... while
  // position + 55 < length, shifted by the key 2,3,4,5,6,1,2,...
  std::string line(100, '.');
  // With 87 characters the first position fails the rule: 32 + 55 = 87 is not below 87, so nothing
  // is decoded.
  EXPECT_EQ(ConnectionManager::decodePasswordLine(line.substr(0, 87)), "");
  // Index 31 is position 32. Storing 'a' + 2 there and subtracting the first key, 2, gives back
  // 'a'; the length 88 passes because 87 < 88.
  std::string one = std::string(31, '.') + char('a' + 2) + std::string(56, '.');
  ASSERT_EQ(one.size(), 88u);
  EXPECT_EQ(ConnectionManager::decodePasswordLine(one), "a");
  // At 93 characters the next position, 38, fails the rule (38 + 55 = 93), so the result is still
  // the single character.
  EXPECT_EQ(ConnectionManager::decodePasswordLine(one + "....."), "a");  // 93 characters
  const std::string pw = "secretpasswo";
  const int key[] = {2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 1};
  // Length 159 makes positions 32, 38, ..., 98 valid (98 + 55 = 153 < 159) and stops at 104 (104 +
  // 55 = 159), which gives exactly 12 characters. The key cycles 2 to 6 and then 1.
  std::string hidden(31 + 6 * 12 + 56, '#');
  for (int i = 0; i < 12; ++i) hidden[31 + 6 * i] = static_cast<char>(pw[i] + key[i]);
  EXPECT_EQ(ConnectionManager::decodePasswordLine(hidden), pw);

  testsupport::TempDir dir;
  // The CRLF and the second line show that only the first line is decoded and that its trailing CR
  // does not enter the password.
  std::ofstream(dir.path() / "igda.tar") << hidden << "\r\nsecond line\r\n";
  ConnectionManager fromFile({dir.path().string()}, "fallback");
  EXPECT_EQ(fromFile.password(), pw);
  // A directory that does not exist leaves the fallback password in use.
  ConnectionManager fallback({(dir.path() / "nowhere").string()}, "fallback");
  EXPECT_EQ(fallback.password(), "fallback");
  // A character that would fall below code zero: empty password, logged at level 9.
  std::string bad = std::string(31, '.') + '\x01' + std::string(56, '.');
  std::ofstream(dir.path() / "igda.tar", std::ios::trunc) << bad;
  std::string logged;
  // The third constructor argument receives each log text together with its level; only level 9 is
  // captured here.
  ConnectionManager broken({dir.path().string()}, "fallback", [&](const std::string& t, int level) {
    if (level == 9) logged = t;
  });
  EXPECT_EQ(broken.password(), "");
  EXPECT_EQ(logged.rfind("Error '", 0), 0u);
  EXPECT_NE(logged.find("' occured in GetPwdFromFile"), std::string::npos);
}

class TargetLayouts : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::usePrivateOdbcinst();
    auto c = testsupport::cluster();
    if (!c) GTEST_SKIP() << "no test cluster";
    m_cluster = *c;
  }
  // The cluster is addressed as "host,port", the form used for the data source in every test that
  // connects.
  std::string dataSource() const { return m_cluster.host + "," + m_cluster.port; }
  testsupport::Cluster m_cluster;
};

TEST_F(TargetLayouts, OpensRootAndFacilitiesInBothModels) {
  ConnectionManager sqlServer({}, m_cluster.password);
  ASSERT_TRUE(sqlServer.Init(2, "PostgreSQL Unicode", dataSource(), "", false, 5, 10));
  db::Connection root;
  // ConfigCnn4VIZEDER points the connection at the root database; the seed there holds three
  // facility rows.
  sqlServer.ConfigCnn4VIZEDER(root);
  ASSERT_TRUE(root.open()) << root.lastErrorText();
  EXPECT_EQ(root.query("select count(*) as n from facility").field("n").toNumber(), 3);
  db::Connection facility;
  // The blanks around " wtp1 " must be trimmed for the facility database to open.
  sqlServer.ConfigCnn4FACILITY(facility, " wtp1 ");
  ASSERT_TRUE(facility.open()) << facility.lastErrorText();
  // The command timeout comes from the seventh Init argument.
  EXPECT_EQ(facility.commandTimeout(), 10);

  ConnectionManager oracle({}, m_cluster.password);
  // In the Oracle layout the database is chosen by the customization keyword, and the facility
  // name is the login.
  ASSERT_TRUE(oracle.Init(1, "PostgreSQL Unicode", dataSource(), "Database=ORCL;", false, 5, 10));
  db::Connection oraRoot, oraFacility;
  oracle.ConfigCnn4VIZEDER(oraRoot);
  oracle.ConfigCnn4FACILITY(oraFacility, "WTP1");
  ASSERT_TRUE(oraRoot.open()) << oraRoot.lastErrorText();
  ASSERT_TRUE(oraFacility.open()) << oraFacility.lastErrorText();
  auto rs = oraFacility.query(
      "select TO_DATE('12-Jan-2026 01:02:03 PM','dd-Mon-yyyy HH:MI:SS AM') as d from dual");
  // The PM marker moves 01:02:03 to 13:02:03.
  EXPECT_EQ(rs.field("d").toDate(), dt::fromParts(2026, 1, 12, 13, 2, 3));
}

// A schema password holding ";", braces, a blank and a keyword logs in
// whole: each value is braced in the string used to connect, while the
// shown template keeps its documented form and never the password.
TEST_F(TargetLayouts, PasswordWithSeparatorsAndKeywordsLogsInWhole) {
  // Facility logins are upper-cased by the manager.
  const std::string role = "TGT_HOSTILE_" + std::to_string(getpid());
  // The password holds ";", braces, a blank and a Database keyword. If it were not braced, its
  // ";Database=postgres" part would change the database that is opened, which the check on
  // current_database below would catch.
  const std::string password = "pa;ss}w{o rd;Database=postgres";
  db::Connection admin(testsupport::postgresConnectionString(
      m_cluster, "postgres", m_cluster.value("TESTDB_SUPERUSER", "postgres"),
      m_cluster.value("TESTDB_SUPERUSER_PASSWORD")));
  ASSERT_TRUE(admin.open()) << admin.lastErrorText();
  // The role is dropped first so that one left behind by an earlier process with the same id does
  // not make create fail.
  admin.execute("drop role if exists \"" + role + "\"");
  // The literal must match `password` exactly, or the login would fail.
  admin.execute("create role \"" + role + "\" login password 'pa;ss}w{o rd;Database=postgres'");
  // The guard drops the role whenever the test leaves this scope, including an early return from a
  // failed ASSERT. Its destructor swallows errors because a throw from a destructor would end the
  // process.
  struct Drop {
    db::Connection& c;
    std::string role;
    ~Drop() {
      try {
        c.execute("drop role if exists \"" + role + "\"");
      } catch (...) {
      }
    }
  } drop{admin, role};

  // The Oracle model: the facility is the login, the database comes from
  // the customization text.
  ConnectionManager m({}, password);
  ASSERT_TRUE(m.Init(1, "PostgreSQL Unicode", dataSource(), "Database=ORCL;", false, 5, 10));
  db::Connection cnn;
  // The role name is already upper case, so the manager's upper-casing leaves the login unchanged.
  m.ConfigCnn4FACILITY(cnn, role);
  ASSERT_TRUE(cnn.open()) << cnn.lastErrorText();
  auto rs = cnn.query("select current_user as u, current_database() as d");
  EXPECT_EQ(rs.field("u").toText(), role);
  EXPECT_EQ(rs.field("d").toText(), "ORCL");
  // Even with this password the template shows only ### and keeps the customization text.
  EXPECT_EQ(m.TemplateCnnString(),
            "Provider=PostgreSQL Unicode;Data Source=" + dataSource() +
                ";Persist Security Info=False;User ID=@@@;Password=###;OLE DB Services =-2;"
                "Application Name=70436;Database=ORCL;");
}

TEST_F(TargetLayouts, WrongPasswordAndUnknownFacilityFailWithDriverText) {
  ConnectionManager m({}, "wrong");
  ASSERT_TRUE(m.Init(2, "PostgreSQL Unicode", dataSource(), "", false, 5, 10));
  db::Connection root;
  m.ConfigCnn4VIZEDER(root);
  EXPECT_FALSE(root.open());
  // The driver's message names the failure but must not echo the password.
  EXPECT_NE(root.lastErrorText().find("password"), std::string::npos);
  EXPECT_EQ(root.lastErrorText().find("wrong"), std::string::npos);  // never the secret
  ConnectionManager ok({}, m_cluster.password);
  ASSERT_TRUE(ok.Init(2, "PostgreSQL Unicode", dataSource(), "", false, 5, 10));
  db::Connection missing;
  // In the SQL Server layout this names a catalog that does not exist.
  ok.ConfigCnn4FACILITY(missing, "NOSUCH");
  EXPECT_FALSE(missing.open());
  EXPECT_FALSE(missing.errors().empty());
}

TEST_F(TargetLayouts, FacilityDataSourceMap) {
  ConnectionManager m({}, m_cluster.password);
  ASSERT_TRUE(m.Init(2, "PostgreSQL Unicode", dataSource(), "", false, 5, 10));
  db::Connection root;
  m.ConfigCnn4VIZEDER(root);
  ASSERT_TRUE(root.open()) << root.lastErrorText();
  // RefreshDsHASH still reports success with replacement off, but it leaves the map empty.
  EXPECT_TRUE(m.RefreshDsHASH(root));  // replacement off: nothing read
  EXPECT_EQ(m.facilityDataSources().count(), 0);
  m.setDataSourceReplace(true);
  ASSERT_TRUE(m.RefreshDsHASH(root));
  // With replacement on, the map holds one entry for each of the three seeded facilities, keyed in
  // upper case.
  EXPECT_EQ(m.facilityDataSources().count(), 3);
  EXPECT_TRUE(m.facilityDataSources().exists("WTP1"));
  // A facility missing from the map gets an empty data source.
  EXPECT_NE(m.BuildConnectionString("NOSUCH").find(";Data Source=;"), std::string::npos);
  // The root keeps the configured one.
  EXPECT_NE(m.BuildConnectionString("VIZEDER").find(";Data Source=" + dataSource() + ";"),
            std::string::npos);
}

TEST_F(TargetLayouts, ReadSettingAndLocationPathBindTheirValues) {
  ConnectionManager m({}, m_cluster.password);
  ASSERT_TRUE(m.Init(2, "PostgreSQL Unicode", dataSource(), "", false, 5, 10));
  db::Connection root;
  m.ConfigCnn4VIZEDER(root);
  ASSERT_TRUE(root.open()) << root.lastErrorText();
  EXPECT_EQ(ReadSetting(root, "g2_lu_f_lu", "SUPPORTS_UTC").toText(), "TRUE");
  // The key is bound as a value, so the quote trick matches no row and the result is null rather
  // than every setting.
  EXPECT_TRUE(ReadSetting(root, "g2_lu_f_lu", "x' or '1'='1").isNull());
  // A table name that carries a second statement raises db::DbError instead of being run.
  EXPECT_THROW(ReadSetting(root, "g2_lu_f_lu; drop table facility", "k"), db::DbError);
  // The path joins the names with backslashes, from the top level down to location 4.
  EXPECT_EQ(GetLocationPath(root, "4"), "North WTP\\Filtration\\Clearwell");
  EXPECT_EQ(GetLocationPath(root, "10"), "East WWTP");
  // The ids 0, -1 and an unknown id all give an empty path rather than an error.
  EXPECT_EQ(GetLocationPath(root, "0"), "");
  EXPECT_EQ(GetLocationPath(root, "-1"), "");
  EXPECT_EQ(GetLocationPath(root, "999"), "");
  // A non-numeric id returns error text with this prefix instead of throwing.
  EXPECT_EQ(GetLocationPath(root, "1 or 1=1")
                .rfind("Error found in Util.GetLocationPath. Error: \r\n", 0),
            0u);
}
