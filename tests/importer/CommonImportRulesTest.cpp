// The rules that turn one LIMS result into the value, value text and
// comment written for a variable: leading symbols, padding, decimals and
// the symbol rules, case by case.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/KELConfiguration.h"
#include "app/SettingsCatalogue.h"
#include "importer/CommonUnitConvert.h"
#include "importer/ImportRules.h"
#include "support/EngineTestContext.h"
#include "variables/CommonTypeVarRec.h"

namespace tessera {
namespace {

TEST(ImportRules, LeadingSymbol) {
  const struct {
    const char* text;
    const char* symbol;
  } cases[] = {
      {"<5", "<"},
      {"5", ""},
      {"-5", ""},
      {"<-5", "<"},
      {".5", ""},
      {"< 5", "< "},
      {">2420", ">"},
      {"ND", "ND"},
      {"  ND  ", "ND"},
      {"-", "-"},
      {"x-", "x-"},
      {"a-b", "a-b"},
      {"abc.def", "abc"},
      {"TNTC", "TNTC"},
      {"", ""},
      {"ND 5x", "ND "},
      {"see note", "see note"},
  };
  for (const auto& c : cases) EXPECT_EQ(LeadingSymbol(c.text), c.symbol) << "'" << c.text << "'";
}

TEST(ImportRules, PadResultText) {
  const struct {
    const char* text;
    int decimals;
    const char* padded;
  } cases[] = {
      {"5.1", 3, "5.100"},  {"5", 3, "5"},         {"5.123", 3, "5.123"}, {"5.1234", 3, "5.1234"},
      {"<5.1", 2, "<5.10"}, {"-0.5", 3, "-0.500"}, {"5.", 3, "5."},       {"7", 0, "7"},
      {" ND ", 2, "ND"},    {"", 2, ""},           {"<0.05", 2, "<0.05"}, {"84.125", 3, "84.125"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PadResultText(c.text, c.decimals), c.padded) << "'" << c.text << "', " << c.decimals;
}

TEST(ImportRules, ResultDecimals) {
  const struct {
    const char* text;
    int decPlaces;
    int decimals;
  } cases[] = {
      {"84.125", 9999, 3}, {"12", 9999, 2}, {"<0.05", 9999, 2}, {"", 9999, 0},
      {"1.2.3", 9999, 3},  {"5.1", 2, 2},   {"84.125", 0, 0},   {"x", 5, 5},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ResultDecimals(c.text, c.decPlaces), c.decimals)
        << "'" << c.text << "', " << c.decPlaces;
}

// A symbol variable like the seed's: "<" and "~" allow numbers after them,
// "ND", "TNTC" and "NS" stand alone. The rule and factor of "<" vary.
CommonTypeVarRec symbolVariable(std::int16_t ltRule, double ltFactor, int decPlaces = 2,
                                bool allowSymbol = true, const char* units = "mg/l") {
  CommonTypeVarRec v;
  v.setId(Variant(2002));
  v.setFacilID(Variant("WWTP1"));
  v.setVartype(Variant("P"));
  v.setUnits(Variant(units));
  v.setDecPlaces(Variant(decPlaces));
  v.setAllowSymbol(allowSymbol);
  v.AddSymbol("<", true, ltRule, ltFactor);
  v.AddSymbol(">", true, 0, 0);
  v.AddSymbol("ND", false, 4, 0);
  v.AddSymbol("TNTC", false, 4, 9999);
  v.AddSymbol("NS", false, 1, 0);
  v.AddSymbol("~", true, 3, 1.5);
  return v;
}

TEST(ImportRules, ConvertSymbolResult) {
  const struct {
    const char* result;
    std::int16_t ltRule;
    double ltFactor;
    int decPlaces;
    bool allowSymbol;
    bool write;
    double value;
    const char* valueText;
    const char* comment;  // null: no comment
    bool error;
  } cases[] = {
      // Rule codes of a symbol in front of a number.
      {"<5", 2, 0, 2, true, true, 2.5, "<5", nullptr, false},
      {"<5", 4, 0.5, 2, true, true, 0.5, "<5", nullptr, false},
      {"<5", 0, 0, 2, true, true, 5, "<5", nullptr, false},
      {"<5", 3, 1.5, 2, true, true, 7.5, "<5", nullptr, false},
      {"<5", 6, 0, 2, true, true, 10, "<5", nullptr, false},
      {"<5", 1, 7, 2, true, true, 0, "<5", nullptr, false},
      {">2420", 2, 0, 0, true, true, 2420, ">2420", nullptr, false},
      {"~12", 2, 0, 1, true, true, 18, "~12", nullptr, false},
      // The number is rounded half away from zero before the rule applies.
      {"<2.675", 0, 0, 2, true, true, 2.68, "<2.68", nullptr, false},
      {"<2.675", 2, 0, 2, true, true, 1.34, "<2.68", nullptr, false},
      {"<-0.5", 0, 0, 0, true, true, -1, "<-1", nullptr, false},
      {"<0.123456", 0, 0, 9999, true, true, 0.123456, "<0.123456", nullptr, false},
      {"< 5", 0, 0, 2, true, true, 5, "<5", nullptr, false},
      // Symbols that stand for the whole result.
      {"ND", 2, 0, 2, true, true, 0, "ND", nullptr, false},
      {"TNTC", 2, 0, 2, true, true, 9999, "TNTC", nullptr, false},
      {"NS", 2, 0, 2, true, true, 0, "NS", nullptr, false},
      // Refused or unknown: the trimmed result becomes the comment.
      {"<abc", 2, 0, 2, true, false, 0, "", "<abc", false},
      {"nd", 2, 0, 2, true, false, 0, "", "nd", false},
      {" see note ", 2, 0, 2, true, false, 0, "", "see note", false},
      {"*5", 2, 0, 2, true, false, 0, "", "*5", false},
      {"<5", 2, 0, 2, false, false, 0, "", "<5", false},
      // A stand-alone symbol with something that is no number after it.
      {"ND 5x", 2, 0, 2, true, false, 0, "", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.result + "' rule " + std::to_string(c.ltRule));
    CommonTypeVarRec v = symbolVariable(c.ltRule, c.ltFactor, c.decPlaces, c.allowSymbol);
    SymbolConversion r = ConvertSymbolResult(Variant(c.result), v, "");
    EXPECT_EQ(r.writeValue, c.write);
    EXPECT_EQ(r.conversionError, c.error);
    if (c.write) {
      EXPECT_DOUBLE_EQ(r.value, c.value);
      EXPECT_EQ(r.valueText, c.valueText);
    }
    if (c.comment)
      EXPECT_EQ(r.extraComment, Variant(c.comment));
    else
      EXPECT_TRUE(r.extraComment.isNull());
  }
}

// The number after a symbol is converted to the variable's units before it
// is rounded and the rule applies; without a converter it is not.
TEST(ImportRules, ConvertSymbolResultConvertsUnits) {
  KELConfiguration config;
  defineAllSettings(config);
  CommonUnitConvert converter(testsupport::testContext(), &config);
  ASSERT_TRUE(converter.Init());
  CommonTypeVarRec v = symbolVariable(2, 0, 9999);
  SymbolConversion r = ConvertSymbolResult(Variant("<5"), v, "ug/l", &converter);
  ASSERT_TRUE(r.writeValue);
  EXPECT_DOUBLE_EQ(r.value, 0.0025);
  EXPECT_EQ(r.valueText, "<0.005");
  r = ConvertSymbolResult(Variant("<5"), v, "ug/l", nullptr);
  EXPECT_DOUBLE_EQ(r.value, 2.5);
  // Rounded after converting: 1234 ug/l is 1.234 mg/l, 1.23 at 2 decimals.
  v = symbolVariable(0, 0, 2);
  r = ConvertSymbolResult(Variant(">1234"), v, "ug/l", &converter);
  EXPECT_DOUBLE_EQ(r.value, 1.23);
  EXPECT_EQ(r.valueText, ">1.23");
}

}  // namespace
}  // namespace tessera
