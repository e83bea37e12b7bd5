/*
 * Maps service names to systemd units and queries or drives them by running the configured tool
 * through runProgram, with the manager's timeout. serviceUnitName checks and normalises a name
 * before any command line is built. state turns the output of "show" into a ServiceState, and
 * command asks for start, stop, freeze or thaw. isLocalComputer decides whether a computer name
 * means this host.
 */
#include <unistd.h>

#include <map>
#include <sstream>

#include "common/Text.h"
#include "platform/ProgramRunner.h"
#include "platform/ServiceManager.h"

namespace tessera::platform {

namespace {

bool unitCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
         c == '-' || c == '_' || c == '.' || c == '\\' || c == '@';
}

// What systemctl prints when it cannot reach a service manager at all (no
// systemd as init, no bus, or no permission to talk to it).
bool managerUnreachable(const std::string& errors) {
  const std::string e = text::lower(errors);
  for (const char* marker : {"failed to connect to bus", "has not been booted with systemd",
                             "failed to get d-bus connection", "connection refused",
                             "no such file or directory", "transport endpoint"})
    if (e.find(marker) != std::string::npos) return true;
  return false;
}

// Each Key=Value line becomes an entry: text after the first '=' is kept whole, lines without '='
// are skipped, and a repeated key keeps its last value.
std::map<std::string, std::string> properties(const std::string& output) {
  std::map<std::string, std::string> props;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto eq = line.find('=');
    if (eq != std::string::npos) props[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return props;
}

}  // namespace

std::optional<std::string> serviceUnitName(const std::string& serviceName) {
  const std::string name = text::trim(serviceName);
  // A leading '-' would be read as an option by the tool.
  if (name.empty() || name.front() == '-' || name.front() == '.') return std::nullopt;
  for (char c : name)
    if (!unitCharacter(c)) return std::nullopt;
  std::string unit = text::endsWith(name, ".service") ? name : name + ".service";
  const std::string stem = unit.substr(0, unit.size() - 8);
  if (stem.empty() || unit.size() > 255) return std::nullopt;
  // A template ("name@.service") cannot be started or asked about.
  const auto at = stem.find('@');
  // Only a single '@' with text on both sides passes, so "web@", "@blue" and "a@b@c" are refused.
  if (at != std::string::npos &&
      (at == 0 || at + 1 == stem.size() || stem.find('@', at + 1) != std::string::npos))
    return std::nullopt;
  return unit;
}

bool isLocalComputer(const std::string& computerName) {
  const std::string computer = text::trim(computerName);
  // An empty name, "." and localhost count as this host; any other name is matched against
  // gethostname's answer or its first label, for example "db1" against "db1.example.org".
  if (computer.empty() || computer == "." || text::iequals(computer, "localhost")) return true;
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return false;
  std::string own(host);
  if (text::iequals(computer, own)) return true;
  const auto dot = own.find('.');
  return dot != std::string::npos && text::iequals(computer, own.substr(0, dot));
}

ServiceState ServiceManager::state(const std::string& serviceName) const {
  const auto unit = serviceUnitName(serviceName);
  if (!unit) return ServiceState::NotFound;

  const ProgramResult r =
      runProgram({tool, "show", "--property=LoadState,ActiveState,FreezerState", *unit}, timeout);
  // A tool that cannot be started counts as having no service manager; a nonzero exit is
  // classified by its error text.
  if (!r.started) return ServiceState::NoManager;
  if (r.timedOut) return ServiceState::QueryFailed;
  if (r.exitCode != 0)
    return managerUnreachable(r.errors) ? ServiceState::NoManager : ServiceState::QueryFailed;

  const auto props = properties(r.output);
  const auto load = props.find("LoadState");
  const auto active = props.find("ActiveState");
  if (load == props.end() || active == props.end()) return ServiceState::QueryFailed;
  // A unit whose file was removed while it ran still answers its state.
  if (load->second == "not-found" && active->second == "inactive") return ServiceState::NotFound;

  // The freezer state is checked before ActiveState, so a frozen unit reports Paused even though
  // it is active.
  const auto freezer = props.find("FreezerState");
  if (freezer != props.end()) {
    if (freezer->second == "frozen") return ServiceState::Paused;
    if (freezer->second == "freezing") return ServiceState::PausePending;
    if (freezer->second == "thawing") return ServiceState::ContinuePending;
  }
  const std::string& s = active->second;
  if (s == "active" || s == "reloading") return ServiceState::Running;
  if (s == "inactive" || s == "failed") return ServiceState::Stopped;
  if (s == "activating") return ServiceState::StartPending;
  if (s == "deactivating") return ServiceState::StopPending;
  return ServiceState::Other;
}

// --no-ask-password: a window must never hang on a password prompt in a
// terminal; without the right the command fails and the status says so.
bool ServiceManager::command(const std::string& serviceName, ServiceCommand what) const {
  const auto unit = serviceUnitName(serviceName);
  if (!unit) return false;
  std::vector<std::string> argv{tool};
  switch (what) {
    case ServiceCommand::Start:
      // With --no-block, start and stop succeed once the job is queued, not once the unit has
      // changed state.
      argv.insert(argv.end(), {"start", "--no-block", "--no-ask-password"});
      break;
    case ServiceCommand::Stop:
      argv.insert(argv.end(), {"stop", "--no-block", "--no-ask-password"});
      break;
    case ServiceCommand::Pause:
      argv.insert(argv.end(), {"freeze", "--no-ask-password"});
      break;
    case ServiceCommand::Continue:
      argv.insert(argv.end(), {"thaw", "--no-ask-password"});
      break;
  }
  argv.push_back(*unit);
  const ProgramResult r = runProgram(argv, timeout);
  // Success requires the tool to start, finish before the timeout and exit with 0.
  return r.started && !r.timedOut && r.exitCode == 0;
}

}  // namespace tessera::platform
