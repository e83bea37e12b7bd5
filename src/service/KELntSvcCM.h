#pragma once
// A thin wrapper over the host's service manager for one service: its
// state as text, and start, stop, pause and continue. The service manager
// itself (systemd on this platform) is reached through
// platform/ServiceManager.h, which says how its states, the service name
// and its failures are read.
//
// State texts of ServiceStatus:
//   Running                            "Running"
//   Stopped                            "Stopped"
//   StartPending                       "Start Pending"
//   StopPending                        "Stop Pending"
//   Paused                             "Paused"
//   PausePending / ContinuePending     "Pause Pending" / "Continue Pending"
//   Other                              "" (empty)
//   NotFound                           "ERROR: Service not found!"
//   NoManager                          "ERROR: Unable to connect to service manager!"
//   QueryFailed                        "ERROR: Unable to get status!"
//
// Only the local computer is supported: any other computer name answers as
// if no service manager were reachable.
//
// Failure: nothing throws; the four commands answer whether the service
// manager ran them and reported success (callers may ignore it, the next
// status shows the real state).
#include <chrono>
#include <optional>
#include <string>

#include "platform/ServiceManager.h"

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
  void setSystemctl(std::string program) { m_manager.tool = std::move(program); }
  void setTimeout(std::chrono::milliseconds t) { m_manager.timeout = t; }

 private:
  bool control(platform::ServiceCommand what) const;

  std::string m_computer;
  std::string m_service;
  platform::ServiceManager m_manager;
};

}  // namespace tessera
