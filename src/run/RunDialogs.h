#pragma once
// The dialogs an Interface Run may need from an operator. The Qt window
// implements them; service mode and the command line tool pass none (or a
// headless implementation), and the run never shows anything then.
#include <memory>
#include <optional>
#include <string>

namespace tessera::db {
class Connection;
}

namespace tessera {

class CommonVarGatherer;

struct DateRange {
  double start = 0;
  double end = 0;
};

class RunDialogs {
 public:
  virtual ~RunDialogs() = default;
  // Super-user login on the open root connection. Returns the user name
  // that was accepted, or nullopt when the operator cancelled.
  virtual std::optional<std::string> superUserLogin(db::Connection& cnn) = 0;
  // The plain date range dialog; nullopt on cancel.
  virtual std::optional<DateRange> pickDateRange() = 0;
  // The time-zone-aware date range dialog; nullopt on cancel.
  virtual std::optional<DateRange> pickDateRangeUTC(int collectorTimeZoneId,
                                                    double collectorOffsetMinutes,
                                                    double interfaceOffsetMinutes) = 0;
  // The variable picker: a gatherer holding the ticked variables (it may be
  // empty), or nullptr when the operator cancelled.
  virtual std::unique_ptr<CommonVarGatherer> pickVariables(const CommonVarGatherer& all) = 0;
};

}  // namespace tessera
