#pragma once
// What an import run tells an onlooker (the run ledger) while it runs: each
// facility's range and outcome, each value it handled and how, and each
// source record that matched nothing. The run calls these after it has
// decided and written; an observer never changes what the run writes, and
// whatever it does must not throw (the run does not catch for it).
//
// All calls happen on the run's thread, in the run's order: runStarted once,
//   then per facility facilityStarted (and facilityLockDate), recordsLoaded, then valueHandled /
//   commentHandled / recordUnmatched / recordProcessed any number of times, then
//   facilityFinished; or facilitySkipped alone for a facility
//   whose lock date forbids its range. A facility that fails before its
//   range is known is reported as started (start 0) and not completed.
#include <cstdint>
#include <string>

namespace tessera {

class CommonTypeVarRec;
class CommonUnitConvert;
struct CommonTypeLimsMatchRec;

// How one value of a matched variable ended.
enum class ValueOutcome {
  Written,          // the write was allowed (sent, or would be in test mode)
  Unchanged,        // written, but the slot already held the same value, text and status
  RefusedLockDate,  // its slot lies before the facility's lock date
  RefusedApproval,  // the stored value's approval level is higher
  RefusedTarget,    // the target did not take it (after every attempt)
  Unreadable,       // a symbol took the result but no number follows it
};

// The outcome's name as the ledger stores and prints it.
inline const char* outcomeName(ValueOutcome o) {
  switch (o) {
    case ValueOutcome::Written:
      return "written";
    case ValueOutcome::Unchanged:
      return "unchanged";
    case ValueOutcome::RefusedLockDate:
      return "refused_lock_date";
    case ValueOutcome::RefusedApproval:
      return "refused_approval";
    case ValueOutcome::RefusedTarget:
      return "refused_target";
    case ValueOutcome::Unreadable:
      return "unreadable";
  }
  return "written";
}

struct ObservedValue {
  const CommonTypeVarRec* variable = nullptr;
  const CommonTypeLimsMatchRec* record = nullptr;
  const CommonUnitConvert* converter = nullptr;  // the run's, or null
  std::string facility;
  double slot = 0;  // the time stamp the value was decided for
  std::string rawResult;
  std::string units;  // the record's units
  double value = 0;
  std::string valueText;
  std::string comment;  // the comment written with it ("" when none)
  ValueOutcome outcome = ValueOutcome::Written;
  // What the slot held before (found false: empty, or not looked at).
  bool priorFound = false;
  double priorValue = 0;
  std::string priorText;
  std::int32_t priorStatus = 0;
  std::int32_t approval = 0;  // the level it was written with
};

class ImportObserver {
 public:
  virtual ~ImportObserver() = default;
  // `lastRunBefore`: the facility's stored last run (0 when none).
  virtual void facilityStarted(const std::string& facility, double start, double end,
                               double lastRunBefore) = 0;
  // Right after facilityStarted of a facility whose range is imported: the
  // lock date its settings hold (0 when it holds none), the one the
  // "Last Run Dates" window shows. Onlookers that do not record it need not
  // care.
  virtual void facilityLockDate(const std::string& /*facility*/, double /*lockDate*/) {}
  // The facility's range violates its lock date; nothing is imported.
  virtual void facilitySkipped(const std::string& facility, double lastRunBefore, double end,
                               double lockDate) = 0;
  virtual void valueHandled(const ObservedValue& value) = 0;
  // A result that left only a comment (no value): `comment` is what was
  // written, `outcome` how the comment's write ended (Written or one of the
  // refusals). Onlookers that count values need not care.
  virtual void commentHandled(const ObservedValue& /*comment*/) {}
  virtual void recordUnmatched(const std::string& facility, const CommonTypeLimsMatchRec& rec) = 0;
  // `completed`: every record was processed and the facility finished (false
  // when it failed, was cut off by a stop or its files were not uploaded).
  // `lastRunAfter`: the last run stored for it by this run (0 when none was
  // stored).
  virtual void facilityFinished(const std::string& facility, bool completed,
                                double lastRunAfter) = 0;

  // Progress, for an onlooker that shows it (the window's progress line);
  // the others need not care. `facilities`: how many the run will visit.
  // `count`: the records loaded for the facility. `n`: the 1-based number of
  // the record just handled (matched, logbook or unmatched).
  virtual void runStarted(std::int32_t /*facilities*/) {}
  virtual void recordsLoaded(const std::string& /*facility*/, std::int32_t /*count*/) {}
  virtual void recordProcessed(const std::string& /*facility*/, std::int32_t /*n*/) {}
};

}  // namespace tessera
