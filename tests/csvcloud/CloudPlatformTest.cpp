// The cloud client against the stand-in platform over real HTTPS: login,
// lookups, uploads, the platform's refusals and the transport's failures.
// What the stand-in received is decoded there by independent parsers
// (urllib for the form, the email package for the multipart body).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/AppContext.h"
#include "app/KELLoggerTXT.h"
#include "app/KELmsgBoxHandler.h"
#include "csvcloud/CFFErrorCSV.h"
#include "csvcloud/CRequestUploadFileCSV.h"
#include "csvcloud/CloudCli.h"
#include "csvcloud/CloudHttp.h"
#include "csvcloud/CloudLogin.h"
#include "csvcloud/CloudLookups.h"
#include "csvcloud/CsvUpload.h"
#include "csvcloud/StandIn.h"
#include "support/EngineTestContext.h"
#include "support/TestSupport.h"

namespace tessera {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::StandIn;

// Records each requested box and answers OK at once, so no box waits for a person and each test
// can compare the prompts in order.
class RecordingPresenter : public MessageBoxPresenter {
 public:
  int show(const MessageBoxRequest& r) override {
    boxes.push_back(r);
    return kMsgOk;
  }
  std::vector<MessageBoxRequest> boxes;
};

// Collects the lines written to the activity list, in the order written.
class RecordingActivity : public ActivitySink {
 public:
  void appendActivity(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

// Header names in the order received, without the ones libcurl adds itself.
std::vector<std::string> callerHeaderNames(const json& record) {
  std::vector<std::string> names;
  for (const auto& h : record["headers"]) {
    std::string n = h[0];
    if (n != "Host" && n != "User-Agent" && n != "Content-Length") names.push_back(n);
  }
  return names;
}

std::string header(const json& record, const std::string& name) {
  for (const auto& h : record["headers"])
    if (h[0] == name) return h[1];
  return "<none>";
}

class CloudPlatformTest : public ::testing::Test {
 protected:
  // One StandIn server serves the whole suite; SetUp resets its behaviour and its recorded
  // requests before each test, and before each case when a loop calls SetUp again.
  static void SetUpTestSuite() { s_standIn = new StandIn(); }
  static void TearDownTestSuite() {
    delete s_standIn;
    s_standIn = nullptr;
  }

  void SetUp() override {
    m_logger.setLogPath((m_dir.path() / "log").string());
    m_logger.setBufferLength(1);
    m_logger.setVerbosity(9);
    m_logger.setEnabled(true);
    m_boxes.setLogHandler(&m_logger);
    m_boxes.setPresenter(&m_presenter);
    m_boxes.setSilentOperation(false);
    // The app context is rebuilt from scratch, which drops any setting a previous case changed,
    // and is then pointed at this fixture's logger, box handler and activity sink.
    app() = AppContext{};
    app().logger = &m_logger;
    app().msgBox = &m_boxes;
    app().activity = &m_activity;
    app().echoActivityAlways = true;
    // The address, user, password and plant are the values StandIn accepts; the failure cases
    // change one of them at a time.
    app().csv.uploadUrl = StandIn::kPortal;
    app().csv.uploadUser = StandIn::kUser;
    app().csv.uploadPassword = StandIn::kPassword;
    app().csv.plantId = "OP-100";
    // The client trusts StandIn's CA through this variable; the case that unsets it shows that the
    // system store alone does not.
    setenv(kCloudCaFileVariable, standIn().caFile().c_str(), 1);
    // Connections to the API host on port 443 go to StandIn's local port, while the TLS name and
    // the Host header stay the API host.
    setenv(kCloudConnectToVariable, route("api-north.nimbo.test", 443, standIn().port()).c_str(),
           1);
    // No time-out override unless a case sets one.
    unsetenv(kCloudTimeoutVariable);
    // An empty behaviour object restores StandIn's default answers.
    standIn().setBehaviour(json::object());
    standIn().clearRequests();
  }

  void TearDown() override {
    m_logger.closeLog();
    app() = AppContext{};
  }

  static StandIn& standIn() { return *s_standIn; }
  static std::string route(const std::string& host, int port, int to) {
    return host + ":" + std::to_string(port) + ":127.0.0.1:" + std::to_string(to);
  }
  // Keeps StandIn's records for one endpoint, in the order they arrived.
  std::vector<json> requestsTo(const std::string& endpoint) const {
    std::vector<json> out;
    for (auto& r : standIn().requests())
      if (r["endpoint"] == endpoint) out.push_back(r);
    return out;
  }
  // Waits until the stand-in has recorded `count` requests to `endpoint`
  // (a delayed answer is recorded after the client gave up), so that no
  // late record reaches the next case.
  void awaitRecorded(const std::string& endpoint, size_t count) const {
    // Polls up to 200 times at 50 ms, ten seconds in all, before failing.
    for (int i = 0; i < 200 && requestsTo(endpoint).size() < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GE(requestsTo(endpoint).size(), count);
  }
  std::vector<std::string> boxPrompts() const {
    std::vector<std::string> out;
    for (const auto& b : m_presenter.boxes) out.push_back(b.prompt);
    return out;
  }
  std::string allLogs() const {
    std::string all;
    // Reads every regular file below the log folder, whatever file names the logger chose.
    for (const auto& e : fs::recursive_directory_iterator(m_dir.path() / "log"))
      if (e.is_regular_file()) all += testsupport::readFile(e.path());
    return all;
  }
  std::string writeCsv(const std::string& leaf, const std::string& content) {
    fs::path p = m_dir.path() / leaf;
    fs::create_directories(p.parent_path());
    // Binary mode keeps the CRLF line ends byte for byte, since the upload body is compared with
    // them exactly.
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }

  static StandIn* s_standIn;
  testsupport::TempDir m_dir;
  KELLoggerTXT m_logger;
  KELmsgBoxHandler m_boxes;
  RecordingPresenter m_presenter;
  RecordingActivity m_activity;
};

StandIn* CloudPlatformTest::s_standIn = nullptr;

// A header line and two data rows with CRLF ends; uploads count the two data rows, and the last
// value holds non-ASCII bytes that the body must carry unchanged.
const std::string kCsv =
    "Tag,Date,Value\r\nNW.FLOW,01/05/2026 00:00:00,12.5\r\nNW.PH,01/05/2026 00:00:00,\xC3\xA9\r\n";

TEST_F(CloudPlatformTest, LoginSendsEveryFormFieldAndGetsAToken) {
  // With true, a successful login shows the connected box; the token test passes false and sees no
  // box.
  CloudLoginResult r = CloudLoginDetailed(testsupport::testContext(), true);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(boxPrompts(), std::vector<std::string>{"Successfully connected and logged into Nimbo"});

  auto tokens = requestsTo("token");
  ASSERT_EQ(tokens.size(), 1u);
  const json& t = tokens[0];
  // The token returned is the one StandIn issued for this very request.
  EXPECT_EQ(r.accessToken, t["issuedToken"]);
  // StandIn lists here anything it found wrong in the request; none is expected.
  EXPECT_EQ(t["problems"], json::array());
  EXPECT_EQ(t["method"], "POST");
  // The TLS server name is the API host, even though the socket goes to 127.0.0.1.
  EXPECT_EQ(t["sni"], "api-north.nimbo.test");
  EXPECT_EQ(header(t, "Host"), "api-north.nimbo.test");
  EXPECT_EQ(callerHeaderNames(t), (std::vector<std::string>{"Content-Type"}));
  EXPECT_EQ(header(t, "Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(header(t, "Content-Length"), std::to_string(t["bodyLength"].get<int>()));
  // The form is compared as an ordered array, so the order of the fields is checked as well as
  // their values.
  const json expectedForm = json::array({{"client_id", kBuiltInClientId},
                                         {"client_secret", kBuiltInClientSecret},
                                         {"username", StandIn::kUser},
                                         {"password", StandIn::kPassword},
                                         {"grant_type", "password"},
                                         {"scope", kBuiltInScope}});
  EXPECT_EQ(t["form"], expectedForm);
}

TEST_F(CloudPlatformTest, LoginFailuresShowTheStatusAndTheErrorItems) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string box;
    // False where the address itself is refused before any request is sent.
    bool reachesPlatform;
  } cases[] = {
      {"wrong password", [] { app().csv.uploadPassword = "wrong"; },
       "Login Failed\r\nReturn Status: 400: error: invalid_grant\r\n"
       "error_description: Invalid credentials, check user name and password\r\n",
       true},
      {"401 with a body that is not JSON",
       [] {
         // The box shows a body that is not JSON under an empty item name, with its square
         // brackets dropped.
         standIn().setBehaviour({{"answers",
                                  {{"token",
                                    {{"status", 401},
                                     {"body", "<h1>[Unauthorized]</h1>"},
                                     {"contentType", "text/html"}}}}}});
       },
       "Login Failed\r\nReturn Status: 401: : <h1>Unauthorized</h1>\r\n", true},
      {"200 without an access token",
       [] {
         // A 200 answer without access_token is still a failed login, reported under that member's
         // name.
         standIn().setBehaviour(
             {{"answers", {{"token", {{"status", 200}, {"body", R"({"token_type":"Bearer"})"}}}}}});
       },
       "Login Failed\r\nReturn Status: 200: access_token: The answer holds no access token.\r\n",
       true},
      {"an error answer nested 100,000 levels deep",
       [] {
         // An error wrapped in 100,000 arrays must still come out: the box lists the leaf items
         // errorCode and x.
         const std::string body = std::string(100000, '[') +
                                  R"({"errorCode":"E1","message":{"deep":[{"x":"y"}]}})" +
                                  std::string(100000, ']');
         standIn().setBehaviour({{"answers", {{"token", {{"status", 400}, {"body", body}}}}}});
       },
       "Login Failed\r\nReturn Status: 400: errorCode: E1\r\nx: y\r\n", true},
      // The items kept are capped in number and length; the line says how
      // many more the answer held.
      {"ten thousand errors",
       [] {
         // 10,000 unnamed items: each one kept prints as ": 0", and a last line counts the rest.
         std::string body = "[0";
         for (int i = 1; i < 10000; ++i) body += ",0";
         body += "]";
         standIn().setBehaviour({{"answers", {{"token", {{"status", 400}, {"body", body}}}}}});
       },
       [] {
         std::string box = "Login Failed\r\nReturn Status: 400: ";
         for (size_t i = 0; i < CFFErrorCSV::kMaxItems; ++i) box += ": 0\r\n";
         return box + "... and " + std::to_string(10000 - CFFErrorCSV::kMaxItems) + " more\r\n";
       }(),
       true},
      {"a message of 100,000 characters",
       [] {
         // The message is cut to kMaxTextBytes and followed by an ellipsis.
         standIn().setBehaviour(
             {{"answers",
               {{"token",
                 {{"status", 400},
                  {"body", json{{"message", std::string(100000, 'x')}}.dump()}}}}}});
       },
       "Login Failed\r\nReturn Status: 400: message: " +
           std::string(CFFErrorCSV::kMaxTextBytes, 'x') + "...\r\n",
       true},
      {"address without a hyphen", [] { app().csv.uploadUrl = "https://portal.nimbo.test"; },
       "Login Failed\r\nThe Nimbo address 'https://portal.nimbo.test' has no hyphen in its host "
       "name, so the API "
       "address cannot be formed.",
       false},
      {"no address", [] { app().csv.uploadUrl = ""; },
       "Login Failed\r\nNo Nimbo address is configured (CSV\\CSV_EXP_URL).", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs again for each case, undoing the previous case's settings, variables and StandIn
    // behaviour; the recorded boxes are cleared at the end of the loop.
    SetUp();
    c.arrange();
    // A failed login empties the token passed in, even one that already held text.
    std::string token = "stale";
    EXPECT_FALSE(CloudLogin(testsupport::testContext(), token, true));
    EXPECT_EQ(token, "");
    EXPECT_EQ(boxPrompts(), std::vector<std::string>{c.box});
    EXPECT_EQ(m_presenter.boxes.at(0).buttons, kMbOk);
    // Address problems are caught before any request, so StandIn records none.
    EXPECT_EQ(requestsTo("token").size(), c.reachesPlatform ? 1u : 0u);
    m_presenter.boxes.clear();
  }
}

TEST_F(CloudPlatformTest, TokenIsTheAccessTokenMemberWhereverItStands) {
  // access_token is found even though it is not the first member of the answer.
  standIn().setBehaviour(
      {{"answers",
        {{"token",
          {{"status", 200}, {"body", R"({"token_type":"Bearer","access_token":"abc.def"})"}}}}}});
  std::string token;
  // With false, a successful login shows no box.
  EXPECT_TRUE(CloudLogin(testsupport::testContext(), token, false));
  EXPECT_EQ(token, "abc.def");
  EXPECT_TRUE(m_presenter.boxes.empty());
}

TEST_F(CloudPlatformTest, TransportFailuresShowTheRequestBoxAndNothingHangs) {
  // Accepts connections and never answers, so only the time-out ends the handshake.
  testsupport::SilentListener silent;
  // A port with nothing listening on it, so connecting is refused.
  const int closed = testsupport::closedPort();
  struct Case {
    const char* name;
    std::function<void()> arrange;
    int curlError;
    // Set where StandIn records the request only after the client has given up.
    bool awaitToken = false;
  } cases[] = {
      {"certificate from an untrusted CA",
       [] { setenv(kCloudCaFileVariable, standIn().otherCaFile().c_str(), 1); }, 60},
      {"the system's trust store alone", [] { unsetenv(kCloudCaFileVariable); }, 60},
      {"certificate for another host name",
       [] {
         // The API host is formed by replacing the part of the host before its hyphen with api, so
         // acme-south leads to api-south; its route goes to the same server, whose certificate
         // does not name that host.
         app().csv.uploadUrl = "https://acme-south.nimbo.test";
         setenv(kCloudConnectToVariable,
                route("api-south.nimbo.test", 443, standIn().port()).c_str(), 1);
       },
       60},
      {"refused connection",
       [closed] {
         setenv(kCloudConnectToVariable, route("api-north.nimbo.test", 443, closed).c_str(), 1);
       },
       7},
      {"name that does not resolve",
       [] {
         // A .invalid name never resolves, and with the route removed a real lookup is made.
         app().csv.uploadUrl = "https://acme-north.nimbo.invalid";
         unsetenv(kCloudConnectToVariable);
       },
       6},
      {"server that never answers the handshake",
       [&silent] {
         setenv(kCloudConnectToVariable, route("api-north.nimbo.test", 443, silent.port()).c_str(),
                1);
         // A one-second time-out keeps the case short.
         setenv(kCloudTimeoutVariable, "1", 1);
       },
       28},
      {"answer slower than the time-out",
       [] {
         // StandIn delays the token answer by three seconds, past the one-second time-out.
         standIn().setBehaviour({{"delaySeconds", {{"token", 3}}}});
         setenv(kCloudTimeoutVariable, "1", 1);
       },
       28, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.arrange();
    CloudLoginResult r = CloudLoginDetailed(testsupport::testContext(), true);
    EXPECT_FALSE(r.ok);
    // answered stays false, since no HTTP status came back in any of these cases.
    EXPECT_FALSE(r.answered);
    ASSERT_EQ(m_presenter.boxes.size(), 1u);
    const auto& box = m_presenter.boxes[0];
    EXPECT_EQ(box.title, "WinHTTP Request");
    // An OK button with the critical icon.
    EXPECT_EQ(box.buttons, kMbOk | kMbIconCritical);
    // The prompt opens with the transport error number that the case expects, followed by CRLF.
    EXPECT_TRUE(box.prompt.starts_with("Error " + std::to_string(c.curlError) + " occured!\r\n"))
        << box.prompt;
    m_presenter.boxes.clear();
    // Waiting here keeps the late token record from being counted in the next case.
    if (c.awaitToken) awaitRecorded("token", 1);
  }
  // The certificate failures never reached the platform's handler.
  EXPECT_LE(requestsTo("token").size(), 1u);
}

TEST_F(CloudPlatformTest, ProxiesAreNeverUsed) {
  // Every proxy variable and the configured proxy point at a closed port, so any use of a proxy
  // would make the login fail.
  const std::string proxy = "http://127.0.0.1:" + std::to_string(testsupport::closedPort());
  const char* names[] = {"https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy", "http_proxy"};
  for (const char* n : names) setenv(n, proxy.c_str(), 1);
  app().csv.uploadProxy = proxy;
  std::string token;
  bool ok = CloudLogin(testsupport::testContext(), token, false);
  // The variables are unset before the checks, so a failed expectation cannot leave them set for
  // the tests that follow.
  for (const char* n : names) unsetenv(n);
  EXPECT_TRUE(ok);
  EXPECT_FALSE(token.empty());
}

TEST_F(CloudPlatformTest, LookupsFillTheOperationListAndPickThePlant) {
  CloudLookupState s;
  // Loading logs in, then asks for users, types and operations, in that order.
  ASSERT_TRUE(LoadOperations(testsupport::testContext(), s));
  EXPECT_EQ(boxPrompts(), std::vector<std::string>{"Load Completed!"});
  EXPECT_EQ(s.tenantId, "T-4711");
  EXPECT_EQ(s.operationTypeId, "TY-20");
  EXPECT_EQ(s.tenantTypeId, "TY-10");
  EXPECT_EQ(s.names, (std::vector<std::string>{"North Plant", "South Plant"}));
  EXPECT_EQ(s.references, (std::vector<std::string>{"OP-100", "OP-200"}));

  auto all = standIn().requests();
  // One token request and three lookups.
  ASSERT_EQ(all.size(), 4u);
  const std::string token = all[0]["issuedToken"];
  const char* expected[][2] = {
      {"users", "/enterprise/core/v1/user"},
      {"types", "/enterprise/twin/v1/DigitalTwinType"},
      {"operations", "/enterprise/twin/v1/digitaltwin/ref/T-4711/type/TY-20/Descendants"}};
  // Each lookup is a GET carrying the bearer token issued in the first request and asking for
  // JSON.
  for (int i = 0; i < 3; ++i) {
    const json& r = all[i + 1];
    EXPECT_EQ(r["endpoint"], expected[i][0]);
    EXPECT_EQ(r["path"], expected[i][1]);
    EXPECT_EQ(r["method"], "GET");
    EXPECT_EQ(r["problems"], json::array()) << r.dump();
    EXPECT_EQ(callerHeaderNames(r), (std::vector<std::string>{"Authorization", "Accept"}));
    EXPECT_EQ(header(r, "Authorization"), "Bearer " + token);
    EXPECT_EQ(header(r, "Accept"), "application/json");
  }
  // Only the users request carries a query.
  EXPECT_EQ(all[1]["query"], "expand=tenant");

  // SelectPlant matches the display name and stores both the reference and the name in the CSV
  // settings.
  EXPECT_EQ(SelectPlant(s, app().csv, "South Plant"), "OP-200");
  EXPECT_EQ(app().csv.plantId, "OP-200");
  EXPECT_EQ(app().csv.plantName, "South Plant");
  // An unknown name returns empty text and clears the plant id.
  EXPECT_EQ(SelectPlant(s, app().csv, "Nowhere"), "");
  EXPECT_EQ(app().csv.plantId, "");
}

TEST_F(CloudPlatformTest, LookupFailuresStopTheLoadWithTheirBoxes) {
  // Builds an arrange step that makes one endpoint answer the given status with an error body.
  auto forced = [](const char* endpoint, int status) {
    return [=] {
      standIn().setBehaviour(
          {{"answers", {{endpoint, {{"status", status}, {"body", R"([{"errorCode":"X"}])"}}}}}});
    };
  };
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool loaded;
    std::vector<std::string> boxes;
  } cases[] = {
      {"users refused",
       forced("users", 500),
       false,
       {"GetUsers response returned error 500",
        "Error occured in GetUsers. Unable to load Operations!"}},
      {"types refused",
       forced("types", 503),
       false,
       {"GetOpTypeIDs response returned error 503",
        "Error occured in GetOpTypeIDs. Unable to load Operations!"}},
      {"operations refused",
       forced("operations", 404),
       false,
       {"GetOpList response returned error 404",
        "Error occured in GetOpList. Unable to load Operations!"}},
      {"login refused",
       [] { app().csv.uploadPassword = "wrong"; },
       false,
       {"Login Failed\r\nReturn Status: 400: error: invalid_grant\r\nerror_description: Invalid "
        "credentials, check "
        "user name and password\r\n",
        "GetUsers response returned error 401",
        "Error occured in GetUsers. Unable to load Operations!"}},
      {"no operations",
       [] {
         standIn().setBehaviour({{"operations", json::array()}});
       },
       true,
       {"Load Completed!"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.arrange();
    CloudLookupState s;
    // Loading stops at the first failing step, which shows a status box and then an unable-to-load
    // box. A refused login still goes on to users, which then fails with 401.
    EXPECT_EQ(LoadOperations(testsupport::testContext(), s), c.loaded);
    EXPECT_EQ(boxPrompts(), c.boxes);
    // No names are kept in any case, including the empty operation list that still counts as
    // loaded.
    EXPECT_TRUE(s.names.empty());
    m_presenter.boxes.clear();
  }
}

TEST_F(CloudPlatformTest, UploadSendsTheFileByteForByte) {
  // The folder and file names contain spaces; only the file name reaches the form.
  const std::string path = writeCsv("out dir/lims out.csv", kCsv);
  ASSERT_TRUE(UploadCsvFiles(testsupport::testContext(), {path}));

  auto tokens = requestsTo("token");
  auto imports = requestsTo("import");
  ASSERT_EQ(tokens.size(), 1u);
  ASSERT_EQ(imports.size(), 1u);
  const json& r = imports[0];
  EXPECT_EQ(r["problems"], json::array()) << r.dump();
  EXPECT_EQ(r["path"], "/operations/spreadsheet/v1/OP-100/importfile");
  EXPECT_EQ(header(r, "Host"), "api-north.nimbo.test");
  EXPECT_EQ(header(r, "User-Agent"), "Uploader");
  // The caller's headers in the order sent: content type, bearer token, accept, encoding and
  // keep-alive.
  EXPECT_EQ(callerHeaderNames(r),
            (std::vector<std::string>{"Content-Type", "Authorization", "Accept", "Accept-Encoding",
                                      "Connection"}));
  // The boundary is the request's own: drawn at random, named in the header.
  const std::string contentType = header(r, "Content-Type");
  const std::string prefix = "multipart/form-data; boundary=";
  ASSERT_EQ(contentType.rfind(prefix, 0), 0u) << contentType;
  const std::string boundary = contentType.substr(prefix.size());
  // 32 lowercase hex characters.
  EXPECT_EQ(boundary.size(), 32u);
  EXPECT_EQ(boundary.find_first_not_of("0123456789abcdef"), std::string::npos) << boundary;
  EXPECT_EQ(header(r, "Authorization"), "Bearer " + tokens[0]["issuedToken"].get<std::string>());
  EXPECT_EQ(header(r, "Accept"), "*/*");
  EXPECT_EQ(header(r, "Accept-Encoding"), "gzip, deflate, br");
  EXPECT_EQ(header(r, "Connection"), "keep-alive");

  // recorded reads a file StandIn saved, here the whole request body.
  const std::string body = standIn().recorded(r["bodyFile"]);
  // One part: the boundary line, the disposition with the bare file name, text/csv, the file
  // bytes, then the closing boundary.
  EXPECT_EQ(body, "--" + boundary +
                      "\r\n"
                      "Content-Disposition: form-data; name=\"file\"; filename=\"lims out.csv\"\r\n"
                      "Content-Type: text/csv\r\n\r\n" +
                      kCsv + "\r\n--" + boundary + "--\r\n");
  EXPECT_EQ(header(r, "Content-Length"), std::to_string(body.size()));
  // StandIn's own multipart parse finds exactly that one part.
  ASSERT_EQ(r["parts"].size(), 1u);
  const json& part = r["parts"][0];
  EXPECT_EQ(part["name"], "file");
  EXPECT_EQ(part["filename"], "lims out.csv");
  EXPECT_EQ(part["headerContentType"], "text/csv");
  EXPECT_EQ(standIn().recorded(part["file"]), kCsv);

  const std::string summary = "ImportedRecords=2\r\nMatchedTags=2\r\n";
  // The platform's answer is outside text: in the activity list its line
  // breaks are shown, one line; the box shows it as it came.
  EXPECT_EQ(m_activity.lines,
            (std::vector<std::string>{"File Uploaded " + path, "Rows in file 2",
                                      "ImportedRecords=2\\r\\nMatchedTags=2\\r\\n"}));
  // The box shows the path, a blank line, and the platform's summary with its CRLFs kept.
  EXPECT_EQ(boxPrompts(), std::vector<std::string>{"File successfully uploaded\r\n" + path +
                                                   "\r\n\r\n" + summary});
  // Status 201 counts as success; the row count leaves out the header line.
  EXPECT_EQ(csvUploadState().lastStatus, "201");
  EXPECT_EQ(csvUploadState().lastRowCount, 2);
}

TEST_F(CloudPlatformTest, UploadOutcomesFollowTheStatus) {
  struct Case {
    const char* name;
    std::string content;
    std::function<void()> arrange;
    bool ok;
    long rows;
    std::string box;
  } cases[] = {
      {"header line only", "Tag,Date,Value\r\n", [] {}, true, 0, ""},
      {"empty file", "", [] {}, false, -1,
       R"(File upload failed!  Response = '[{"errorCode":"EMPTY_FILE","message":"The file is empty"}]')"},
      {"status 200 is a failure", kCsv,
       [] {
         // A 200 answer is a failure even though its body reports ok.
         standIn().setBehaviour(
             {{"answers", {{"import", {{"status", 200}, {"body", R"({"status":"ok"})"}}}}}});
       },
       false, 2, R"(File upload failed!  Response = '{"status":"ok"}')"},
      {"unknown plant", kCsv, [] { app().csv.plantId = "OP-999"; }, false, 2,
       R"(File upload failed!  Response = '[{"errorCode":"UNKNOWN_PLANT","message":"No operation OP-999"}]')"},
      {"no plant configured", kCsv, [] { app().csv.plantId = ""; }, false, 2,
       "File upload failed!  Response = 'No plant identifier is configured "
       "(CSV\\CSV_EXP_PLANT_ID)'"},
  };
  // A header line alone uploads with 0 rows; an empty file counts -1 rows and is refused by the
  // platform; the plant errors still count the file's 2 rows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.arrange();
    const std::string path = writeCsv("case.csv", c.content);
    EXPECT_EQ(UploadCsvFiles(testsupport::testContext(), {path}), c.ok);
    EXPECT_EQ(csvUploadState().lastRowCount, c.rows);
    if (c.ok) {
      EXPECT_EQ(m_activity.lines.at(1), "Rows in file " + std::to_string(c.rows));
      EXPECT_EQ(m_activity.lines.at(2), "ImportedRecords=0\\r\\nMatchedTags=0\\r\\n");
    } else {
      EXPECT_EQ(boxPrompts(), std::vector<std::string>{c.box});
    }
    m_presenter.boxes.clear();
    m_activity.lines.clear();
  }
}

TEST_F(CloudPlatformTest, UploadUsesPort443WhateverTheAddressSays) {
  // The address names port 8443, and routes for both 8443 and 443 lead to StandIn.
  app().csv.uploadUrl = "https://acme-north.nimbo.test:8443";
  setenv(kCloudConnectToVariable,
         (route("api-north.nimbo.test", 8443, standIn().port()) + "," +
          route("api-north.nimbo.test", 443, standIn().port()))
             .c_str(),
         1);
  ASSERT_TRUE(UploadCsvFiles(testsupport::testContext(), {writeCsv("a.csv", kCsv)}));
  // Login keeps the address's port in Host; the upload goes to port 443, and its Host carries no
  // port.
  EXPECT_EQ(header(requestsTo("token").at(0), "Host"), "api-north.nimbo.test:8443");
  EXPECT_EQ(header(requestsTo("import").at(0), "Host"), "api-north.nimbo.test");
}

TEST_F(CloudPlatformTest, OneLoginServesEveryFileOfTheBatch) {
  std::vector<std::string> files = {writeCsv("run.csv", kCsv), writeCsv("run(1).csv", kCsv),
                                    writeCsv("run(2).csv", kCsv)};
  // Three files are sent after a single login.
  ASSERT_TRUE(UploadCsvFiles(testsupport::testContext(), files));
  auto tokens = requestsTo("token");
  auto imports = requestsTo("import");
  ASSERT_EQ(tokens.size(), 1u);
  ASSERT_EQ(imports.size(), 3u);
  const char* names[] = {"run.csv", "run(1).csv", "run(2).csv"};
  std::set<std::string> boundaries;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(imports[i]["parts"][0]["filename"], names[i]);
    EXPECT_EQ(header(imports[i], "Authorization"),
              "Bearer " + tokens[0]["issuedToken"].get<std::string>());
    boundaries.insert(header(imports[i], "Content-Type"));
  }
  EXPECT_EQ(boundaries.size(), 3u);  // each request its own boundary
  // A new batch logs in anew.
  standIn().clearRequests();
  // A new call logs in again and gets a different token.
  ASSERT_TRUE(UploadCsvFiles(testsupport::testContext(), {files[0]}));
  EXPECT_EQ(requestsTo("token").size(), 1u);
  EXPECT_NE(header(requestsTo("import").at(0), "Authorization"),
            "Bearer " + tokens[0]["issuedToken"].get<std::string>());
}

TEST_F(CloudPlatformTest, ABatchFailsWhenAnyFileFails) {
  const std::string good = writeCsv("good.csv", kCsv);
  const std::string missing = (m_dir.path() / "missing.csv").string();
  // The missing file fails first, with a box naming its path; the good file still uploads, yet the
  // batch answers false.
  EXPECT_FALSE(UploadCsvFiles(testsupport::testContext(), {missing, good}));
  ASSERT_EQ(m_presenter.boxes.size(), 2u);
  EXPECT_TRUE(m_presenter.boxes[0].prompt.starts_with("File upload failed!  Response = 'The file " +
                                                      missing))
      << m_presenter.boxes[0].prompt;
  EXPECT_TRUE(m_presenter.boxes[1].prompt.starts_with("File successfully uploaded"));
  EXPECT_EQ(requestsTo("import").size(), 1u);
  // An empty list is a failure too.
  EXPECT_FALSE(UploadCsvFiles(testsupport::testContext(), {}));
}

TEST_F(CloudPlatformTest, AFailedLoginStillAttemptsTheUploadWithAnEmptyToken) {
  app().csv.uploadPassword = "wrong";
  // The login fails, yet the upload is still sent with an empty token; StandIn answers 401, and
  // the second box quotes its body.
  EXPECT_FALSE(UploadCsvFiles(testsupport::testContext(), {writeCsv("a.csv", kCsv)}));
  auto imports = requestsTo("import");
  ASSERT_EQ(imports.size(), 1u);
  EXPECT_EQ(imports[0]["status"], 401);
  ASSERT_EQ(m_presenter.boxes.size(), 2u);
  EXPECT_TRUE(m_presenter.boxes[0].prompt.starts_with("Login Failed\r\nReturn Status: 400"));
  EXPECT_EQ(
      m_presenter.boxes[1].prompt,
      R"(File upload failed!  Response = '[{"errorCode":"E401","message":"Invalid or missing access token"}]')");
}

TEST_F(CloudPlatformTest, UploadTransportFailuresNameTheirCause) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string cause;
    bool awaitImport = false;
  } cases[] = {
      {"untrusted certificate",
       [] { setenv(kCloudCaFileVariable, standIn().otherCaFile().c_str(), 1); }, "Error 60: "},
      {"answer slower than the time-out",
       [] {
         standIn().setBehaviour({{"delaySeconds", {{"import", 3}}}});
         setenv(kCloudTimeoutVariable, "1", 1);
       },
       "Error 28: ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.arrange();
    EXPECT_FALSE(UploadCsvFiles(testsupport::testContext(), {writeCsv("a.csv", kCsv)}));
    ASSERT_FALSE(m_presenter.boxes.empty());
    // Upload transport failures name their error number inside the quoted response of the failure
    // box.
    EXPECT_TRUE(
        m_presenter.boxes.back().prompt.starts_with("File upload failed!  Response = '" + c.cause))
        << m_presenter.boxes.back().prompt;
    m_presenter.boxes.clear();
    // Waits for the delayed import record so it does not reach the next case.
    if (c.awaitImport) awaitRecorded("import", 1);
  }
}

TEST_F(CloudPlatformTest, AFiftyMegabyteFileArrivesWhole) {
  std::string content = "Tag,Date,Value\r\n";
  content.reserve(50u * 1024u * 1024u + 64);
  // Rows are added until the content reaches 50 MiB; the reserve above avoids regrowing the buffer
  // along the way.
  for (int i = 0; content.size() < 50u * 1024u * 1024u; ++i)
    content +=
        "NW.TAG" + std::to_string(i % 997) + ",01/05/2026 00:00:00," + std::to_string(i) + "\r\n";
  const std::string path = writeCsv("big.csv", content);
  ASSERT_TRUE(UploadCsvFiles(testsupport::testContext(), {path}));
  auto imports = requestsTo("import");
  ASSERT_EQ(imports.size(), 1u);
  // StandIn's part length equals the size of the file.
  EXPECT_EQ(imports[0]["parts"][0]["length"].get<size_t>(), content.size());
  // EXPECT_TRUE with == avoids printing 50 MiB of text on a mismatch.
  EXPECT_TRUE(standIn().recorded(imports[0]["parts"][0]["file"]) == content);
}

TEST_F(CloudPlatformTest, InServiceModeBoxesAreLoggedAndThePasswordNeverIs) {
  // In service mode, with silent operation and no presenter, boxes go to the log instead of being
  // shown.
  app().serviceMode = true;
  m_boxes.setSilentOperation(true);
  m_boxes.setPresenter(nullptr);
  EXPECT_TRUE(UploadCsvFiles(testsupport::testContext(), {writeCsv("a.csv", kCsv)}));
  // One extra character makes the password wrong, so the second batch's login fails.
  app().csv.uploadPassword = std::string(StandIn::kPassword) + "x";
  EXPECT_FALSE(UploadCsvFiles(testsupport::testContext(), {writeCsv("b.csv", kCsv)}));
  const std::string log = allLogs();
  EXPECT_NE(log.find("File successfully uploaded"), std::string::npos);
  EXPECT_NE(log.find("Login Failed"), std::string::npos);
  EXPECT_NE(log.find("File upload failed!"), std::string::npos);
  EXPECT_EQ(log.find(StandIn::kPassword), std::string::npos);
  EXPECT_EQ(log.find("Wa%26ter"), std::string::npos);
  // No token StandIn issued may appear in the log either.
  for (const auto& r : requestsTo("token")) {
    if (r.contains("issuedToken")) {
      EXPECT_EQ(log.find(r["issuedToken"].get<std::string>()), std::string::npos);
    }
  }
}

TEST_F(CloudPlatformTest, CommandLineOperationsReportTheirOutcome) {
  std::ostringstream out;
  EXPECT_TRUE(cloudLoginTest(testsupport::testContext(), out));
  // Console output ends with \n, not the CRLF the boxes use.
  EXPECT_EQ(out.str(), "Successfully connected and logged into Nimbo\n");

  out.str("");
  EXPECT_TRUE(listOperations(testsupport::testContext(), out));
  // The configured plant OP-100 is marked with an asterisk; each line gives the name and the
  // reference, separated by a tab.
  EXPECT_EQ(out.str(),
            "Tenant T-4711: 2 operation(s)\n* North Plant\tOP-100\n  South Plant\tOP-200\n");

  out.str("");
  EXPECT_TRUE(uploadFiles(testsupport::testContext(), {writeCsv("a.csv", kCsv)}, out));
  EXPECT_EQ(out.str(), "File upload succeeded.\n");

  app().csv.uploadPassword = "wrong";
  out.str("");
  EXPECT_FALSE(cloudLoginTest(testsupport::testContext(), out));
  // The CRLFs of the box text become spaces on the console, which gives two spaces after Login
  // Failed.
  EXPECT_TRUE(out.str().starts_with("Nimbo login failed: Login Failed  Return Status: 400"))
      << out.str();
  out.str("");
  EXPECT_FALSE(uploadFiles(testsupport::testContext(), {writeCsv("a.csv", kCsv)}, out));
  EXPECT_EQ(out.str(), "File upload failed.\n");
}

}  // namespace
}  // namespace tessera
