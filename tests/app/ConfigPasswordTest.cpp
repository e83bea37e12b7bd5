// The configuration password's stored form, and the store writing it: a
// salted PBKDF2 hash in the file, the form of older files (the password
// as typed) still accepted and replaced at the next save.
#include "app/ConfigPassword.h"

#include "AppTestSupport.h"
#include "app/KELConfiguration.h"
#include "app/SettingKeys.h"
#include "app/SettingsCatalogue.h"

namespace tessera {
namespace {

using namespace tessera::testing;

TEST(ConfigPassword, StoredFormIsASaltedHashThatOnlyItsPasswordMatches) {
  const std::string a = hashConfigPassword("s3cret!");
  const std::string b = hashConfigPassword("s3cret!");
  EXPECT_EQ(a.rfind("pbkdf2-sha256$600000$", 0), 0u) << a;
  EXPECT_NE(a, b);  // a fresh salt each time
  EXPECT_TRUE(isConfigPasswordHash(a));
  EXPECT_EQ(a.find("s3cret!"), std::string::npos);
  struct {
    const char* typed;
    bool matches;
  } cases[] = {{"s3cret!", true},  {"s3cret", false}, {"s3cret! ", false},
               {"S3CRET!", false}, {"", false},       {"73924", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(configPasswordMatches(a, c.typed), c.matches) << c.typed;
    EXPECT_EQ(configPasswordMatches(b, c.typed), c.matches) << c.typed;
  }
  EXPECT_FALSE(isBuiltInConfigPassword(a));
}

TEST(ConfigPassword, TheBuiltInPasswordHasOneFixedStoredForm) {
  const std::string& stored = builtInConfigPasswordHash();
  EXPECT_TRUE(isConfigPasswordHash(stored));
  EXPECT_TRUE(configPasswordMatches(stored, "73924"));  // derived again here
  EXPECT_FALSE(configPasswordMatches(stored, "73925"));
  EXPECT_EQ(hashConfigPassword("73924"), stored);
  EXPECT_TRUE(isBuiltInConfigPassword(stored));
  EXPECT_TRUE(isBuiltInConfigPassword("73924"));  // as an older file holds it
  EXPECT_FALSE(isBuiltInConfigPassword("739245"));
  // The catalogue's default is the stored form, so no file ever holds it as typed.
  KELConfiguration cfg;
  defineCoreSettings(cfg);
  EXPECT_EQ(cfg.item(keys::PasswordProtectConfigPassword), stored);
}

TEST(ConfigPassword, ValuesOfOlderFilesAreComparedAsTyped) {
  struct {
    std::string stored, typed;
    bool matches;
  } cases[] = {
      {"old-pw", "old-pw", true},
      {"old-pw", "old-pw2", false},
      {"old-pw", "", false},
      // Near misses of the stored form are values as typed, too.
      {"pbkdf2-sha256$600000$abc$def", "pbkdf2-sha256$600000$abc$def", true},
      {"pbkdf2-sha256$999$dGVzc2VyYS1saW1zLWNmZw==$4LPTc7nt2WI9tN4RJfFs29D2p7c3KagD0kS3/6+clb4=",
       "73924", false},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(isConfigPasswordHash(c.stored)) << c.stored;
    EXPECT_EQ(configPasswordMatches(c.stored, c.typed), c.matches) << c.stored << " / " << c.typed;
  }
}

TEST(ConfigPassword, TheWindowsRuleCountsCharacters) {
  EXPECT_EQ(configPasswordProblem("abcd"), "Password must be at least 5 characters long.");
  EXPECT_EQ(configPasswordProblem("\u00e9\u00e9\u00e9\u00e9"),
            "Password must be at least 5 characters long.");
  EXPECT_EQ(configPasswordProblem(""), "Password must be at least 5 characters long.");
  EXPECT_EQ(configPasswordProblem("abcde"), "");
  EXPECT_EQ(configPasswordProblem("\u00e9\u00e9\u00e9\u00e9\u00e9"), "");
}

// The store writes the hash whatever form the value has in memory (the
// window sets the password as typed; an older file gave it as typed).
TEST(ConfigPassword, TheStoreSavesTheHashInPlaceOfThePassword) {
  TempDir dir;
  const std::string path = dir.file("c.xml");
  writeFile(path,
            "<kelconfigurationxml><spec version=\"1\" encrypted=\"False\"/><data><OPTIONS>"
            "<PASSWORD_PROTECT_CONFIG_PASSWORD>old-form-pw</PASSWORD_PROTECT_CONFIG_PASSWORD>"
            "</OPTIONS></data></kelconfigurationxml>");
  KELConfiguration cfg;
  cfg.setPath(path);
  defineCoreSettings(cfg);
  ASSERT_TRUE(cfg.ReadConfig());
  EXPECT_EQ(cfg.item(keys::PasswordProtectConfigPassword), "old-form-pw");
  ASSERT_TRUE(cfg.SaveConfig());
  EXPECT_EQ(readFile(path).find("old-form-pw"), std::string::npos);
  const std::string stored = cfg.item(keys::PasswordProtectConfigPassword);
  EXPECT_TRUE(isConfigPasswordHash(stored)) << stored;
  EXPECT_TRUE(configPasswordMatches(stored, "old-form-pw"));

  // Saved again, the hash stays as it is.
  cfg.setItem(keys::LogVerbosity, "3");
  ASSERT_TRUE(cfg.SaveConfig());
  EXPECT_EQ(cfg.item(keys::PasswordProtectConfigPassword), stored);
  KELConfiguration again;
  again.setPath(path);
  defineCoreSettings(again);
  ASSERT_TRUE(again.ReadConfig());
  EXPECT_EQ(again.item(keys::PasswordProtectConfigPassword), stored);

  // A new password set as typed is hashed on the way to the file.
  again.setItem(keys::PasswordProtectConfigPassword, "new-password");
  ASSERT_TRUE(again.SaveConfig());
  EXPECT_EQ(readFile(path).find("new-password"), std::string::npos);
  EXPECT_TRUE(
      configPasswordMatches(again.item(keys::PasswordProtectConfigPassword), "new-password"));
}

}  // namespace
}  // namespace tessera
