#pragma once
// The run's loaded target variables and the lookups by which a LIMS result
// finds them.
//
// ReadNorvikTessera loads, for every variable a CommonVarGatherer collected,
// one CommonTypeVarRec (LIMS keys, type, units, decimals, approval, symbol
// rules, text list), together with the site symbol table and the facilities'
// logbook cross-references. Records are keyed by upper-cased facility id +
// "~" + variable id and do not change afterwards.
//
// Lookups answer a match result: the keys of the matching records
// ("WTP1~1001"), joined by TAB, "" when nothing matches. Each compares the
// LIMS keys it is given with the record's: exactly, or with both sides
// upper-cased when the ignore-case switch is on (the setting
// TARGET\IGNORECASEDURINGMATCH\ENABLED is exactly "TRUE"; read once when
// the set is created). The facility argument is always compared exactly
// with the key's facility part (its text before the first "~"), so a
// lower-case facility id matches nothing. Members with "L" read the
// record's test field as a list split at a separator (an empty field is
// one empty part; an empty separator leaves the field whole).
//
// Cost: candidates come from indexes by facility and LIMS keys
// (PackedKeyTable), built on the first lookup after loading (again after a
// record is added; a test-list index on the first use of a separator), so
// a lookup costs the same with a hundred or tens of thousands of variables.
// Results hold the same entries a walk over every record would find, in
// the records table's key order. Not thread-safe until prepareLookups:
// before it even the const lookups build internal state; after it they only
// read, and the facilities of a run imported at once share the run's set.
//
// Ownership: the set owns its records; GetVarRecord hands out shared
// references. Connections are opened and closed inside ReadNorvikTessera.
//
// Failure: ReadNorvikTessera answers false when the root connection or the
// symbol table cannot be read (more than 15 symbols included) or a
// facility cannot be reached; a single variable that cannot be read is
// logged and left out. Lookups never throw; an unexpected error is logged
// and answers "".
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/HashTable.h"
#include "variables/CommonTypeVarRec.h"

namespace tessera::db {
class Connection;
class Recordset;
}  // namespace tessera::db

namespace tessera {

class CommonVarGatherer;
class EngineContext;

class CommonTypeVar {
 public:
  // One entry of the site symbol table (positions 1 .. 15).
  struct SiteSymbol {
    std::string symbol;             // trimmed
    std::int16_t allowNumeric = 0;  // as stored; 0 when Null
  };
  static constexpr int kMaxSiteSymbols = 15;

  // Reads the ignore-case switch from the configuration (false on any
  // error). Logs through `ctx` (not owned; it outlives the set).
  explicit CommonTypeVar(const EngineContext& ctx);
  CommonTypeVar(const EngineContext& ctx, bool ignoreCase);
  ~CommonTypeVar();
  CommonTypeVar(const CommonTypeVar&) = delete;
  CommonTypeVar& operator=(const CommonTypeVar&) = delete;

  // Loads the gatherer's variables. The three lists receive, in parallel,
  // each facility's logbook cross-references: logbook id (the LBXREF
  // setting's name from its 8th character), facility id and the value;
  // entries are appended.
  bool ReadNorvikTessera(const CommonVarGatherer& gatherer, std::vector<std::string>& logbookIds,
                         std::vector<std::string>& logbookFacilities,
                         std::vector<std::string>& logbookXrefs);

  // The record of a facility (upper-cased here) and variable; null when absent.
  std::shared_ptr<const CommonTypeVarRec> GetVarRecord(std::string_view facilityId,
                                                       std::int32_t varid) const;

  // --- lookups -----------------------------------------------------------
  // Location only.
  std::string GetVarFromLoc(std::string_view facility, std::string_view location) const;
  // Location and test; with ignore case the given location and test are
  // also trimmed (the record's are not).
  std::string GetVarFromLocTest(std::string_view facility, std::string_view location,
                                std::string_view test) const;
  // Location, and the test as one part of the record's test list. At log
  // level 9 writes "TargetLIMSLOC=...  TargetLimsTest=..." per variable of
  // the facility.
  std::string GetVarFromLocTestL(std::string_view facility, std::string_view location,
                                 std::string_view test, std::string_view separator = ",") const;
  std::string GetVarFromLocTestUd1(std::string_view facility, std::string_view location,
                                   std::string_view test, std::string_view ud1) const;
  std::string GetVarFromLocTestUd2(std::string_view facility, std::string_view location,
                                   std::string_view test, std::string_view ud2) const;
  // Location, test in the record's test list, and UD1 only when `ud1` is
  // not empty. What the import uses (with separator ",").
  std::string GetVarFromLocTestLud1(std::string_view facility, std::string_view location,
                                    std::string_view test, std::string_view ud1,
                                    std::string_view separator) const;
  // Location, test, UD1 and UD2; traces its comparisons at level 9.
  std::string GetVarFromLocTestUd1Ud2(std::string_view facility, std::string_view location,
                                      std::string_view test, std::string_view ud1,
                                      std::string_view ud2) const;
  std::string GetVarFromLocTestUd1Ud2Ud3(std::string_view facility, std::string_view location,
                                         std::string_view test, std::string_view ud1,
                                         std::string_view ud2, std::string_view ud3) const;

  // --- the set -------------------------------------------------------------
  // Empties the set and sizes the records table for `totalVariables`
  // (twice as many buckets), as loading does first.
  void ReserveRecords(long totalVariables);
  // Adds a filled record under upper(gFacilID) + "~" + gID: the path the
  // loader uses. False (nothing changed) when the key exists or is invalid.
  bool AddVarRecord(std::shared_ptr<CommonTypeVarRec> record);
  long count() const { return m_records.count(); }
  // Record keys in the table's enumeration order.
  std::vector<std::string> keys() const { return m_records.keys(); }
  bool IgnoreCase() const { return m_ignoreCase; }
  const std::vector<SiteSymbol>& siteSymbols() const { return m_siteSymbols; }
  // Builds the lookup index now; afterwards lookups only read, so threads
  // may share the set.
  void prepareLookups() const;

 private:
  struct Index;
  struct Entry;

  const EngineContext& m_ctx;

  bool loadSiteSymbols(db::Connection& root);
  void ExpandVaridToRecord(const std::string& facility, std::int32_t varid, db::Connection& cnn);
  void LoadSymbolRules(CommonTypeVarRec& record, std::int32_t varid, db::Connection& cnn) const;
  // A facility's variables, read a few hundred per query.
  void ExpandFacilityVariables(const std::string& facility, const std::vector<std::int32_t>& varids,
                               db::Connection& cnn);
  // Builds the variable from its vardesc row (`rs` at that row); the symbol
  // rules come from `symbols` when the row holds them, else from a query.
  void addVariableRecord(const std::string& facility, std::int32_t varid, const db::Recordset& rs,
                         const db::Recordset* symbols, db::Connection& cnn);
  void applySymbolRules(CommonTypeVarRec& record, const db::Recordset& rs) const;

  Index& index() const;

  std::string norm(std::string_view s) const;
  std::string listLookup(const char* name, std::string_view facility, std::string_view location,
                         std::string_view test, const std::string* ud1, std::string_view separator,
                         bool traceEachVariable) const;

  bool m_ignoreCase = false;
  HashTable<std::shared_ptr<CommonTypeVarRec>> m_records;
  std::vector<SiteSymbol> m_siteSymbols;
  mutable std::unique_ptr<Index> m_index;
};

}  // namespace tessera
