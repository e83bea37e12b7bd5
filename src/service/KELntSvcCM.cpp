#include "service/KELntSvcCM.h"

#include <unistd.h>

#include <map>
#include <sstream>

#include "common/Text.h"
#include "service/ProgramRunner.h"

namespace tessera {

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

KELntSvcCM::KELntSvcCM(std::string computerName, std::string serviceName)
    : m_computer(text::trim(computerName)), m_service(text::trim(serviceName)) {}

std::optional<std::string> KELntSvcCM::unitNameFor(const std::string& serviceName) {
  const std::string name = text::trim(serviceName);
  if (name.empty() || name.front() == '-' || name.front() == '.') return std::nullopt;
  for (char c : name)
    if (!unitCharacter(c)) return std::nullopt;
  std::string unit = text::endsWith(name, ".service") ? name : name + ".service";
  const std::string stem = unit.substr(0, unit.size() - 8);
  if (stem.empty() || unit.size() > 255) return std::nullopt;
  // A template ("name@.service") cannot be started or asked about.
  const auto at = stem.find('@');
  if (at != std::string::npos &&
      (at == 0 || at + 1 == stem.size() || stem.find('@', at + 1) != std::string::npos))
    return std::nullopt;
  return unit;
}

bool KELntSvcCM::localComputer() const {
  if (m_computer.empty() || m_computer == "." || text::iequals(m_computer, "localhost"))
    return true;
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return false;
  std::string own(host);
  if (text::iequals(m_computer, own)) return true;
  const auto dot = own.find('.');
  return dot != std::string::npos && text::iequals(m_computer, own.substr(0, dot));
}

std::string KELntSvcCM::ServiceStatus() const {
  if (!localComputer()) return kNoManager;
  const auto unit = unitNameFor(m_service);
  if (!unit) return kNotFound;

  const ProgramResult r = runProgram(
      {m_systemctl, "show", "--property=LoadState,ActiveState,FreezerState", *unit}, m_timeout);
  if (!r.started) return kNoManager;
  if (r.timedOut) return kStatusFailed;
  if (r.exitCode != 0) return managerUnreachable(r.errors) ? kNoManager : kStatusFailed;

  const auto props = properties(r.output);
  const auto load = props.find("LoadState");
  const auto active = props.find("ActiveState");
  if (load == props.end() || active == props.end()) return kStatusFailed;
  // A unit whose file was removed while it ran still answers its state.
  if (load->second == "not-found" && active->second == "inactive") return kNotFound;

  const auto freezer = props.find("FreezerState");
  if (freezer != props.end()) {
    if (freezer->second == "frozen") return kPaused;
    if (freezer->second == "freezing") return kPausePending;
    if (freezer->second == "thawing") return kContinuePending;
  }
  const std::string& state = active->second;
  if (state == "active" || state == "reloading") return kRunning;
  if (state == "inactive" || state == "failed") return kStopped;
  if (state == "activating") return kStartPending;
  if (state == "deactivating") return kStopPending;
  return {};
}

bool KELntSvcCM::control(const std::vector<std::string>& verbAndOptions) const {
  if (!localComputer()) return false;
  const auto unit = unitNameFor(m_service);
  if (!unit) return false;
  std::vector<std::string> argv{m_systemctl};
  argv.insert(argv.end(), verbAndOptions.begin(), verbAndOptions.end());
  argv.push_back(*unit);
  const ProgramResult r = runProgram(argv, m_timeout);
  return r.started && !r.timedOut && r.exitCode == 0;
}

// --no-ask-password: a window must never hang on a password prompt in a
// terminal; without the right the command fails and the status says so.
bool KELntSvcCM::vbStartService() const {
  return control({"start", "--no-block", "--no-ask-password"});
}
bool KELntSvcCM::vbStopService() const {
  return control({"stop", "--no-block", "--no-ask-password"});
}
bool KELntSvcCM::vbPauseService() const {
  return control({"freeze", "--no-ask-password"});
}
bool KELntSvcCM::vbContinueService() const {
  return control({"thaw", "--no-ask-password"});
}

}  // namespace tessera
