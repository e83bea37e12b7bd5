#include "common/Text.h"

#include <gtest/gtest.h>

namespace text = tessera::text;

TEST(Text, NumericTextIsOneDefinition) {
  for (const char* yes : {"0", "12", " -3 ", "+4.5", ".5", "5.", "1e3", "2.5E-2"})
    EXPECT_TRUE(text::isNumeric(yes)) << yes;
  for (const char* no : {"", " ", "abc", "1,200", "<5", "1.2.3", "e5", "1e", "0x10", "--1", "5 6"})
    EXPECT_FALSE(text::isNumeric(no)) << no;
}

TEST(Text, RoundsHalvesToEvenAndClamps) {
  EXPECT_EQ(text::roundHalfEven(2.5), 2);
  EXPECT_EQ(text::roundHalfEven(3.5), 4);
  EXPECT_EQ(text::roundHalfEven(-2.5), -2);
  EXPECT_EQ(text::clampedInteger("12", 0, 9, 0), 9);
  EXPECT_EQ(text::clampedInteger("-3", 0, 9, 0), 0);
  EXPECT_EQ(text::clampedInteger("abc", 0, 9, 0), 0);
  EXPECT_EQ(text::clampedInteger("", 7, 1000, 30), 30);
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
  for (auto& c : cases) EXPECT_EQ(text::numberToText(c.v), c.s);
  EXPECT_EQ(text::formatThousands(1234.56, 2), "1,234.56");
  EXPECT_EQ(text::formatThousands(0.004, 2), "0.00");
  EXPECT_EQ(text::formatThousands(1234567, 2), "1,234,567.00");
}

TEST(Text, TrimAndCase) {
  EXPECT_EQ(text::trim("  a b \t"), "a b");
  EXPECT_EQ(text::upper("abc\xC2\xB5"), "ABC\xC2\xB5");
  EXPECT_TRUE(text::isBlank("  "));
  EXPECT_EQ(text::split("a~b~", '~'), (std::vector<std::string>{"a", "b", ""}));
}
