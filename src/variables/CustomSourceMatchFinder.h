#pragma once
// Decides which target variables one LIMS source record belongs to and
// walks the import run through them, giving for each the value to write.
//
// Matching uses two lookups of the run's variable set (CommonTypeVar):
//  A  location, test as one part of the variable's comma-separated test
//     list, and the record's first user key (LimsUD1) only when the record
//     has one (GetVarFromLocTestLud1);
//  B  location and test (GetVarFromLocTest), kept only for variables whose
//     own first user key is blank or equals the record's, both trimmed and
//     upper-cased whatever the ignore-case setting says.
// The match list is A followed by the kept B, without repeats (the first
// occurrence stays).
//
// Walk:
//   CustomSourceMatchFinder f;
//   if (f.MatchExists(vars, rec, facility))
//     for (; !f.Eof(); f.MoveNext())
//       if (auto var = f.CurrentTypeVarRec()) write(var, f.getCustomResult());
//
// getCustomResult applies the variable's sample-ID prefix (its second user
// key): a record whose sample ID (LimsUD2) does not begin with the prefix
// (exactly, case-sensitively) gives Null, which means "comment only".
//
// Ownership: the finder keeps pointers to the variable set and the record
// given to MatchExists; both must outlive the walk. One finder per record.
//
// Failure: nothing here throws; a finder whose MatchExists answered false
// has an empty list.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/Variant.h"
#include "variables/CommonTypeLimsMatchRec.h"
#include "variables/CommonTypeVarRec.h"

namespace tessera {

class CommonTypeVar;
class EngineContext;

class CustomSourceMatchFinder {
 public:
  // Traces through `ctx` (not owned; it outlives the finder).
  explicit CustomSourceMatchFinder(const EngineContext& ctx) : m_ctx(ctx) {}

  // Builds the match list of `record` among the variables of `facilityId`.
  // Logs its begin and its result string at level 9.
  bool MatchExists(const CommonTypeVar& variables, const CommonTypeLimsMatchRec& record,
                   const std::string& facilityId);

  // Number of entries ("RecordCound" is the name the import run uses).
  std::int32_t RecordCound() const { return static_cast<std::int32_t>(m_entries.size()); }
  // True when the cursor is past the last entry. (EOF is a macro in C.)
  bool Eof() const { return m_cursor >= RecordCound(); }
  void MoveNext();

  // The variable of the current entry; null at the end, with an empty list
  // or when the set has no such variable. Also makes it the current
  // variable for getCustomResult.
  std::shared_ptr<const CommonTypeVarRec> CurrentTypeVarRec();

  // The value to write for the current variable: the record's LimsResult,
  // or Null when there is no current variable or the sample-ID prefix
  // check fails (logged at level 8).
  Variant getCustomResult() const;

  // This finder matches no logbooks: always false, `logbookId` untouched.
  bool MatchExistsLogbook(std::string& logbookId, const CommonTypeLimsMatchRec& record,
                          const std::string& facilityId, const std::vector<std::string>& logbookIds,
                          const std::vector<std::string>& logbookFacilities,
                          const std::vector<std::string>& logbookXrefs) const;

  // The match list ("WTP1~1001", ...), for logs and tests.
  const std::vector<std::string>& entries() const { return m_entries; }

 private:
  const EngineContext& m_ctx;
  const CommonTypeVar* m_variables = nullptr;
  const CommonTypeLimsMatchRec* m_record = nullptr;
  std::string m_facility;
  std::vector<std::string> m_entries;
  std::int32_t m_cursor = 0;
  std::shared_ptr<const CommonTypeVarRec> m_current;
};

}  // namespace tessera
