#include "importer/CommonUnitConvert.h"

#include <cmath>
#include <exception>

#include "app/EngineContext.h"
#include "app/KELConfiguration.h"
#include "app/SettingKeys.h"
#include "app/SettingsCatalogue.h"
#include "common/Error.h"
#include "common/Text.h"

namespace tessera {

namespace {

constexpr long kNoConfigurationError = 91;  // "Object variable not set"

// Table keys carry a leading mark so that an empty unit name (a slot with
// a blank FROMUNIT or TOUNIT) can be registered like any other; lookups
// never reach it because blank names return early.
std::string tableKey(const std::string& normalised) {
  return "#" + normalised;
}

// Lower-cases ASCII and the Latin-1 capitals (U+00C0..U+00DE without the
// multiplication sign U+00D7), which are the letters unit names use; other
// characters, the micro sign among them, stay as they are.
std::string lowerUnitText(std::string_view s) {
  std::string out = text::lower(s);
  for (size_t i = 0; i + 1 < out.size(); ++i) {
    auto lead = static_cast<unsigned char>(out[i]);
    auto next = static_cast<unsigned char>(out[i + 1]);
    if (lead == 0xC3 && next >= 0x80 && next <= 0x9E && next != 0x97) {
      out[i + 1] = static_cast<char>(next + 0x20);
      ++i;
    }
  }
  return out;
}

}  // namespace

CommonUnitConvert::CommonUnitConvert(const EngineContext& ctx, KELConfiguration* config)
    : m_ctx(ctx), m_config(config) {}

KELConfiguration* CommonUnitConvert::config() const {
  return m_config ? m_config : m_ctx.config;
}

std::string CommonUnitConvert::normaliseUnit(std::string_view name) {
  std::string lowered = lowerUnitText(text::trim(name));
  std::string out;
  out.reserve(lowered.size());
  for (char c : lowered)
    if (c != ' ') out.push_back(c);
  return out;
}

long CommonUnitConvert::DefineTree() {
  KELConfiguration* cfg = config();
  if (!cfg) return kNoConfigurationError;
  try {
    defineUnitConversionSettings(*cfg);
    return 0;
  } catch (const NumberedError& e) {
    m_ctx.writeLog("UnitConverter : DefineTree failed: " + std::to_string(e.number()) + " - " +
                       e.description(),
                   1);
    return e.number();
  } catch (const std::exception& e) {
    m_ctx.writeLog(std::string("UnitConverter : DefineTree failed: ") + e.what(), 1);
    return 5;
  }
}

bool CommonUnitConvert::Init() {
  KELConfiguration* cfg = config();
  if (!cfg) return false;
  try {
    if (cfg->item(keys::UnitConvertEnabled) != "TRUE") {
      m_active = false;
      return false;
    }
    for (int n = 1; n <= kUnitSlotCount; ++n) {
      if (cfg->item(keys::unitSlot(n, "ENABLED")) != "TRUE") continue;
      std::string from = cfg->item(keys::unitSlot(n, "FROMUNIT"));
      std::string to = cfg->item(keys::unitSlot(n, "TOUNIT"));
      // A factor that is not a number keeps the value as it is.
      double factor = text::parseNumber(cfg->item(keys::unitSlot(n, "FACTOR"))).value_or(1.0);
      addConversion(from, to, factor);
    }
    m_active = true;
    return true;
  } catch (const NumberedError& e) {
    m_ctx.writeLog(
        "UnitConverter : Init failed: " + std::to_string(e.number()) + " - " + e.description(), 1);
  } catch (const std::exception& e) {
    m_ctx.writeLog(std::string("UnitConverter : Init failed: ") + e.what(), 1);
  }
  m_active = false;
  return false;
}

void CommonUnitConvert::addConversion(std::string_view fromName, std::string_view toName,
                                      double factor) {
  std::string from = normaliseUnit(fromName);
  std::string to = normaliseUnit(toName);
  std::shared_ptr<InnerTable> inner;
  if (const auto* found = m_table.lookup(tableKey(to))) inner = *found;
  if (!inner) inner = std::make_shared<InnerTable>(16, 16, 16);
  if (inner->exists(tableKey(from))) return;  // the first registration of a pair wins
  double probe = 0;
  if (factor < 0 && !applyNegativeCode(factor, 1.0, probe)) return;
  // A factor beyond the range of a double ("1e999") could only overflow.
  if (!std::isfinite(factor)) return;
  inner->add(tableKey(from), factor);
  m_table.setItem(tableKey(to), inner);
  m_ctx.writeLog("UnitConverter : Added '" + from + " -> " + text::numberToText(factor) + " -> " +
                     to + "' as a valid conversion.",
                 6);
}

bool CommonUnitConvert::applyNegativeCode(double code, double value, double& result) {
  if (code == -1.0) {
    result = (value - 32.0) / 1.8;
    return true;
  }
  if (code == -2.0) {
    result = value * 1.8 + 32.0;
    return true;
  }
  return false;
}

const double* CommonUnitConvert::findFactor(const std::string& from, const std::string& to) const {
  const auto* inner = m_table.lookup(tableKey(to));
  if (!inner || !*inner) return nullptr;
  return (*inner)->lookup(tableKey(from));
}

std::optional<double> CommonUnitConvert::FactorFor(std::string_view fromUnits,
                                                   std::string_view toUnits) const {
  if (!m_active) return std::nullopt;
  try {
    const std::string from = normaliseUnit(fromUnits);
    const std::string to = normaliseUnit(toUnits);
    if (from.empty() || to.empty() || from == to) return std::nullopt;
    const double* factor = findFactor(from, to);
    if (!factor || (*factor < 0 && *factor != -1.0 && *factor != -2.0)) return std::nullopt;
    return *factor;
  } catch (const std::exception& e) {
    m_ctx.writeLog(std::string("UnitConverter: looking up a factor failed: ") + e.what(), 1);
    return std::nullopt;
  }
}

double CommonUnitConvert::GetConvertedResult(double value, std::string_view fromUnits,
                                             std::string_view toUnits) {
  if (!m_active) return value;
  try {
    std::string from = normaliseUnit(fromUnits);
    std::string to = normaliseUnit(toUnits);
    if (from.empty() || to.empty() || from == to) return value;
    const double* factor = findFactor(from, to);
    if (!factor) return value;
    double result = value;
    if (*factor >= 0) {
      result = value * *factor;
    } else if (!applyNegativeCode(*factor, value, result)) {
      return value;
    }
    // An overflow (or a value that was no number) passes the value through.
    if (!std::isfinite(result)) return value;
    m_ctx.writeLog("UnitConverter: Converted " + text::numberToText(value) + " [" + from + "] to " +
                       text::numberToText(result) + " [" + to + "]",
                   5);
    return result;
  } catch (const std::exception& e) {
    m_ctx.writeLog(std::string("UnitConverter: converting a value failed: ") + e.what(), 1);
    return value;
  }
}

}  // namespace tessera
