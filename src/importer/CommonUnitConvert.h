#pragma once
// Converts a numeric laboratory result from the units it arrived in to the
// units its target variable is held in (ug/l -> mg/l, degF -> degC), from
// a table of conversions configured in up to 100 numbered slots
// (TARGET\UNITCONVERT\UNIT<n>\ENABLED, FROMUNIT, FACTOR, TOUNIT) under the
// master switch TARGET\UNITCONVERT\ENABLED.
//
// Unit names are compared after normalising: trimmed, lower-cased (ASCII
// and the Latin-1 letters), every space removed, so " MG / L" and "mg/l"
// are one unit. "µg/l" (with the micro sign U+00B5) and "ug/l" are
// different names; the predefined slots list both.
//
// A factor of 0 or more multiplies. Two negative codes name the
// temperature conversions: -1 degrees Fahrenheit to Celsius, -2 Celsius to
// Fahrenheit. Any other negative factor is not a conversion and is never
// registered. When two slots name the same pair, the first registered
// (lower-numbered) wins.
//
// Lifecycle: empty and inactive after construction; Init() reads the
// configuration, fills the table and activates it. Calling Init() again
// adds newly enabled pairs and never replaces registered ones.
//
// Configuration and log: the store passed to the constructor, or the
// context's (EngineContext::config) when none was passed; the lines go to
// the context's log writer (Added at verbosity 6, Converted at 5).
//
// Failure: GetConvertedResult never raises; whatever goes wrong (including
// an overflow) answers the value unchanged. Init answers false when the
// configuration cannot be read (keys not defined, no store), leaving the
// converter inactive.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/HashTable.h"

namespace tessera {

class EngineContext;
class KELConfiguration;

class CommonUnitConvert {
 public:
  // `ctx` is not owned; it outlives the converter.
  explicit CommonUnitConvert(const EngineContext& ctx, KELConfiguration* config = nullptr);

  // Defines the master switch and the 100 slots with their defaults (28
  // predefined conversions) without touching values already present.
  // Returns 0, or the error number.
  long DefineTree();
  // Reads the configuration and builds the table. True when active.
  bool Init();
  // The value in toUnits, or the value unchanged when no conversion applies.
  double GetConvertedResult(double value, std::string_view fromUnits, std::string_view toUnits);

  bool isActive() const { return m_active; }
  // The factor GetConvertedResult would apply from fromUnits to toUnits (a
  // negative one names a temperature conversion); nullopt when it would
  // pass the value through unchanged. Writes no log line.
  std::optional<double> FactorFor(std::string_view fromUnits, std::string_view toUnits) const;
  // Trim, lower-case, drop every space.
  static std::string normaliseUnit(std::string_view name);

 private:
  using InnerTable = HashTable<double>;

  KELConfiguration* config() const;
  void addConversion(std::string_view from, std::string_view to, double factor);
  // Applies code -1 or -2 to `value`; false for any other code.
  static bool applyNegativeCode(double code, double value, double& result);
  const double* findFactor(const std::string& from, const std::string& to) const;

  const EngineContext& m_ctx;
  KELConfiguration* m_config;
  bool m_active = false;
  // Normalised to-unit -> (normalised from-unit -> factor).
  HashTable<std::shared_ptr<InnerTable>> m_table{64, 64, 64};
};

}  // namespace tessera
