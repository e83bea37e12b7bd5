// The command line tool in both CSV modes, configured the way an operator
// would (`config set`) in a home folder of its own: CSV input and output
// against an SQLite LIMS with no server at all, and, with the test cluster,
// CSV output of the target's variables and CSV input, both against the
// PostgreSQL LIMS.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <regex>

#include "app/SettingKeys.h"
#include "csvcloud/CloudHttp.h"
#include "csvcloud/CsvTestSupport.h"
#include "csvcloud/StandIn.h"

using namespace tessera;
using csvtest::kHeader;

namespace {

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class CsvCli : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::usePrivateOdbcinst();  // the child inherits ODBCSYSINI
    out = home.path().string() + "/out/";
    std::filesystem::create_directories(out);
    ASSERT_EQ(cli({"config", "get", "OPTIONS\\LOG_VERBOSITY"}), 0)
        << output;  // writes the defaults
    set(keys::LogVerbosity, "1");
    set(keys::CsvOutput, "YES");
    set(keys::CsvOutPath, out);
    set(keys::CsvOutFilename, "cli.csv");
    set(keys::CsvOutOverwrite, "YES");
    set(keys::SourceRecoveryAttempts, "1");
    set(keys::SourceRecoverySeconds, "1");
  }

  // Runs the tool; its standard output and error go to `output`, or with
  // `errors` given standard error goes there on its own.
  int cli(const std::vector<std::string>& args, std::string* errors = nullptr) {
    std::string cmd =
        "TESSERA_LIMS_HOME=" + quoted(home.path().string()) + " " + quoted(TESSERA_CLI);
    for (const auto& a : args) cmd += " " + quoted(a);
    const std::string log = (home.path() / "cli-output.txt").string();
    const std::string err = (home.path() / "cli-errors.txt").string();
    const int status =
        std::system((cmd + " >" + quoted(log) + (errors ? " 2>" + quoted(err) : " 2>&1")).c_str());
    output = csvtest::readBytes(log);
    if (errors) *errors = csvtest::readBytes(err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void set(std::string_view key, const std::string& value) {
    ASSERT_EQ(cli({"config", "set", std::string(key), value}), 0) << key << ": " << output;
  }
  void useCsvVariables(const std::string& content) {
    csvtest::writeBytes(home.path() / "vars.csv", content);
    set(keys::CsvInput, "YES");
    set(keys::CsvInPath, home.path().string() + "/");
    set(keys::CsvInFilename, "vars.csv");
  }
  void useLims(const std::string& provider, const std::string& source, const std::string& name,
               const std::string& user, const std::string& password) {
    set(keys::DbConnDbmsType, "2");
    set(keys::DbConnOleDbProvider, provider);
    set(keys::DbConnSource, source);
    set(keys::DbConnName, name);
    set(keys::DbConnUsername, user);
    set(keys::DbConnPassword, password);
  }
  int importWeek(std::vector<std::string> more = {}, std::string* errors = nullptr) {
    std::vector<std::string> args = {"import", "--from", "2026-01-05 00:00:00", "--to",
                                     "2026-01-12 00:00:00"};
    args.insert(args.end(), more.begin(), more.end());
    return cli(args, errors);
  }
  // The runs the ledger lists, newest first (`runs --json`).
  nlohmann::json ledgerRuns() {
    EXPECT_EQ(cli({"runs", "--json"}), 0) << output;
    auto doc = nlohmann::json::parse(output, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << output;
    return doc.is_discarded() ? nlohmann::json::array() : doc["runs"];
  }
  // The data rows of the run's file.
  csvtest::Rows written() {
    auto rows = csvtest::readCsv(out + "cli.csv");
    EXPECT_TRUE(rows) << "no readable " << out << "cli.csv";
    if (!rows || rows->empty()) return {};
    EXPECT_EQ(rows->front(), kHeader);
    return csvtest::Rows(rows->begin() + 1, rows->end());
  }

  testsupport::TempDir home;
  std::string out;
  std::string output;
};

TEST_F(CsvCli, CsvInputAndOutputWithoutAnyServer) {
  const std::string lims = (home.path() / "lims.db").string();
  ASSERT_TRUE(csvtest::makeSqliteLims(lims, {{"S1",
                                              "RAW-WATER",
                                              "",
                                              "2026-01-05 09:05:00",
                                              "2026-01-05 12:00:00",
                                              {{"PH", "7.50"}, {"TEMP", "4.25"}}}}));
  useLims("SQLite3", lims, "", "", "");
  // A target no one answers for: the run must not need it.
  set(keys::TargetDataSource, "127.0.0.1," + std::to_string(testsupport::closedPort()));
  useCsvVariables(
      "Location,Test,UD1,Decimals,Type,Units\r\nRAW-WATER,PH,,2,P,pH\r\n"
      "RAW-WATER,TEMP,,1,H,degC\r\n");

  ASSERT_EQ(importWeek(), 0) << output;
  EXPECT_NE(output.find("Import started. Output to CSV."), std::string::npos) << output;
  EXPECT_EQ(written(),
            (csvtest::Rows{csvtest::dataRow("2026/1/5 0:00", "RAW-WATER", "PH", "7.5"),
                           csvtest::dataRow("2026/1/5 9:00", "RAW-WATER", "TEMP", "4.3")}));

  // The scheduled form (range from the settings to now), and a refused
  // row limit, which fails the run before anything is written.
  set(keys::DefaultLastRun, "01-05-2026 00:00:00");
  EXPECT_EQ(cli({"import"}), 0) << output;
  EXPECT_EQ(written().size(), 2u);
  // `config set` refuses such a value: it is written into the file the
  // way an editor would.
  {
    const auto file = home.path() / "tessera-lims.xml";
    const std::string xml = csvtest::readBytes(file.string());
    csvtest::writeBytes(file, std::regex_replace(xml,
                                                 std::regex("<CSV_OUT_MAXROWS\\s*/>|<CSV_OUT_"
                                                            "MAXROWS>[^<]*</CSV_OUT_MAXROWS>"),
                                                 "<CSV_OUT_MAXROWS>many</CSV_OUT_MAXROWS>"));
  }
  std::filesystem::remove(out + "cli.csv");
  EXPECT_EQ(importWeek(), 1) << output;
  EXPECT_NE(output.find("CSV Maximum Rows must be numeric or blank!"), std::string::npos) << output;
  EXPECT_FALSE(std::filesystem::exists(out + "cli.csv"));
}

// SIGTERM while the run waits between attempts to reach the LIMS: the run
// ends at once, writes its statistics, says it was stopped, and is never
// reported as successful.
TEST_F(CsvCli, StopDuringAWaitIsNeverASuccess) {
  useLims("SQLite3", (home.path() / "not-there.db").string(), "", "", "");
  set(keys::TargetDataSource, "127.0.0.1," + std::to_string(testsupport::closedPort()));
  useCsvVariables("Location,Test,UD1,Decimals,Type,Units\r\nRAW-WATER,PH,,2,P,pH\r\n");
  set(keys::SourceRecoveryAttempts, "3");
  set(keys::SourceRecoverySeconds, "30");
  set(keys::DefaultLastRun, "01-05-2026 00:00:00");
  const std::string log = (home.path() / "cli-output.txt").string();
  const std::string cmd = "TESSERA_LIMS_HOME=" + quoted(home.path().string()) + " " +
                          quoted(TESSERA_CLI) + " import >" + quoted(log) +
                          " 2>&1 & pid=$!; sleep 3; kill -TERM $pid; wait $pid";
  const int status = std::system(("sh -c " + quoted(cmd)).c_str());
  output = csvtest::readBytes(log);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5) << output;  // stopped before it ended
  const size_t waiting = output.find("Waiting for 30 seconds before attempting to re-connect");
  const size_t statistics = output.find("Session Statistics :");
  const size_t stopped = output.find("Import was stopped before it ended.");
  ASSERT_NE(waiting, std::string::npos) << output;
  ASSERT_NE(statistics, std::string::npos) << output;
  ASSERT_NE(stopped, std::string::npos) << output;
  EXPECT_LT(waiting, statistics);
  EXPECT_LT(statistics, stopped);
  EXPECT_EQ(output.find("Import was successful."), std::string::npos) << output;
  EXPECT_EQ(output.find("Import terminated with error(s)."), std::string::npos) << output;
}

// A row limit and appending exclude each other: `config set` refuses
// whichever makes the pair, and keeps what was stored.
TEST_F(CsvCli, RowLimitAndAppendingAreRefusedTogether) {
  set(keys::CsvOutOverwrite, "NO");
  EXPECT_EQ(cli({"config", "set", "CSV\\CSV_OUT_MAXROWS", "500"}), 2) << output;
  EXPECT_NE(output.find("CSV Maximum Rows can't be used if Appending to CSV Files!"),
            std::string::npos)
      << output;
  ASSERT_EQ(cli({"config", "get", "CSV\\CSV_OUT_MAXROWS"}), 0);
  EXPECT_EQ(output, "\n");

  set(keys::CsvOutOverwrite, "YES");
  set(keys::CsvOutMaxRows, "500");
  EXPECT_EQ(cli({"config", "set", "CSV\\CSV_OUT_OVERWRITE", "NO"}), 2) << output;
  ASSERT_EQ(cli({"config", "get", "CSV\\CSV_OUT_OVERWRITE"}), 0);
  EXPECT_EQ(output, "YES\n");
  set(keys::CsvOutMaxRows, "");
  set(keys::CsvOutOverwrite, "NO");
}

class CsvCliWithCluster : public CsvCli {
 protected:
  void SetUp() override {
    auto c = testsupport::cluster();
    if (!c) GTEST_SKIP() << "no test cluster";
    m_cluster = *c;
    CsvCli::SetUp();
    useLims("PostgreSQL Unicode", m_cluster.host + "," + m_cluster.port,
            m_cluster.value("TESTDB_LIMS_DATABASE", "LIMS"),
            m_cluster.value("TESTDB_LIMS_LOGIN", "LIMSREAD"),
            m_cluster.value("TESTDB_LIMS_PASSWORD", "labreads"));
  }
  testsupport::Cluster m_cluster;
};

TEST_F(CsvCliWithCluster, CsvOutputOfTheTargetsVariables) {
  set(keys::TargetProvider, "PostgreSQL Unicode");
  set(keys::TargetDataSource, m_cluster.host + "," + m_cluster.port);
  set(keys::SchemaPassword, m_cluster.password);
  set(keys::G2ServerInterfaceId, "1");
  ASSERT_EQ(importWeek(), 0) << output;
  EXPECT_NE(output.find("Import started. Output to CSV."), std::string::npos);
  const auto rows = written();
  EXPECT_GT(rows.size(), 40u);
  size_t wrote = 0;
  for (size_t p = output.find("Wrote Data "); p != std::string::npos;
       p = output.find("Wrote Data ", p + 1))
    ++wrote;
  EXPECT_EQ(rows.size(), wrote);
}

// A LIMS file that does not exist: the check fails naming it, the import
// fails every facility, closes with "Import terminated with error(s)."
// and a non-zero status, and neither creates the file.
TEST_F(CsvCliWithCluster, MissingLimsFileFailsCheckAndImportAndIsNotCreated) {
  set(keys::CsvOutput, "NO");
  set(keys::TargetProvider, "PostgreSQL Unicode");
  set(keys::TargetDataSource, m_cluster.host + "," + m_cluster.port);
  set(keys::SchemaPassword, m_cluster.password);
  set(keys::G2ServerInterfaceId, "1");
  const std::string lims = (home.path() / "no-such-lims.db").string();
  useLims("SQLite3", lims, "", "", "");

  EXPECT_EQ(cli({"check"}), 1) << output;
  EXPECT_NE(output.find("LIMS source file " + lims + " does not exist"), std::string::npos)
      << output;
  EXPECT_FALSE(std::filesystem::exists(lims));

  EXPECT_EQ(importWeek(), 1) << output;
  EXPECT_NE(output.find("Import terminated with error(s)."), std::string::npos) << output;
  EXPECT_EQ(output.find("Import was successful."), std::string::npos) << output;
  EXPECT_NE(output.find("Failed facility WTP1 : the LIMS source could not be read (3024 - The "
                        "LIMS file '" +
                        lims + "' does not exist)"),
            std::string::npos)
      << output;
  EXPECT_FALSE(std::filesystem::exists(lims));
}

TEST_F(CsvCliWithCluster, CsvInputAgainstThePostgresLims) {
  useCsvVariables(
      "Location,Test,UD1,Decimals,Type,Units\r\n\"INFLUENT\",\"TEMP\",\"permit\",\"1\",\"4\","
      "\"degC\"\r\n");
  ASSERT_EQ(importWeek(), 0) << output;
  // The small set's influent temperatures updated in that week.
  EXPECT_EQ(written(),
            (csvtest::Rows{csvtest::dataRow("2026/1/4 0:00", "INFLUENT", "TEMP", "13.8"),
                           csvtest::dataRow("2026/1/5 0:00", "INFLUENT", "TEMP", "14.8"),
                           csvtest::dataRow("2026/1/6 0:00", "INFLUENT", "TEMP", "13.3")}))
      << output;
}

// CSV output of the target's two facilities with one line per file: a
// folder planted at the name of the file that the second facility's first
// line opens makes that facility's file unwritable, deterministically and
// whoever runs the test. The values written are counted wherever counts
// appear, and the facility whose file could not be written is a failed one
// in the log's statistics, the summary, the JSON and the ledger; the run
// goes on past it.
TEST_F(CsvCliWithCluster, ValuesWrittenToCsvAndAFacilityItCouldNotWriteAreCounted) {
  set(keys::TargetProvider, "PostgreSQL Unicode");
  set(keys::TargetDataSource, m_cluster.host + "," + m_cluster.port);
  set(keys::SchemaPassword, m_cluster.password);
  set(keys::G2ServerInterfaceId, "1");
  set(keys::CsvOutMaxRows, "1");

  ASSERT_EQ(importWeek(), 0) << output;
  auto wrote = [&](const std::string& facility) {
    long n = 0;
    const std::string mark = "  " + facility + ":";
    for (size_t p = output.find("Wrote Data "); p != std::string::npos;
         p = output.find("Wrote Data ", p + 1))
      if (output.compare(p + 27, mark.size(), mark) == 0) ++n;
    return n;
  };
  const long first = wrote("WTP1"), second = wrote("WWTP1");
  ASSERT_GT(first, 0) << output;
  ASSERT_GT(second, 0) << output;
  EXPECT_NE(output.find("values: " + std::to_string(first) + " written to CSV, 0 unchanged"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("values: " + std::to_string(second) + " written to CSV, 0 unchanged"),
            std::string::npos)
      << output;
  auto runs = ledgerRuns();
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs[0]["written"], first + second) << runs[0].dump();

  // Line i goes to file i-1: WWTP1's first line opens cli(first).csv.
  const std::string blocked = out + "cli(" + std::to_string(first) + ").csv";
  std::filesystem::remove(blocked);
  std::filesystem::create_directory(blocked);
  const std::string reason =
      "its CSV file could not be written (75 - Is a directory: " + blocked + ")";

  std::string errors;
  EXPECT_EQ(importWeek({}, &errors), 3) << output << errors;
  EXPECT_NE(output.find(" # of Failed Facilities            : \t1"), std::string::npos) << output;
  EXPECT_NE(output.find("Failed facility WWTP1 : " + reason), std::string::npos) << output;
  EXPECT_NE(output.find("WWTP1: did not complete (" + reason + "); so far"), std::string::npos)
      << output;
  EXPECT_NE(output.find("values: " + std::to_string(first) + " written to CSV, 0 unchanged"),
            std::string::npos)
      << output;
  EXPECT_NE(errors.find("facility WWTP1 did not complete"), std::string::npos) << errors;

  EXPECT_EQ(importWeek({"--json"}, &errors), 3) << output << errors;
  const auto doc = nlohmann::json::parse(output, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << output;
  ASSERT_EQ(doc["facilities"].size(), 2u) << output;
  EXPECT_EQ(doc["facilities"][0]["state"], "completed");
  EXPECT_EQ(doc["facilities"][0]["values"]["written"], first);
  EXPECT_EQ(doc["facilities"][1]["state"], "incomplete");
  EXPECT_EQ(doc["facilities"][1]["reason"], reason);
  EXPECT_EQ(doc["totals"]["written"], first);

  runs = ledgerRuns();
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs[0]["outcome"], "failed") << runs[0].dump();
  EXPECT_EQ(runs[0]["written"], first) << runs[0].dump();
  ASSERT_EQ(cli({"runs", "show", std::to_string(runs[0]["run"].get<long>()), "--json"}), 0)
      << output;
  EXPECT_NE(output.find("\"not completed\""), std::string::npos) << output;
}

// Two facilities uploaded one after the other; the platform drops the
// first upload and takes the second. The failure is reported with its own
// cause and file, not with the later facility's success box: on standard
// error, in the summary and in the ledger's outcome.
TEST_F(CsvCliWithCluster, ADroppedUploadIsReportedWithItsOwnCause) {
  tessera::testing::StandIn standIn;
  standIn.setBehaviour({{"drop", {{"import", {1}}}}});
  setenv(kCloudCaFileVariable, standIn.caFile().c_str(), 1);
  setenv(kCloudConnectToVariable,
         ("api-north.nimbo.test:443:127.0.0.1:" + std::to_string(standIn.port())).c_str(), 1);
  struct Unset {
    ~Unset() {
      unsetenv(kCloudCaFileVariable);
      unsetenv(kCloudConnectToVariable);
    }
  } unset;
  set(keys::TargetProvider, "PostgreSQL Unicode");
  set(keys::TargetDataSource, m_cluster.host + "," + m_cluster.port);
  set(keys::SchemaPassword, m_cluster.password);
  set(keys::G2ServerInterfaceId, "1");
  set(keys::CsvExport, "YES");
  set(keys::CsvExpUrl, tessera::testing::StandIn::kPortal);
  set(keys::CsvExpUser, tessera::testing::StandIn::kUser);
  set(keys::CsvExpPwd, tessera::testing::StandIn::kPassword);
  set(keys::CsvExpPlantId, "OP-100");

  std::string errors;
  EXPECT_EQ(importWeek({}, &errors), 1) << output << errors;
  size_t imports = 0;
  for (const auto& r : standIn.requests())
    if (r["endpoint"] == "import") ++imports;
  EXPECT_EQ(imports, 2u);
  EXPECT_NE(output.find("File upload failed."), std::string::npos) << output;
  EXPECT_NE(output.find("File upload succeeded."), std::string::npos) << output;

  const std::string cause =
      "its CSV files could not be uploaded: Error 52: Empty reply from "
      "server (file " +
      out + "cli.csv)";
  EXPECT_NE(errors.find("the import failed: facility WTP1: " + cause), std::string::npos) << errors;
  EXPECT_EQ(errors.find("File successfully uploaded"), std::string::npos) << errors;
  EXPECT_NE(output.find("WTP1: did not complete (" + cause + ")"), std::string::npos) << output;
  const auto runs = ledgerRuns();
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs[0]["outcome"], "upload failed: facility WTP1: " + cause) << runs[0].dump();
}

}  // namespace
