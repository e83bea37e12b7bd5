#include "ledger/ImportDiff.h"

#include "common/Text.h"
#include "ledger/RunLedger.h"
#include "variables/CommonTypeLimsMatchRec.h"
#include "variables/CommonTypeVarRec.h"

namespace tessera::ledger {

namespace {

std::string slotText(const std::string& valueText, double value, std::int32_t status) {
  return text::numberToText(value) + " \"" + valueText + "\" status " + std::to_string(status);
}

}  // namespace

void ImportDiff::facilityStarted(const std::string& facility, double start, double end, double) {
  m_out << "facility " << facility << ": " << ledgerTime(start) << " .. " << ledgerTime(end)
        << "\n";
}

void ImportDiff::facilitySkipped(const std::string& facility, double, double, double lockDate) {
  m_out << "facility " << facility << ": skipped, its range violates the lock date "
        << ledgerTime(lockDate) << "\n";
}

void ImportDiff::valueHandled(const ObservedValue& v) {
  const std::string where = v.facility + " " + std::to_string(v.variable ? v.variable->gID() : 0) +
                            " " + ledgerTime(v.slot) + "  ";
  const std::string now = slotText(v.valueText, v.value, v.approval);
  const std::string before =
      v.priorFound ? slotText(v.priorText, v.priorValue, v.priorStatus) : std::string();
  switch (v.outcome) {
    case ValueOutcome::Written:
      if (v.priorFound) {
        ++updates;
        m_out << "update     " << where << before << " -> " << now << "\n";
      } else {
        ++inserts;
        m_out << "insert     " << where << now << "\n";
      }
      break;
    case ValueOutcome::Unchanged:
      ++unchanged;
      m_out << "unchanged  " << where << now << "\n";
      break;
    case ValueOutcome::RefusedLockDate:
      ++refusedLockDate;
      m_out << "refused    " << where << now << " (lock date)\n";
      break;
    case ValueOutcome::RefusedApproval:
      ++refusedApproval;
      m_out << "refused    " << where << now << " (approval level: stored " << before << ")\n";
      break;
    case ValueOutcome::RefusedTarget:
      ++refusedTarget;
      m_out << "refused    " << where << now << " (the target)\n";
      break;
    case ValueOutcome::Unreadable:
      ++unreadable;
      m_out << "unreadable " << where << "\"" << v.rawResult << "\"\n";
      break;
  }
}

void ImportDiff::recordUnmatched(const std::string& facility, const CommonTypeLimsMatchRec& r) {
  ++unmatched;
  m_out << "unmatched  " << facility << " location " << r.LimsLocation << ", test " << r.LimsTest
        << ", keys " << r.LimsUD1.toText() << " / " << r.LimsUD2.toText() << ", collected "
        << ledgerTime(r.LimsCollectedDate) << ", result \"" << r.LimsResult.toText() << "\"\n";
}

void ImportDiff::printSummary() {
  m_out << "Summary: " << inserts << " insert, " << updates << " update, " << unchanged
        << " unchanged, " << refusedLockDate << " refused (lock date), " << refusedApproval
        << " refused (approval level), " << refusedTarget << " refused (target), " << unmatched
        << " unmatched, " << unreadable << " unreadable\n";
}

}  // namespace tessera::ledger
