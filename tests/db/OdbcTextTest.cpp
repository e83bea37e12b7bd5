// Text as the Unicode drivers take it: UTF-8 to UTF-16 and back.
#include <gtest/gtest.h>

#include <string>

#include "db/Odbc.h"

namespace tessera::db::test {

// Each input with the exact UTF-16 units the driver is given, converted
// once on its own and once into storage that held a longer text before
// (as a prepared call's text parameter reuses it).
TEST(OdbcText, Utf16UnitsOfEachKindOfText) {
  struct Case {
    const char* what;
    std::string utf8;
    std::u16string utf16;
    bool valid;  // comes back unchanged through toUtf8
  } cases[] = {
      {"empty", "", u"", true},
      {"ASCII", "VIA_M70436 <5; it's", u"VIA_M70436 <5; it's", true},
      {"two-byte", "\xC2\xB5g/l", u"\u00B5g/l", true},
      {"three-byte", "5 \xE2\x82\xAC", u"5 \u20AC", true},
      {"four-byte: a surrogate pair", "\xF0\x9D\x84\x9E!", u"\xD834\xDD1E!", true},
      {"a lone continuation byte", "a\x80z", u"a\uFFFDz", false},
      {"a sequence cut short", "\xE2\x82", u"\uFFFD\uFFFD", false},
      {"an overlong form", "\xC0\xAF", u"\uFFFD\uFFFD", false},
      {"an encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},
      {"beyond Unicode", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},
  };
  std::u16string reused;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(odbc::toUtf16(c.utf8), c.utf16);
    reused.assign(300, u'x');
    odbc::toUtf16(c.utf8, reused);
    EXPECT_EQ(reused, c.utf16);
    if (c.valid) {
      EXPECT_EQ(odbc::toUtf8(c.utf16), c.utf8);
    }
  }
}

}  // namespace tessera::db::test
