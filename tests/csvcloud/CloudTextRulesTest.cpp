// The text rules of the cloud client that need no server: form encoding,
// API base, error bodies, upload body and URL, row counts, the summary and
// lookup parses, the export password.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "csvcloud/CFFErrorCSV.h"
#include "csvcloud/CFormUrlEncoderCSV.h"
#include "csvcloud/CRequestGetAccessTokenCSV.h"
#include "csvcloud/CRequestUploadFileCSV.h"
#include "csvcloud/CloudHttp.h"
#include "csvcloud/CloudLogin.h"
#include "csvcloud/CloudLookups.h"
#include "csvcloud/CsvUpload.h"

namespace tessera {
namespace {

using nlohmann::json;

TEST(CloudFormEncoding, EncodesEveryByteButLettersAndDigits) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"AZaz09", "AZaz09"},
      {"plant op", "plant+op"},
      {"a&b=c", "a%26b%3Dc"},
      {"7C1D4A92-3E6B", "7C1D4A92%2D3E6B"},
      {"._~*", "%2E%5F%7E%2A"},
      {"\xC3\xA9", "%C3%A9"},  // UTF-8 é: both bytes
      {"+%", "%2B%25"},
      {std::string("a\0b", 3), "a%00b"},
  };
  for (const auto& c : cases) EXPECT_EQ(CFormUrlEncoderCSV::Encode(c.in), c.out) << c.in;
  // EncodeAttribute is expected to leave the name as given and encode only the value, so "user
  // name" keeps its space while "a b" becomes "a+b".
  EXPECT_EQ(CFormUrlEncoderCSV::EncodeAttribute("user name", "a b"), "user name=a+b");
}

// The expected body fixes the field order: client_id, client_secret, username, password,
// grant_type, scope. It also shows that every value passes through Encode; for example, the hyphen
// in the secret comes out as %2D.
TEST(CloudFormEncoding, TokenBodyListsTheFieldsInOrder) {
  CRequestGetAccessTokenCSV r;
  r.ClientId = "cid";
  r.ClientSecret = "7C1D-4A92";
  r.username = "plant op";
  r.password = "p&w";
  r.GrantType = "password";
  r.Scope = "sc";
  EXPECT_EQ(r.body(),
            "client_id=cid&client_secret=7C1D%2D4A92&username=plant+op&password=p%26w&"
            "grant_type=password&scope=sc");
}

// CloudApiBase is expected to trim the address, drop a trailing slash, force https and replace the
// host text up to its first hyphen with the given prefix, keeping port and path. "my-acme-eu"
// shows that only the first hyphen counts. A host with no hyphen gives nullopt, even when the path
// has one.
TEST(CloudApiBaseRule, ReplacesEverythingBeforeTheFirstHyphen) {
  struct Case {
    std::string address;
    std::optional<std::string> base;
  } cases[] = {
      {"https://acme-north.nimbo.test", "https://api-north.nimbo.test"},
      {"  https://acme-north.nimbo.test/  ", "https://api-north.nimbo.test"},
      {"http://acme-north.nimbo.test/portal", "https://api-north.nimbo.test/portal"},
      {"acme-north.nimbo.test", "https://api-north.nimbo.test"},
      {"https://acme-north.nimbo.test:8443", "https://api-north.nimbo.test:8443"},
      {"https://my-acme-eu.nimbo.test", "https://api-acme-eu.nimbo.test"},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"https://portal.nimbo.test", std::nullopt},
      {"https://portal.nimbo.test/x-y", std::nullopt},  // a hyphen only in the path
  };
  for (const auto& c : cases) EXPECT_EQ(CloudApiBase(c.address, "api"), c.base) << c.address;
  // Only fragments of the messages are checked, so the wording around them can change without
  // breaking the test.
  EXPECT_NE(CloudApiBaseProblem("").find("No Nimbo address"), std::string::npos);
  EXPECT_NE(CloudApiBaseProblem("https://portal.x").find("has no hyphen"), std::string::npos);
}

// ParseText flattens an error body into pairs in document order, not sorted (zeta stays before
// alpha). Objects, arrays of objects and an "errors" array all contribute. Numbers and booleans
// become their JSON text ("400", "false"). A bare JSON string has an empty code. Non-JSON text
// becomes one item with its square brackets dropped. A blank body gives no items.
TEST(CloudErrorBodies, ReadAsJsonKeepingMemberOrder) {
  using Items = std::vector<std::pair<std::string, std::string>>;  // code, description
  struct Case {
    std::string body;
    Items items;
  } cases[] = {
      {R"({"errorCode":"E12","message":"Bad request"})",
       {{"errorCode", "E12"}, {"message", "Bad request"}}},
      {R"([{"errorCode":"E1","message":"x"}])", {{"errorCode", "E1"}, {"message", "x"}}},
      {R"([{"zeta":"1","alpha":"2"},{"code":"E2","message":"a, b: c"}])",
       {{"zeta", "1"}, {"alpha", "2"}, {"code", "E2"}, {"message", "a, b: c"}}},
      {R"({"error":"invalid_grant","error_description":"Bad, really","status":400,"retry":false})",
       {{"error", "invalid_grant"},
        {"error_description", "Bad, really"},
        {"status", "400"},
        {"retry", "false"}}},
      {R"({"errors":[{"code":"E3","message":"m"}],"traceId":"t"})",
       {{"code", "E3"}, {"message", "m"}, {"traceId", "t"}}},
      {R"("plain")", {{"", "plain"}}},
      {"<html>[Bad] gateway</html>", {{"", "<html>Bad gateway</html>"}}},
      {"", {}},
      {"  ", {}},
  };
  for (const auto& c : cases) {
    Items got;
    for (const auto& e : CFFErrorCSV::ParseText(c.body)) got.emplace_back(e.Code, e.Description);
    EXPECT_EQ(got, c.items) << c.body;
  }
}

// A 60 MB error answer ("[0,0,0,...]", under the 64 MB answer cap) keeps
// kMaxItems items and counts the rest, without building the answer as a
// document in memory; over-long texts are cut at a character boundary.
TEST(CloudErrorBody, ItemsAndTheirLengthAreCapped) {
  // Builds "[0,0,...,0]" just under 60 MiB. Each entry after the leading "[" costs two bytes, so
  // entries = (size - 1) / 2; for example, "[0,0]" has size 5 and gives (5 - 1) / 2 = 2.
  std::string body = "[0";
  // Reserving once keeps the build from growing through repeated reallocations and copies.
  body.reserve(60u * 1024u * 1024u);
  while (body.size() < 60u * 1024u * 1024u - 2) body += ",0";
  body += "]";
  const size_t entries = (body.size() - 1) / 2;
  // ru_maxrss is a high-water mark, so the difference between the two readings shows only how far
  // ParseText pushed the peak above what the body already cost.
  struct rusage before {};
  getrusage(RUSAGE_SELF, &before);
  size_t omitted = 0;
  auto items = CFFErrorCSV::ParseText(body, &omitted);
  struct rusage after {};
  getrusage(RUSAGE_SELF, &after);
  ASSERT_EQ(items.size(), CFFErrorCSV::kMaxItems);
  EXPECT_EQ(items.front().Description, "0");
  // Every entry past kMaxItems must be counted in omitted rather than silently lost.
  EXPECT_EQ(omitted, entries - CFFErrorCSV::kMaxItems);
  // The peak grew by far less than the answer's size (ru_maxrss: KiB).
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32 * 1024);
  // clear alone keeps the 60 MiB capacity; shrink_to_fit asks for it back before the length cases
  // run.
  body.clear();
  body.shrink_to_fit();

  const std::string e9 = "\xC3\xA9";  // two bytes
  struct {
    const char* name;
    std::string body;
    std::string code, description;
  } cases[] = {
      {"long description", json{{"message", std::string(5000, 'x')}}.dump(), "message",
       std::string(CFFErrorCSV::kMaxTextBytes, 'x') + "..."},
      {"cut inside a character",
       json{{"m", "x" +
                      [&] {
                        // Gives "x" followed by 600 two-byte characters, 1201 bytes in all, well
                        // over the cap.
                        std::string s;
                        for (int i = 0; i < 600; ++i) s += e9;
                        return s;
                      }()}}
           .dump(),
       "m",
       [&] {
         // Keeps "x" plus only the whole two-byte characters that fit in the remaining
         // kMaxTextBytes - 1 bytes. When that remainder is odd, one byte is given up rather than
         // splitting a character: with a cap of 10 the text would be 9 bytes, not 10.
         std::string s = "x";
         for (size_t i = 0; i < (CFFErrorCSV::kMaxTextBytes - 1) / 2; ++i) s += e9;
         return s + "...";
       }()},
      {"long member name", json{{std::string(3000, 'k'), "v"}}.dump(),
       std::string(CFFErrorCSV::kMaxTextBytes, 'k') + "...", "v"},
      {"not JSON", "<" + std::string(5000, 'y'), "",
       "<" + std::string(CFFErrorCSV::kMaxTextBytes - 1, 'y') + "..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting at 99 proves ParseText writes the omitted count even when nothing is dropped,
    // rather than leaving the caller's value.
    size_t more = 99;
    auto got = CFFErrorCSV::ParseText(c.body, &more);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Code, c.code);
    EXPECT_EQ(got[0].Description, c.description);
    EXPECT_EQ(more, 0u);
  }
  // ListText takes (description, code) pairs and writes "code: description" lines ending in CRLF.
  // It adds the "... and N more" line only when the omitted count is nonzero.
  EXPECT_EQ(CFFErrorCSV::ListText({{"d1", "c1"}, {"d2", "c2"}}, 0), "c1: d1\r\nc2: d2\r\n");
  EXPECT_EQ(CFFErrorCSV::ListText({{"d1", "c1"}}, 7), "c1: d1\r\n... and 7 more\r\n");
}

TEST(CloudUploadBody, IsByteForByteTheMultipartLayout) {
  // The explicit length keeps the embedded NUL and the bytes after it. The body must carry the
  // content byte for byte: CRLFs, the two-byte character and the NUL included.
  const std::string content = std::string("Tag,Value\r\nA,\xC3\xA9\r\n\0x\r\n", 22);
  const std::string expected =
      std::string("--5cae90b4-f6cc-2471-48e8-dae5ea22e349\r\n") +
      "Content-Disposition: form-data; name=\"file\"; filename=\"out.csv\"\r\n" +
      "Content-Type: text/csv\r\n" + "\r\n" + content +
      "\r\n--5cae90b4-f6cc-2471-48e8-dae5ea22e349--\r\n";
  const std::string boundary = "5cae90b4-f6cc-2471-48e8-dae5ea22e349";
  EXPECT_EQ(CRequestUploadFileCSV::multipartBody(boundary, "out.csv", content), expected);
  // An empty file still gets the blank header line and the CRLF before the closing delimiter.
  EXPECT_EQ(
      CRequestUploadFileCSV::multipartBody(boundary, "e.csv", ""),
      "--5cae90b4-f6cc-2471-48e8-dae5ea22e349\r\nContent-Disposition: form-data; name=\"file\"; "
      "filename=\"e.csv\"\r\nContent-Type: "
      "text/csv\r\n\r\n\r\n--5cae90b4-f6cc-2471-48e8-dae5ea22e349--\r\n");
}

// Every request draws its own boundary; one that occurs in the file or in
// its name is never used.
TEST(CloudUploadBody, BoundariesAreRandomAndNeverInTheBody) {
  // Each call is expected to give 32 lowercase hex characters. 50 calls with no repeat show the
  // value is drawn fresh for each request.
  std::set<std::string> drawn;
  for (int i = 0; i < 50; ++i) {
    auto b = CRequestUploadFileCSV::randomBoundary();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->size(), 32u);
    EXPECT_EQ(b->find_first_not_of("0123456789abcdef"), std::string::npos) << *b;
    drawn.insert(*b);
  }
  EXPECT_EQ(drawn.size(), 50u);

  // chooseBoundary takes the draw source as a function so the sequence can be scripted. A draw
  // found in the content ("1111") or in the file name ("cccc" in "out-cccc.csv") is skipped and
  // the next one is tried. It gives up with nullopt when the source fails or after kBoundaryDraws
  // colliding draws.
  struct {
    const char* name;
    std::vector<std::string> draws;  // what the random source gives, in turn
    std::optional<std::string> chosen;
  } cases[] = {
      {"first fits", {"aaaa", "bbbb"}, "aaaa"},
      {"in the content", {"1111", "bbbb"}, "bbbb"},
      {"in the file name", {"cccc", "dddd"}, "dddd"},
      {"in both, then free", {"1111", "cccc", "eeee"}, "eeee"},
      {"source fails", {}, std::nullopt},
      {"never fits", std::vector<std::string>(CRequestUploadFileCSV::kBoundaryDraws, "1111"),
       std::nullopt},
  };
  const std::string content = "\"A\",\"x\r\n--1111\r\n\"";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t next = 0;
    // Hands out the scripted draws in order and then returns nullopt, which stands for a random
    // source that fails.
    auto draw = [&]() -> std::optional<std::string> {
      if (next >= c.draws.size()) return std::nullopt;
      return c.draws[next++];
    };
    EXPECT_EQ(CRequestUploadFileCSV::chooseBoundary("out-cccc.csv", content, draw), c.chosen);
  }
}

TEST(CloudUploadBody, FileNamesRowsAndUrl) {
  // bareFileName keeps the text after the last '/' or '\\', so both POSIX and Windows paths reduce
  // to the file name.
  EXPECT_EQ(CRequestUploadFileCSV::bareFileName("/var/out/lims.csv"), "lims.csv");
  EXPECT_EQ(CRequestUploadFileCSV::bareFileName("C:\\out\\lims(1).csv"), "lims(1).csv");
  EXPECT_EQ(CRequestUploadFileCSV::bareFileName("lims.csv"), "lims.csv");

  // rowCountOf returns -1 when there is no CRLF, that is, not even a complete header line.
  // Otherwise it counts the CRLF-ended lines after the header: "H\r\nA\r\nB\r\n" has 3, minus the
  // header, gives 2. A bare LF does not end a row, so the last case gives 0.
  struct Rows {
    std::string content;
    long rows;
  } rows[] = {{"", -1},
              {"Tag,Value", -1},
              {"Tag,Value\r\n", 0},
              {"H\r\nA\r\nB\r\n", 2},
              {"H\r\nA\nB\n", 0}};
  for (const auto& r : rows)
    EXPECT_EQ(CRequestUploadFileCSV::rowCountOf(r.content), r.rows) << r.content;

  // uploadUrl keeps scheme, host (bracketed IPv6 included) and base path, drops any port, and
  // appends the fixed import route. The plant id is percent-encoded as one path segment.
  struct Url {
    std::string base, plant, url;
  } urls[] = {
      {"https://api-north.nimbo.test", "OP-100",
       "https://api-north.nimbo.test/operations/spreadsheet/v1/OP-100/importfile"},
      {"https://api-north.nimbo.test:8443", "OP-1",
       "https://api-north.nimbo.test/operations/spreadsheet/v1/OP-1/importfile"},
      {"https://api-north.nimbo.test:8443/base", "P",
       "https://api-north.nimbo.test/base/operations/spreadsheet/v1/P/importfile"},
      {"https://[::1]:8443", "P", "https://[::1]/operations/spreadsheet/v1/P/importfile"},
      // A plant id cannot add path segments, a query or climb out.
      {"https://api-n.test", "../x?y#z",
       "https://api-n.test/operations/spreadsheet/v1/%2E%2E%2Fx%3Fy%23z/importfile"},
  };
  for (const auto& u : urls)
    EXPECT_EQ(CRequestUploadFileCSV::uploadUrl(u.base, u.plant), u.url) << u.base;
}

// ParseUploadSummary reads keyValues.items in order and writes "name=value" CRLF lines. It keeps
// only the names ImportedRecords and MatchedTags, taken after a prefix and colon; a numeric value
// is written as its digits. Items outside keyValues, a key with no prefix, non-JSON, empty or
// truncated input all give "".
TEST(CloudUploadSummary, ReadsImportedRecordsAndMatchedTags) {
  struct Case {
    std::string body, summary;
  } cases[] = {
      {R"({"keyValues":{"items":[{"key":"summary:ImportedRecords","value":"12"},{"key":"summary:MatchedTags","value":"5"}]},"id":"x"})",
       "ImportedRecords=12\r\nMatchedTags=5\r\n"},
      {R"({"keyValues":{"items":[{"key":"s:MatchedTags","value":3},{"key":"s:Other","value":"1"},{"key":"s:ImportedRecords","value":"7"}]}})",
       "MatchedTags=3\r\nImportedRecords=7\r\n"},
      {R"({"keyValues":{"items":[{"key":"ImportedRecords","value":"12"}]}})",
       ""},  // key without a third part
      {R"({"items":[{"key":"s:ImportedRecords","value":"1"}]})", ""},
      {"not json", ""},
      {"", ""},
      {R"({"keyValues":{"items":[{"key":"s:ImportedRecords","value":"1"})", ""},  // cut short
  };
  for (const auto& c : cases) EXPECT_EQ(ParseUploadSummary(c.body), c.summary) << c.body;
}

TEST(CloudLookupParses, FieldsTenantTypesAndOperations) {
  // ReadCloudField trims spaces and quotes and splits at the first colon. For id, timeStamp and
  // twinData the whole value is kept even if it contains colons; for other names the value stops
  // at the next colon. Text with no colon becomes just the name.
  EXPECT_EQ(ReadCloudField(R"( "id" : "T-1" )").value, "T-1");
  EXPECT_EQ(ReadCloudField(R"("timeStamp":"2026-01-05T10:00:00Z")").value, "2026-01-05T10:00:00Z");
  EXPECT_EQ(ReadCloudField(R"("twinData":"level:3:x")").value, "level:3:x");
  EXPECT_EQ(ReadCloudField(R"("other":"a:b")").value, "a");
  EXPECT_EQ(ReadCloudField("noColon").name, "noColon");

  const std::string users =
      R"({"items":[{"id":"U-1","userName":"someone","tenants":[{"id":"T-1","name":"A"}]},)"
      R"({"id":"U-2","userName":"plant op","tenants":[{"name":"B","id":" T-2 "}]}]})";
  // The tenant id is read up to its closing quote and trimmed, and its id may follow the name. An
  // unknown user falls back to the first tenant in the text; an empty list gives "".
  EXPECT_EQ(ParseTenantId(users, "plant op"), "T-2");  // not "T-2 }]}]}"
  EXPECT_EQ(ParseTenantId(users, "nobody"), "T-1");    // searched from the start
  EXPECT_EQ(ParseTenantId(R"({"items":[]})", "plant op"), "");

  // Descriptions are matched after trimming and regardless of case, so " operation " counts as
  // OPERATION.
  CloudTypeIds ids = ParseTypeIds(
      R"({"result":{"items":[{"id":"TY-10","description":"TENANT"},{"id":"TY-20","description":" operation "}]},"count":2})");
  EXPECT_EQ(ids.tenantTypeId, "TY-10");
  EXPECT_EQ(ids.operationTypeId, "TY-20");
  // "description" before "id": the previous object's id is the one remembered.
  ids = ParseTypeIds(
      R"({"result":{"items":[{"id":"TY-1","description":"ASSET"},{"description":"OPERATION","id":"TY-2"}]},"n":1})");
  EXPECT_EQ(ids.operationTypeId, "TY-1");
  // Error text that is not JSON leaves both ids empty.
  EXPECT_EQ(ParseTypeIds("Error in GetOpTypeIDs").operationTypeId, "");

  // ParseOperationList collects twinReferenceId and name from each item in item order, whatever
  // the member order, ignoring other members.
  CloudOperationList ops = ParseOperationList(
      R"({"items":[{"id":"D-1","twinReferenceId":"OP-100","name":"North Plant","timeStamp":"2026-01-05T10:00:00Z"},)"
      R"({"id":"D-2","name":"South Plant","twinReferenceId":"OP-200","twinData":"level:3"}],"count":2})");
  EXPECT_EQ(ops.references, (std::vector<std::string>{"OP-100", "OP-200"}));
  EXPECT_EQ(ops.names, (std::vector<std::string>{"North Plant", "South Plant"}));
  EXPECT_TRUE(ParseOperationList(R"({"items":[],"count":0})").names.empty());
  EXPECT_TRUE(ParseOperationList("Error in GetOpList").references.empty());
}

TEST(CloudExportPassword, RoundTripsThroughTheStoredForm) {
  // Every password must round-trip. A non-empty one must be stored with the "b64:" prefix and
  // without its plain text appearing anywhere in the stored form.
  for (std::string pw : {"", "secret", "Wa&ter-\xC3\xA9 1", "zzzzzzzzzzzzzzzzzzzzzzzz"}) {
    std::string stored = ScrambleExportPassword(pw);
    if (!pw.empty()) {
      EXPECT_TRUE(stored.starts_with("b64:")) << pw;
      EXPECT_EQ(stored.find(pw), std::string::npos) << pw;
    }
    EXPECT_EQ(UnscrambleExportPassword(stored), pw);
  }
}

// Letters, digits, '-', '_' and '~' stay as they are. Everything else is encoded: '/' and '.' so a
// segment cannot split or climb, '?' and '#' so it cannot start a query or fragment, and a space
// as %20 rather than the '+' of form encoding.
TEST(CloudPathSegments, EncodeEverythingThatCouldLeaveTheSegment) {
  EXPECT_EQ(percentEncodePathSegment("OP-100_a~"), "OP-100_a~");
  EXPECT_EQ(percentEncodePathSegment("a/b c?d#e.f%"), "a%2Fb%20c%3Fd%23e%2Ef%25");
}

}  // namespace
}  // namespace tessera
