/*
 * Implements the finder. MatchExists clears every piece of walk state and then builds the entry
 * list from the two variable lookups. MoveNext and CurrentTypeVarRec step through entries of the
 * form "facility~varid" and parse the id back out of each one. getCustomResult works only on the
 * variable that the last CurrentTypeVarRec made current. MoveNext drops that variable, so calling
 * getCustomResult after MoveNext without CurrentTypeVarRec gives Null.
 */
#include "variables/CustomSourceMatchFinder.h"

#include <charconv>
#include <unordered_set>

#include "app/EngineContext.h"
#include "common/Text.h"
#include "variables/CommonTypeVar.h"

namespace tessera {

namespace {

// Characters, not bytes: a prefix and a sample ID are compared in length as
// the operator sees them.
size_t characterCount(std::string_view s) {
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "Ä1" is three bytes but
  // two characters.
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string normalisedKey(std::string_view s) {
  return text::upper(text::trim(s));
}

}  // namespace

bool CustomSourceMatchFinder::MatchExists(const CommonTypeVar& variables,
                                          const CommonTypeLimsMatchRec& record,
                                          const std::string& facilityId) {
  // Resets everything so a reused finder starts at the first entry with no current variable left
  // over from the previous record.
  m_variables = &variables;
  m_record = &record;
  m_facility = facilityId;
  m_entries.clear();
  m_cursor = 0;
  m_current.reset();
  // The trace lines are made only when they are written: every LIMS
  // record of the range passes here once per facility.
  const bool trace = m_ctx.willLog(9);
  if (trace) m_ctx.writeLog("=*= Begin finding match in Norvik Tessera", 9);

  const std::string ud1 = record.LimsUD1.toText();
  const std::string listA =
      variables.GetVarFromLocTestLud1(facilityId, record.LimsLocation, record.LimsTest, ud1, ",");

  // List B, kept only for variables whose first user key is blank or is the
  // record's (trimmed, upper-cased: independent of the ignore-case switch).
  std::string keptB;
  // The record's key is normalised once, outside the loop, and then compared with each variable's
  // normalised key.
  const std::string recordUd1 = normalisedKey(ud1);
  const std::string listB =
      variables.GetVarFromLocTest(facilityId, record.LimsLocation, record.LimsTest);
  if (!listB.empty()) {
    for (const std::string& entry : text::split(listB, '\t')) {
      // An entry such as "WTP1~1001" names its facility before the tilde and its id after it. An
      // entry with no tilde, or with no number after it, is dropped from list B.
      const size_t tilde = entry.find('~');
      if (tilde == std::string::npos) continue;
      std::int32_t varid = 0;
      const char* first = entry.data() + tilde + 1;
      const char* last = entry.data() + entry.size();
      if (std::from_chars(first, last, varid).ec != std::errc{}) continue;
      auto var = variables.GetVarRecord(entry.substr(0, tilde), varid);
      if (!var) continue;
      // A variable with a blank first user key is kept whatever key the record has.
      if (text::isBlank(var->gLimsUd1()) || normalisedKey(var->gLimsUd1()) == recordUd1) {
        if (!keptB.empty()) keptB += '\t';
        keptB += entry;
      }
    }
  }

  const bool found = !listA.empty() || !keptB.empty();
  std::string result;
  if (found) {
    // The two lists are joined with a TAB only when both have entries, so an empty half never adds
    // an empty entry.
    if (keptB.empty())
      result = listA;
    else if (listA.empty())
      result = keptB;
    else
      result = listA + '\t' + keptB;
    // Removes repeats and keeps the first occurrence. With A "WTP1~1" and kept B "WTP1~1\tWTP1~2",
    // the entries are WTP1~1, WTP1~2.
    std::unordered_set<std::string> seen;
    for (std::string& entry : text::split(result, '\t'))
      if (seen.insert(entry).second) m_entries.push_back(std::move(entry));
  }
  // The logged result string is the joined text before repeats are removed, so it can show an
  // entry twice.
  if (trace) m_ctx.writeLog("=*= End matching to Norvik Tessera, Result string = " + result, 9);
  return found;
}

void CustomSourceMatchFinder::MoveNext() {
  ++m_cursor;
  m_current.reset();
}

std::shared_ptr<const CommonTypeVarRec> CustomSourceMatchFinder::CurrentTypeVarRec() {
  // The current variable is cleared before the checks, so a failed lookup leaves none and
  // getCustomResult then gives Null.
  m_current.reset();
  if (!m_variables || Eof()) return nullptr;
  const std::string& entry = m_entries[static_cast<size_t>(m_cursor)];
  const size_t tilde = entry.find('~');
  if (tilde == std::string::npos) return nullptr;
  std::int32_t varid = 0;
  if (std::from_chars(entry.data() + tilde + 1, entry.data() + entry.size(), varid).ec !=
      std::errc{})
    return nullptr;
  m_current = m_variables->GetVarRecord(entry.substr(0, tilde), varid);
  return m_current;
}

Variant CustomSourceMatchFinder::getCustomResult() const {
  if (!m_current || !m_record) return Variant::null();
  // Only the prefix is upper-cased; the sample ID is used as given. A prefix "ab" therefore
  // matches "AB123" but not "ab123". An empty prefix lets every record through.
  const std::string prefix = text::upper(m_current->gLimsUd2());
  if (prefix.empty()) return m_record->LimsResult;
  const std::string sampleId = m_record->LimsUD2.toText();
  // Lengths are compared in characters first. With prefix "WTP" (3) and sample ID "W1" (2), the
  // code logs the "longer" message instead of the mismatch message.
  if (characterCount(prefix) <= characterCount(sampleId)) {
    if (text::startsWith(sampleId, prefix)) return m_record->LimsResult;
    m_ctx.writeLog("Skipping data point: SampleID Prefix in Norvik Tessera (" + prefix +
                       ") doesn't match source data prefix: " + sampleId,
                   8);
    return Variant::null();
  }
  m_ctx.writeLog("SampleID Prefix in Norvik Tessera (" + prefix +
                     ")is longer than source data value: " + sampleId,
                 8);
  return Variant::null();
}

bool CustomSourceMatchFinder::MatchExistsLogbook(std::string&, const CommonTypeLimsMatchRec&,
                                                 const std::string&,
                                                 const std::vector<std::string>&,
                                                 const std::vector<std::string>&,
                                                 const std::vector<std::string>&) const {
  return false;
}

}  // namespace tessera
