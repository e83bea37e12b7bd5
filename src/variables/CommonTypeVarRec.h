#pragma once
// One target variable as the import needs it: its identity, LIMS keys,
// type, units, decimals, approval level, symbol rules and text list.
//
// The loader (CommonTypeVar) fills a record once through the setters, which
// take the database column as it came back: text setters store the value
// as text (Null becomes ""), number setters apply the fallbacks noted on
// each. Afterwards the record is read-only for the run.
//
// Failure: nothing here throws; lookups that cannot answer give 0 or an
// empty optional.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/HashTable.h"
#include "common/Variant.h"

namespace tessera {

class CommonTypeVarRec {
 public:
  // One symbol rule of the variable (see AddSymbol).
  struct Symbol {
    std::string symbol;
    bool allowNumeric = false;
    std::int16_t rule = 0;
    double factor = 0;
  };

  // Decimals that mean "keep the decimals as delivered".
  static constexpr std::int16_t kKeepDecimals = 9999;
  // Decimals used when the column cannot be read as a number.
  static constexpr std::int16_t kDefaultDecimals = 5;

  // --- getters -------------------------------------------------------------
  std::int32_t gID() const { return m_id; }
  const std::string& gFacilID() const { return m_facilID; }
  std::int32_t gNumber() const { return m_number; }
  const std::string& gName() const { return m_name; }
  const std::string& gVarType() const { return m_varType; }
  const std::string& gUnits() const { return m_units; }
  std::int16_t gDecPlaces() const { return m_decPlaces; }
  const std::string& gDesc() const { return m_desc; }
  std::int32_t gDataApproval() const { return m_dataApproval; }
  const std::string& gLimsLocation() const { return m_limsLocation; }
  const std::string& gLimsTest() const { return m_limsTest; }
  const std::string& gLimsUd1() const { return m_limsUd1; }
  const std::string& gLimsUd2() const { return m_limsUd2; }
  const std::string& gLimsUd3() const { return m_limsUd3; }
  bool gAllowSymbol() const { return m_allowSymbol; }
  bool gLimitToLIST() const { return m_limitToList; }
  std::int16_t SymbolCount() const { return static_cast<std::int16_t>(m_symbols.size()); }

  // --- setters (column values) ---------------------------------------------
  // Whole numbers; Null or text that is not a number gives 0.
  void setId(const Variant& v);
  void setNumber(const Variant& v);
  // Null gives 0.
  void setDataApproval(const Variant& v);
  // A number (or numeric text) rounded half to even; anything else, or a
  // value outside 16 bits, gives kDefaultDecimals.
  void setDecPlaces(const Variant& v);
  void setFacilID(const Variant& v) { m_facilID = v.toText(); }
  void setName(const Variant& v) { m_name = v.toText(); }
  void setVartype(const Variant& v) { m_varType = v.toText(); }
  void setUnits(const Variant& v) { m_units = v.toText(); }
  void setDesc(const Variant& v) { m_desc = v.toText(); }
  void setLimsLocation(const Variant& v) { m_limsLocation = v.toText(); }
  void setLimsTest(const Variant& v) { m_limsTest = v.toText(); }
  void setLimsUD1(const Variant& v) { m_limsUd1 = v.toText(); }
  void setLimsUD2(const Variant& v) { m_limsUd2 = v.toText(); }
  void setLimsUD3(const Variant& v) { m_limsUd3 = v.toText(); }
  void setAllowSymbol(bool on) { m_allowSymbol = on; }
  void setLimitToLIST(bool on) { m_limitToList = on; }

  // --- symbols -------------------------------------------------------------
  // Appends a symbol rule; positions run 0 .. SymbolCount() - 1.
  void AddSymbol(std::string_view symbol, bool allowNumeric, std::int16_t rule, double factor);
  // The rule at `index`, or nothing when the index is out of range.
  std::optional<Symbol> GetSymbolByIndex(int index) const;

  // --- text list -----------------------------------------------------------
  // Replaces the text list with the TAB-separated entries of `list`: each
  // trimmed and upper-cased; blank entries and repeats are passed over; the
  // others get positions 1, 2, ... in order.
  void LoadTextListHash(std::string_view list);
  // The 1-based position of `text` (trimmed, upper-cased) in the list; 0
  // when it is not there, when it is blank, or on any error.
  std::int16_t GetTextListHashIndex(std::string_view text) const;
  long textListCount() const { return m_textList.count(); }

 private:
  std::int32_t m_id = 0;
  std::string m_facilID;
  std::int32_t m_number = 0;
  std::string m_name;
  std::string m_varType;
  std::string m_units;
  std::int16_t m_decPlaces = kDefaultDecimals;
  std::string m_desc;
  std::int32_t m_dataApproval = 0;
  std::string m_limsLocation, m_limsTest, m_limsUd1, m_limsUd2, m_limsUd3;
  bool m_allowSymbol = false;
  bool m_limitToList = false;
  std::vector<Symbol> m_symbols;
  HashTable<std::int16_t> m_textList{16, 16, 16};
};

}  // namespace tessera
