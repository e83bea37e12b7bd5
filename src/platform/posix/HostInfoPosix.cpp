/*
 * Gathers host facts into one HostInfo: system name and release, host name, effective user name,
 * and an address found by resolving the host name. Each step that fails leaves a placeholder or an
 * empty value and appends its reason to lastError, so the later steps still run.
 * resolveHostAddresses can also be called alone and reports its own error text.
 */
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/HostInfo.h"

namespace tessera::platform {

namespace {

// Messages pile up in step order, joined by "; ", for example a uname failure followed by a
// gethostname failure.
void addError(HostInfo& info, const std::string& text) {
  if (!info.lastError.empty()) info.lastError += "; ";
  info.lastError += text;
}

std::string effectiveUserName(std::string& error) {
  // getpwuid_r with a buffer sized as the system suggests; a name service
  // without this user falls back to what the login session says.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when the system sets no limit; 16384 bytes are used then.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pwd{};
  passwd* result = nullptr;
  int rc = getpwuid_r(geteuid(), &pwd, buffer.data(), buffer.size(), &result);
  if (rc == 0 && result && result->pw_name) return result->pw_name;
  // LOGNAME is consulted only when the password database gives no name, and only if it is set and
  // not empty.
  if (const char* logname = std::getenv("LOGNAME"); logname && *logname) return logname;
  error = "user name unknown for uid " + std::to_string(geteuid());
  return {};
}

}  // namespace

std::vector<std::string> resolveHostAddresses(std::string_view host, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Restricting the lookup to stream sockets keeps getaddrinfo from listing each address once per
  // socket type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* raw = nullptr;
  int rc = getaddrinfo(std::string(host).c_str(), nullptr, &hints, &raw);
  if (rc != 0) {
    error = std::string("host name lookup failed: ") + gai_strerror(rc);
    return {};
  }
  // From here on, the list is freed on every return.
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(raw, &freeaddrinfo);

  std::vector<std::string> addresses;
  for (addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* bytes = nullptr;
    if (ai->ai_family == AF_INET) {
      bytes = &reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr;
    } else if (ai->ai_family == AF_INET6) {
      bytes = &reinterpret_cast<const sockaddr_in6*>(ai->ai_addr)->sin6_addr;
    } else {
      continue;
    }
    if (!inet_ntop(ai->ai_family, bytes, text, sizeof text)) continue;
    std::string a(text);
    // Duplicates are dropped, and the resolver's order is kept.
    if (std::find(addresses.begin(), addresses.end(), a) == addresses.end()) addresses.push_back(a);
  }
  if (addresses.empty()) error = "host name lookup gave no address";
  return addresses;
}

HostInfo queryHostInfo() {
  HostInfo info;

  utsname u{};
  if (uname(&u) == 0) {
    info.osName = u.sysname;
    info.osVersion = u.release;
  } else {
    info.osName = "Unknown";
    addError(info, std::string("uname failed: ") + std::strerror(errno));
  }
  info.systemDirectory = "/";

  char host[HOST_NAME_MAX + 1] = {};
  // Passing one byte less than the buffer keeps the last zeroed byte, so the name stays terminated
  // even if gethostname truncates it.
  bool haveHost = gethostname(host, sizeof host - 1) == 0;
  if (haveHost) {
    info.hostName = host;
  } else {
    info.hostName = "?";
    addError(info, std::string("gethostname failed: ") + std::strerror(errno));
  }

  std::string userError;
  info.userName = effectiveUserName(userError);
  if (!userError.empty()) addError(info, userError);

  // No lookup is tried without a host name, so lastError then carries only the gethostname
  // failure.
  if (haveHost) {
    std::string resolveError;
    info.address = preferredAddress(resolveHostAddresses(info.hostName, resolveError));
    if (info.address.empty()) addError(info, resolveError);
  }
  return info;
}

}  // namespace tessera::platform
