#pragma once
// The stand-in Nimbo platform for a test: starts testdb/cloud/nimbo-standin.py
// in a private folder on a free loopback port, tells it how to behave and
// reads back what it received. Stops it on destruction.
#include <sys/types.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tessera::testing {

class StandIn {
 public:
  // The API host its certificate names; the portal address is
  // "https://acme-north.nimbo.test".
  static constexpr const char* kApiHost = "api-north.nimbo.test";
  static constexpr const char* kPortal = "https://acme-north.nimbo.test";
  static constexpr const char* kUser = "plant op";
  static constexpr const char* kPassword = "Wa&ter-\xC3\xA9 1";

  StandIn();
  ~StandIn();
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  int port() const { return m_port; }
  std::filesystem::path caFile() const { return m_dir / "ca.pem"; }
  std::filesystem::path otherCaFile() const { return m_dir / "other-ca.pem"; }
  const std::filesystem::path& dir() const { return m_dir; }

  // Replaces behaviour.json (see the script's header); {} is normal.
  void setBehaviour(const nlohmann::json& behaviour);
  // Forgets what was received so far.
  void clearRequests();
  // Every request received, oldest first.
  std::vector<nlohmann::json> requests() const;
  // A file the stand-in recorded (a body or an uploaded part), as bytes.
  std::string recorded(const std::string& leaf) const;

 private:
  std::filesystem::path m_dir;
  pid_t m_pid = -1;
  int m_port = 0;
};

}  // namespace tessera::testing
