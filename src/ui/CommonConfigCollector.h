#pragma once
// "Collector Configuration": designates this instance as one collector of
// the target database (NORVIKTESSERA\G2_SERVER_INTERFACE_ID). The list
// holds "Not yet assigned" (id 0) and the collectors of this
// interface type, read from g2_server in the database's lower-case name
// order on a thread of its own under the connect-progress window; the
// stored collector is selected when it is listed.
//
// Apply stores the chosen id, runs the collector version check with the
// chosen collector's lu_version and writes "This Collector is now
// designated as : " + its name to the activity list. "Launch Collector"
// starts the program collector/q<COLLECTOR_OPTIONS\COLLECTOR_ID> beside the
// executable with the argument VISIBLE.
#include <string>
#include <vector>

#include "ui/ConfigDialog.h"

class QComboBox;
class QPushButton;

namespace tessera {

class CommonConfigCollector : public ConfigDialog {
  Q_OBJECT

 public:
  static constexpr const char* kNotYetAssigned = "Not yet assigned";

  explicit CommonConfigCollector(QWidget* parent = nullptr);

  // The "Launch Collector" command; true when the program was started.
  bool launchCollector();
  // The program "Launch Collector" starts: the executable's folder +
  // "/collector/q" + COLLECTOR_OPTIONS\COLLECTOR_ID (read only when present).
  static std::string collectorProgramPath();
  // Test hook: another folder in place of the executable's ("" resets).
  static void setProgramFolder(const std::string& folder);

  QComboBox* collectors() const { return m_collectors; }
  QPushButton* launchButton() const { return m_launch; }

 protected:
  bool apply() override;

 private:
  void load();

  QComboBox* m_collectors = nullptr;
  QPushButton* m_launch = nullptr;
  std::vector<std::string> m_versions;  // lu_version per list entry
};

}  // namespace tessera
