/*
 * Tests the unit converter: name normalisation, the pairs it predefines, the master switch,
 * operator-filled slots and setup with no keys or no configuration. The fixture points the process
 * logger at a text log in a temporary directory, with a buffer length of 1 and verbosity 9, and
 * the tests read that file back after a call to see what it logged. DefineTree runs once in the
 * fixture constructor so every unit key exists in m_cfg. Each test then builds its own converter
 * over that store and calls Init before converting. GetConvertedResult returns its input unchanged
 * whenever no registered pair matches.
 */
#include "importer/CommonUnitConvert.h"
#include "support/EngineTestContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/AppContext.h"
#include "app/KELConfiguration.h"
#include "app/KELLoggerTXT.h"
#include "app/SettingKeys.h"
#include "support/TestSupport.h"

namespace tessera {
namespace {

namespace ts = tessera::testsupport;

// Used in inputs and in expected log lines alike, so normalisation must keep this character
// unchanged.
const std::string kMicro = "\u00B5";  // the micro sign, as UTF-8 (C2 B5)

// A configuration with the unit keys defined, and a log at full verbosity
// whose messages the tests read back.
class UnitConvert : public ::testing::Test {
 protected:
  UnitConvert() {
    m_log.setLogPath((m_dir.path() / "log").string());
    m_log.setBufferLength(1);
    m_log.setVerbosity(9);
    m_log.setEnabled(true);
    // app() is process-wide, so it is reset here and again in the destructor; otherwise a logger
    // or configuration pointer from one test would reach the next, and UnitConvertSetup relies on
    // finding none.
    app() = AppContext{};
    app().logger = &m_log;
    // 0 means the keys were defined; UndefinedKeysOrNoConfiguration shows a non-zero result when
    // no store exists.
    EXPECT_EQ(CommonUnitConvert(testsupport::testContext(), &m_cfg).DefineTree(), 0);
  }
  ~UnitConvert() override { app() = AppContext{}; }

  // Writes all four keys of slot n, so a case fully replaces whatever an earlier case left in that
  // slot.
  void slot(int n, const char* enabled, const std::string& from, const char* factor,
            const std::string& to) {
    m_cfg.setItem(keys::unitSlot(n, "ENABLED"), enabled);
    m_cfg.setItem(keys::unitSlot(n, "FROMUNIT"), from);
    m_cfg.setItem(keys::unitSlot(n, "FACTOR"), factor);
    m_cfg.setItem(keys::unitSlot(n, "TOUNIT"), to);
  }

  // Log messages without the "hh:mm:ss : " stamp.
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    if (m_log.currentFileName().empty()) return out;
    std::ifstream in(m_log.currentFileName(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // "hh:mm:ss : " is 8 + 3 = 11 characters; a shorter line is kept whole, and a trailing '\r'
      // is dropped so CRLF logs still compare equal.
      out.push_back(line.size() >= 11 ? line.substr(11) : line);
    }
    return out;
  }
  std::vector<std::string> messagesStartingWith(const std::string& prefix) {
    std::vector<std::string> out;
    for (auto& m : messages())
      if (m.rfind(prefix, 0) == 0) out.push_back(m);
    return out;
  }
  bool logged(const std::string& line) {
    auto all = messages();
    return std::find(all.begin(), all.end(), line) != all.end();
  }

  ts::TempDir m_dir;
  KELLoggerTXT m_log;
  KELConfiguration m_cfg;
};

// Every blank is removed, even inside the name (" MG / L " gives "mg/l"), and only Latin-1
// capitals are lowered: the capital A with diaeresis changes, while the multiplication sign and
// sharp s stay.
TEST(UnitConvertNames, Normalisation) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {" MG / L ", "mg/l"},
      {"mg/l", "mg/l"},
      {"\tKg\t", "kg"},
      {"Deg.F", "deg.f"},
      {kMicro + "G/L", kMicro + "g/l"},
      {"\u00C4B \u00D7 \u00DF", "\u00E4b\u00D7\u00DF"},  // Latin-1 capitals only
      {"   ", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CommonUnitConvert::normaliseUnit(c.in), c.out) << c.in;
}

TEST_F(UnitConvert, InactiveUntilInit) {
  CommonUnitConvert conv(testsupport::testContext(), &m_cfg);
  // Before Init even a predefined pair passes the value through unchanged.
  EXPECT_FALSE(conv.isActive());
  EXPECT_EQ(conv.GetConvertedResult(5, "ug/l", "mg/l"), 5);
}

TEST_F(UnitConvert, PredefinedConversions) {
  CommonUnitConvert conv(testsupport::testContext(), &m_cfg);
  ASSERT_TRUE(conv.Init());
  struct Case {
    double value;
    std::string from, to;
    double expected;
    std::string logLine;  // empty: nothing logged
  } cases[] = {
      {5, "ug/l", "mg/l", 0.005, "UnitConverter: Converted 5 [ug/l] to 0.005 [mg/l]"},
      {5, " UG / L ", "Mg / l", 0.005, "UnitConverter: Converted 5 [ug/l] to 0.005 [mg/l]"},
      {5, kMicro + "g/l", "mg/l", 0.005,
       "UnitConverter: Converted 5 [" + kMicro + "g/l] to 0.005 [mg/l]"},
      {2, "mg/l", kMicro + "G/L", 2000,
       "UnitConverter: Converted 2 [mg/l] to 2000 [" + kMicro + "g/l]"},
      {3, "ng/l", "mg/l", 3e-6, "UnitConverter: Converted 3 [ng/l] to 0.000003 [mg/l]"},
      {7, "mg/kg", "mcg/kg", 7000, "UnitConverter: Converted 7 [mg/kg] to 7000 [mcg/kg]"},
      {0.5, "cfu/1ml", "cfu/100ml", 0.005,
       "UnitConverter: Converted 0.5 [cfu/1ml] to 0.005 [cfu/100ml]"},
      {212, "Deg.F", "degc", 100, "UnitConverter: Converted 212 [deg.f] to 100 [degc]"},
      {100, "degc", "degf", 212, "UnitConverter: Converted 100 [degc] to 212 [degf]"},
      {-40, "DegreesF", "DEGC", -40, "UnitConverter: Converted -40 [degreesf] to -40 [degc]"},
      {50, "degreef.", "degc", 10, "UnitConverter: Converted 50 [degreef.] to 10 [degc]"},
      // No conversion: same unit, opposite direction only, unknown, blank.
      {5, "MG / L ", "mg/l", 5, ""},
      {1, "mg/l", "ng/l", 1, ""},
      {1, "furlong", "mg/l", 1, ""},
      {1, "ug/l", "furlong", 1, ""},
      {1, "", "mg/l", 1, ""},
      {1, "ug/l", "  ", 1, ""},
      {1, "u g/l", "mg/l", 0.001, "UnitConverter: Converted 1 [ug/l] to 0.001 [mg/l]"},
      {1, "mu g/l", "mg/l", 1, ""},
      // Overflow passes the value through.
      {1e306, "mg/l", "ug/l", 1e306, ""},
  };
  // Counting "Converted" lines before and after each call proves that a pass-through logs nothing.
  // Blanks are removed before lookup, so "u g/l" becomes "ug/l" and converts, while "mu g/l"
  // becomes an unknown name. 1e306 mg/l times 1000 would overflow, so the value comes back as
  // given and nothing is logged.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " [" + c.from + "] -> [" + c.to + "]");
    size_t before = messagesStartingWith("UnitConverter: Converted").size();
    EXPECT_DOUBLE_EQ(conv.GetConvertedResult(c.value, c.from, c.to), c.expected);
    auto lines = messagesStartingWith("UnitConverter: Converted");
    if (c.logLine.empty()) {
      EXPECT_EQ(lines.size(), before);
    } else {
      ASSERT_EQ(lines.size(), before + 1);
      EXPECT_EQ(lines.back(), c.logLine);
    }
  }
}

TEST_F(UnitConvert, InitLogsEachRegisteredPairOnce) {
  CommonUnitConvert conv(testsupport::testContext(), &m_cfg);
  ASSERT_TRUE(conv.Init());
  auto added = messagesStartingWith("UnitConverter : Added");
  // A pair already registered is not added or logged again, so 28 predefined slots give 27 lines.
  EXPECT_EQ(added.size(), 27u);  // 28 slots, slot 12 repeats slot 11
  EXPECT_TRUE(logged("UnitConverter : Added 'ng/l -> 0.000001 -> mg/l' as a valid conversion."));
  EXPECT_TRUE(
      logged("UnitConverter : Added '" + kMicro + "g/l -> 0.001 -> mg/l' as a valid conversion."));
  EXPECT_TRUE(logged("UnitConverter : Added 'mg/kg -> 1000 -> mcg/kg' as a valid conversion."));
  // Factors -1 and -2 are registered for temperature pairs: 212 degf gives 100 degc, and 100 degc
  // gives 212 degf, so they select formulas rather than multiply.
  EXPECT_TRUE(logged("UnitConverter : Added 'degf -> -1 -> degc' as a valid conversion."));
  EXPECT_TRUE(logged("UnitConverter : Added 'degreec. -> -2 -> degf' as a valid conversion."));
}

TEST_F(UnitConvert, MasterSwitch) {
  // None of these spellings switches conversion on, while the value DefineTree leaves in place
  // lets Init succeed in the other tests; a switched-off converter logs nothing at all.
  for (const char* value : {"FALSE", "true", "True", " TRUE", ""}) {
    m_cfg.setItem(keys::UnitConvertEnabled, value);
    CommonUnitConvert conv(testsupport::testContext(), &m_cfg);
    EXPECT_FALSE(conv.Init()) << value;
    EXPECT_FALSE(conv.isActive()) << value;
    EXPECT_EQ(conv.GetConvertedResult(5, "ug/l", "mg/l"), 5) << value;
  }
  EXPECT_TRUE(messagesStartingWith("UnitConverter").empty());
}

// Slots as an operator might fill them in, each checked on a fresh
// converter over the predefined ones.
TEST_F(UnitConvert, ConfiguredSlots) {
  struct Slot {
    int n;
    const char* enabled;
    std::string from;
    const char* factor;
    std::string to;
  };
  struct Case {
    const char* what;
    std::vector<Slot> slots;
    double value;
    std::string from, to;
    double expected;
  } cases[] = {
      {"a later slot does not replace a predefined pair",
       {{29, "TRUE", "ug/l", "0.5", "mg/l"}},
       5,
       "ug/l",
       "mg/l",
       0.005},
      {"the lower slot of two wins",
       {{29, "TRUE", "aa", "0.5", "bb"}, {30, "TRUE", "AA", "0.25", "BB"}},
       4,
       "aa",
       "bb",
       2},
      {"a disabled predefined slot leaves room",
       {{2, "FALSE", "mcg/l", "0.001", "mg/l"}, {29, "TRUE", "mcg/l", "0.002", "mg/l"}},
       1,
       "mcg/l",
       "mg/l",
       0.002},
      {"ENABLED is compared exactly", {{29, "True", "aa", "2", "bb"}}, 3, "aa", "bb", 3},
      {"a FACTOR that is not a number is 1", {{29, "TRUE", "aa", "ten", "bb"}}, 7, "aa", "bb", 7},
      {"a thousands separator is not a number",
       {{29, "TRUE", "aa", "1,000", "bb"}},
       7,
       "aa",
       "bb",
       7},
      {"FACTOR with blanks is a number",
       {{29, "TRUE", " Kilo Gram ", " 1000 ", "G"}},
       2,
       "kilogram",
       "g",
       2000},
      {"FACTOR -3 is never registered", {{29, "TRUE", "aa", "-3", "bb"}}, 7, "aa", "bb", 7},
      {"FACTOR -1.5 is never registered", {{29, "TRUE", "aa", "-1.5", "bb"}}, 7, "aa", "bb", 7},
      // A registered -1.5 would convert nothing either; only a later slot
      // for the same pair tells a refused factor from a registered one.
      {"FACTOR -1.5 blocks nothing: a later slot for the pair applies",
       {{29, "TRUE", "aa", "-1.5", "bb"}, {30, "TRUE", "aa", "3", "bb"}},
       2,
       "aa",
       "bb",
       6},
      {"FACTOR 0 multiplies", {{29, "TRUE", "aa", "0", "bb"}}, 7, "aa", "bb", 0},
      {"a refused pair leaves room for a later slot",
       {{29, "TRUE", "aa", "-3", "bb"}, {30, "TRUE", "aa", "3", "bb"}},
       2,
       "aa",
       "bb",
       6},
      {"a custom Celsius code", {{29, "TRUE", "C", "-2", "F"}}, 0, "c", "f", 32},
      {"exponent form", {{29, "TRUE", "aa", "1e-3", "bb"}}, 2, "aa", "bb", 0.002},
  };
  // m_cfg is shared by all cases, so slots 2, 29 and 30 go back to their defaults first. The first
  // slot to register a pair wins; a disabled slot or a refused factor leaves the pair free for a
  // later slot. A FACTOR that does not parse acts as 1, blanks around a number are trimmed, and
  // custom slots may use the -2 code: 0 c gives 32 f.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Back to the defaults for slots 2, 29 and 30.
    slot(2, "TRUE", "mcg/l", "0.001", "mg/l");
    slot(29, "FALSE", "", "1", "");
    slot(30, "FALSE", "", "1", "");
    for (const Slot& s : c.slots) slot(s.n, s.enabled, s.from, s.factor, s.to);
    CommonUnitConvert conv(testsupport::testContext(), &m_cfg);
    // A fresh converter for each case, since a second Init only adds pairs and would keep those
    // from the previous case.
    ASSERT_TRUE(conv.Init());
    EXPECT_DOUBLE_EQ(conv.GetConvertedResult(c.value, c.from, c.to), c.expected);
  }
}

TEST_F(UnitConvert, RefusedFactorIsNotLogged) {
  slot(29, "TRUE", "aa", "-3", "bb");
  CommonUnitConvert conv(testsupport::testContext(), &m_cfg);
  ASSERT_TRUE(conv.Init());
  // A refused factor produces no "Added" line, so no message may mention the pair at all.
  for (const auto& m : messages()) EXPECT_EQ(m.find("'aa"), std::string::npos) << m;
  EXPECT_EQ(conv.GetConvertedResult(7, "aa", "bb"), 7);
  EXPECT_TRUE(messagesStartingWith("UnitConverter: Converted").empty());
}

TEST_F(UnitConvert, BlankUnitsRegisterButNeverMatch) {
  slot(29, "TRUE", "  ", "2", "mg/l");
  slot(30, "TRUE", "ug/l", "2", "");
  CommonUnitConvert conv(testsupport::testContext(), &m_cfg);
  ASSERT_TRUE(conv.Init());
  // Blank names are registered and logged with an empty side, yet a lookup with a blank unit never
  // converts.
  EXPECT_TRUE(logged("UnitConverter : Added ' -> 2 -> mg/l' as a valid conversion."));
  EXPECT_TRUE(logged("UnitConverter : Added 'ug/l -> 2 -> ' as a valid conversion."));
  EXPECT_EQ(conv.GetConvertedResult(7, "", "mg/l"), 7);
  EXPECT_EQ(conv.GetConvertedResult(7, "ug/l", ""), 7);
}

TEST_F(UnitConvert, InitAgainOnlyAdds) {
  CommonUnitConvert conv(testsupport::testContext(), &m_cfg);
  ASSERT_TRUE(conv.Init());
  slot(3, "TRUE", "ug/l", "0.5", "mg/l");
  slot(29, "TRUE", "aa", "3", "bb");
  // The second Init keeps ug/l -> mg/l at 0.001 despite the new slot 3, but does register the new
  // aa -> bb pair.
  ASSERT_TRUE(conv.Init());
  EXPECT_DOUBLE_EQ(conv.GetConvertedResult(5, "ug/l", "mg/l"), 0.005);
  EXPECT_DOUBLE_EQ(conv.GetConvertedResult(2, "aa", "bb"), 6);
}

TEST_F(UnitConvert, UsesTheProcessConfigurationByDefault) {
  // With no store passed, the converter reads the process configuration.
  app().config = &m_cfg;
  CommonUnitConvert conv{testsupport::testContext()};
  ASSERT_TRUE(conv.Init());
  EXPECT_DOUBLE_EQ(conv.GetConvertedResult(5, "ug/l", "mg/l"), 0.005);
}

TEST(UnitConvertSetup, UndefinedKeysOrNoConfiguration) {
  // An empty store has none of the unit keys, so Init fails and the converter stays inactive.
  app() = AppContext{};
  KELConfiguration empty;
  CommonUnitConvert conv(testsupport::testContext(), &empty);
  EXPECT_FALSE(conv.Init());
  EXPECT_FALSE(conv.isActive());
  EXPECT_EQ(conv.GetConvertedResult(5, "ug/l", "mg/l"), 5);

  CommonUnitConvert none{testsupport::testContext()};  // no store passed, none in the process
  // Without any store there is nowhere to define keys, hence the non-zero result.
  EXPECT_NE(none.DefineTree(), 0);
  EXPECT_FALSE(none.Init());
}

TEST(UnitConvertSetup, DefineTreeKeepsValuesPresent) {
  app() = AppContext{};
  KELConfiguration cfg;
  CommonUnitConvert conv(testsupport::testContext(), &cfg);
  // A second DefineTree keeps values already set (0.5 stays) and fills the defaults: slot 4 holds
  // the micro-gram name and slot 100 still has FACTOR "1", so keys are defined at least up to slot
  // 100.
  ASSERT_EQ(conv.DefineTree(), 0);
  cfg.setItem(keys::unitSlot(3, "FACTOR"), "0.5");
  ASSERT_EQ(conv.DefineTree(), 0);
  EXPECT_EQ(cfg.item(keys::unitSlot(3, "FACTOR")), "0.5");
  EXPECT_EQ(cfg.item(keys::unitSlot(4, "FROMUNIT")), kMicro + "g/l");
  EXPECT_EQ(cfg.item(keys::unitSlot(100, "FACTOR")), "1");
}

}  // namespace
}  // namespace tessera
