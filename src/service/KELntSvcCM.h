#pragma once
// A thin wrapper over the host's service manager for one service: its
// state as text, and start, stop, pause and continue. On this platform the
// service manager is systemd, reached through `systemctl`; the service
// `<name>` is the unit `<name>.service`.
//
// State texts of ServiceStatus:
//   active (also reloading)            "Running"
//   inactive, failed                   "Stopped"
//   activating                         "Start Pending"
//   deactivating                       "Stop Pending"
//   frozen (paused)                    "Paused"
//   freezing / thawing                 "Pause Pending" / "Continue Pending"
//   any other state                    "" (empty)
//   no such unit, or a name that       "ERROR: Service not found!"
//     cannot be a unit name
//   systemctl missing, or no service   "ERROR: Unable to connect to service manager!"
//     manager answering
//   any other failed query             "ERROR: Unable to get status!"
//
// Start and stop do not wait for the service to get there (the state shows
// "Start Pending" / "Stop Pending" meanwhile); pause and continue freeze and
// thaw the service's processes.
//
// The service name is outside input that reaches a command: it is trimmed,
// accepted only when it is a valid unit name (letters, digits and
// ":-_.\@", at most 255 characters with the suffix, not starting with "-"
// or "."), and passed to systemctl as one argument, never through a shell.
// A name that already ends in ".service" is used as it is. Only the local
// computer is supported: any other computer name answers as if no service
// manager were reachable.
//
// Failure: nothing throws; the four commands answer whether systemctl ran
// and reported success (callers may ignore it, the next status shows the
// real state).
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tessera {

class KELntSvcCM {
 public:
  static constexpr const char* kRunning = "Running";
  static constexpr const char* kStopped = "Stopped";
  static constexpr const char* kStartPending = "Start Pending";
  static constexpr const char* kStopPending = "Stop Pending";
  static constexpr const char* kContinuePending = "Continue Pending";
  static constexpr const char* kPausePending = "Pause Pending";
  static constexpr const char* kPaused = "Paused";
  static constexpr const char* kStatusFailed = "ERROR: Unable to get status!";
  static constexpr const char* kNotFound = "ERROR: Service not found!";
  static constexpr const char* kNoManager = "ERROR: Unable to connect to service manager!";
  // The service manager this wrapper asks, as operators know it.
  static constexpr const char* kManagerName = "systemd";

  // `computerName` empty (or the local host's name) for this computer.
  KELntSvcCM(std::string computerName, std::string serviceName);

  std::string ServiceStatus() const;
  bool vbStartService() const;
  bool vbStopService() const;
  bool vbPauseService() const;
  bool vbContinueService() const;

  // The unit name for a service name, or nullopt when the (trimmed) name
  // cannot name a unit.
  static std::optional<std::string> unitNameFor(const std::string& serviceName);

  // The program asked; "systemctl" (looked up in PATH) unless changed.
  void setSystemctl(std::string program) { m_systemctl = std::move(program); }
  void setTimeout(std::chrono::milliseconds t) { m_timeout = t; }

 private:
  bool localComputer() const;
  bool control(const std::vector<std::string>& verbAndOptions) const;

  std::string m_computer;
  std::string m_service;
  std::string m_systemctl = "systemctl";
  std::chrono::milliseconds m_timeout{15000};
};

}  // namespace tessera
