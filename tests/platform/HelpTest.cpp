/*
 * Checks that helpPagePath maps a help topic to a page inside a given help folder, and only inside
 * it. The fixture creates a private temporary root holding a help folder with a few pages, plus a
 * page outside that folder. Text topics and numeric topics are both covered, as is a missing
 * folder.
 */
#include "platform/Help.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using tessera::platform::helpPagePath;

namespace {

// Each test gets a fresh folder, and TearDown removes the whole root.
class HelpFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "tl-help-XXXXXX").string();
    // mkdtemp fills in the X's in place and creates the folder. A null return means no folder
    // exists.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    m_root = tmpl;
    m_folder = m_root / "help";
    fs::create_directory(m_folder);
    // 12069 and 1Q5H2K are the only topic pages. index.html is the fallback page.
    for (const char* page : {"12069.html", "1Q5H2K.html", "index.html"}) touch(m_folder / page);
    touch(m_root / "secret.html");  // outside the help folder
  }
  void TearDown() override { fs::remove_all(m_root); }
  static void touch(const fs::path& p) { std::ofstream(p) << "<html></html>"; }

  fs::path m_root, m_folder;
};

}  // namespace

// Topics are trimmed, and an empty or blank topic opens the index. Matching is exact, and a topic
// with a path, an extension or an inner blank is refused. This is why "../secret" never reaches
// the page outside the folder. Topic 12036 falls back to the index while no page of its own
// exists.
TEST_F(HelpFolder, TopicsMapToPages) {
  struct {
    const char* topic;
    std::optional<const char*> page;
  } cases[] = {
      {"12069", "12069.html"},
      {"1Q5H2K", "1Q5H2K.html"},
      {" 12069 ", "12069.html"},
      {"", "index.html"},
      {"   ", "index.html"},
      // The contents topic falls back to the index while it has no page.
      {"12036", "index.html"},
      {"99999", std::nullopt},
      {"1q5h2k", std::nullopt},  // identifiers are exact
      {"../secret", std::nullopt},
      {"..", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"12069.html", std::nullopt},
      {"a b", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("topic '") + c.topic + "'");
    auto page = helpPagePath(m_folder, c.topic);
    if (c.page) {
      ASSERT_TRUE(page.has_value());
      EXPECT_EQ(*page, m_folder / *c.page);
    } else {
      EXPECT_FALSE(page.has_value()) << *page;
    }
  }
}

// Numeric topics follow the same rules. A negative number has no page, and 12036 uses its own page
// once that page exists.
TEST_F(HelpFolder, NumericTopicsAndOwnContentsPage) {
  EXPECT_EQ(helpPagePath(m_folder, 12069L), m_folder / "12069.html");
  EXPECT_FALSE(helpPagePath(m_folder, -5L).has_value());
  touch(m_folder / "12036.html");
  EXPECT_EQ(helpPagePath(m_folder, 12036L), m_folder / "12036.html");
}

// Without the folder even the index fallback fails, and showHelpTopic reports false.
TEST(Help, MissingFolderHasNoPages) {
  EXPECT_FALSE(helpPagePath("/nonexistent/help", "").has_value());
  EXPECT_FALSE(helpPagePath("/nonexistent/help", "12036").has_value());
  EXPECT_FALSE(tessera::platform::showHelpTopic("/nonexistent/help", "12036"));
}
