#pragma once
// Facts about the host the program runs on, for the start-up log line and
// the last-run records. One query per call; nothing is cached and nothing
// raises. A fact the system cannot give is left at its fallback (noted
// per field) and the reason is added to `lastError`.
#include <string>
#include <string_view>
#include <vector>

namespace tessera::platform {

struct HostInfo {
  std::string osName;           // "Linux"; "Unknown" when the query fails
  std::string osVersion;        // kernel release, e.g. "6.1.0-18-amd64"
  std::string systemDirectory;  // the operating system's own folder ("/")
  std::string hostName;         // "?" when the query fails
  std::string userName;         // effective user; empty when unknown
  std::string address;          // first address of the host name; empty on failure
  std::string lastError;        // reasons for fallbacks, "; "-joined; empty when none
};

HostInfo queryHostInfo();

// Every address the resolver gives for `host`, in the resolver's order,
// as text (dotted decimal for IPv4), without duplicates. Empty when the
// name does not resolve; `error` then receives the resolver's reason.
std::vector<std::string> resolveHostAddresses(std::string_view host, std::string& error);

// The address to report from a resolver's list: the first IPv4 address,
// else the first address of any kind, else empty text. Always one address,
// never a list.
std::string preferredAddress(const std::vector<std::string>& addresses);

}  // namespace tessera::platform
