#include "ui/QtRunDialogs.h"

#include "app/AppContext.h"
#include "common/Text.h"
#include "common/Variant.h"
#include "csvcloud/CommonVarGathererCSV.h"
#include "db/Connection.h"
#include "opsdb/TargetServices.h"
#include "opsdb/TimeUtils.h"
#include "ui/CommonPickVariable.h"
#include "ui/CommonUIDatePicker.h"
#include "ui/CommonUISuperUserLogin.h"
#include "variables/CommonVarGatherer.h"

namespace tessera {

QtRunDialogs::QtRunDialogs(QWidget* parent, MessageBoxPresenter* presenter)
    : m_parent(parent), m_presenter(presenter) {}

std::optional<std::string> QtRunDialogs::superUserLogin(db::Connection& cnn) {
  CommonUISuperUserLogin dialog(cnn, m_parent);
  if (!dialog.runModal()) return std::nullopt;
  return dialog.user();
}

std::string QtRunDialogs::prepareDateWindow(std::optional<int> collectorZoneId) {
  if (!m_measureServerClock) return {};
  return PrepareDateRangeWindow(collectorZoneId);
}

std::optional<DateRange> QtRunDialogs::pickDateRange() {
  prepareDateWindow(std::nullopt);
  CommonUIDatePicker dialog(m_presenter, m_parent);
  if (!dialog.runModal()) return std::nullopt;
  return DateRange{dialog.InteractiveStart(), dialog.InteractiveEnd()};
}

std::optional<DateRange> QtRunDialogs::pickDateRangeUTC(int collectorTimeZoneId,
                                                        double collectorOffsetMinutes,
                                                        double interfaceOffsetMinutes) {
  std::string zone = prepareDateWindow(collectorTimeZoneId);
  if (zone.empty()) zone = "id " + std::to_string(collectorTimeZoneId);
  CommonUIDatePicker dialog(m_presenter, m_parent);
  dialog.init(collectorTimeZoneId, collectorOffsetMinutes, interfaceOffsetMinutes, zone);
  if (!dialog.runModal()) return std::nullopt;
  return DateRange{dialog.InteractiveStart(), dialog.InteractiveEnd()};
}

std::unique_ptr<CommonVarGatherer> QtRunDialogs::pickVariables(const CommonVarGatherer& all) {
  CommonPickVariable picker(m_parent);
  picker.PreLoadVariables(all);
  if (!picker.runModal()) return nullptr;
  return picker.ResultVarGatherer(all);
}

std::unique_ptr<CommonVarGathererCSV> QtRunDialogs::pickCsvVariables(
    const CommonVarGathererCSV& all) {
  CommonPickVariableCSV picker(m_parent);
  picker.PreLoadVariables(all);
  if (!picker.runModal()) return nullptr;
  return picker.ResultVarGatherer(all);
}

}  // namespace tessera
