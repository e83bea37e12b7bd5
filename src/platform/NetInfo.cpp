/*
 * Copies host facts into the NetInfo properties and composes the one-line summary from them;
 * GetNetInfo queries the host and passes the result to fill.
 */
#include "platform/NetInfo.h"

namespace tessera::platform {

void NetInfo::GetNetInfo() {
  fill(queryHostInfo());
}

void NetInfo::fill(const HostInfo& host) {
  m_winVersion = host.osName;
  m_winBuild = host.osVersion;
  m_winDirectory = host.systemDirectory;
  m_workStation = host.hostName;
  m_netUser = host.userName;
  m_ipAddrs = host.address;
  m_lastError = host.lastError;
  m_allTextDump = m_winVersion + " " + m_winBuild + ", " + "IP Address = " + m_ipAddrs + ", " +
                  "Workstation = " + m_workStation + ", " + "Network User = " + m_netUser;
}

}  // namespace tessera::platform
