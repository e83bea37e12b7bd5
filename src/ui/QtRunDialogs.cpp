#include "ui/QtRunDialogs.h"

#include "app/AppContext.h"
#include "common/Text.h"
#include "common/Variant.h"
#include "csvcloud/CommonVarGathererCSV.h"
#include "opsdb/TargetServices.h"
#include "opsdb/TimeUtils.h"
#include "ui/CommonPickVariable.h"
#include "ui/CommonUIDatePicker.h"
#include "ui/CommonUISuperUserLogin.h"
#include "ui/QtBusyWork.h"
#include "ui/UiThread.h"
#include "variables/CommonVarGatherer.h"

namespace tessera {

QtRunDialogs::QtRunDialogs(QWidget* parent, MessageBoxPresenter* presenter)
    : m_parent(parent), m_presenter(presenter) {}

// Every dialog is made and shown on the window's thread, whichever thread
// the run asks from (the window runs imports on a thread of their own).

std::optional<std::string> QtRunDialogs::superUserLogin(db::Connection& cnn) {
  return onUiThread([&]() -> std::optional<std::string> {
    CommonUISuperUserLogin dialog(cnn, m_parent);
    if (!dialog.runModal()) return std::nullopt;
    return dialog.user();
  });
}

std::string QtRunDialogs::prepareDateWindow(std::optional<int> collectorZoneId) {
  if (!m_measureServerClock) return {};
  // With the variables from a CSV file the run uses no target at all: its
  // clock and zone names are not asked for.
  if (app().csv.input) return {};
  // The target is asked on the run's thread; asked from the window's own
  // thread, off it with the busy pointer, so a slow server never freezes
  // the window.
  const EngineContext ctx = engineContextFromProcess();
  if (!onWindowThread()) return PrepareDateRangeWindow(ctx, collectorZoneId);
  std::string name;
  runBusyOffThread([&] { name = PrepareDateRangeWindow(ctx, collectorZoneId); });
  return name;
}

std::optional<DateRange> QtRunDialogs::pickDateRange() {
  prepareDateWindow(std::nullopt);
  return onUiThread([&]() -> std::optional<DateRange> {
    CommonUIDatePicker dialog(m_presenter, m_parent);
    dialog.setTestMode(m_testMode);
    if (!dialog.runModal()) return std::nullopt;
    return DateRange{dialog.InteractiveStart(), dialog.InteractiveEnd()};
  });
}

std::optional<DateRange> QtRunDialogs::pickDateRangeUTC(int collectorTimeZoneId,
                                                        double collectorOffsetMinutes,
                                                        double interfaceOffsetMinutes) {
  std::string zone = prepareDateWindow(collectorTimeZoneId);
  if (zone.empty()) zone = "id " + std::to_string(collectorTimeZoneId);
  return onUiThread([&]() -> std::optional<DateRange> {
    CommonUIDatePicker dialog(m_presenter, m_parent);
    dialog.init(collectorTimeZoneId, collectorOffsetMinutes, interfaceOffsetMinutes, zone);
    dialog.setTestMode(m_testMode);
    if (!dialog.runModal()) return std::nullopt;
    return DateRange{dialog.InteractiveStart(), dialog.InteractiveEnd()};
  });
}

std::unique_ptr<CommonVarGatherer> QtRunDialogs::pickVariables(const CommonVarGatherer& all) {
  return onUiThread([&] { return pickVariablesHere(all); });
}

std::unique_ptr<CommonVarGatherer> QtRunDialogs::pickVariablesHere(const CommonVarGatherer& all) {
  CommonPickVariable picker(m_parent);
  picker.PreLoadVariables(all);
  if (!picker.runModal()) return nullptr;
  return picker.ResultVarGatherer(all);
}

std::unique_ptr<CommonVarGathererCSV> QtRunDialogs::pickCsvVariables(
    const CommonVarGathererCSV& all) {
  return onUiThread([&] { return pickCsvVariablesHere(all); });
}

std::unique_ptr<CommonVarGathererCSV> QtRunDialogs::pickCsvVariablesHere(
    const CommonVarGathererCSV& all) {
  CommonPickVariableCSV picker(m_parent);
  picker.PreLoadVariables(all);
  if (!picker.runModal()) return nullptr;
  return picker.ResultVarGatherer(all);
}

}  // namespace tessera
