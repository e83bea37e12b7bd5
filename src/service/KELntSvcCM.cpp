/*
 * Answers for one named service on the local computer by passing state queries and commands to
 * platform::ServiceManager, and turns the manager's states into the header's fixed texts. A
 * computer name other than the local one stops every call before the manager is asked.
 */
#include "service/KELntSvcCM.h"

#include "common/Text.h"

namespace tessera {

KELntSvcCM::KELntSvcCM(std::string computerName, std::string serviceName)
    : m_computer(text::trim(computerName)), m_service(text::trim(serviceName)) {}

std::optional<std::string> KELntSvcCM::unitNameFor(const std::string& serviceName) {
  return platform::serviceUnitName(serviceName);
}

std::string KELntSvcCM::ServiceStatus() const {
  if (!platform::isLocalComputer(m_computer)) return kNoManager;
  using platform::ServiceState;
  switch (m_manager.state(m_service)) {
    case ServiceState::Running:
      return kRunning;
    case ServiceState::Stopped:
      return kStopped;
    case ServiceState::StartPending:
      return kStartPending;
    case ServiceState::StopPending:
      return kStopPending;
    case ServiceState::PausePending:
      return kPausePending;
    case ServiceState::ContinuePending:
      return kContinuePending;
    case ServiceState::Paused:
      return kPaused;
    case ServiceState::Other:
      // Other gives an empty text, which the watcher shows without changing the label's colour.
      return {};
    case ServiceState::NotFound:
      return kNotFound;
    case ServiceState::NoManager:
      return kNoManager;
    case ServiceState::QueryFailed:
      return kStatusFailed;
  }
  // Reached only by a state value outside the listed cases, and it also answers empty.
  return {};
}

// Every command goes through here, so a remote computer answers false for all four.
bool KELntSvcCM::control(platform::ServiceCommand what) const {
  if (!platform::isLocalComputer(m_computer)) return false;
  return m_manager.command(m_service, what);
}

bool KELntSvcCM::vbStartService() const {
  return control(platform::ServiceCommand::Start);
}
bool KELntSvcCM::vbStopService() const {
  return control(platform::ServiceCommand::Stop);
}
bool KELntSvcCM::vbPauseService() const {
  return control(platform::ServiceCommand::Pause);
}
bool KELntSvcCM::vbContinueService() const {
  return control(platform::ServiceCommand::Continue);
}

}  // namespace tessera
