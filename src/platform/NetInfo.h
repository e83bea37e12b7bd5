#pragma once
// Host and network facts in the form the start-up log line and the
// last-run records carry them. Empty until GetNetInfo() fills them; each
// call refreshes every property from the host.
//
// On this platform the Windows-named properties hold their counterparts:
// WinVersion the operating system name ("Linux"), WinBuild the kernel
// release, WinDirectory the system's root folder ("/"). IPAddrs is one
// address (IPv4 preferred), never a list, and empty when the host name
// does not resolve. Failures do not stop the other properties; their
// reasons are kept in lastError().
#include <string>

#include "platform/HostInfo.h"

namespace tessera::platform {

class NetInfo {
 public:
  // Fills every property from the host, then composes AllTextDump.
  void GetNetInfo();
  // The same from facts already gathered.
  void fill(const HostInfo& host);

  const std::string& WinVersion() const { return m_winVersion; }
  const std::string& WinBuild() const { return m_winBuild; }
  const std::string& WinDirectory() const { return m_winDirectory; }
  const std::string& WorkStation() const { return m_workStation; }
  const std::string& NetUser() const { return m_netUser; }
  const std::string& IPAddrs() const { return m_ipAddrs; }
  // WinVersion + " " + WinBuild + ", IP Address = " + IPAddrs +
  // ", Workstation = " + WorkStation + ", Network User = " + NetUser
  const std::string& AllTextDump() const { return m_allTextDump; }
  const std::string& lastError() const { return m_lastError; }

 private:
  std::string m_winVersion;
  std::string m_winBuild;
  std::string m_winDirectory;
  std::string m_workStation;
  std::string m_netUser;
  std::string m_ipAddrs;
  std::string m_allTextDump;
  std::string m_lastError;
};

}  // namespace tessera::platform
