// The definition upload against the real test target, in both layouts:
// what lands in FILES, g2_server_lu and g2_lu_f_lu, column by column; the
// package and database failures that must leave the target as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "DefUploadTestSupport.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "defupload/CommonDefUpload.h"
#include "defupload/DefinitionUploader.h"
#include "support/EngineTestContext.h"
#include "support/TestSupport.h"

namespace tessera::deftest {
namespace {

using namespace defupload;

// The tests run once per Layout. SetUp and TearDown both clear this process's LU_ID rows, so a
// test starts clean even after an earlier run stopped midway. A skipped test leaves m_root null
// and clears nothing.
class DefinitionUpload : public ::testing::TestWithParam<Layout> {
 protected:
  void SetUp() override {
    m_ctx = UploadContext::create(GetParam());
    if (!m_ctx) GTEST_SKIP() << "no test cluster";
    m_root = m_ctx->root();
    removeRows(*m_root, m_luId);
  }
  void TearDown() override {
    if (m_root) removeRows(*m_root, m_luId);
  }

  // A second package with the same name overwrites the earlier file.
  std::string package(const std::vector<Member>& members, const std::string& name = "pkg.zip") {
    const auto path = m_dir.path() / name;
    writeZip(path, members);
    return path.string();
  }
  // Uploads through the operation the window and the command line use.
  bool upload(const std::string& path, bool testOnly = false) {
    // Each call makes a new CommonDefUpload, so report() always describes the latest upload. The
    // chooser records the folder it is offered and answers with path.
    m_upload = std::make_unique<CommonDefUpload>(testsupport::testContext());
    m_upload->setTestOnly(testOnly);
    m_upload->setPackageChooser([&](const std::string& folder) {
      m_startFolder = folder;
      return path;
    });
    return m_upload->UploadCurrentDefinition();
  }
  const UploadReport& report() const { return m_upload->report(); }

  std::unique_ptr<UploadContext> m_ctx;
  std::unique_ptr<db::Connection> m_root;
  std::unique_ptr<CommonDefUpload> m_upload;
  std::string m_startFolder;
  // This uses slot '0'; the command-line tests use '1' and '3', so their rows do not meet these.
  const std::string m_luId = processLuId();
  testsupport::TempDir m_dir;
};

TEST_P(DefinitionUpload, StoresEveryColumnAsThePackageSays) {
  const double now = dt::fromParts(2026, 3, 7, 14, 5, 9);
  // The fixed clock lets audittimestamp be compared with now exactly.
  ScopedFixedClock clock(now);
  const auto members = goodPackage(m_luId, "8.0.2");
  ASSERT_TRUE(upload(package(members))) << report().message << " / " << report().detail;
  EXPECT_EQ(m_startFolder, m_ctx->home().string());
  const std::string dir = m_luId + "-1033-8.0.2";

  // Rows are ordered by filename, and the stored names are lower case, so browser.exe (members[5])
  // comes before help.chm (members[4]).
  db::Recordset files = m_root->query(
      "select id, dirname, filename, audituser, audittimestamp, filedata from files "
      "where dirname = ? order by filename",
      {dir});
  ASSERT_EQ(files.recordCount(), 2);
  const Variant browserId = files.field("id");
  EXPECT_EQ(files.field("filename"), Variant("browser.exe"));
  EXPECT_EQ(files.field("audituser"), Variant(m_ctx->login()));
  EXPECT_EQ(files.field("audittimestamp"), Variant::dateTime(now));
  EXPECT_TRUE(files.field("filedata") ==
              Variant(Bytes(members[5].data.begin(), members[5].data.end())));
  files.moveNext();
  const Variant helpId = files.field("id");
  EXPECT_EQ(files.field("dirname"), Variant(dir));
  EXPECT_EQ(files.field("filename"), Variant("help.chm"));
  EXPECT_EQ(files.field("audituser"), Variant(m_ctx->login()));
  EXPECT_EQ(files.field("audittimestamp"), Variant::dateTime(now));
  EXPECT_TRUE(files.field("filedata") ==
              Variant(Bytes(members[4].data.begin(), members[4].data.end())));
  EXPECT_EQ(report().helpFileId, static_cast<long long>(helpId.toNumber()));

  const Variant null = Variant::null();
  // A flag becomes -1 only for the exact text "true"; "True", "false" and "" become 0. The two
  // file ids must equal the ids of the FILES rows read above.
  const std::vector<std::pair<std::string, Variant>> expected = {
      {"lu_id", m_luId},
      {"lu_version", "8.0.2"},
      {"lu_locale_id", "1033"},
      {"quick_desc", "LIMS Import - O'Brien's \"Lab\"; v8"},
      {"collector_context", "SERVER"},
      {"collector_type", "LIMS"},
      {"collector_com", "Lims.Collector'); drop table files; --"},
      {"browser_implemented", -1},
      {"chm_file_id", helpId},
      {"ud_req1", -1},
      {"ud_req2", 0},
      {"ud_req3", 0},  // "True" is not "true"
      {"ud_req4", 0},
      {"ud_req5", -1},
      {"ud_caption1", "Sample study"},
      {"ud_caption2", ""},    // present but empty: stored as written
      {"ud_caption3", null},  // missing
      {"ud_caption4", "Matrix 'μg/l'"},
      {"ud_caption5", "Type"},
      {"browser_plugin_file_id", browserId},
      {"browser_chm_article_id", "lims-help"},
      {"browser_req1", -1},
      {"browser_req2", 0},
      {"browser_req3", 0},
      {"browser_req4", 0},
      {"browser_req5", -1},
      {"browser_caption1", "Location"},
      {"browser_caption2", null},  // empty
      {"browser_caption3", "Test's name"},
      {"browser_caption4", "Units"},
      {"browser_caption5", "Key 5"},
      {"collector_dateadjust_imp", -1},
      {"collector_dateadjust_caption", ""},
  };
  db::Recordset lu = m_root->query("select * from g2_server_lu where lu_id = ?", {m_luId});
  ASSERT_EQ(lu.recordCount(), 1);
  // fieldCount must equal the 33 expected entries, so every column of the row is checked and an
  // extra column fails here.
  ASSERT_EQ(lu.fieldCount(), static_cast<int>(expected.size()));
  for (const auto& [column, value] : expected) {
    SCOPED_TRACE(column);
    EXPECT_EQ(lu.field(column), value);
  }

  db::Recordset features = m_root->query(
      "select lu_id, lu_version, lu_locale_id, keyvalue, curvalue, key_desc from g2_lu_f_lu "
      "where lu_id = ? order by keyvalue",
      {m_luId});
  // Rows are ordered by keyvalue, so QUOTE'S comes first although it is second in the XML. The XML
  // comment between the features does not end them.
  const std::vector<std::vector<Variant>> rows = {
      {m_luId, "8.0.2", "1033", "QUOTE'S", "a;b", ""},
      {m_luId, "8.0.2", "1033", "SUPPORTS_UTC", "TRUE", "Collector writes UTC time stamps"},
      {m_luId, "8.0.2", "1033", "THIRD", "", "last one"},
  };
  EXPECT_EQ(features.rows(), rows);
}

TEST_P(DefinitionUpload, TheSamePackageTwiceIsRefusedAndAnOrphanFileRowIsReused) {
  // A FILES row of an earlier, unfinished upload is taken over, not doubled.
  m_root->insertRow("FILES", {{"DIRNAME", m_luId + "-1033-2"},
                              {"FILENAME", "help.chm"},
                              {"AUDITUSER", "OLD"},
                              {"FILEDATA", Variant(Bytes{1, 2, 3})}});
  const std::string path = package(goodPackage(m_luId, "2"));
  ASSERT_TRUE(upload(path)) << report().message;
  const Stored first = stored(*m_root, m_luId);
  // Two FILES rows rather than three show that the orphan row was taken over.
  EXPECT_EQ(first.files, 2);
  EXPECT_EQ(first.entries, 1);
  EXPECT_EQ(first.features, 3);
  // The second upload must be refused with kAlreadyExists and change none of the counts.
  EXPECT_FALSE(upload(path));
  EXPECT_EQ(report().message, kAlreadyExists);
  const Stored second = stored(*m_root, m_luId);
  EXPECT_EQ(second.files, 2);
  EXPECT_EQ(second.entries, 1);
  EXPECT_EQ(second.features, 3);
}

TEST_P(DefinitionUpload, BadPackagesAreRefusedWithTheirMessageAndWriteNothing) {
  const auto good = goodPackage(m_luId, "3");
  auto withExtra = [&](Member m) {
    auto members = good;
    members.push_back(std::move(m));
    return members;
  };
  auto xml = [&](std::string text) { return with(good, "definition.xml", std::move(text)); };
  struct Case {
    const char* what;
    std::vector<Member> members;
    // A trailing "*" marks a prefix. For such a case the message must also end with
    // kExtractFailedTail followed by the package path, as the loop checks below.
    std::string message;  // exact, or with a trailing "*" a prefix
  };
  const std::string extract = std::string(kExtractFailedTail);
  const std::vector<Case> cases = {
      {"no collector", without(good, "collector"), "The package has no member collector - 9*"},
      {"no locale", without(good, "locale"), "The package has no member locale - 9*"},
      {"no version", without(good, "version"), "The package has no member version - 9*"},
      {"no definition.xml", without(good, "definition.xml"),
       "The package has no member definition.xml - 9*"},
      {"no help.chm", without(good, "help.chm"), kChmFailed},
      {"no Browser.exe", without(good, "Browser.exe"), kBrowserFailed},
      {"empty collector", with(good, "collector", ""), kReadFailed},
      {"blank locale", with(good, "locale", "  \r\n1033"), kReadFailed},
      {"empty version", with(good, "version", "\n"), kReadFailed},
      {"definition.xml not XML", xml("<g2_server_lu QUICK_DESC='x'"), kXmlFailed},
      {"no g2_server_lu", xml("<d><g2_lu_f_lu/></d>"), kXmlFailed},
      {"no g2_lu_f_lu", xml("<d><g2_server_lu QUICK_DESC='x'/></d>"), kXmlFailed},
      {"feature without CURVALUE",
       xml("<d><g2_server_lu/><g2_lu_f_lu><feature KEYVALUE='A' KEY_DESC=''/></g2_lu_f_lu></d>"),
       kXmlFailed},
      {"member name with ..", withExtra({"../../etc/evil", "x"}),
       "The package holds a member whose name leaves its folder (../../etc/evil); it is refused "
       "- 18*"},
      {"absolute member name", withExtra({"/tmp/evil", "x"}),
       "The package holds a member whose name leaves its folder (/tmp/evil); it is refused - 18*"},
      {"symbolic link", withExtra({"docs", "/etc/passwd", true}),
       "The package holds a symbolic link (docs); packages with links are refused - 18*"},
      {"help.chm twice in other cases",
       [&] {
         auto m = without(good, "help.chm");
         m.push_back({"Help.chm", "one"});
         m.push_back({"HELP.CHM", "two"});
         return m;
       }(),
       "The package holds member help.chm more than once; it is refused - 21*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = package(c.members);
    EXPECT_FALSE(upload(path));
    if (c.message.back() == '*') {
      EXPECT_EQ(report().message.rfind(c.message.substr(0, c.message.size() - 1), 0), 0u)
          << report().message;
      // Takes the last tail-plus-path characters of the message; for pkg.zip these must be the
      // tail followed by that path.
      EXPECT_EQ(report().message.substr(report().message.size() - extract.size() - path.size()),
                extract + path);
    } else {
      EXPECT_EQ(report().message, c.message) << report().detail;
    }
    // Every refusal must leave nothing stored for this LU_ID.
    EXPECT_TRUE(stored(*m_root, m_luId).empty());
  }

  // Not a zip archive at all.
  const auto text = m_dir.path() / "notes.zip";
  // A text file named .zip is refused with " - 19" followed by the tail and its path.
  testsupport::writeFile(text, "collector\n70436\n");
  EXPECT_FALSE(upload(text.string()));
  EXPECT_NE(report().message.find(" - 19" + extract + text.string()), std::string::npos)
      << report().message;

  // A damaged Browser.exe is found while it is stored: its first part may
  // have reached the database, but nothing stays.
  const std::string damaged = package(good, "damaged.zip");
  std::string bytes = testsupport::readFile(damaged);
  // Browser.exe is stored uncompressed, so 64 of its bytes from offset 1000 locate it in the
  // archive. at + 290000 is then member byte 291000 of 300000, so most of the member is read
  // before the damage. XOR with 0x55 always changes the byte.
  const size_t at = bytes.find(good[5].data.substr(1000, 64));
  ASSERT_NE(at, std::string::npos);
  bytes[at + 290000] ^= 0x55;
  testsupport::writeFile(damaged, bytes);
  EXPECT_FALSE(upload(damaged));
  EXPECT_EQ(report().message, kBrowserFailed);
  EXPECT_NE(report().detail.find("Browser.exe"), std::string::npos) << report().detail;
  EXPECT_TRUE(stored(*m_root, m_luId).empty());
}

TEST_P(DefinitionUpload, AConnectionLostAfterTheFilesLeavesNothing) {
  // The catalogue insert of this process's definition ends its own session,
  // as a server restart or a broken link would, after both files went in.
  const std::string fn = "lose_link_" + m_luId;
  // The function name carries the LU_ID, so processes running at once create distinct triggers.
  // The trigger acts only on this LU_ID's row: it ends its own session, and pg_sleep keeps the
  // insert from finishing before the session is gone.
  m_root->execute("create function " + fn +
                  "() returns trigger language plpgsql as $$ begin "
                  "if new.lu_id = '" +
                  m_luId +
                  "' then perform pg_terminate_backend(pg_backend_pid()); "
                  "perform pg_sleep(5); end if; return new; end $$");
  m_root->execute("create trigger " + fn + " before insert on g2_server_lu for each row " +
                  "execute function " + fn + "()");
  // Drops the trigger and then its function when the test's scope ends, through m_root, whose
  // session the trigger leaves alone.
  struct DropTrigger {
    db::Connection& cn;
    std::string fn;
    ~DropTrigger() {
      cn.execute("drop trigger " + fn + " on g2_server_lu");
      cn.execute("drop function " + fn + "()");
    }
  } drop{*m_root, fn};

  EXPECT_FALSE(upload(package(goodPackage(m_luId, "4"))));
  EXPECT_NE(report().message.find(kInsertFailedTail), std::string::npos) << report().message;
  // Nothing stored means the FILES rows written before the failed catalogue insert do not remain
  // either.
  EXPECT_TRUE(stored(*m_root, m_luId).empty());
}

TEST_P(DefinitionUpload, TestModeChecksAndReportsButWritesNothing) {
  // A test run reports six lines: two FILES lines, the g2_server_lu line with null and quoted
  // texts, and the three features in XML order. lines[4] is therefore QUOTE'S, the second feature
  // in the XML.
  ASSERT_TRUE(upload(package(goodPackage(m_luId, "5")), true)) << report().message;
  const auto& lines = report().lines;
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "FILES " + m_luId + "-1033-5/help.chm: 70001 bytes");
  EXPECT_EQ(lines[1], "FILES " + m_luId + "-1033-5/browser.exe: 300000 bytes");
  EXPECT_NE(lines[2].find("UD_CAPTION3=null"), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find("QUICK_DESC='LIMS Import - O'Brien's \"Lab\"; v8'"), std::string::npos);
  EXPECT_EQ(lines[4], "g2_lu_f_lu: KEYVALUE='QUOTE'S', CURVALUE='a;b', KEY_DESC=''");
  EXPECT_TRUE(stored(*m_root, m_luId).empty());
  // It also tells when the definition is there already.
  ASSERT_TRUE(upload(package(goodPackage(m_luId, "5"))));
  // Once the definition is stored, a test run of the same package must fail with kAlreadyExists.
  EXPECT_FALSE(upload(package(goodPackage(m_luId, "5")), true));
  EXPECT_EQ(report().message, kAlreadyExists);
}

TEST_P(DefinitionUpload, AnotherDefinitionsFilesAreNeverReplaced) {
  // "en-US" + "1.0" and "en" + "US-1.0" make the same folder name.
  const std::string dir = m_luId + "-en-US-1.0";
  const auto first = goodPackage(m_luId, "1.0", 300000, "en-US");
  auto second = goodPackage(m_luId, "US-1.0", 300000, "en");
  second = with(second, "help.chm", fileBytes(5000, 7));
  second = with(second, "Browser.exe", fileBytes(6000, 8));

  // A row that no definition uses (an unfinished upload's) is taken over,
  // and a test run says so.
  const Variant orphan = m_root->insertRow("FILES",
                                           {{"DIRNAME", dir},
                                            {"FILENAME", "help.chm"},
                                            {"AUDITUSER", "OLD"},
                                            {"FILEDATA", Variant(Bytes{1, 2, 3})}},
                                           "ID");
  const std::string orphanId = orphan.toText();
  // The test run must say help.chm would reuse the orphan row, give that id as CHM_FILE_ID, and
  // show a new id for the plug-in.
  ASSERT_TRUE(upload(package(first), true)) << report().message << " / " << report().detail;
  ASSERT_EQ(report().lines.size(), 6u);
  EXPECT_EQ(report().lines[0], "FILES " + dir + "/help.chm: 70001 bytes (replaces the content of " +
                                   "FILES row ID " + orphanId + ", which no definition uses)");
  EXPECT_EQ(report().lines[1], "FILES " + dir + "/browser.exe: 300000 bytes");
  EXPECT_NE(report().lines[2].find("CHM_FILE_ID=" + orphanId + ","), std::string::npos)
      << report().lines[2];
  EXPECT_NE(report().lines[2].find("BROWSER_PLUGIN_FILE_ID=(new id)"), std::string::npos)
      << report().lines[2];
  ASSERT_TRUE(upload(package(first))) << report().message << " / " << report().detail;
  // The real upload must keep the orphan's id for help.chm.
  EXPECT_EQ(report().helpFileId, static_cast<long long>(orphan.toNumber()));

  // Maps each file name in the folder to its data, so the second definition's attempts can be
  // compared byte for byte.
  auto content = [&] {
    std::map<std::string, Variant> files;
    db::Recordset rs = m_root->query(
        "select filename, filedata from files where dirname = ? order by filename", {dir});
    for (; !rs.eof(); rs.moveNext()) files[rs.field("filename").toText()] = rs.field("filedata");
    return files;
  };
  const auto before = content();
  ASSERT_EQ(before.size(), 2u);
  ASSERT_TRUE(before.at("help.chm") == Variant(Bytes(first[4].data.begin(), first[4].data.end())));

  // The second definition is refused, naming the one that owns the folder,
  // in a test run as in an upload.
  const std::string message =
      "The files of this definition would replace those of the definition LU_ID '" + m_luId +
      "', LU_LOCALE_ID 'en-US', LU_VERSION '1.0' (FILES folder " + dir + "). Operation Aborted.";
  // In a test run and in an upload alike, the second definition must be refused with the owner
  // named, the help.chm row cited in the detail, both files unchanged, no 'en' entry added, and
  // the counts still 2, 1 and 3.
  for (bool testOnly : {true, false}) {
    SCOPED_TRACE(testOnly ? "test run" : "upload");
    EXPECT_FALSE(upload(package(second), testOnly));
    EXPECT_EQ(report().message, message) << report().detail;
    EXPECT_NE(report().detail.find(dir + "/help.chm) is a file of LU_ID '" + m_luId + "'"),
              std::string::npos)
        << report().detail;
    const auto after = content();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_TRUE(after.at("help.chm") == before.at("help.chm"));
    EXPECT_TRUE(after.at("browser.exe") == before.at("browser.exe"));
    EXPECT_TRUE(
        m_root
            ->query("select 1 from g2_server_lu where lu_id = ? and lu_locale_id = 'en'", {m_luId})
            .eof());
    const Stored s = stored(*m_root, m_luId);
    EXPECT_EQ(s.files, 2);
    EXPECT_EQ(s.entries, 1);
    EXPECT_EQ(s.features, 3);
  }

  // Only the plug-in in the way (the help file's row gone): refused as well.
  m_root->execute("update g2_server_lu set chm_file_id = null where lu_id = ?", {m_luId});
  m_root->execute("delete from files where dirname = ? and filename = 'help.chm'", {dir});
  EXPECT_FALSE(upload(package(second)));
  EXPECT_EQ(report().message, message) << report().detail;
  EXPECT_NE(report().detail.find(dir + "/browser.exe) is a file of"), std::string::npos)
      << report().detail;
  EXPECT_EQ(stored(*m_root, m_luId).files, 1);
  EXPECT_TRUE(content().at("browser.exe") == before.at("browser.exe"));
}

TEST_P(DefinitionUpload, IdentityTextsOutsideTheirFormAreRefusedAndShownEscaped) {
  const auto good = goodPackage(m_luId, "6");
  struct Case {
    const char* member;
    std::string value;
    std::string shown;  // how the detail shows it
  };
  // The values include a leading zero, 2147483648, a trailing space, a minus sign, path
  // separators, control bytes and non-ASCII text. Each is followed by "\r\n", and only the first
  // line is read as the identity.
  const std::vector<Case> cases = {
      {"collector", "..", ".."},
      {"collector", "SR2", "SR2"},
      {"collector", "SR2-en", "SR2-en"},
      {"collector", "0" + m_luId, "0" + m_luId},
      {"collector", "2147483648", "2147483648"},
      {"collector", m_luId + " ", m_luId + " "},
      {"collector", "-" + m_luId, "-" + m_luId},
      {"collector", m_luId + "\x1b[2J", m_luId + "\\x1b[2J"},
      {"locale", "..\\..\\Windows", "..\\..\\Windows"},
      {"locale", "..", ".."},
      {"locale", "en US", "en US"},
      {"locale", "en/US", "en/US"},
      {"locale", "a..b", "a..b"},
      {"locale", "en-US\x1b]0;title\x07", "en-US\\x1b]0;title\\x07"},
      {"locale", "de-\xc3\xa9", "de-\xc3\xa9"},
      {"version", "/../../etc/cron.d", "/../../etc/cron.d"},
      {"version", "1.0\tx", "1.0\\tx"},
      {"version", "1.0'", "1.0'"},
      {"version",
       "1.0\xc2\x9b"
       "2J",
       "1.0\\xc2\\x9b2J"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.member) + " " + c.shown);
    auto members = with(good, c.member, c.value + "\r\n");
    // For collector cases the value itself is the LU_ID, so storage is checked under it, and its
    // rows are removed when it differs from this process's.
    const std::string luId = std::string(c.member) == "collector" ? c.value : m_luId;
    for (bool testOnly : {true, false}) {
      EXPECT_FALSE(upload(package(members), testOnly));
      EXPECT_EQ(report().message, kReadFailed) << report().detail;
      EXPECT_NE(
          report().detail.find("Member " + std::string(c.member) + " holds '" + c.shown + "'"),
          std::string::npos)
          << report().detail;
      // The detail may hold no raw ESC byte, and the report holds no lines because the check fails
      // before anything is listed.
      EXPECT_EQ(report().detail.find('\x1b'), std::string::npos);
      EXPECT_TRUE(report().lines.empty());
    }
    EXPECT_TRUE(stored(*m_root, luId).empty());
    if (luId != m_luId) removeRows(*m_root, luId);
  }

  // What the form allows.
  ASSERT_TRUE(upload(package(goodPackage(m_luId, "8.0.2_rc-1", 1000, "en-US.UTF_8")), true))
      << report().detail;
  EXPECT_EQ(report().lines[0], "FILES " + m_luId + "-en-US.UTF_8-8.0.2_rc-1/help.chm: 70001 bytes");
}

TEST_P(DefinitionUpload, PackagesThatExpandBeyondTheLimitsAreRefusedBeforeTheDatabase) {
  const auto good = goodPackage(m_luId, "7");
  const size_t MiB = 1024 * 1024;
  struct Case {
    const char* what;
    std::vector<Member> members;
    std::string message;  // up to " - <number>"
  };
  // Per member the limit is 64 MiB, 67108864 bytes: one byte more is refused, and so is a 65 MiB
  // member (68157440 bytes) that the upload does not read. 40 + 40 + 17 MiB is 101711872 bytes,
  // above the 96 MiB total of 100663296, while each member stays under 64 MiB.
  const std::vector<Case> cases = {
      {"one member above 64 MiB",
       [&] {
         auto m = without(good, "help.chm");
         m.push_back(zeroMember("help.chm", 64 * MiB + 1));
         return m;
       }(),
       "Member help.chm expands to 67108865 bytes; at most 67108864 bytes are read - 18"},
      {"a member the upload does not read",
       [&] {
         auto m = good;
         m.push_back(zeroMember("extra/manual.pdf", 65 * MiB));
         return m;
       }(),
       "Member extra/manual.pdf expands to 68157440 bytes; at most 67108864 bytes are read - 18"},
      {"all members above 96 MiB",
       [&] {
         auto m = without(without(good, "help.chm"), "Browser.exe");
         m.push_back(zeroMember("help.chm", 40 * MiB));
         m.push_back(zeroMember("Browser.exe", 40 * MiB));
         m.push_back(zeroMember("readme.txt", 17 * MiB));
         return m;
       }(),
       "The members of the package expand to more than 100663296 bytes; it is refused - 18"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = package(c.members);
    // Zeros deflate, so each archive stays under 1 MiB; the limits apply to the expanded sizes.
    EXPECT_LT(std::filesystem::file_size(path), 1 * MiB);
    EXPECT_FALSE(upload(path));
    EXPECT_EQ(report().message, c.message + kExtractFailedTail + path);
    EXPECT_TRUE(stored(*m_root, m_luId).empty());

    // Refused before anything is sent: a connection whose session is gone
    // would fail the first statement with a database error.
    auto cn = m_ctx->root();
    const Variant pid = cn->query("select pg_backend_pid()").field(0);
    m_root->query("select pg_terminate_backend(cast(? as integer))", {pid});
    const UploadReport r = UploadDefinition(*cn, path, "TEST");
    EXPECT_EQ(r.message, c.message + kExtractFailedTail + path) << r.detail;
  }

  // Members whose header understates their size: reading stops where the
  // header says the member ends, and nothing stays.
  const std::string lying = package(
      [&] {
        auto m = without(good, "Browser.exe");
        m.push_back(zeroMember("Browser.exe", 2 * MiB));
        return m;
      }(),
      "lying.zip");
  std::string bytes = testsupport::readFile(lying);
  const std::string name = "Browser.exe";
  const std::uint32_t stated = 4096;
  auto patch = [&](size_t at) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(stated >> (8 * i));
  };
  // Follows the ZIP format: the name starts 30 bytes after a local header's PK\3\4 signature, with
  // the uncompressed size at offset 22. In a central directory entry the name starts at 46, with
  // the size at offset 24. patch writes 4096 little-endian into each size, and at >= 46 keeps at -
  // 46 from wrapping.
  for (size_t at = bytes.find(name); at != std::string::npos; at = bytes.find(name, at + 1)) {
    if (bytes.compare(at - 30, 4, "PK\x03\x04") == 0) patch(at - 30 + 22);  // local header
    if (at >= 46 && bytes.compare(at - 46, 4, "PK\x01\x02") == 0)
      patch(at - 46 + 24);  // central directory
  }
  testsupport::writeFile(lying, bytes);
  EXPECT_FALSE(upload(lying));
  // Reading beyond the stated size fails as a Browser.exe failure, and nothing of the package
  // stays.
  EXPECT_EQ(report().message, kBrowserFailed) << report().detail;
  EXPECT_TRUE(stored(*m_root, m_luId).empty());
}

INSTANTIATE_TEST_SUITE_P(Layouts, DefinitionUpload,
                         ::testing::Values(Layout::SqlServer, Layout::Oracle),
                         [](const auto& info) {
                           return info.param == Layout::SqlServer ? "SqlServer" : "Oracle";
                         });

}  // namespace
}  // namespace tessera::deftest
