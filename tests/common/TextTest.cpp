/*
 * Checks the text helpers: what counts as numeric, half-even rounding and clamping, number-to-text
 * conversion, trimming, upper-casing, splitting, and escaping outside text. numberToText is
 * compared with printfNumberText, a printf-based rebuild, over fixed edge values and a seeded
 * sweep of mantissas across exponents -20 to 20. The escape test checks escapeControl and
 * needsEscape together, so the predicate must be true exactly when escaping changes the text.
 */
#include "common/Text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace text = tessera::text;

TEST(Text, NumericTextIsOneDefinition) {
  // Accepted forms: surrounding spaces, one sign, a point on either side of the digits, and an
  // exponent followed by digits.
  for (const char* yes : {"0", "12", " -3 ", "+4.5", ".5", "5.", "1e3", "2.5E-2"})
    EXPECT_TRUE(text::isNumeric(yes)) << yes;
  // Refused forms: empty or blank text, thousands separators, a comparison prefix, a second point
  // or sign, a bare or dangling exponent, hex, and inner spaces.
  for (const char* no : {"", " ", "abc", "1,200", "<5", "1.2.3", "e5", "1e", "0x10", "--1", "5 6"})
    EXPECT_FALSE(text::isNumeric(no)) << no;
}

TEST(Text, RoundsHalvesToEvenAndClamps) {
  // Halves go to the even neighbour: 2.5 to 2, 3.5 to 4, -2.5 to -2.
  EXPECT_EQ(text::roundHalfEven(2.5), 2);
  EXPECT_EQ(text::roundHalfEven(3.5), 4);
  EXPECT_EQ(text::roundHalfEven(-2.5), -2);
  // Arguments are text, low, high and fallback; 12 is above 9 and clamps to 9.
  EXPECT_EQ(text::clampedInteger("12", 0, 9, 0), 9);
  EXPECT_EQ(text::clampedInteger("-3", 0, 9, 0), 0);
  EXPECT_EQ(text::clampedInteger("abc", 0, 9, 0), 0);
  // Empty text gives the fallback 30, not the low bound 7.
  EXPECT_EQ(text::clampedInteger("", 7, 1000, 30), 30);
  // 8.5 rounds half-even to 8, which lies within 7 to 1000.
  EXPECT_EQ(text::clampedInteger("8.5", 7, 1000, 30), 8);
}

TEST(Text, NumbersPrintShortest) {
  struct {
    double v;
    const char* s;
  } cases[] = {{0, "0"},
               {12, "12"},
               {-0.5, "-0.5"},
               {0.1 + 0.2, "0.3"},
               {1e20, "1E+20"},
               {0.0001, "0.0001"},
               {123456789012345.0, "123456789012345"},
               {2420, "2420"},
               {7.25, "7.25"}};
  // Fifteen significant digits are kept, so 0.1 + 0.2 prints 0.3, and 1e20 switches to upper-case
  // E with an explicit sign.
  for (auto& c : cases) EXPECT_EQ(text::numberToText(c.v), c.s);
  EXPECT_EQ(text::formatThousands(1234.56, 2), "1,234.56");
  // formatThousands rounds to the given number of decimals, so 0.004 shows as 0.00.
  EXPECT_EQ(text::formatThousands(0.004, 2), "0.00");
  EXPECT_EQ(text::formatThousands(1234567, 2), "1,234,567.00");
}

TEST(Text, TrimAndCase) {
  EXPECT_EQ(text::trim("  a b \t"), "a b");
  // Only ASCII letters change; the two non-ASCII bytes pass through as they are.
  EXPECT_EQ(text::upper("abc\xC2\xB5"), "ABC\xC2\xB5");
  EXPECT_TRUE(text::isBlank("  "));
  // A trailing separator yields a final empty field.
  EXPECT_EQ(text::split("a~b~", '~'), (std::vector<std::string>{"a", "b", ""}));
}

namespace {

// numberToText as it was written with printf ("%.15g", then "%.*f" for a
// small exponent): the text every written value and log line carries.
std::string printfNumberText(double v) {
  // Both zeros take this branch, so -0.0 prints as 0 without a sign.
  if (v == 0) return "0";
  char buf[64];
  // %.15g keeps fifteen significant digits and switches to exponent form for very small or very
  // large values.
  std::snprintf(buf, sizeof buf, "%.15g", v);
  std::string s(buf);
  auto e = s.find('e');
  if (e == std::string::npos) return s;
  // Reads the exponent after the e; for example, "1e-05" gives -5.
  int exp = std::atoi(s.c_str() + e + 1);
  // Exponents from -15 to 14 are rewritten in fixed notation. With 14 - exp decimals a small value
  // keeps fifteen significant digits: 1e-5 prints with 19 decimals as 0.0000100000000000000 and is
  // trimmed to 0.00001.
  if (exp >= -15 && exp < 15) {
    std::snprintf(buf, sizeof buf, "%.*f", exp < 0 ? 14 - exp : 0, v);
    s = buf;
    // Zeros are trimmed only after a decimal point, so an integer such as 2420 keeps its zero.
    if (s.find('.') != std::string::npos) {
      while (s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
    }
    return s;
  }
  // Outside that range the mantissa stays as it is, e becomes E, and the exponent gets an explicit
  // sign without leading zeros: 1e+20 becomes 1E+20.
  std::string mant = s.substr(0, e);
  char sign = s[e + 1] == '-' ? '-' : '+';
  return mant + "E" + sign + std::to_string(std::abs(exp));
}

}  // namespace

TEST(Text, NumberTextIsWhatPrintfWrote) {
  std::vector<double> values = {-0.0,
                                1,
                                -1,
                                0.5,
                                -2420,
                                0.1 + 0.2,
                                1.0 / 3,
                                -2.0 / 3,
                                123456.78901234567,
                                999999999999999.0,
                                1e15,
                                -123456789012345678.0,
                                1.7976931348623157e308,
                                -1e300,
                                4.9406564584124654e-324,
                                2.2250738585072014e-308,
                                1e-5,
                                -0.00012345678901234567,
                                1.5e-15,
                                9.999999999999999e-16,
                                0.000099999999999999,
                                0.0001,
                                99.995,
                                1e14 + 0.5,
                                5e-5};
  // Mantissas of every length at every exponent the data has and beyond.
  std::mt19937_64 rng(20261213);
  // A fixed seed gives the same values on every run, so a failure can be repeated.
  std::uniform_real_distribution<double> mantissa(1, 10);
  for (int exp = -20; exp <= 20; ++exp)
    for (int i = 0; i < 200; ++i) {
      double m = mantissa(rng);
      // Every fourth mantissa is cut to three decimals, giving short mantissas as well as
      // full-length ones.
      if (i % 4 == 1) m = std::round(m * 1000) / 1000;  // few decimals
      const double v = m * std::pow(10.0, exp);
      // Odd-numbered values are negated, so both signs are covered at each exponent.
      values.push_back(i % 2 ? -v : v);
    }
  for (double v : values) EXPECT_EQ(text::numberToText(v), printfNumberText(v)) << v;
}

// Outside text on one line: each kind of byte that could move a terminal's
// cursor, set its title or start a forged line is shown, the rest kept.
TEST(Text, EscapeControlKeepsOneRecordOnOneLine) {
  using tessera::text::escapeControl;
  using tessera::text::needsEscape;
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"Free Chlorine 1.01 mg/L", "Free Chlorine 1.01 mg/L"},
      {"C:\\LIMS\\x1b", "C:\\LIMS\\x1b"},  // backslashes stay as they are
      {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
      {"\x1b[2J", "\\x1b[2J"},
      {"a\r\n12:00:00 : Wrote", "a\\r\\n12:00:00 : Wrote"},
      {"tab\there", "tab\\there"},
      {std::string("A\0BC", 4), "A\\x00BC"},
      {"del\x7f", "del\\x7f"},
      {"c1 \xc2\x9b"
       "2J",
       "c1 \\xc2\\x9b2J"},  // CSI as a C1 control
      {"\xc2\xb5g/L \xe2\x82\xac \xf0\x9f\x98\x80", "\xc2\xb5g/L \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"h\xe9", "h\\xe9"},                  // Latin-1, not UTF-8
      {"\xc0\xaf", "\\xc0\\xaf"},           // overlong slash
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
      {"cut \xe2\x82", "cut \\xe2\\x82"},   // sequence cut short
  };
  for (const Case& c : cases) {
    // Control bytes become \xNN, and \r, \n and \t use their letter forms. Valid multibyte UTF-8
    // passes unchanged, while a C1 control, a surrogate, an overlong form or a cut sequence has
    // each of its bytes escaped. Backslashes are not doubled.
    EXPECT_EQ(escapeControl(c.in), c.out) << c.in;
    // needsEscape is true exactly when escapeControl would change the text.
    EXPECT_EQ(needsEscape(c.in), c.in != c.out) << c.in;
  }
  // toValidUtf8 swaps the lone invalid byte for a three-byte replacement sequence and keeps the
  // valid two-byte sequence that follows it.
  EXPECT_EQ(tessera::text::toValidUtf8("h\xe9/x\xc3\xa9"), "h\xef\xbf\xbd/x\xc3\xa9");
}
