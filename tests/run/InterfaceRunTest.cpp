// Interface Run preparation and whole runs against the test databases: the
// collector checks and their texts, the super-user check, the entry points
// in both modes, and the last runs a service run persists.
#include "run/InterfaceRun.h"
#include "support/EngineTestContext.h"

#include <gtest/gtest.h>

#include "common/Clock.h"
#include "common/DateTime.h"
#include "db/Connection.h"
#include "run/SuperUserLogin.h"
#include "source/SourceTestEnv.h"
#include "support/TestSupport.h"

using namespace tessera;
using sourcetest::AppHarness;

namespace {

// The dialogs an operator would answer; records what was asked.
class ScriptedDialogs : public RunDialogs {
 public:
  // Counts the call and returns the scripted answer. No answer acts as a cancelled login.
  std::optional<std::string> superUserLogin(db::Connection&) override {
    ++logins;
    return loginAnswer;
  }
  // Counts the call. An empty range acts as a cancelled date dialog.
  std::optional<DateRange> pickDateRange() override {
    ++datePicks;
    return range;
  }
  // Returns the same range as pickDateRange but is not counted.
  std::optional<DateRange> pickDateRangeUTC(int, double, double) override { return range; }
  // No variable selection is scripted.
  std::unique_ptr<CommonVarGatherer> pickVariables(const CommonVarGatherer&) override {
    return nullptr;
  }
  int logins = 0, datePicks = 0;
  std::optional<std::string> loginAnswer;
  std::optional<DateRange> range;
};

// Skips when no test cluster is available. Otherwise the harness targets the cluster over
// PostgreSQL as collector 1, reading from the small SQLite source.
class InterfaceRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::usePrivateOdbcinst();
    auto c = testsupport::cluster();
    if (!c) GTEST_SKIP() << "no test cluster";
    m_cluster = *c;
    h = std::make_unique<AppHarness>(1);
    h->set(keys::TargetProvider, "PostgreSQL Unicode");
    h->set(keys::TargetDataSource, m_cluster.host + "," + m_cluster.port);
    h->set(keys::SchemaPassword, m_cluster.password);
    h->set(keys::G2ServerInterfaceId, "1");
    sourcetest::sqliteSource(testsupport::smallSqliteLims()).applyTo(*h);
  }
  void TearDown() override { h.reset(); }

  // Interactive lines reach the activity list; service-mode ones only the log.
  bool activityHas(const std::string& line) const {
    // Both the activity list and the log are searched, so one check works in either mode.
    for (const auto& l : h->activity.lines)
      if (l == line) return true;
    for (const auto& l : h->log())
      if (l == line) return true;
    return false;
  }
  // Service mode needs both the application flag and a silent message box, so no prompt waits for
  // an answer.
  void serviceMode() {
    app().serviceMode = true;
    h->box.setSilentOperation(true);
  }
  // Opens as VIZEDER. EXPECT rather than ASSERT lets a failed open be reported while the caller
  // still gets the connection object.
  std::unique_ptr<db::Connection> root() {
    auto cnn = std::make_unique<db::Connection>(
        testsupport::postgresConnectionString(m_cluster, "VIZEDER"));
    EXPECT_TRUE(cnn->open()) << cnn->lastErrorText();
    return cnn;
  }

  testsupport::Cluster m_cluster;
  std::unique_ptr<AppHarness> h;
};

}  // namespace

// Inputs that cannot be decoded, whether too short or malformed, give an empty password rather
// than an error.
TEST(SuperUser, StoredPasswordDecoding) {
  EXPECT_EQ(decodeStoredUserPassword("Zq?QETUHXx7w"), "tessera");
  EXPECT_EQ(decodeStoredUserPassword("abc"), "");
  EXPECT_EQ(decodeStoredUserPassword("ab123"), "");
}

// Names and passwords are trimmed and compared without case. The quote-laden name is rejected like
// any unknown name, so the name reaches the query as a value, not as SQL. An empty name or
// password is refused, and a known user without the super type gets NotSuperUser.
TEST_F(InterfaceRunTest, SuperUserCheckBindsTheNameAndNeedsSuperType) {
  auto rootCnn = root();
  db::Connection& cnn = *rootCnn;
  struct {
    const char* user;
    const char* password;
    LoginResult expected;
  } cases[] = {{"ADMIN", "tessera", LoginResult::Accepted},
               {" admin ", " TESSERA ", LoginResult::Accepted},
               {"ADMIN", "wrong", LoginResult::InvalidCredentials},
               {"OPERATOR", "shiftone", LoginResult::NotSuperUser},
               {"NOBODY", "x", LoginResult::InvalidCredentials},
               {"x' or '1'='1", "tessera", LoginResult::InvalidCredentials},
               {"", "tessera", LoginResult::InvalidCredentials},
               {"ADMIN", "", LoginResult::InvalidCredentials}};
  for (auto& c : cases)
    EXPECT_EQ(checkSuperUser(cnn, c.user, c.password), c.expected) << c.user << "/" << c.password;
  EXPECT_EQ(loginMessage(LoginResult::NotSuperUser),
            "Access Denied - You need to have Super User priviledges");
}

// A database error is no wrong password: the refusal keeps its text and
// names the database's error; a rejected login stays plain.
TEST_F(InterfaceRunTest, SuperUserCheckNamesADatabaseError) {
  // The session cannot see the root tables: the check's query fails.
  db::Connection cnn(testsupport::postgresConnectionString(
      m_cluster, "VIZEDER", "DUVADI", std::nullopt, "ConnSettings=set search_path to pg_catalog"));
  // With search_path limited to pg_catalog, the session cannot see the root tables, so the check's
  // query fails instead of finding no user.
  ASSERT_TRUE(cnn.open()) << cnn.lastErrorText();
  // The result stays InvalidCredentials, but cause holds the database's error records.
  const LoginCheck failed = checkSuperUser(cnn, "ADMIN", "tessera");
  EXPECT_EQ(failed.result, LoginResult::InvalidCredentials);
  EXPECT_FALSE(failed.cause.ok());
  ASSERT_FALSE(failed.cause.records().empty());
  const std::string message = loginMessage(failed);
  // rfind from position 0 tests for a prefix: the usual refusal text, followed by the error in
  // brackets.
  EXPECT_EQ(message.rfind("Access Denied - Invalid Username or Password (", 0), 0u) << message;
  EXPECT_NE(message.find("USER"), std::string::npos) << message;

  // A wrong password on a working connection leaves cause ok and the message without brackets.
  auto rootCnn = root();
  const LoginCheck rejected = checkSuperUser(*rootCnn, "ADMIN", "wrong");
  EXPECT_TRUE(rejected.cause.ok());
  EXPECT_EQ(loginMessage(rejected), "Access Denied - Invalid Username or Password");
}

// Collector 0 does not exist, so preparation returns no gatherer. The text reaches the activity
// list and is logged with a PROMPT= prefix.
TEST_F(InterfaceRunTest, CollectorChecksEndThePreparationWithTheirTexts) {
  serviceMode();
  h->set(keys::G2ServerInterfaceId, "0");
  EXPECT_FALSE(InterfaceRun(testsupport::testContext()).PrepareTargetVariables().gatherer);
  const std::string missing =
      "Collector (id=0) does not exist or has been deleted. Use 'Configuration \\ Collector "
      "Configuration' to select a collector.";
  EXPECT_TRUE(activityHas(missing));
  EXPECT_TRUE(activityHas("Unable to import at this time"));
  EXPECT_TRUE(h->logHas("PROMPT= " + missing));

  // Collector 2 exists but is disabled. The text names the user who disabled it and when.
  h->set(keys::G2ServerInterfaceId, "2");
  EXPECT_FALSE(InterfaceRun(testsupport::testContext()).PrepareTargetVariables().gatherer);
  EXPECT_TRUE(
      activityHas("Collector 'LIMS Import - Old Lab' was marked as DISABLED by Norvik "
                  "Tessera user 'JSMITH' on '3/1/2024 9:15:00 AM'"));
}

// A collector that cannot be read for a database error is not reported
// as missing without the cause: the text names the database's error.
TEST_F(InterfaceRunTest, CollectorReadErrorIsNamedInTheMissingCollectorText) {
  // Service mode, so no prompt waits for an answer.
  serviceMode();
  // The root session cannot see g2_server: reading the collector fails.
  h->set(keys::TargetCustomizations, "ConnSettings=set search_path to pg_catalog");
  // The failed collector read leaves preparation without a gatherer.
  EXPECT_FALSE(InterfaceRun(testsupport::testContext()).PrepareTargetVariables().gatherer);
  const std::string missing =
      "Collector (id=1) does not exist or has been deleted. Use 'Configuration \\ Collector "
      "Configuration' to select a collector. (";
  std::string line;
  for (const auto& l : h->log())
    if (l.rfind(missing, 0) == 0) line = l;
  ASSERT_FALSE(line.empty());
  EXPECT_NE(line.find("g2_server"), std::string::npos) << line;
  EXPECT_TRUE(h->logHas("PROMPT= " + missing));
  EXPECT_TRUE(activityHas("Unable to import at this time"));
}

// A wrong password makes connecting fail. Target type 7 makes the connection manager fail to
// start. Both end the run as NotPrepared.
TEST_F(InterfaceRunTest, WrongTargetSettingsAreReportedNotRun) {
  serviceMode();
  h->set(keys::SchemaPassword, "wrong");
  EXPECT_EQ(InterfaceRun(testsupport::testContext()).ImportAll(false), RunOutcome::NotPrepared);
  EXPECT_TRUE(h->logHas("TITLE= Failed to connect to Norvik Tessera"));
  h->set(keys::TargetDbType, "7");
  EXPECT_EQ(InterfaceRun(testsupport::testContext()).ImportAll(false), RunOutcome::NotPrepared);
  EXPECT_TRUE(h->logHas("PROMPT= Unable to init Norvik Tessera Connection Manager"));
}

// Importing selected variables needs an operator, so service mode refuses it before preparing.
TEST_F(InterfaceRunTest, SelectedImportIsRefusedInServiceMode) {
  serviceMode();
  EXPECT_EQ(InterfaceRun(testsupport::testContext()).ImportSelected(false),
            RunOutcome::NotPrepared);
  EXPECT_TRUE(activityHas("Operation is not supported in NTSERVICE mode."));
}

// Only the exact text "YES" asks for a login; "Yes" skips it. In the first run the date dialog is
// cancelled, giving Cancelled. In the second the login is cancelled, giving NotPrepared. The third
// answers both, shows the name in upper case and the range month first, and succeeds in test mode.
TEST_F(InterfaceRunTest, InteractiveLoginOnlyForExactYesAndCancelEndsTheRun) {
  app().serviceMode = false;
  ScriptedDialogs dialogs;
  h->set(keys::PasswordProtectInteractiveImport, "Yes");
  EXPECT_EQ(InterfaceRun(testsupport::testContext(), &dialogs).ImportAll(true),
            RunOutcome::Cancelled);  // date dialog cancelled
  EXPECT_EQ(dialogs.logins, 0);
  EXPECT_EQ(dialogs.datePicks, 1);
  EXPECT_TRUE(activityHas("Waiting for user to select import date range ..."));

  h->set(keys::PasswordProtectInteractiveImport, "YES");
  EXPECT_EQ(InterfaceRun(testsupport::testContext(), &dialogs).ImportAll(true),
            RunOutcome::NotPrepared);
  EXPECT_EQ(dialogs.logins, 1);
  EXPECT_TRUE(activityHas("Import cancelled by user."));

  dialogs.loginAnswer = "admin";
  dialogs.range = DateRange{dt::fromParts(2026, 1, 5), dt::fromParts(2026, 1, 12)};
  EXPECT_EQ(InterfaceRun(testsupport::testContext(), &dialogs).ImportAll(true),
            RunOutcome::Succeeded);  // test mode
  EXPECT_TRUE(activityHas("Norvik Tessera user 'ADMIN' credentials were provided."));
  EXPECT_TRUE(activityHas("Date Range selected : from 01/05/2026 00:00:00 to 01/12/2026 00:00:00"));
  EXPECT_TRUE(activityHas("Import was successful."));
}

// Records the highest run id and WTP1's stored last run first. The cleanup at the end then deletes
// only rows this run added and restores WTP1, so other tests see the seed unchanged.
TEST_F(InterfaceRunTest, ServiceRunImportsAndPersistsEachFacilitysLastRun) {
  serviceMode();
  auto rootCnn = root();
  db::Connection& cnn = *rootCnn;
  // Keep the seed's last runs as they were for the other tests.
  auto before = cnn.query("select coalesce(max(id), 0) as id from g2_server_run").field("id");
  auto wtp1 =
      cnn.query("select lastrun from g2_server_run where interface_id=1 and filename='WTP1'")
          .field("lastrun");

  // Taken before the run, so each stored last run must fall within 120 seconds of it.
  const double now = Clock::now();
  EXPECT_EQ(InterfaceRun(testsupport::testContext()).ImportAll(false), RunOutcome::Succeeded);
  EXPECT_TRUE(activityHas("Import started."));
  EXPECT_TRUE(activityHas("Import was successful."));
  auto rs = cnn.query(
      "select upper(filename) as f, lastrun from g2_server_run where interface_id=1 order by 1");
  std::map<std::string, double> lastRuns;
  for (; !rs.eof(); rs.moveNext()) lastRuns[rs.field("f").toText()] = rs.field("lastrun").toDate();
  // Collector 1 has two facilities, and each gets its own row.
  ASSERT_EQ(lastRuns.size(), 2u);
  for (auto& [facility, date] : lastRuns) EXPECT_NEAR(date, now, 120 * dt::kSecond) << facility;

  cnn.execute("delete from g2_server_run where id > ?", {before});
  cnn.execute("update g2_server_run set lastrun=? where interface_id=1 and filename='WTP1'",
              {wtp1});
}

// A DEFAULT_LAST_RUN that is not a date gives facilities without a stored
// last run no start (instead of day zero, which would import the whole
// LIMS history); those with one keep it.
TEST_F(InterfaceRunTest, DefaultLastRunThatIsNotADateLeavesNewFacilitiesWithoutAStart) {
  // Service mode, so nothing waits for an operator.
  serviceMode();
  // With a default last run that is not a date, a facility without a stored last run gets a
  // problem naming the setting and its value. WTP1, which has a stored one, gets none.
  h->set(keys::DefaultLastRun, "soon");
  InterfaceRun run{testsupport::testContext()};
  PreparedRun prepared = run.PrepareTargetVariables();
  ASSERT_TRUE(prepared.gatherer);
  ASSERT_TRUE(run.DetermineDateRange(prepared));
  const auto problem = prepared.lastRun->StartDateProblem("NEWPLANT");
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN 'soon' is not a date"),
            std::string::npos)
      << *problem;
  // The seed stores a last run for WTP1.
  EXPECT_FALSE(prepared.lastRun->StartDateProblem("WTP1"));

  // The same run object is prepared again, so it picks up the changed setting. "01-05-2026" is
  // read month first, giving month 1, day 5 as NEWPLANT's start.
  h->set(keys::DefaultLastRun, "01-05-2026 00:00:00");
  PreparedRun valid = run.PrepareTargetVariables();
  ASSERT_TRUE(valid.gatherer);
  ASSERT_TRUE(run.DetermineDateRange(valid));
  EXPECT_FALSE(valid.lastRun->StartDateProblem("NEWPLANT"));
  EXPECT_EQ(valid.lastRun->StartDate("NEWPLANT"), dt::fromParts(2026, 1, 5));
}
