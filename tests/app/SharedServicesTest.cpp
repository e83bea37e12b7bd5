#include "app/SharedServices.h"

#include <gtest/gtest.h>

#include "app/AppContext.h"
#include "common/DateTime.h"

using namespace tessera;

TEST(SharedServices, ScrambledPasswordRoundTripsAndKeepsItsFrame) {
  std::string s = ScramblePassword("abc");
  ASSERT_EQ(s.size(), 10u);
  EXPECT_EQ(s.substr(0, 2), "|~");
  // Body: "abc" reversed, each shifted down by 2 + its position.
  EXPECT_EQ(s.substr(4, 3), std::string({'c' - 5, 'b' - 4, 'a' - 3}));
  EXPECT_EQ(UnscramblePassword(s), "abc");
  for (const char* pw : {"", "x", "Pa55;word--'", "passwörd µg"})
    EXPECT_EQ(UnscramblePassword(ScramblePassword(pw)), pw) << pw;
  EXPECT_EQ(UnscramblePassword(""), "");
  EXPECT_EQ(UnscramblePassword("|~ab"), "");  // too short to hold a frame
  // The random frame characters stay printable, so the file remains valid XML.
  for (int i = 0; i < 50; ++i) {
    std::string t = ScramblePassword("secret");
    for (size_t k : std::vector<size_t>{2, 3, t.size() - 3, t.size() - 2, t.size() - 1})
      EXPECT_TRUE(t[k] >= 33 && t[k] <= 126);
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
  for (auto& c : cases) EXPECT_DOUBLE_EQ(RoundValue(c.v, c.d), c.expected) << c.v << " " << c.d;
}

TEST(SharedServices, DateLiteralsByTargetType) {
  double d = dt::fromParts(2026, 3, 7, 14, 5, 9);
  EXPECT_EQ(SqlDateLiteral(d, 1), "TO_DATE('07-Mar-2026 02:05:09 PM','dd-Mon-yyyy HH:MI:SS AM')");
  EXPECT_EQ(SqlDateLiteral(d, 2), "'2026-03-07 14:05:09'");
  EXPECT_EQ(SqlDateLiteral(d, 3), "");
}

TEST(SharedServices, AuditUserFallsBackToCatalogueCode) {
  app().runAuditUser.clear();
  EXPECT_EQ(AuditUser(), "VIA_M70436");
  app().runAuditUser = "CONTRACT_LAB";
  EXPECT_EQ(AuditUser(), "CONTRACT_LAB");
  app().runAuditUser.clear();
}
