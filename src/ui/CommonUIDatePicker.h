#pragma once
// The import date range dialog, "Select Date Range to Import".
//
// The operator picks a start and an end date-time (dtStart, dtEnd), or
// fills both from a named shortcut (cboRelDateSetting: "LAST 7 DAYS",
// "MONTH TO DATE" ...). The dialog opens with "YESTERDAY AND TODAY"
// applied the first time; afterwards with the range last taken with OK in
// this session (its shortcut computed anew, or the two values as picked,
// and the zone). For a test run it is titled "Test Import — nothing will
// be written".
//
// Two forms:
//  - plain: the two values are returned as picked (local wall-clock time);
//  - time-zone aware (init()): the values are meant in a zone chosen in
//    cboTimeZone (UTC, the collector's zone, the computer's zone; the
//    collector's is selected), the labels UTC_Start and UTC_End show their
//    UTC equivalents, and the results are those UTC values. Shortcuts are
//    computed in the selected zone, and the collector zone converts with
//    one sign convention throughout: UTC = picked - collector offset
//    (offsets are minutes east of UTC).
//
// Dates edited by hand clear the shortcut box (it shows no entry until a
// shortcut is chosen again).
//
// One row of buttons: OK, Cancel and Help. OK (the button, Enter) refuses a start after the end (a
// range that could import nothing) with a message and stays open; otherwise it takes the values to
// whole seconds and closes. Cancel (button, Escape) leaves both results unset.
//
// Test hook: an interaction queued with setNextInteraction() is run on the
// dialog instead of showing it modally (it may set values and press OK or
// Cancel); runModal() then answers as the dialog was left, so tests never
// wait for a person. Unresolved counts as cancelled.
#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/OperatorInterfaces.h"
#include "run/RunDialogs.h"

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QPushButton;

namespace tessera {

class CommonUIDatePicker : public QDialog {
  Q_OBJECT

 public:
  enum Zone { ZoneUTC = 0, ZoneCollector = 1, ZoneInterface = 2 };

  // `presenter` (not owned, may be null: Qt boxes) shows the dialog's
  // refusals.
  explicit CommonUIDatePicker(MessageBoxPresenter* presenter = nullptr, QWidget* parent = nullptr);

  // Turns the dialog into its time-zone-aware form. `collectorZoneName`
  // is the collector zone's name as the target database calls it.
  void init(int collectorTimeZoneId, double collectorOffsetMinutes, double interfaceOffsetMinutes,
            const std::string& collectorZoneName);
  bool timeZoneAware() const { return m_utcForm; }
  // Titles the dialog for a test run (or a real one).
  void setTestMode(bool on);
  // Forgets the range taken last (the next dialog opens with the default).
  static void forgetLastRange();

  // The shortcut names in list order, and the range of one relative to
  // `now` (names compared upper-cased; "LAST QUARTER" and "QUARTER TO DATE"
  // are accepted too); nullopt for any other text.
  static const std::vector<std::string>& shortcutNames();
  static std::optional<DateRange> shortcutRange(const std::string& name, double now);
  static constexpr int kDefaultShortcut = 3;  // "YESTERDAY AND TODAY"

  // Shows the dialog modally (or runs the queued test interaction).
  // True when the operator pressed OK; the results are then set.
  bool runModal();

  bool WasCancelled() const { return m_cancelled; }
  double InteractiveStart() const { return m_start; }
  double InteractiveEnd() const { return m_end; }

  // Controls and commands, for tests.
  QComboBox* shortcuts() const { return m_shortcuts; }
  QComboBox* timeZones() const { return m_zones; }
  QDateTimeEdit* startPicker() const { return m_dtStart; }
  QDateTimeEdit* endPicker() const { return m_dtEnd; }
  QLabel* utcStartLabel() const { return m_utcStart; }
  QLabel* utcEndLabel() const { return m_utcEnd; }
  QPushButton* okButton() const { return m_okButton; }
  double pickedStart() const;
  double pickedEnd() const;
  void setPicked(double start, double end);
  void pressOk();
  void pressCancel();

  // The UTC value of a date-time picked in the selected zone.
  double toUtc(double picked) const;

  static void setNextInteraction(std::function<void(CommonUIDatePicker&)> interaction);
  static void clearNextInteractions();

 private slots:
  void onShortcutChosen(int index);
  void refreshUtcLabels();

 private:
  // Now in the selected zone (local time for the plain form).
  double referenceNow() const;
  // The range taken last in this session, or the default shortcut.
  void applyLastRange();

  MessageBoxPresenter* m_presenter;
  std::unique_ptr<MessageBoxPresenter> m_ownPresenter;
  bool m_utcForm = false;
  int m_collectorZoneId = 0;
  double m_collectorOffset = 0;
  double m_interfaceOffset = 0;
  bool m_cancelled = true;
  double m_start = 0;
  double m_end = 0;

  QComboBox* m_shortcuts = nullptr;
  QComboBox* m_zones = nullptr;
  QLabel* m_zoneLabel = nullptr;
  QDateTimeEdit* m_dtStart = nullptr;
  QDateTimeEdit* m_dtEnd = nullptr;
  QLabel* m_utcStart = nullptr;
  QLabel* m_utcEnd = nullptr;
  QLabel* m_utcStartCaption = nullptr;
  QLabel* m_utcEndCaption = nullptr;
  QPushButton* m_okButton = nullptr;
};

}  // namespace tessera
