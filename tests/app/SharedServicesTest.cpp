/*
 * Checks shared helpers. Passwords are scrambled into a "b64:" base64 text that XML can carry and
 * are read back, and an older unprefixed form still reads. RoundValue must match, byte for byte, a
 * reference that rounds on the decimal digits printf gives, and must also give spot values half
 * away from zero. Further tests cover SQL date literals per target type, the audit user fallback,
 * and the read-only folder hint. There is no fixture; only the random seed is fixed, so the
 * generated values repeat on every run.
 */
#include "app/RunContext.h"
#include "app/SharedServices.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/AppContext.h"
#include "app/ConfigCipher.h"
#include "app/KELConfiguration.h"
#include "common/DateTime.h"

using namespace tessera;

TEST(SharedServices, ScrambledPasswordRoundTripsAndKeepsItsFrame) {
  // A three-character password gives a 10-byte frame that starts with "|~" and holds the scrambled
  // body at bytes 4 to 6.
  std::string s = ScramblePassword("abc");
  ASSERT_TRUE(s.starts_with("b64:")) << s;
  auto frame = ConfigCipher::fromBase64(s.substr(4));
  ASSERT_TRUE(frame);
  ASSERT_EQ(frame->size(), 10u);
  EXPECT_EQ(frame->substr(0, 2), "|~");
  // Body: "abc" reversed, each shifted down by 2 + its position.
  EXPECT_EQ(frame->substr(4, 3), std::string({'c' - 5, 'b' - 4, 'a' - 3}));
  EXPECT_EQ(UnscramblePassword(s), "abc");
  // Every password an operator can type has a stored form that XML can
  // carry, and comes back exactly: blanks, accents, line breaks, and
  // characters whose shifted code would fall below 1.
  const std::string passwords[] = {"",
                                   "x",
                                   "Pa55;word--'",
                                   "passw\u00F6rd \u00B5g",
                                   "CloudSecret-7777",
                                   "with space",
                                   "line\r\nbreak\rcr",
                                   std::string(50, '0'),
                                   std::string(300, ' '),
                                   "\U0001F512 tab\t<&>\"'"};
  // For each password: the round trip is exact, the stored text is storable and has no CR, LF or
  // tab, a non-empty password never stores as empty, and from four characters up the plain text
  // never appears in the stored form.
  for (const std::string& pw : passwords) {
    std::string stored = ScramblePassword(pw);
    EXPECT_EQ(UnscramblePassword(stored), pw) << pw;
    EXPECT_TRUE(KELConfiguration::isStorableValue(stored)) << pw;
    EXPECT_EQ(stored.find_first_of("\r\n\t"), std::string::npos) << pw;
    if (!pw.empty()) {
      EXPECT_FALSE(stored.empty()) << pw;
      // A one-letter password can appear in any scrambled text by chance.
      if (pw.size() >= 4) {
        EXPECT_EQ(stored.find(pw), std::string::npos) << pw;
      }
    }
  }
  EXPECT_EQ(UnscramblePassword(""), "");
  EXPECT_EQ(UnscramblePassword("|~ab"), "");      // too short to hold a frame
  EXPECT_EQ(UnscramblePassword("b64:!!!!"), "");  // damaged
  // The older stored form (frame as text, shifted per character) still reads.
  EXPECT_EQ(UnscramblePassword(std::string("|~xy") + char('c' - 5) + char('b' - 4) + char('a' - 3) +
                               "zzz"),
            "abc");
}

namespace {

// RoundValue as it was when it read the value's digits with printf's
// "%.14e": the value written for every result with a decimal setting.
double printfRoundValue(double value, int decimals) {
  // NaN and infinities come back unchanged.
  if (!std::isfinite(value)) return value;
  // Both zeros give +0. Because the test compares bytes, RoundValue(-0.0, d) must give +0 too.
  if (value == 0) return 0;
  char buf[64];
  // %.14e yields 15 significant digits as "d.dddddddddddddde±XX". The first 16 characters are the
  // mantissa with its point, and the exponent starts after the 'e' at index 17.
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
  std::string mant(buf, buf + 16);
  // Lowering the exponent by 14 lets the 15 digits be read as an integer: value = digits ×
  // 10^exp10. For example, 2.675 gives digits "267500000000000" and exp10 -14.
  int exp10 = std::atoi(buf + 17) - 14;
  std::string digits = mant.substr(0, 1) + mant.substr(2);
  // Shifts by the decimals wanted. For 2.675 to 2 places, exp10 becomes -12 and keep is 15 - 12 =
  // 3, so "267" is kept and the next digit '5' rounds it up to "268". The text "268e-2" then reads
  // as 2.68.
  exp10 += decimals;
  std::string intDigits;
  if (exp10 >= 0) {
    intDigits = digits + std::string(static_cast<size_t>(exp10), '0');
  } else {
    long keep = static_cast<long>(digits.size()) + exp10;
    bool up;
    // When keep is negative, every digit lies more than one place below the rounding position and
    // the result is 0. When keep is 0, the first digit alone decides whether to round up to 1.
    if (keep < 0) {
      intDigits = "0";
      up = false;
    } else {
      intDigits = keep == 0 ? "0" : digits.substr(0, static_cast<size_t>(keep));
      up = digits[static_cast<size_t>(keep)] >= '5';
    }
    // Carries through trailing nines, so "999" plus one becomes "1000".
    if (up) {
      int i = static_cast<int>(intDigits.size()) - 1;
      while (i >= 0 && intDigits[static_cast<size_t>(i)] == '9')
        intDigits[static_cast<size_t>(i--)] = '0';
      if (i < 0)
        intDigits.insert(intDigits.begin(), '1');
      else
        ++intDigits[static_cast<size_t>(i)];
    }
  }
  // Parsing the decimal text gives the double nearest to the rounded decimal. If that overflows,
  // the original value is kept.
  std::string text = intDigits + "e" + std::to_string(-decimals);
  double r = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(r)) return value;
  return value < 0 ? -r : r;
}

}  // namespace

// Adds 4100 random values, 100 per power of ten from 1e-20 to 1e20, to the listed edge cases.
// Every fourth value is cut to three decimals so that exact halves occur.
TEST(SharedServices, RoundValueIsWhatItWasWithPrintfDigits) {
  std::vector<double> values = {-0.0,
                                1,
                                -1,
                                0.5,
                                2.675,
                                -1.005,
                                99.995,
                                1e-20,
                                1.0 / 3,
                                -2.0 / 3,
                                1e15,
                                -1e300,
                                1.7976931348623157e308,
                                4.9406564584124654e-324,
                                0.0004,
                                1234.5,
                                123456.78901234567};
  std::mt19937_64 rng(20261213);
  std::uniform_real_distribution<double> mantissa(1, 10);
  for (int exp = -20; exp <= 20; ++exp)
    for (int i = 0; i < 100; ++i) {
      double m = mantissa(rng);
      if (i % 4 == 1) m = std::round(m * 1000) / 1000;  // halves and few decimals
      values.push_back((i % 2 ? -m : m) * std::pow(10.0, exp));
    }
  for (double v : values)
    for (int d : {-2, -1, 0, 1, 2, 3, 6, 15}) {
      const double got = RoundValue(v, d), want = printfRoundValue(v, d);
      EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << v << " to " << d << ": " << got;
    }
}

TEST(SharedServices, RoundValueIsHalfAwayFromZeroInDecimal) {
  struct {
    double v;
    int d;
    double expected;
  } cases[] = {{2.675, 2, 2.68},   {1.005, 2, 1.01},
               {-1.005, 2, -1.01}, {2.5, 0, 3},
               {-2.5, 0, -3},      {0.125, 2, 0.13},
               {1234.5, -1, 1230}, {1235, -1, 1240},
               {0, 3, 0},          {7.0, 2, 7.0},
               {0.0004, 3, 0.0},   {99.995, 2, 100.0},
               {1e-20, 2, 0.0},    {123456.789, 1, 123456.8}};
  // 2.675 and 1.005 are stored slightly below their decimal text, yet they round up because
  // rounding works on 15 significant digits.
  for (auto& c : cases) EXPECT_DOUBLE_EQ(RoundValue(c.v, c.d), c.expected) << c.v << " " << c.d;
}

TEST(SharedServices, DateLiteralsByTargetType) {
  double d = dt::fromParts(2026, 3, 7, 14, 5, 9);
  // Type 1 uses TO_DATE with a month abbreviation and a 12-hour clock, type 2 a quoted 24-hour
  // text, and any other type, such as 3, an empty string.
  EXPECT_EQ(SqlDateLiteral(d, 1), "TO_DATE('07-Mar-2026 02:05:09 PM','dd-Mon-yyyy HH:MI:SS AM')");
  EXPECT_EQ(SqlDateLiteral(d, 2), "'2026-03-07 14:05:09'");
  EXPECT_EQ(SqlDateLiteral(d, 3), "");
}

// AuditUser and AuditUserOf give "VIA_M70436" when there is no run or no audit user set, and the
// run's auditUser once it is set.
TEST(SharedServices, AuditUserFallsBackToCatalogueCode) {
  EXPECT_EQ(AuditUser(), "VIA_M70436");
  EXPECT_EQ(AuditUserOf(nullptr), "VIA_M70436");
  RunContext run;
  EXPECT_EQ(AuditUserOf(&run), "VIA_M70436");
  run.auditUser = "CONTRACT_LAB";
  EXPECT_EQ(AuditUserOf(&run), "CONTRACT_LAB");
}

// A folder the service's unit leaves read-only: the failure names the
// setting and the drop-in that allows it; any other failure, or the same
// one in the window, says nothing more.
TEST(SharedServices, ReadOnlyFolderHintOnlyForTheServiceOnAReadOnlyFolder) {
  struct Case {
    int err;
    bool service;
    bool hint;
  } cases[] = {
      {EROFS, true, true}, {EROFS, false, false}, {EACCES, true, false}, {ENOSPC, true, false}};
  for (const Case& c : cases) {
    // Only EROFS together with the service flag yields a hint, and that hint names both the
    // setting and "ReadWritePaths=". EACCES, ENOSPC, or EROFS without the service flag give an
    // empty string.
    const std::string hint = ReadOnlyFolderHint(c.err, "CSV\\CSV_OUT_PATH", c.service);
    if (c.hint) {
      EXPECT_NE(hint.find("CSV\\CSV_OUT_PATH"), std::string::npos) << hint;
      EXPECT_NE(hint.find("ReadWritePaths="), std::string::npos) << hint;
    } else {
      EXPECT_EQ(hint, "") << c.err << " " << c.service;
    }
  }
}
