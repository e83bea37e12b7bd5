/*
 * Checks NetInfo, which builds the start-up log line describing this machine, and the HostInfo
 * helpers that choose and resolve addresses. fill() copies a HostInfo into a NetInfo, and
 * AllTextDump composes the line from the stored fields. GetNetInfo gathers the same facts from the
 * live system, which the test compares against uname, gethostname and the password entry.
 */
#include "platform/NetInfo.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/HostInfo.h"

using namespace tessera::platform;

namespace {

// inet_pton returns 1 only for text that is exactly one IPv4 or IPv6 address. A list, a blank or a
// name therefore fails both tries.
bool isOneAddress(const std::string& a) {
  unsigned char buf[16];
  return inet_pton(AF_INET, a.c_str(), buf) == 1 || inet_pton(AF_INET6, a.c_str(), buf) == 1;
}

}  // namespace

// The HostInfo fields, in order, are system name, release, system folder, workstation, user,
// address and last error. The dump keeps its separators even when the address and user are empty.
TEST(NetInfo, AllTextDumpComposition) {
  struct {
    HostInfo host;
    const char* dump;
  } cases[] = {
      {{"Linux", "6.1.0-18-amd64", "/", "lab-ws1", "operator", "10.0.0.7", ""},
       "Linux 6.1.0-18-amd64, IP Address = 10.0.0.7, Workstation = lab-ws1, Network User = "
       "operator"},
      // An unresolved host leaves the address empty; the text keeps its shape.
      {{"Linux", "6.1", "/", "?", "", "", "host name lookup failed"},
       "Linux 6.1, IP Address = , Workstation = ?, Network User = "},
  };
  for (const auto& c : cases) {
    NetInfo info;
    info.fill(c.host);
    EXPECT_EQ(info.AllTextDump(), c.dump);
    EXPECT_EQ(info.WinDirectory(), "/");
    EXPECT_EQ(info.lastError(), c.host.lastError);
  }
}

// The live values must be the ones the system gives directly.
TEST(NetInfo, ReportsThisHost) {
  NetInfo info;
  info.GetNetInfo();

  utsname u{};
  ASSERT_EQ(uname(&u), 0);
  char host[HOST_NAME_MAX + 1] = {};
  // Passing one byte less than the buffer keeps the final zero even if the name fills it.
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);

  EXPECT_EQ(info.WinVersion(), u.sysname);
  EXPECT_EQ(info.WinBuild(), u.release);
  EXPECT_EQ(info.WorkStation(), host);
  // The effective user as the system names it (every test machine has a
  // password entry for the user running the tests).
  const passwd* pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(info.NetUser(), pw->pw_name);
  // An empty address is allowed only with an error explaining it. Otherwise the text must be
  // exactly one address.
  if (info.IPAddrs().empty()) {
    EXPECT_FALSE(info.lastError().empty()) << "an empty address must say why";
  } else {
    EXPECT_TRUE(isOneAddress(info.IPAddrs())) << info.IPAddrs();
  }
  // The start-up log line's form, from what the system itself reports.
  EXPECT_EQ(info.AllTextDump(), std::string(u.sysname) + " " + u.release +
                                    ", IP Address = " + info.IPAddrs() + ", Workstation = " + host +
                                    ", Network User = " + pw->pw_name);
}

TEST(HostInfo, PreferredAddressIsOneAndIPv4First) {
  struct {
    std::vector<std::string> list;
    const char* chosen;
  } cases[] = {
      {{}, ""},
      {{"192.168.1.5"}, "192.168.1.5"},
      {{"fe80::1", "2001:db8::5", "192.168.1.5", "10.0.0.1"}, "192.168.1.5"},
      {{"2001:db8::5", "fe80::1"}, "2001:db8::5"},
      // IPv4-mapped IPv6 text is IPv6 text.
      {{"::ffff:10.1.1.1", "10.2.2.2"}, "10.2.2.2"},
  };
  for (const auto& c : cases) EXPECT_EQ(preferredAddress(c.list), c.chosen);
}

// A name may resolve to several addresses, each of which must be valid text. A numeric address
// resolves to itself only. The reserved .invalid domain fails and leaves an error.
TEST(HostInfo, ResolvesNamesToAddressTexts) {
  std::string error;
  auto local = resolveHostAddresses("localhost", error);
  ASSERT_FALSE(local.empty()) << error;
  for (const auto& a : local) EXPECT_TRUE(isOneAddress(a)) << a;

  error.clear();
  auto numeric = resolveHostAddresses("127.0.0.1", error);
  EXPECT_EQ(numeric, std::vector<std::string>{"127.0.0.1"});

  error.clear();
  EXPECT_TRUE(resolveHostAddresses("no-such-host.invalid", error).empty());
  EXPECT_FALSE(error.empty());
}
