/*
 * Records what a test import would change. Each valueHandled call adds to the public totals by
 * outcome. In text mode it prints one line at once; in JSON mode it keeps the entry in the hidden
 * State until printSummary prints one document. Unmatched records are held back until
 * printSummary, which drops every location and test that any valueHandled call, in any facility,
 * reported with a record. facilityFinished only marks or remarks on a facility that
 * facilityStarted has already recorded, so the run's call order matters.
 */
#include "ledger/ImportDiff.h"

#include <nlohmann/json.hpp>
#include <unordered_set>
#include <vector>

#include "common/Text.h"
#include "ledger/RunLedger.h"
#include "variables/CommonTypeLimsMatchRec.h"
#include "variables/CommonTypeVarRec.h"

namespace tessera::ledger {

using nlohmann::ordered_json;

// Holds everything JSON mode accumulates; keeping it out of the header means the header does not
// need the JSON library.
struct ImportDiff::State {
  bool json = false;
  ordered_json facilities = ordered_json::array();
  ordered_json values = ordered_json::array();
  // Location and test of every result that gave a value, and the results
  // that matched nothing in their facility, shown at the end unless their
  // location and test matched in another.
  std::unordered_set<std::string> matched;
  // A copy of the record's fields, so nothing refers to the record after recordUnmatched returns.
  struct Unmatched {
    std::string facility, location, test;
    Variant ud1, ud2, result;
    double collected = 0;
  };
  std::vector<Unmatched> unmatched;
};

namespace {

std::string pairKey(const std::string& location, const std::string& test) {
  // The 0x1f separator joins the two texts so that location 'ab' with test 'c' and location 'a'
  // with test 'bc' give different keys.
  return location + '\x1f' + test;
}

// Outside text for one line of the terminal.
std::string safe(const std::string& s) {
  return text::needsEscape(s) ? text::escapeControl(s) : s;
}

std::string slotText(const std::string& valueText, double value, std::int32_t status) {
  return text::numberToText(value) + " \"" + safe(valueText) + "\" status " +
         std::to_string(status);
}

// For the new contents, status is the approval level written; for the old contents, it is the
// stored status, as valueHandled passes them.
ordered_json slotJson(double value, const std::string& valueText, std::int32_t status) {
  return {{"value", value}, {"text", valueText}, {"status", status}};
}

// A date-time or, for none (0), null.
ordered_json timeJson(double d) {
  // 0 stands for no date, so it becomes null instead of a converted time.
  if (d == 0) return nullptr;
  return ledgerTime(d);
}

std::string timeText(double d) {
  return d == 0 ? std::string("-") : ledgerTime(d);
}

ordered_json keyJson(const Variant& v) {
  // Empty and null keys both become JSON null, so a script sees one form for a missing key.
  if (v.isEmpty() || v.isNull()) return nullptr;
  return v.toText();
}

}  // namespace

ImportDiff::ImportDiff(std::ostream& out, bool json)
    : m_out(out), m_state(std::make_unique<State>()) {
  m_state->json = json;
}

ImportDiff::~ImportDiff() = default;

// In JSON mode the entry starts as not completed and with no lock date. ImportDiff does not
// override facilityLockDate, so lock_date stays null for imported facilities, and facilityFinished
// sets completed later.
void ImportDiff::facilityStarted(const std::string& facility, double start, double end, double) {
  if (m_state->json) {
    m_state->facilities.push_back({{"facility", facility},
                                   {"start", timeJson(start)},
                                   {"end", timeJson(end)},
                                   {"skipped", false},
                                   {"lock_date", nullptr},
                                   {"completed", false}});
    return;
  }
  m_out << "facility " << safe(facility) << ": " << timeText(start) << " .. " << timeText(end)
        << "\n";
}

// A skipped facility has no start, and its entry is the only kind that carries a lock date.
void ImportDiff::facilitySkipped(const std::string& facility, double, double end, double lockDate) {
  if (m_state->json) {
    m_state->facilities.push_back({{"facility", facility},
                                   {"start", nullptr},
                                   {"end", timeJson(end)},
                                   {"skipped", true},
                                   {"lock_date", timeJson(lockDate)},
                                   {"completed", false}});
    return;
  }
  m_out << "facility " << safe(facility) << ": skipped, its range violates the lock date "
        << timeText(lockDate) << "\n";
}

void ImportDiff::facilityFinished(const std::string& facility, bool completed, double) {
  if (m_state->json) {
    // The search starts from the newest entry, so if a facility name appears twice in a run, the
    // latest start is the one marked; a name that was never started changes nothing.
    for (auto it = m_state->facilities.rbegin(); it != m_state->facilities.rend(); ++it)
      if ((*it)["facility"] == facility) {
        (*it)["completed"] = completed;
        break;
      }
    return;
  }
  // A facility cut short shows fewer values than a real import would write.
  if (!completed)
    m_out << "facility " << safe(facility) << ": not completed, the diff is partial\n";
}

void ImportDiff::valueHandled(const ObservedValue& v) {
  const char* category = "";
  switch (v.outcome) {
    case ValueOutcome::Written:
      // A write counts as an update only when the slot already held something; a slot found empty
      // or not looked at counts as an insert.
      if (v.priorFound) {
        ++updates;
        category = "update";
      } else {
        ++inserts;
        category = "insert";
      }
      break;
    case ValueOutcome::Unchanged:
      ++unchanged;
      category = "unchanged";
      break;
    case ValueOutcome::RefusedLockDate:
      ++refusedLockDate;
      category = "refused_lock_date";
      break;
    case ValueOutcome::RefusedApproval:
      ++refusedApproval;
      category = "refused_approval";
      break;
    case ValueOutcome::RefusedTarget:
      ++refusedTarget;
      category = "refused_target";
      break;
    case ValueOutcome::Unreadable:
      ++unreadable;
      category = "unreadable";
      break;
  }
  const std::int32_t varid = v.variable ? v.variable->gID() : 0;
  // Every value with a record marks its location and test as matched, whatever its outcome, so a
  // refused or unreadable result never shows as unmatched.
  if (v.record) m_state->matched.insert(pairKey(v.record->LimsLocation, v.record->LimsTest));
  if (m_state->json) {
    // An unreadable result has no number, so its new contents are null rather than the default 0.
    const bool unreadableValue = v.outcome == ValueOutcome::Unreadable;
    m_state->values.push_back(
        {{"category", category},
         {"facility", v.facility},
         {"variable", varid},
         {"slot", ledgerTime(v.slot)},
         {"raw_result", v.rawResult},
         {"record", v.record ? ordered_json{{"location", v.record->LimsLocation},
                                            {"test", v.record->LimsTest},
                                            {"ud1", keyJson(v.record->LimsUD1)},
                                            {"ud2", keyJson(v.record->LimsUD2)},
                                            {"collected", timeJson(v.record->LimsCollectedDate)}}
                             : ordered_json(nullptr)},
         {"new",
          unreadableValue ? ordered_json(nullptr) : slotJson(v.value, v.valueText, v.approval)},
         {"old", v.priorFound ? slotJson(v.priorValue, v.priorText, v.priorStatus)
                              : ordered_json(nullptr)}});
    return;
  }
  // Each text line starts with the facility, the variable id (0 when there is no variable) and the
  // slot.
  const std::string where =
      safe(v.facility) + " " + std::to_string(varid) + " " + ledgerTime(v.slot) + "  ";
  const std::string now = slotText(v.valueText, v.value, v.approval);
  const std::string before =
      v.priorFound ? slotText(v.priorText, v.priorValue, v.priorStatus) : std::string();
  switch (v.outcome) {
    case ValueOutcome::Written:
      if (v.priorFound)
        m_out << "update     " << where << before << " -> " << now << "\n";
      else
        m_out << "insert     " << where << now << "\n";
      break;
    case ValueOutcome::Unchanged:
      m_out << "unchanged  " << where << now << "\n";
      break;
    case ValueOutcome::RefusedLockDate:
      m_out << "refused    " << where << now << " (lock date)\n";
      break;
    case ValueOutcome::RefusedApproval:
      // In the approval case the stored contents follow, so the level that refused the value is
      // visible; before is empty when nothing was found.
      m_out << "refused    " << where << now << " (approval level: stored " << before << ")\n";
      break;
    case ValueOutcome::RefusedTarget:
      m_out << "refused    " << where << now << " (the target)\n";
      break;
    case ValueOutcome::Unreadable:
      // An unreadable value shows its raw result instead of a value, since the run had no number
      // to take.
      m_out << "unreadable " << where << "\"" << safe(v.rawResult) << "\"\n";
      break;
  }
}

void ImportDiff::recordUnmatched(const std::string& facility, const CommonTypeLimsMatchRec& r) {
  m_state->unmatched.push_back({facility, r.LimsLocation, r.LimsTest, r.LimsUD1, r.LimsUD2,
                                r.LimsResult, r.LimsCollectedDate});
}

void ImportDiff::printSummary() {
  // unmatched is recounted on every call, so calling printSummary again does not double it; the
  // other totals stay as valueHandled left them.
  unmatched = 0;
  ordered_json unmatchedJson = ordered_json::array();
  for (const auto& u : m_state->unmatched) {
    // The filter runs here, after all facilities, because a pair unmatched in one facility may
    // still match in a later one.
    if (m_state->matched.count(pairKey(u.location, u.test))) continue;
    ++unmatched;
    if (m_state->json) {
      unmatchedJson.push_back({{"facility", u.facility},
                               {"location", u.location},
                               {"test", u.test},
                               {"ud1", keyJson(u.ud1)},
                               {"ud2", keyJson(u.ud2)},
                               {"collected", timeJson(u.collected)},
                               {"result", keyJson(u.result)}});
      continue;
    }
    m_out << "unmatched  " << safe(u.facility) << " location " << safe(u.location) << ", test "
          << safe(u.test) << ", keys " << safe(u.ud1.toText()) << " / " << safe(u.ud2.toText())
          << ", collected " << timeText(u.collected) << ", result \"" << safe(u.result.toText())
          << "\"\n";
  }
  // JSON mode writes the whole document in one go, and its summary holds the same counts as the
  // text line.
  if (m_state->json) {
    ordered_json doc = {{"facilities", m_state->facilities},
                        {"values", m_state->values},
                        {"unmatched", unmatchedJson},
                        {"summary",
                         {{"insert", inserts},
                          {"update", updates},
                          {"unchanged", unchanged},
                          {"refused_lock_date", refusedLockDate},
                          {"refused_approval", refusedApproval},
                          {"refused_target", refusedTarget},
                          {"unmatched", unmatched},
                          {"unreadable", unreadable}}}};
    // Texts come from the LIMS and the target: a byte that is no UTF-8 is
    // replaced rather than ending the document half written.
    m_out << doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return;
  }
  // Text mode ends with the counts, after any unmatched lines printed above.
  m_out << "Summary: " << inserts << " insert, " << updates << " update, " << unchanged
        << " unchanged, " << refusedLockDate << " refused (lock date), " << refusedApproval
        << " refused (approval level), " << refusedTarget << " refused (target), " << unmatched
        << " unmatched, " << unreadable << " unreadable\n";
}

}  // namespace tessera::ledger
