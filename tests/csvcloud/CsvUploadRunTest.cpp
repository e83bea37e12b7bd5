// Whole CSV runs uploaded to the stand-in platform over real HTTPS: the
// LIMS is an SQLite file, the variables come from the CSV variable file,
// and what the stand-in received is decoded there by Python's email
// package.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include "app/AppContext.h"
#include "common/DateTime.h"
#include "csvcloud/CloudHttp.h"
#include "csvcloud/CsvTestSupport.h"
#include "csvcloud/CsvUpload.h"
#include "csvcloud/StandIn.h"
#include "run/InterfaceRun.h"
#include "source/SourceTestEnv.h"
#include "support/EngineTestContext.h"

using namespace tessera;
using nlohmann::json;
using tessera::testing::StandIn;

namespace {

// The boundary this program once used for every upload, public since.
const std::string kOldBoundary = "5cae90b4-f6cc-2471-48e8-dae5ea22e349";

class CsvUploadRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_standIn = new StandIn(); }
  static void TearDownTestSuite() {
    delete s_standIn;
    s_standIn = nullptr;
  }

  void SetUp() override {
    testsupport::usePrivateOdbcinst();
    h = std::make_unique<sourcetest::AppHarness>(9);
    h->box.setSilentOperation(true);
    h->set(keys::SourceRecoveryAttempts, "1");
    h->set(keys::SourceRecoverySeconds, "0");
    out = dir.path().string() + "/out/";
    std::filesystem::create_directories(out);
    CsvSettings& csv = app().csv;
    csv.output = true;
    csv.input = true;
    csv.inPath = dir.path().string() + "/";
    csv.inFileName = "vars.csv";
    csv.outPath = out;
    csv.outFileName = "lims.csv";
    csv.overwrite = true;
    csv.upload = true;
    csv.uploadUrl = StandIn::kPortal;
    csv.uploadUser = StandIn::kUser;
    csv.uploadPassword = StandIn::kPassword;
    csv.plantId = "OP-100";
    setenv(kCloudCaFileVariable, s_standIn->caFile().c_str(), 1);
    setenv(kCloudConnectToVariable,
           ("api-north.nimbo.test:443:127.0.0.1:" + std::to_string(s_standIn->port())).c_str(), 1);
    unsetenv(kCloudTimeoutVariable);
    s_standIn->setBehaviour(json::object());
    s_standIn->clearRequests();
  }
  void TearDown() override {
    unsetenv(kCloudCaFileVariable);
    unsetenv(kCloudConnectToVariable);
  }

  std::vector<json> imports() const {
    std::vector<json> r;
    for (auto& q : s_standIn->requests())
      if (q["endpoint"] == "import") r.push_back(q);
    return r;
  }

  static StandIn* s_standIn;
  testsupport::TempDir dir;
  std::unique_ptr<sourcetest::AppHarness> h;
  std::string out;
};

StandIn* CsvUploadRun::s_standIn = nullptr;

// LIMS texts that hold the old fixed boundary, one ending the part early
// and one opening a forged part, go through a real import and upload: the
// platform receives exactly one part, the whole file, byte for byte.
TEST_F(CsvUploadRun, LimsTextHoldingABoundaryCannotSplitTheUpload) {
  const std::string closing = "a\r\n--" + kOldBoundary + "--\r\nb";
  const std::string forging = "c\r\n--" + kOldBoundary +
                              "\r\nContent-Disposition: form-data; name=\"file\"; "
                              "filename=\"forged.csv\"\r\nContent-Type: text/csv\r\n\r\nforged";
  const std::string lims = (dir.path() / "lims.db").string();
  ASSERT_TRUE(
      csvtest::makeSqliteLims(lims, {{"S1",
                                      "RAW-WATER",
                                      "",
                                      "2026-01-05 09:05:00",
                                      "2026-01-05 12:00:00",
                                      {{"NOTE", closing}, {"REMARK", forging}, {"PH", "7.50"}}}}));
  sourcetest::sqliteSource(lims).applyTo(*h);
  csvtest::writeBytes(dir.path() / "vars.csv",
                      "Location,Test,UD1,Decimals,Type,Units\r\nRAW-WATER,NOTE,,,X,\r\n"
                      "RAW-WATER,REMARK,,,X,\r\nRAW-WATER,PH,,2,P,pH\r\n");

  InterfaceRun run{testsupport::testContext()};
  run.setCsvUploader([](const std::vector<std::string>& files) {
    return UploadCsvFiles(testsupport::testContext(), files);
  });
  EXPECT_EQ(
      run.ImportAllFromCsvForRange(false, dt::fromParts(2026, 1, 5), dt::fromParts(2026, 1, 12)),
      RunOutcome::Succeeded);
  const std::string file = out + "lims.csv";
  const std::string bytes = csvtest::readBytes(file);
  ASSERT_NE(bytes.find(closing), std::string::npos);  // the texts are in the file as they are
  std::string forgingInCsv;                           // its double quotes doubled inside the field
  for (char c : forging) forgingInCsv += c == '"' ? std::string("\"\"") : std::string(1, c);
  ASSERT_NE(bytes.find(forgingInCsv), std::string::npos);

  const auto received = imports();
  ASSERT_EQ(received.size(), 1u);
  const json& r = received[0];
  EXPECT_EQ(r["status"], 201) << r.dump();
  EXPECT_EQ(r["problems"], json::array()) << r.dump();
  ASSERT_EQ(r["parts"].size(), 1u) << r.dump();
  EXPECT_EQ(r["parts"][0]["filename"], "lims.csv");
  EXPECT_EQ(s_standIn->recorded(r["parts"][0]["file"]), bytes);
}

}  // namespace
