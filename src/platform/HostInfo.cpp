/*
 * Chooses one address to report: the first with a dot and no colon counts as IPv4.
 */
#include "platform/HostInfo.h"

namespace tessera::platform {

std::string preferredAddress(const std::vector<std::string>& addresses) {
  for (const auto& a : addresses) {
    if (a.find(':') == std::string::npos && a.find('.') != std::string::npos) return a;
  }
  return addresses.empty() ? std::string() : addresses.front();
}

}  // namespace tessera::platform
