/*
 * Tests the configuration store against real files in a private temporary folder: defining and
 * looking up keys, writing a default file, reading and saving the XML, refusing bad files and bad
 * saves, dumping settings to the log, and encrypting the data section. Each test builds a
 * ConfigEnv, which connects a text log writer to the store so that the lines the store logs can be
 * read back from the log file and compared in order. Tests check three things after a failure: the
 * bytes on disk, the store's values, and any leftover save files named ".tmp-". Encryption tests
 * are skipped when a key is set in the environment variable, because that key takes precedence
 * over the key files these tests write.
 */
#include "app/KELConfiguration.h"

#include <pugixml.hpp>

#include <cstdlib>

#include "AppTestSupport.h"
#include "app/ConfigCipher.h"
#include "app/KELLoggerTXT.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Error.h"
#include "common/Text.h"

namespace tessera {
namespace {

using namespace tessera::testing;

// The ruled line written above and below a multi-line failure report: ">>>" followed by 62 dashes,
// 65 characters in all.
const std::string kSeparator = ">>>" + std::string(62, '-');
// First line after the opening separator when parsing fails. A load failure logs six lines:
// separator, this headline, "    Details:", one detail line, separator, and then kLoadFailed.
const std::string kLoadHeadline =
    "DocumentRoot.LoadXmlFile returned 0 in KELConfiguration.LoadXML()";
// Logged by ReadConfig after the load report block; NonFilesAndHugeFilesAreRefused uses it alone
// to tell that the load step refused the file.
const std::string kLoadFailed = "LoadXML() failed in KELConfiguration.ReadConfig().";
// The only line logged when the file parses as XML but its root, spec or data does not fit the
// expected form.
const std::string kValidateFailed = "ValidateXMLFormat failed in KELConfiguration.ReadConfig().";
// Logged when an encrypted data section cannot be opened, whether the key is wrong or the payload
// is garbage.
const std::string kDecryptFailed =
    "Failed to decrypt XML data in KELConfiguration.ValidateXMLformat()";
// Headline of the save failure block. FailedSaveLeavesTheOldFileWhole expects it fourth from the
// end, followed by "    Details:", one detail line and a separator.
const std::string kSaveHeadline = "XMLTree.SaveXML returned 0 in KELConfiguration.SaveXML()";

// A store with a log writer, in a private folder.
struct ConfigEnv {
  // Verbosity 9 lets the store log every line it has, and a buffer length of one is set so that
  // messages() can read lines back from the log file while the test is still running.
  ConfigEnv() {
    log.setLogPath((dir.path() / "log").string());
    log.setBufferLength(1);
    log.setVerbosity(9);
    log.setEnabled(true);
    cfg.setLogHandler(&log);
    cfg.setPath(path());
    defineSmall(cfg);
  }
  // Every store in a test uses this same file, and the key file is expected beside it at path() +
  // ".key".
  std::string path() const { return dir.file("tessera-lims.xml"); }
  // Defines eight keys. They include parent-only keys with empty defaults ("OPTIONS",
  // "OPTIONS\\AUTOMATED_IMPORT"), a four-level key, the two secrets that dumpConfiguration masks,
  // and CSV_OUT_PATH, which the round-trip tests use to carry unusual values.
  static void defineSmall(KELConfiguration& c) {
    c.DefineTree("OPTIONS", "");
    c.DefineTree("OPTIONS\\LOG_VERBOSITY", "0");
    c.DefineTree("OPTIONS\\KEEP_LOGS_FOR", "30");
    c.DefineTree("OPTIONS\\AUTOMATED_IMPORT", "");
    c.DefineTree("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY", "YES");
    c.DefineTree("M70436\\DB_CONN_PASSWORD", "");
    c.DefineTree("CSV\\CSV_EXP_PWD", "");
    c.DefineTree("CSV\\CSV_OUT_PATH", "default-path");
  }
  // A second store reading the same file, with the same definitions.
  std::unique_ptr<KELConfiguration> reopen() {
    // Shares the same log writer, so this store's lines go to the same log file as env.cfg's. It
    // defines the same keys because a read fills only keys that are defined.
    auto c = std::make_unique<KELConfiguration>();
    c->setLogHandler(&log);
    c->setPath(path());
    defineSmall(*c);
    return c;
  }
  std::vector<std::string> messages() {
    // If the log writer never opened a file, the store logged nothing, so the result is empty.
    // logMessages removes the 11-character "hh:mm:ss : " prefix from each line.
    return log.isOpen() ? logMessages(log.currentFileName()) : std::vector<std::string>{};
  }
  bool logged(const std::string& line) {
    auto m = messages();
    return std::find(m.begin(), m.end(), line) != m.end();
  }
  bool loggedContaining(const std::string& part) {
    for (const auto& m : messages())
      if (m.find(part) != std::string::npos) return true;
    return false;
  }
  // Leaf names in the folder that are leftovers of a save.
  std::vector<std::string> tempFiles() {
    // A save writes a file whose name contains ".tmp-" and then renames it over the target. If any
    // such name remains, a failed save did not clean up after itself.
    std::vector<std::string> out;
    for (const auto& f : filesIn(dir.path()))
      if (f.find(".tmp-") != std::string::npos) out.push_back(f);
    return out;
  }

  // Members are destroyed in reverse order: cfg, then log, then dir, then clock. So the log writer
  // closes its file before the folder is removed, and the fixed clock outlasts everything that
  // reads it.
  ScopedFixedClock clock{dt::fromParts(2026, 12, 7, 10, 20, 30)};
  TempDir dir;
  KELLoggerTXT log;
  KELConfiguration cfg;
};

std::string configXml(const std::string& dataInner,
                      const std::string& specAttributes = R"(version="1" encrypted="False")") {
  // For example, configXml("") gives "<?xml version=\"1.0\"?>\n<kelconfigurationxml><spec
  // version=\"1\" encrypted=\"False\">ref</spec><data></data></kelconfigurationxml>\n". Its
  // declaration line is 22 characters long, which the Latin-1 case removes with substr(22).
  return "<?xml version=\"1.0\"?>\n<kelconfigurationxml><spec " + specAttributes +
         ">ref</spec><data>" + dataInner + "</data></kelconfigurationxml>\n";
}

// Key files as the program writes them: one line of 44 base64 characters.
const std::string kSiteKey = "c2l0ZS1rZXktMS4uLi4uLi4uLi4uLi4uLi4uLi4uLi4=";
// A second well-formed key, used as the wrong key for a file sealed with another key.
const std::string kAnotherKey = "YW5vdGhlci1rZXkuLi4uLi4uLi4uLi4uLi4uLi4uLi4=";

bool keyFileInEnvironment() {
  // True whenever getenv returns a non-null pointer, i.e. when the variable is present in the
  // environment.
  return std::getenv(KELConfiguration::kKeyEnvironmentVariable);
}

// item and setItem trim and upper-case the key before looking it up. ItemExists takes the key
// exactly as given. An undefined or empty key throws NumberedError 10781 for both reading and
// writing.
TEST(ConfigurationKeys, DefineLookupAndUndefinedKeys) {
  ConfigEnv env;
  KELConfiguration& cfg = env.cfg;
  cfg.DefineTree("  options\\Log_Verbosity ", "5");  // exists: keeps the first default
  EXPECT_EQ(cfg.item("OPTIONS\\LOG_VERBOSITY"), "0");
  EXPECT_EQ(cfg.item("options\\log_verbosity"), "0");
  EXPECT_TRUE(cfg.ItemExists("OPTIONS\\LOG_VERBOSITY"));
  // The lower-case spelling that item() accepts is not found by ItemExists.
  EXPECT_FALSE(cfg.ItemExists("options\\log_verbosity"));
  EXPECT_FALSE(cfg.ItemExists(""));
  // Defining keys, including a redefinition that is ignored, does not count as a change.
  EXPECT_FALSE(cfg.ChangeWasMade());

  cfg.setItem("m70436\\Db_Conn_Password", "pw");
  EXPECT_EQ(cfg.item("M70436\\DB_CONN_PASSWORD"), "pw");
  EXPECT_TRUE(cfg.ChangeWasMade());

  for (std::string_view key : {std::string_view("Nope\\Key"), std::string_view("")}) {
    // The upper-cased key appears in the text, so "Nope\\Key" is reported as "NOPE\\KEY"; the
    // empty key gives text ending in ": ".
    std::string expected = "Key does not exist in TreeHash (KB10781): " + text::upper(key);
    try {
      cfg.item(key);
      ADD_FAILURE() << "no error for " << key;
    } catch (const NumberedError& e) {
      EXPECT_EQ(e.number(), 10781);
      EXPECT_EQ(e.description(), expected);
    }
    try {
      cfg.setItem(key, "x");
      ADD_FAILURE() << "no error for " << key;
    } catch (const NumberedError& e) {
      EXPECT_EQ(e.number(), 10781);
      EXPECT_EQ(e.description(), expected);
    }
  }
  // The failed setItem did not define the key as a side effect.
  EXPECT_FALSE(cfg.ItemExists("NOPE\\KEY"));
}

TEST(ConfigurationKeys, PathIsTrimmed) {
  KELConfiguration cfg;
  // Spaces and tabs are trimmed from both ends of the path.
  cfg.setPath("  /srv/tessera/tessera-lims.xml \t");
  EXPECT_EQ(cfg.path(), "/srv/tessera/tessera-lims.xml");
}

// When the file is missing, ReadConfig writes a default file, loads it, and logs exactly three
// lines. Loading those defaults back does not count as a change.
TEST(ConfigurationFile, MissingFileCreatesDefaultsThenLoads) {
  ConfigEnv env;
  EXPECT_TRUE(env.cfg.ReadConfig());
  auto m = env.messages();
  ASSERT_GE(m.size(), 3u);
  EXPECT_EQ(m[0], "Configuration file does not exist at " + env.path());
  EXPECT_EQ(m[1], "Attempting to create a default configuration file...");
  EXPECT_EQ(m[2], "Default configuration file successfully created.");
  EXPECT_EQ(m.size(), 3u);
  EXPECT_FALSE(env.cfg.ChangeWasMade());

  std::string file = readFile(env.path());
  EXPECT_TRUE(
      text::startsWith(file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kelconfigurationxml>"));
  // Searching from position 1 shows that the XML declaration appears only once.
  EXPECT_EQ(file.find("<?xml", 1), std::string::npos);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(env.path().c_str()));
  pugi::xml_node root = doc.child("kelconfigurationxml");
  EXPECT_STREQ(root.first_child().name(), "spec");
  EXPECT_STREQ(root.child("spec").attribute("version").value(), "1");
  EXPECT_STREQ(root.child("spec").attribute("encrypted").value(), "False");
  // In the spec element, version is written before encrypted.
  EXPECT_STREQ(root.child("spec").attribute("version").next_attribute().name(), "encrypted");
  // Each key maps to nested elements under data, one per backslash-separated part. For example,
  // "OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY" is data/OPTIONS/AUTOMATED_IMPORT/SCHEDULE/DAILY
  // with the text "YES".
  for (const std::string& key : env.cfg.keys()) {
    pugi::xml_node n = root.child("data");
    for (const auto& part : text::split(key, '\\')) n = n.child(part.c_str());
    ASSERT_TRUE(n) << key;
    EXPECT_EQ(n.text().get(), env.cfg.item(key)) << key;
  }
}

TEST(ConfigurationFile, DefaultFileCannotBeCreated) {
  struct Case {
    const char* name;
    std::string path;
  };
  // This store only supplies a folder in which to put the plain file used by the third case.
  ConfigEnv probe;
  writeFile(probe.dir.path() / "plainfile", "x");
  // The blank path trims to "", so the first message ends at "at ". The other two cases fail
  // because the parent folder is missing or is a regular file.
  Case cases[] = {{"blank path", "   "},
                  {"missing folder", probe.dir.file("no/such/folder/c.xml")},
                  {"path through a file", probe.dir.file("plainfile/c.xml")}};
  for (const Case& c : cases) {
    ConfigEnv env;
    env.cfg.setPath(c.path);
    EXPECT_FALSE(env.cfg.ReadConfig()) << c.name;
    auto m = env.messages();
    ASSERT_FALSE(m.empty()) << c.name;
    EXPECT_EQ(m.front(), "Configuration file does not exist at " + text::trim(c.path));
    EXPECT_EQ(m.back(),
              "Unable to create default configuration file in KELConfiguration.ReadConfig().")
        << c.name;
    // A failed attempt to create the default file leaves no save file behind.
    EXPECT_TRUE(env.tempFiles().empty());
  }
}

TEST(ConfigurationFile, ValuesRoundTrip) {
  // The values cover XML special characters, leading and trailing spaces, whitespace only,
  // non-ASCII text, tab, LF, a lone CR, CRLF, "]]>", and the empty string. Each one is saved and
  // then read back by a fresh store.
  const std::string values[] = {
      "<&>\"'", "  padded  ",         "   ", "\u00B5g/l", "line1\nline2",  "tab\there",
      "",       "C:\\path\\file.mdb", "]]>", "cr\rmid",   "crlf\r\nend\r", "\r"};
  for (bool encrypted : {false, true}) {
    // An encrypted round trip would use the environment key instead of a key file, so that half of
    // the test is skipped.
    if (encrypted && keyFileInEnvironment()) continue;
    for (const std::string& v : values) {
      SCOPED_TRACE(encrypted ? "encrypted" : "plain");
      ConfigEnv env;
      env.cfg.setItem("CSV\\CSV_OUT_PATH", v);
      env.cfg.setEncryptData(encrypted);
      ASSERT_TRUE(env.cfg.SaveConfig());
      auto again = env.reopen();
      ASSERT_TRUE(again->ReadConfig());
      EXPECT_EQ(again->item("CSV\\CSV_OUT_PATH"), v);
    }
  }
}

TEST(ConfigurationFile, ReadFillsDefinedKeysOnly) {
  ConfigEnv env;
  // An empty element reads as empty, an absent one keeps the default, an
  // unknown one is ignored.
  std::string xml = configXml(
      "<OPTIONS><LOG_VERBOSITY>4</LOG_VERBOSITY><UNKNOWN>1</UNKNOWN></OPTIONS>"
      "<CSV><CSV_OUT_PATH/></CSV>");
  writeFile(env.path(), xml);
  // OPTIONS\\KEEP_LOGS_FOR is absent from the file, so the read leaves the value set here ("99")
  // rather than resetting it to the default "30".
  env.cfg.setItem("OPTIONS\\KEEP_LOGS_FOR", "99");
  ASSERT_TRUE(env.cfg.ReadConfig());
  EXPECT_EQ(env.cfg.item("OPTIONS\\LOG_VERBOSITY"), "4");
  EXPECT_EQ(env.cfg.item("CSV\\CSV_OUT_PATH"), "");
  EXPECT_EQ(env.cfg.item("OPTIONS\\KEEP_LOGS_FOR"), "99");
  EXPECT_EQ(env.cfg.item("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY"), "YES");
  EXPECT_FALSE(env.cfg.ItemExists("OPTIONS\\UNKNOWN"));
  EXPECT_FALSE(env.cfg.ChangeWasMade());
  EXPECT_EQ(readFile(env.path()), xml);  // reading never writes

  // A later read overwrites defined keys again; a key defined after the
  // last read keeps its default until the next one.
  env.cfg.setItem("OPTIONS\\LOG_VERBOSITY", "7");
  // UNKNOWN was already in the file with the text "1". It stays at its default until the next read
  // picks that text up.
  env.cfg.DefineTree("OPTIONS\\UNKNOWN", "default");
  EXPECT_EQ(env.cfg.item("OPTIONS\\UNKNOWN"), "default");
  ASSERT_TRUE(env.cfg.ReadConfig());
  EXPECT_EQ(env.cfg.item("OPTIONS\\LOG_VERBOSITY"), "4");
  EXPECT_EQ(env.cfg.item("OPTIONS\\UNKNOWN"), "1");
}

TEST(ConfigurationFile, ChildKeyBeforeItsParentInEnumerationKeepsParentDefault) {
  // "ZZ\\CHILD" enumerates before "ZZ" (bucket 786 before 2650). When the
  // file lacks both, the parent must not take the (empty) text of the
  // element the reader added for the child.
  ConfigEnv env;
  KELConfiguration& cfg = env.cfg;
  cfg.DefineTree("ZZ\\CHILD", "c");
  cfg.DefineTree("ZZ", "parent-default");
  writeFile(env.path(), configXml("<ZZ><CHILD>file</CHILD></ZZ>"));
  ASSERT_TRUE(cfg.ReadConfig());
  EXPECT_EQ(cfg.item("ZZ\\CHILD"), "file");
  EXPECT_EQ(cfg.item("ZZ"), "");  // present in the file, empty

  // With both elements absent, ZZ keeps the value set just before the read, and the child keeps
  // what the previous read gave it.
  writeFile(env.path(), configXml(""));
  cfg.setItem("ZZ", "kept");
  ASSERT_TRUE(cfg.ReadConfig());
  EXPECT_EQ(cfg.item("ZZ"), "kept");
  EXPECT_EQ(cfg.item("ZZ\\CHILD"), "file");
}

// Forty top-level sections are defined. In the saved file they must follow keys() order, taking
// each first path part the first time it appears.
TEST(ConfigurationFile, ElementsFollowTheKeyTableOrder) {
  ConfigEnv env;
  for (int i = 0; i < 40; ++i) env.cfg.DefineTree("S" + std::to_string(i) + "\\K", "v");
  ASSERT_TRUE(env.cfg.SaveConfig());
  std::vector<std::string> expected;
  for (const auto& key : env.cfg.keys()) {
    std::string first = text::split(key, '\\').front();
    if (std::find(expected.begin(), expected.end(), first) == expected.end())
      expected.push_back(first);
  }
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(env.path().c_str()));
  std::vector<std::string> actual;
  for (pugi::xml_node n : doc.child("kelconfigurationxml").child("data").children())
    actual.push_back(n.name());
  EXPECT_EQ(actual, expected);
}

// A save clears the change flag, and so does a read. The read also replaces the unsaved "4" with
// the "3" that was saved.
TEST(ConfigurationFile, ChangeWasMadeIsClearedBySaveAndRead) {
  ConfigEnv env;
  env.cfg.setItem("OPTIONS\\LOG_VERBOSITY", "3");
  EXPECT_TRUE(env.cfg.SaveConfig());
  EXPECT_FALSE(env.cfg.ChangeWasMade());
  env.cfg.setItem("OPTIONS\\LOG_VERBOSITY", "4");
  EXPECT_TRUE(env.cfg.ReadConfig());
  EXPECT_FALSE(env.cfg.ChangeWasMade());
  EXPECT_EQ(env.cfg.item("OPTIONS\\LOG_VERBOSITY"), "3");
}

// Files the reader must refuse without touching them or the values.
TEST(ConfigurationFile, BadFilesAreRefusedAndKept) {
  // Load means parsing failed; Validate means the XML parsed but its root, spec version or
  // sections were rejected.
  enum Kind { Load, Validate };
  struct Case {
    const char* name;
    std::string content;
    Kind kind;
  } cases[] = {
      {"malformed", "<kelconfigurationxml><spec version=\"1\"><data></kelconfigurationxml>", Load},
      {"empty", "", Load},
      {"text only", "hello", Load},
      {"other root", "<config><spec version=\"1\"/><data/></config>", Validate},
      {"root in other case",
       "<KELCONFIGURATIONXML><spec version=\"1\"/><data/></KELCONFIGURATIONXML>", Validate},
      {"spec without version", "<kelconfigurationxml><spec/><data/></kelconfigurationxml>",
       Validate},
      {"version 2", "<kelconfigurationxml><spec version=\"2\"/><data/></kelconfigurationxml>",
       Validate},
      {"no data", "<kelconfigurationxml><spec version=\"1\"/></kelconfigurationxml>", Validate},
      {"no spec", "<kelconfigurationxml><data/></kelconfigurationxml>", Validate},
      {"not UTF-8", configXml("<OPTIONS><LOG_VERBOSITY>\xff\xfe</LOG_VERBOSITY></OPTIONS>"), Load},
      {"Latin-1 declared",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
           configXml("<CSV><CSV_OUT_PATH>caf\xe9</CSV_OUT_PATH></CSV>").substr(22),
       Load},
      {"overlong UTF-8", configXml("<OPTIONS><LOG_VERBOSITY>\xc0\xaf</LOG_VERBOSITY></OPTIONS>"),
       Load},
  };
  // In every case the file's bytes stay as written and LOG_VERBOSITY keeps its default "0", so
  // nothing from the file was applied.
  for (const Case& c : cases) {
    ConfigEnv env;
    writeFile(env.path(), c.content);
    EXPECT_FALSE(env.cfg.ReadConfig()) << c.name;
    EXPECT_EQ(readFile(env.path()), c.content) << c.name;
    EXPECT_EQ(env.cfg.item("OPTIONS\\LOG_VERBOSITY"), "0") << c.name;
    auto m = env.messages();
    if (c.kind == Load) {
      ASSERT_EQ(m.size(), 6u) << c.name;
      EXPECT_EQ(m[0], kSeparator);
      EXPECT_EQ(m[1], kLoadHeadline);
      EXPECT_EQ(m[2], "    Details:");
      // The detail comes from the parser, so the test only checks that it is not empty.
      EXPECT_FALSE(m[3].empty());
      EXPECT_EQ(m[4], kSeparator);
      EXPECT_EQ(m[5], kLoadFailed);
    } else {
      EXPECT_EQ(m, std::vector<std::string>{kValidateFailed}) << c.name;
    }
  }
}

// A folder at the path and a sparse file of 100 MiB (104857600 bytes) are both refused at the load
// step. The logged size shows the refusal was based on size, and the file keeps its full size
// afterwards.
TEST(ConfigurationFile, NonFilesAndHugeFilesAreRefused) {
  {
    ConfigEnv env;
    fs::create_directories(env.path());
    EXPECT_FALSE(env.cfg.ReadConfig());
    EXPECT_TRUE(env.logged(kLoadFailed));
    EXPECT_TRUE(fs::is_directory(env.path()));
  }
  {
    ConfigEnv env;
    writeFile(env.path(), configXml(""));
    fs::resize_file(env.path(), 100u * 1024u * 1024u);  // sparse: no disk needed
    EXPECT_FALSE(env.cfg.ReadConfig());
    EXPECT_TRUE(env.loggedContaining("104857600 bytes"));
    EXPECT_TRUE(env.logged(kLoadFailed));
    EXPECT_EQ(fs::file_size(env.path()), 100u * 1024u * 1024u);
  }
}

TEST(ConfigurationFile, UnreadableFileIsRefusedAndKept) {
  ConfigEnv env;
  // As root, or on a file system that ignores modes, the file would be readable anyway, so the
  // test is skipped.
  if (!permissionsAreEnforced(env.dir.path())) GTEST_SKIP() << "permissions are not enforced";
  writeFile(env.path(), configXml("<OPTIONS><LOG_VERBOSITY>5</LOG_VERBOSITY></OPTIONS>"));
  fs::permissions(env.path(), fs::perms::none);
  EXPECT_FALSE(env.cfg.ReadConfig());
  EXPECT_TRUE(env.logged(kLoadFailed));
  // Read permission is given back only so that the test can check the content was not changed.
  fs::permissions(env.path(), fs::perms::owner_read);
  EXPECT_EQ(readFile(env.path()), configXml("<OPTIONS><LOG_VERBOSITY>5</LOG_VERBOSITY></OPTIONS>"));
}

// A file is saved first to serve as the "before" copy. The pending change to LOG_VERBOSITY must
// stay flagged after the refused save, so nothing is lost silently.
TEST(ConfigurationSave, KeysThatAreNotXmlNamesFailTheSaveCleanly) {
  // The rejected keys contain a space, start with a digit, contain a colon, have an empty middle
  // part from a double backslash, contain "<", end in a backslash, or contain "&".
  const char* badKeys[] = {"OPTIONS\\BAD KEY", "1ABC", "A:B", "A\\\\B", "X<Y", "OPTIONS\\", "A&B"};
  for (const char* key : badKeys) {
    ConfigEnv env;
    ASSERT_TRUE(env.cfg.SaveConfig());
    std::string before = readFile(env.path());
    env.cfg.DefineTree(key, "v");
    env.cfg.setItem("OPTIONS\\LOG_VERBOSITY", "5");
    EXPECT_FALSE(env.cfg.SaveConfig()) << key;
    EXPECT_TRUE(env.loggedContaining("is not a valid XML element name")) << key;
    EXPECT_EQ(readFile(env.path()), before) << key;
    EXPECT_TRUE(env.cfg.ChangeWasMade()) << key;
    EXPECT_TRUE(env.tempFiles().empty());
  }
  // A default file is not created either.
  ConfigEnv env;
  // A bad key also stops ReadConfig from writing a default file when none exists.
  env.cfg.DefineTree("BAD KEY", "");
  EXPECT_FALSE(env.cfg.ReadConfig());
  EXPECT_FALSE(fs::exists(env.path()));
}

TEST(ConfigurationSave, ValuesThatXmlCannotCarryFailTheSave) {
  // The rejected values are control characters other than tab, LF and CR, a lone 0xFF byte, and a
  // two-byte sequence cut short. None of them can appear in XML text, and no file is written.
  for (const char* value : {"bell\x07", "\xff", "a\xc3", "nul\x01"}) {
    ConfigEnv env;
    env.cfg.setItem("CSV\\CSV_OUT_PATH", value);
    EXPECT_FALSE(env.cfg.SaveConfig());
    EXPECT_TRUE(env.loggedContaining("its value is not valid XML text"));
    EXPECT_FALSE(fs::exists(env.path()));
  }
  // Non-ASCII names are valid XML names.
  ConfigEnv env;
  // Non-ASCII letters are allowed in element names.
  env.cfg.DefineTree("\u00C4RGER\\WERT", "ok");
  EXPECT_TRUE(env.cfg.SaveConfig());
}

TEST(ConfigurationSave, FailedSaveLeavesTheOldFileWhole) {
  // A folder where the file should be: the final rename fails, for root too.
  ConfigEnv env;
  fs::create_directories(env.path());
  writeFile(fs::path(env.path()) / "inside", "keep");
  // The save cannot replace a folder that has content, so the final step fails.
  EXPECT_FALSE(env.cfg.SaveConfig());
  auto m = env.messages();
  ASSERT_GE(m.size(), 5u);
  // These are the last five log lines. The one just before the closing separator is the system's
  // detail, so it is not compared.
  EXPECT_EQ(m[m.size() - 5], kSeparator);
  EXPECT_EQ(m[m.size() - 4], kSaveHeadline);
  EXPECT_EQ(m[m.size() - 3], "    Details:");
  EXPECT_EQ(m[m.size() - 1], kSeparator);
  EXPECT_EQ(readFile(fs::path(env.path()) / "inside"), "keep");
  EXPECT_TRUE(env.tempFiles().empty());
  // Nothing was set in this store, so the flag stays clear even though the save failed.
  EXPECT_FALSE(env.cfg.ChangeWasMade());
}

TEST(ConfigurationSave, ReadOnlyFolderLeavesTheOldFileWhole) {
  ConfigEnv env;
  if (!permissionsAreEnforced(env.dir.path())) GTEST_SKIP() << "permissions are not enforced";
  ASSERT_TRUE(env.cfg.SaveConfig());
  std::string before = readFile(env.path());
  // Removing write permission on the folder stops the save from creating its new file next to the
  // target.
  fs::permissions(env.dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  env.cfg.setItem("OPTIONS\\LOG_VERBOSITY", "6");
  EXPECT_FALSE(env.cfg.SaveConfig());
  // Permissions are restored before the old file is compared.
  fs::permissions(env.dir.path(), fs::perms::owner_all);
  EXPECT_EQ(readFile(env.path()), before);
  EXPECT_TRUE(env.loggedContaining(kSaveHeadline));
}

// At verbosity 1 the dump writes nothing. At verbosity 2 it writes a separator, a header, one "key
// : value" line per key in keys() order, and a closing separator, with both secret values replaced
// by eight asterisks.
TEST(ConfigurationDump, WritesEveryKeyAndMasksSecrets) {
  ConfigEnv env;
  env.cfg.setItem("M70436\\DB_CONN_PASSWORD", "s3cret");
  env.cfg.setItem("CSV\\CSV_EXP_PWD", "scrambled");
  env.log.setVerbosity(1);
  env.cfg.dumpConfiguration();
  EXPECT_TRUE(env.messages().empty());

  env.log.setVerbosity(2);
  env.cfg.dumpConfiguration();
  std::vector<std::string> expected = {kSeparator, "Configuration Settings :"};
  for (const auto& key : env.cfg.keys()) {
    std::string v = env.cfg.item(key);
    if (key == "M70436\\DB_CONN_PASSWORD" || key == "CSV\\CSV_EXP_PWD") v = "********";
    expected.push_back(key + " : " + v);
  }
  expected.push_back(kSeparator);
  EXPECT_EQ(env.messages(), expected);
  EXPECT_FALSE(env.loggedContaining("s3cret"));

  // An empty secret is shown as empty: masking must not suggest one is set.
  ConfigEnv empty;
  empty.log.setVerbosity(2);
  empty.cfg.dumpConfiguration();
  EXPECT_TRUE(empty.logged("M70436\\DB_CONN_PASSWORD : "));
}

// An encrypted file contains encrypted="True", and neither the values nor element names such as
// OPTIONS appear in it as plain text. A reopened store with the same key reads the values back.
TEST(ConfigurationEncryption, RoundTripHidesTheValues) {
  if (keyFileInEnvironment()) GTEST_SKIP() << "a key is set in the environment";
  ConfigEnv env;
  env.cfg.setItem("M70436\\DB_CONN_PASSWORD", "s3cret-value");
  env.cfg.setItem("CSV\\CSV_OUT_PATH", "<&> \u00B5");
  env.cfg.setEncryptData(true);
  ASSERT_TRUE(env.cfg.SaveConfig());
  std::string file = readFile(env.path());
  EXPECT_NE(file.find("encrypted=\"True\""), std::string::npos);
  EXPECT_EQ(file.find("s3cret-value"), std::string::npos);
  EXPECT_EQ(file.find("OPTIONS"), std::string::npos);

  auto again = env.reopen();
  ASSERT_TRUE(again->ReadConfig());
  EXPECT_EQ(again->item("M70436\\DB_CONN_PASSWORD"), "s3cret-value");
  EXPECT_EQ(again->item("CSV\\CSV_OUT_PATH"), "<&> \u00B5");
  EXPECT_FALSE(env.logged(kDecryptFailed));
  EXPECT_FALSE(again->lastReadUndecryptable());

  // Each save seals afresh (new salt and nonce).
  ASSERT_TRUE(env.cfg.SaveConfig());
  EXPECT_NE(readFile(env.path()), file);
}

TEST(ConfigurationEncryption, KeyFileBesideTheConfigurationIsUsed) {
  if (keyFileInEnvironment()) GTEST_SKIP() << "a key is set in the environment";
  ConfigEnv env;
  // A key line ending in CRLF is accepted. cipherKey() returns the key without the line end.
  writeFile(env.path() + ".key", kSiteKey + "\r\n");
  EXPECT_EQ(env.cfg.cipherKey(), kSiteKey);
  env.cfg.setItem("OPTIONS\\LOG_VERBOSITY", "8");
  env.cfg.setEncryptData(true);
  ASSERT_TRUE(env.cfg.SaveConfig());

  // Without its key file the file cannot be read: no start on defaults,
  // and a line that names the missing file.
  fs::remove(env.path() + ".key");
  std::string sealed = readFile(env.path());
  auto withoutKey = env.reopen();
  // Without the key file, cipherKey() falls back to a 10-character key, and the file sealed with
  // the site key still cannot be read.
  EXPECT_EQ(withoutKey->cipherKey().size(), 10u);
  EXPECT_FALSE(withoutKey->ReadConfig());
  EXPECT_TRUE(env.logged("The configuration key file '" + env.path() +
                         ".key' is missing: the settings were encrypted with it and cannot be "
                         "read without it."));
  EXPECT_EQ(readFile(env.path()), sealed);
  // Nor does a store whose key file went away save with a new one.
  env.cfg.setItem("OPTIONS\\LOG_VERBOSITY", "9");
  // The store that saved earlier also refuses to save once its key file is gone, and it does not
  // write a new key file.
  EXPECT_FALSE(env.cfg.SaveConfig());
  EXPECT_TRUE(env.logged("The configuration key file '" + env.path() +
                         ".key' is missing. Nothing was saved in KELConfiguration.SaveConfig()."));
  EXPECT_EQ(readFile(env.path()), sealed);
  EXPECT_FALSE(fs::exists(env.path() + ".key"));

  // A key written without any line end is accepted as well.
  writeFile(env.path() + ".key", kSiteKey);  // without a line end
  auto withKey = env.reopen();
  ASSERT_TRUE(withKey->ReadConfig());
  EXPECT_EQ(withKey->item("OPTIONS\\LOG_VERBOSITY"), "8");
}

TEST(ConfigurationEncryption, FirstEncryptedSaveCreatesTheKeyFile) {
  if (keyFileInEnvironment()) GTEST_SKIP() << "a key is set in the environment";
  ConfigEnv env;
  env.cfg.setItem("M70436\\DB_CONN_PASSWORD", "pw");
  ASSERT_TRUE(env.cfg.SaveConfig());
  // An unencrypted save does not create a key file.
  EXPECT_FALSE(fs::exists(env.path() + ".key"));  // not needed unencrypted
  env.cfg.setEncryptData(true);
  ASSERT_TRUE(env.cfg.SaveConfig());
  ASSERT_TRUE(fs::exists(env.path() + ".key"));
  const std::string key = env.cfg.cipherKey();
  EXPECT_EQ(key.size(), 44u);  // 32 random bytes in base64
  // A new ConfigEnv has its own empty folder, so its cipherKey() is the fallback key used when
  // there is no key file.
  EXPECT_NE(key, ConfigEnv().cfg.cipherKey().substr(0, 10));
  EXPECT_TRUE(env.logged("Created the configuration key file '" + env.path() + ".key'."));
  // Later saves keep it.
  ASSERT_TRUE(env.cfg.SaveConfig());
  EXPECT_EQ(env.cfg.cipherKey(), key);
  auto again = env.reopen();
  ASSERT_TRUE(again->ReadConfig());
  EXPECT_EQ(again->item("M70436\\DB_CONN_PASSWORD"), "pw");

  // A key file that cannot be read stops reading and saving, naming it.
  fs::remove(env.path() + ".key");
  // A folder at the key file's name is refused as "not a regular file", and the read failure names
  // the configuration file.
  fs::create_directory(env.path() + ".key");
  auto unreadable = env.reopen();
  EXPECT_FALSE(unreadable->ReadConfig());
  EXPECT_TRUE(env.loggedContaining("The configuration key file '" + env.path() +
                                   ".key' cannot be read (it is not a regular file)"));
  EXPECT_NE(unreadable->readFailure().find("The configuration file '" + env.path() + "'"),
            std::string::npos)
      << unreadable->readFailure();
  // This store read successfully before the key file was replaced, yet its save still fails, so
  // the key file is checked again when saving.
  again->setItem("M70436\\DB_CONN_PASSWORD", "other");
  again->setEncryptData(true);
  EXPECT_FALSE(again->SaveConfig());
}

TEST(ConfigurationEncryption, FilesSealedWithTheBuiltInKeyStillLoad) {
  if (keyFileInEnvironment()) GTEST_SKIP() << "a key is set in the environment";
  ConfigEnv env;
  // seal returns an empty result on failure, which is why the test asserts on it before use.
  auto sealed = ConfigCipher::seal("<M70436><DB_CONN_PASSWORD>old</DB_CONN_PASSWORD></M70436>",
                                   env.cfg.cipherKey());
  ASSERT_TRUE(sealed);
  writeFile(env.path(), configXml(*sealed, R"(version="1" encrypted="True")"));
  ASSERT_TRUE(env.cfg.ReadConfig());
  EXPECT_EQ(env.cfg.item("M70436\\DB_CONN_PASSWORD"), "old");
}

// A key that does not open the file: reading fails, naming the file and
// where the key came from, and nothing is ever saved over the file (no
// start on defaults that would replace the settings).
TEST(ConfigurationEncryption, WrongKeyStopsReadingAndSaving) {
  // The refusal lasts until a read succeeds. After the right key is restored, the same store reads
  // and saves normally again.
  if (keyFileInEnvironment()) GTEST_SKIP() << "a key is set in the environment";
  ConfigEnv env;
  env.cfg.setItem("M70436\\DB_CONN_PASSWORD", "only-copy");
  env.cfg.setEncryptData(true);
  ASSERT_TRUE(env.cfg.SaveConfig());
  std::string sealed = readFile(env.path());
  const std::string rightKey = readFile(env.path() + ".key");

  writeFile(env.path() + ".key", kAnotherKey + "\n");
  auto wrong = env.reopen();
  EXPECT_FALSE(wrong->ReadConfig());
  EXPECT_TRUE(env.logged(kDecryptFailed));
  // The store records that the last read could not be decrypted and keeps a failure text naming
  // both the file and the key file; that same text is also logged.
  EXPECT_TRUE(wrong->lastReadUndecryptable());
  EXPECT_EQ(wrong->readFailure(), "The configuration file '" + env.path() +
                                      "' cannot be decrypted with the key file '" + env.path() +
                                      ".key'; nothing was read from it and nothing is saved over "
                                      "it.");
  EXPECT_TRUE(env.logged(wrong->readFailure()));

  // Nothing is saved over it, encrypted or not, and no copies are made.
  for (bool encrypt : {false, true}) {
    wrong->setEncryptData(encrypt);
    wrong->setItem("OPTIONS\\LOG_VERBOSITY", "7");
    EXPECT_FALSE(wrong->SaveConfig());
    EXPECT_EQ(readFile(env.path()), sealed);
  }
  // The folder holds only the configuration and its key file, so the refused saves left no save
  // files or copies.
  EXPECT_EQ(filesIn(env.dir.path()),
            (std::vector<std::string>{"tessera-lims.xml", "tessera-lims.xml.key"}));
  // Read again with the right key, the settings are back and can be saved.
  writeFile(env.path() + ".key", rightKey);
  ASSERT_TRUE(wrong->ReadConfig());
  EXPECT_FALSE(wrong->lastReadUndecryptable());
  EXPECT_EQ(wrong->item("M70436\\DB_CONN_PASSWORD"), "only-copy");
  EXPECT_TRUE(wrong->SaveConfig());
}

TEST(ConfigurationEncryption, GarbageStopsReadingWithTheDecryptLine) {
  if (keyFileInEnvironment()) GTEST_SKIP() << "a key is set in the environment";
  // The payloads are well-formed base64, an empty payload, text that is not base64, and a longer
  // base64 string. None of them is a sealed payload for the site key.
  const char* payloads[] = {"bm90IGVuY3J5cHRlZA==", "", "!!!not base64!!!",
                            "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"};
  for (const char* payload : payloads) {
    ConfigEnv env;
    writeFile(env.path() + ".key", kSiteKey + "\n");
    std::string xml = configXml(payload, R"(version="1" encrypted="True")");
    writeFile(env.path(), xml);
    EXPECT_FALSE(env.cfg.ReadConfig()) << payload;
    EXPECT_TRUE(env.logged(kDecryptFailed)) << payload;
    EXPECT_NE(env.cfg.readFailure().find("cannot be decrypted with the key file"),
              std::string::npos)
        << payload;
    // The failed read applied no values, and the following save is refused, so the garbage file
    // stays byte for byte as written.
    EXPECT_EQ(env.cfg.item("OPTIONS\\LOG_VERBOSITY"), "0") << payload;
    EXPECT_FALSE(env.cfg.SaveConfig()) << payload;
    EXPECT_EQ(readFile(env.path()), xml);
  }
}

}  // namespace
}  // namespace tessera
