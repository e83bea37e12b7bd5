#pragma once
// The host's service manager, for one service on this computer: its state,
// and start, stop, pause and continue. Implemented once per platform: on
// posix/ the service manager is systemd, reached through `systemctl`, and
// the service `<name>` is the unit `<name>.service`.
//
// systemd's states:
//   active (also reloading)            Running
//   inactive, failed                   Stopped
//   activating / deactivating          StartPending / StopPending
//   frozen (paused)                    Paused
//   freezing / thawing                 PausePending / ContinuePending
//   any other state                    Other
//   no such unit, or a name that       NotFound
//     cannot be a unit name
//   systemctl missing, or no service   NoManager
//     manager answering
//   any other failed query             QueryFailed
//
// Start and stop do not wait for the service to get there (the state shows
// StartPending / StopPending meanwhile); pause and continue freeze and thaw
// the service's processes.
//
// The service name is outside input that reaches a command: it is trimmed,
// accepted only when it is a valid unit name (letters, digits and
// ":-_.\@", at most 255 characters with the suffix, not starting with "-"
// or "."), and passed to systemctl as one argument, never through a shell.
// A name that already ends in ".service" is used as it is.
//
// Failure: nothing throws; a command answers whether the service manager's
// tool ran and reported success.
#include <chrono>
#include <optional>
#include <string>

namespace tessera::platform {

enum class ServiceState {
  Running,
  Stopped,
  StartPending,
  StopPending,
  PausePending,
  ContinuePending,
  Paused,
  Other,
  NotFound,
  NoManager,
  QueryFailed,
};

enum class ServiceCommand { Start, Stop, Pause, Continue };

struct ServiceManager {
  // The service manager's command line tool; "systemctl" (looked up in
  // PATH) unless changed.
  std::string tool = "systemctl";
  std::chrono::milliseconds timeout{15000};

  ServiceState state(const std::string& serviceName) const;
  bool command(const std::string& serviceName, ServiceCommand what) const;
};

// The unit name for a service name, or nullopt when the (trimmed) name
// cannot name a unit.
std::optional<std::string> serviceUnitName(const std::string& serviceName);

// Whether a computer name (trimmed) names this computer: empty, ".",
// "localhost", the host's name or its first label, in any case.
bool isLocalComputer(const std::string& computerName);

}  // namespace tessera::platform
