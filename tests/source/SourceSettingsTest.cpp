// The operations behind the source settings window: templates, filling and
// applying the fields, testing a connection and showing the applied
// connection string.
#include <gtest/gtest.h>

#include "source/CustomSource.h"
#include "source/SourceSettings.h"
#include "source/SourceTestEnv.h"
#include "support/EngineTestContext.h"

using namespace tessera;
using namespace tessera::sourcetest;
using Form = SourceSettingsForm;

// Reads each key straight from the configuration that the harness constructor filled with
// defineAllSettings, before any set() call, so every expected value is a start-up default; a
// failing case prints its key.
TEST(SourceSettings, DefaultsAndTemplatesAreDefinedAtStartUp) {
  AppHarness h;
  struct {
    std::string key, value;
  } cases[] = {
      {"M70436\\IMPORTAFTERALLVALIDATED", "FALSE"},
      {"M70436\\TABLEOWNER", ""},
      {"M70436\\SAMPLETYPE", "FALSE"},
      {"M70436\\SAMPLEDATEONLY", "TRUE"},
      {"M70436\\SELECTIONDATEFIELD", "UPDATE"},
      {"M70436\\DB_CONN_DBMS_TYPE", "1"},
      {"M70436\\DB_CONN_OLE_DB_PROVIDER", "OraOLEDB.Oracle"},
      {"M70436\\DB_CONN_TIMEOUT", "15"},
      {"M70436\\DB_CONN_COMMAND_TIMEOUT", "30"},
      {"M70436\\TEMPLATE", "0"},
      {"M70436\\TEMPLATE_COUNT", "3"},
      {"M70436\\TEMPLATE1_NAME", "Source on Oracle Server"},
      {"M70436\\TEMPLATE2\\NAME", "Source on MS SQL Server"},
      {"M70436\\TEMPLATE3_NAME", "Source on MS Access"},
      {"M70436\\TEMPLATE2\\DB_CONN_OLE_DB_PROVIDER", "SQLNCLI"},
      {"M70436\\TEMPLATE3\\DB_CONN_SOURCE", "C:\\Enter_MS_ACCESS_PATH_and_FILENAME.MDB"},
      {"M70436\\TEMPLATE1\\SAMPLETYPE", "True"},
      {"M70436\\TEMPLATE1\\DB_CONN_NAME", "vede"},
      {"M70436\\TEMPLATE2\\DB_CONN_USERNAME", "ReadOnly"},
      {"M70436\\TEMPLATE3\\DB_CONN_DBMS_TYPE", "3"},
      {"TARGET\\COMMENTWRITER\\ENABLED", "TRUE"},
  };
  for (const auto& c : cases) EXPECT_EQ(h.config.item(c.key), c.value) << c.key;
  // The template 1 password has no fixed value, so only its shape is checked: eight characters,
  // each from a to z. Template 2 must hold the very same string, and template 3 holds none.
  const std::string pw = h.config.item("M70436\\TEMPLATE1\\DB_CONN_PASSWORD");
  EXPECT_EQ(pw.size(), 8u);
  for (char ch : pw) EXPECT_TRUE(ch >= 'a' && ch <= 'z');
  EXPECT_EQ(h.config.item("M70436\\TEMPLATE2\\DB_CONN_PASSWORD"), pw);
  EXPECT_EQ(h.config.item("M70436\\TEMPLATE3\\DB_CONN_PASSWORD"), "");
}

TEST(SourceSettings, FillFromSettingsAndChooseTemplates) {
  AppHarness h;
  h.set(keys::DbConnSource, "lims-server");
  h.set(keys::DbConnCustomization, "Encrypt=yes;");
  h.set(keys::TableOwner, "  LABOWNER ");
  // Stored DBMS types count from one and form indexes from zero, so type 2 fills dbTypeIndex 1.
  h.set(keys::DbConnDbmsType, "2");
  h.set(keys::SampleType, "MATRIX");
  h.set(keys::SampleDateOnly, "FALSE");
  h.set(keys::SelectionDateField, "complete");
  h.set(keys::CommentWriterEnabled, "True");  // not exactly TRUE
  Form f;
  ASSERT_TRUE(FillSourceSettings(testsupport::testContext(), f));
  // The list starts with User Defined, followed by the three template names, so template n sits at
  // list index n; templateIndex 0 follows the stored TEMPLATE default of 0.
  EXPECT_EQ(f.templates,
            (std::vector<std::string>{"User Defined", "Source on Oracle Server",
                                      "Source on MS SQL Server", "Source on MS Access"}));
  EXPECT_EQ(f.templateIndex, 0);
  EXPECT_EQ(f.dataSource, "lims-server");
  EXPECT_EQ(f.customization, "Encrypt=yes;");
  EXPECT_EQ(f.tableOwner, "LABOWNER");
  EXPECT_EQ(f.dbTypeIndex, 1);
  EXPECT_EQ(f.sampleColumn, Form::SampleColumn::Matrix);
  EXPECT_FALSE(f.sampleDateOnly);
  EXPECT_EQ(f.selection, Form::Selection::Complete);
  EXPECT_FALSE(f.commentsEnabled);

  // Template 3: the Access placeholder and provider; "True" selects MATRIX;
  // the time and selection options stay the current ones; the
  // customisation is not taken from a template.
  ASSERT_TRUE(ChooseTemplate(testsupport::testContext(), f, 3));
  // Template 3 stores DBMS type 3, which lands on index 2, and brings the Access placeholder path
  // as the data source.
  EXPECT_EQ(f.dataSource, "C:\\Enter_MS_ACCESS_PATH_and_FILENAME.MDB");
  EXPECT_EQ(f.provider, "Microsoft.Jet.OLEDB.4.0");
  EXPECT_EQ(f.dbTypeIndex, 2);
  EXPECT_EQ(f.sampleColumn, Form::SampleColumn::Matrix);
  EXPECT_FALSE(f.sampleDateOnly);
  EXPECT_EQ(f.selection, Form::Selection::Complete);
  EXPECT_EQ(f.customization, "Encrypt=yes;");
  ASSERT_TRUE(ChooseTemplate(testsupport::testContext(), f, 2));
  EXPECT_EQ(f.provider, "SQLNCLI");
  EXPECT_EQ(f.database, "vede");
  EXPECT_EQ(f.username, "ReadOnly");
  // Index 0, User Defined, reloads the current settings, so the data source returns to the
  // lims-server value set at the top.
  ASSERT_TRUE(ChooseTemplate(testsupport::testContext(), f, 0));
  EXPECT_EQ(f.dataSource, "lims-server");
  EXPECT_FALSE(ChooseTemplate(testsupport::testContext(), f, 4));

  struct {
    const char* type;
    int index;
  } types[] = {{"1", 0}, {"3", 2}, {"0", -1}, {"7", -1}};
  for (const auto& t : types) {
    Form g;
    // Starting from -1 makes both unmatched types show as -1: type 0 maps to 0 - 1 = -1, and type
    // 7 lies past the three-entry list, so the field keeps its starting value.
    g.dbTypeIndex = -1;
    h.set(keys::DbConnDbmsType, t.type);
    // An empty template name reads the top-level keys, which are the ones h.set has just changed.
    ASSERT_TRUE(ApplyTemplate(testsupport::testContext(), g, ""));
    EXPECT_EQ(g.dbTypeIndex, t.index) << t.type;  // above the list: left as it was
  }
  // Only the exact strings TRUE and FALSE select the sample type and sample study columns; any
  // other value, even True, which differs only in case, selects the matrix column.
  struct {
    const char* value;
    Form::SampleColumn column;
  } columns[] = {{"TRUE", Form::SampleColumn::SampleType},
                 {"FALSE", Form::SampleColumn::SampleStudy},
                 {"True", Form::SampleColumn::Matrix},
                 {"MATRIX", Form::SampleColumn::Matrix}};
  for (const auto& c : columns) {
    h.set(keys::SampleType, c.value);
    Form g;
    ASSERT_TRUE(ApplyTemplate(testsupport::testContext(), g, ""));
    EXPECT_EQ(g.sampleColumn, c.column) << c.value;
  }
}

TEST(SourceSettings, TemplateIndexOutOfRangeSelectsNothing) {
  AppHarness h;
  for (const char* index : {"4", "9", "-1"}) {
    h.set(keys::SourceTemplate, index);
    Form f;
    ASSERT_TRUE(FillSourceSettings(testsupport::testContext(), f));
    EXPECT_EQ(f.templateIndex, -1) << index;
  }
  // A value that is not a number makes the fill fail and report through the message box, whose
  // request the recording presenter keeps last.
  h.set(keys::SourceTemplate, "x");
  Form f;
  EXPECT_FALSE(FillSourceSettings(testsupport::testContext(), f));
  ASSERT_FALSE(h.presenter.requests.empty());
  EXPECT_EQ(h.presenter.requests.back().prompt, "Failed to refresh UI from CONFIG");
}

TEST(SourceSettings, ApplyWritesEveryKey) {
  AppHarness h;
  Form f;
  ASSERT_TRUE(FillSourceSettings(testsupport::testContext(), f));
  // The template index is stored as it is, and the DBMS index is stored plus one, so the 2 on the
  // next line becomes type 3.
  f.templateIndex = 2;
  f.dbTypeIndex = 2;  // Access: the owner is stored empty
  f.provider = "Microsoft.Jet.OLEDB.4.0";
  f.dataSource = "/data/lims.mdb";
  f.database = "db";
  f.username = "u";
  f.password = "p";
  f.connectionTimeout = "20";
  f.commandTimeout = "60";
  f.customization = "x=y;";
  f.tableOwner = "LIMS";
  f.sampleColumn = Form::SampleColumn::Matrix;
  f.sampleDateOnly = false;
  f.selection = Form::Selection::Both;
  f.commentsEnabled = false;
  ASSERT_TRUE(ApplySourceSettings(testsupport::testContext(), f));
  // Enums and flags are stored in capitals (Matrix as MATRIX, Both as BOTH, false as FALSE), and
  // the owner is emptied because the type is Access.
  struct {
    std::string_view key;
    const char* value;
  } expected[] = {
      {keys::SourceTemplate, "2"},
      {keys::DbConnSource, "/data/lims.mdb"},
      {keys::DbConnName, "db"},
      {keys::DbConnUsername, "u"},
      {keys::DbConnPassword, "p"},
      {keys::DbConnDbmsType, "3"},
      {keys::DbConnOleDbProvider, "Microsoft.Jet.OLEDB.4.0"},
      {keys::DbConnTimeout, "20"},
      {keys::DbConnCommandTimeout, "60"},
      {keys::DbConnCustomization, "x=y;"},
      {keys::CommentWriterEnabled, "FALSE"},
      {keys::SampleType, "MATRIX"},
      {keys::SampleDateOnly, "FALSE"},
      {keys::SelectionDateField, "BOTH"},
      {keys::TableOwner, ""},
  };
  for (const auto& e : expected) EXPECT_EQ(h.config.item(e.key), e.value) << e.key;

  f.dbTypeIndex = -1;  // nothing selected: an unsupported type
  f.sampleColumn = Form::SampleColumn::SampleType;
  f.selection = Form::Selection::Complete;
  f.sampleDateOnly = true;
  ASSERT_TRUE(ApplySourceSettings(testsupport::testContext(), f));
  // -1 plus one stores type 0, and because the type is not Access the owner LIMS is kept.
  EXPECT_EQ(h.config.item(keys::DbConnDbmsType), "0");
  EXPECT_EQ(h.config.item(keys::TableOwner), "LIMS");
  EXPECT_EQ(h.config.item(keys::SampleType), "TRUE");
  EXPECT_EQ(h.config.item(keys::SelectionDateField), "COMPLETE");
  EXPECT_EQ(h.config.item(keys::SampleDateOnly), "TRUE");

  // Opening the window and applying it unchanged changes nothing.
  h.set(keys::DbConnCustomization, "Database=ORCL;");
  // Snapshots every key with its value, so the round trip through FillSourceSettings and
  // ApplySourceSettings can be compared key by key, including derived values such as the DBMS type
  // and the sample column.
  const auto before = h.config.keys();
  std::vector<std::string> values;
  for (const auto& k : before) values.push_back(h.config.item(k));
  Form g;
  ASSERT_TRUE(FillSourceSettings(testsupport::testContext(), g));
  ASSERT_TRUE(ApplySourceSettings(testsupport::testContext(), g));
  for (size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(h.config.item(before[i]), values[i]) << before[i];
}

TEST(SourceSettings, ProviderFollowsTheDatabaseKind) {
  EXPECT_EQ(ProviderForDbType("Oracle"), "OraOLEDB.Oracle");
  EXPECT_EQ(ProviderForDbType("Microsoft SQL Server"), "SQLNCLI");
  EXPECT_EQ(ProviderForDbType("Microsoft Access"), "Microsoft.Jet.OLEDB.4.0");
  EXPECT_EQ(ProviderForDbType(""), "Microsoft.Jet.OLEDB.4.0");
}

TEST(SourceSettings, AppliedConnectionStringMaskedUnlessExposed) {
  AppHarness h;
  postgresSource({"127.0.0.1", "5432", "", "", {}}).applyTo(h);
  h.set(keys::DbConnPassword, "s3cret");
  const std::string masked =
      "Provider=PostgreSQL Unicode;Persist Security Info=False;Data Source=127.0.0.1,5432;Initial "
      "Catalog=LIMS;User ID=LIMSREAD;Password=###;OLE DB Services =-2;Application Name=70436;";
  // true masks the password as ###; false puts the stored password in its place and leaves every
  // other character the same.
  EXPECT_EQ(GenerateSourceConnString(testsupport::testContext(), true), masked);
  EXPECT_EQ(GenerateSourceConnString(testsupport::testContext(), false),
            std::string(masked).replace(masked.find("###"), 3, "s3cret"));

  // Answer 0 makes the recording presenter return the handler's default answer for the buttons,
  // which must not expose the password; only kMsgYes shows it.
  struct {
    int answer;
    bool exposed;
  } cases[] = {{0, false}, {kMsgNo, false}, {kMsgYes, true}};
  for (const auto& c : cases) {
    h.presenter.answer = c.answer;
    const std::string shown = ViewAppliedConnectionString(testsupport::testContext());
    EXPECT_EQ(shown.find("s3cret") != std::string::npos, c.exposed) << c.answer;
    const MessageBoxRequest& r = h.presenter.requests.back();
    EXPECT_EQ(r.title.value_or(""), "Expose password in connection string?");
    // The low three bits hold the button set, which must be Yes/No, and the second button must be
    // the default.
    EXPECT_EQ(r.buttons & 7, kMbYesNo);
    EXPECT_EQ(r.buttons & kMbDefaultButton2, kMbDefaultButton2);
    // rfind from position 0 can only match at the start, so the prompt must begin with the
    // question and its blank line.
    EXPECT_EQ(
        r.prompt.rfind(
            "Would you like to EXPOSE the real connection password in this case ?\r\n\r\n", 0),
        0u);
  }
  // A stored DBMS type that is not a number yields an empty connection string.
  h.set(keys::DbConnDbmsType, "x");
  EXPECT_EQ(GenerateSourceConnString(testsupport::testContext(), true), "");
}

TEST(SourceSettings, TestConnectionUsesTheFields) {
  // Points the ODBC driver manager at the test's own driver list before any connection is
  // attempted.
  testsupport::usePrivateOdbcinst();
  auto c = testsupport::cluster();
  // cluster() returns nothing only when no suite is running, so the test skips when it is run by
  // hand.
  if (!c) GTEST_SKIP() << "no test cluster";
  AppHarness h(3);
  const LimsSource pg = postgresSource(*c);
  Form f;
  // Index 1 is DBMS type 2, the same kind postgresSource stores, so the connection string names a
  // catalogue.
  f.dbTypeIndex = 1;
  f.provider = pg.provider;
  f.dataSource = pg.dataSource;
  f.database = pg.database;
  f.username = pg.user;
  f.password = pg.password;
  EXPECT_TRUE(TestSourceConnection(testsupport::testContext(), f));
  EXPECT_EQ(h.presenter.requests.back().prompt, "Source connection attempt was successful");
  EXPECT_TRUE(
      h.logHas("Testing connection: objConn.ConnectionString: Provider=PostgreSQL Unicode;"));
  // logContainsAnywhere reads the raw file, time stamps included, so the password must not appear
  // on any line.
  EXPECT_FALSE(h.logContainsAnywhere(pg.password));

  f.password = "not-the-password";
  EXPECT_FALSE(TestSourceConnection(testsupport::testContext(), f));
  // The prompt starts with the fixed prefix, and the driver's own error text follows it.
  EXPECT_EQ(h.presenter.requests.back().prompt.rfind("Could not connect, test failed: ", 0), 0u);
  EXPECT_NE(h.presenter.requests.back().prompt.find("password authentication failed"),
            std::string::npos)
      << h.presenter.requests.back().prompt;
  EXPECT_FALSE(h.logContainsAnywhere("not-the-password"));

  // The Oracle kind: no catalogue in the string, the owner login.
  const LimsSource ora = oracleOwnerLogin(*c);
  // Index 0 is DBMS type 1, the Oracle kind that oracleOwnerLogin stores; the database name comes
  // from its customization instead.
  f.dbTypeIndex = 0;
  f.username = ora.user;
  f.password = ora.password;
  f.customization = ora.customization;
  EXPECT_TRUE(TestSourceConnection(testsupport::testContext(), f));

  // A command timeout that is not a number makes the test fail, with the error number and text
  // shown in full.
  f.commandTimeout = "soon";
  EXPECT_FALSE(TestSourceConnection(testsupport::testContext(), f));
  EXPECT_EQ(h.presenter.requests.back().prompt,
            "Could not connect, test failed: 13 - Type mismatch");
}
