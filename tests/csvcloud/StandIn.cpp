#include "csvcloud/StandIn.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/TestSupport.h"

namespace tessera::testing {

namespace fs = std::filesystem;

StandIn::StandIn() {
  std::mt19937_64 rng(std::random_device{}());
  m_dir = fs::temp_directory_path() / ("tessera-standin-" + std::to_string(rng()));
  fs::create_directories(m_dir);
  m_pid = fork();
  if (m_pid < 0) throw std::runtime_error("fork failed");
  if (m_pid == 0) {
    std::string state = m_dir.string();
    std::string log = (m_dir / "standin.log").string();
    // The child's stderr goes to standin.log, so the parent can quote the script's own output when
    // start-up fails.
    FILE* f = freopen(log.c_str(), "w", stderr);
    (void)f;
    execl(TESSERA_PYTHON3, TESSERA_PYTHON3, TESSERA_STANDIN_SCRIPT, "--state", state.c_str(),
          "--hosts", "api-north.nimbo.test,localhost,127.0.0.1", static_cast<char*>(nullptr));
    // This is reached only if execl fails; _exit leaves the child without running the parent's
    // atexit handlers or flushing its copied stdio buffers.
    _exit(127);
  }
  // Start-up makes two CAs and a certificate; wait for server.json.
  for (int i = 0; i < 600; ++i) {
    // With 600 polls 50 ms apart, the script gets about 30 seconds to write server.json.
    if (fs::exists(m_dir / "server.json")) {
      auto info = nlohmann::json::parse(testsupport::readFile(m_dir / "server.json"));
      m_port = info.at("port").get<int>();
      return;
    }
    int status = 0;
    // With WNOHANG, waitpid returns m_pid only once the child has exited, which means the script
    // died before reporting a port.
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      throw std::runtime_error("the stand-in did not start: " +
                               testsupport::readFile(m_dir / "standin.log"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("the stand-in did not report its port");
}

StandIn::~StandIn() {
  if (m_pid > 0) {
    // SIGTERM is followed by a blocking waitpid so the child is reaped before its folder is
    // removed.
    kill(m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
  }
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing.
  fs::remove_all(m_dir, ec);
}

void StandIn::setBehaviour(const nlohmann::json& behaviour) {
  fs::path tmp = m_dir / ".behaviour.json.tmp";
  // Writing under a temporary name and then renaming within the same folder means the script sees
  // either the old file or the whole new one, never a partial write.
  std::ofstream(tmp, std::ios::binary | std::ios::trunc) << behaviour.dump();
  fs::rename(tmp, m_dir / "behaviour.json");
}

void StandIn::clearRequests() {
  std::error_code ec;
  // The error_code overload turns a missing requests folder into a no-op.
  for (const auto& e : fs::directory_iterator(m_dir / "requests", ec)) fs::remove(e.path(), ec);
}

std::vector<nlohmann::json> StandIn::requests() const {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(m_dir / "requests", ec)) {
    const std::string leaf = e.path().filename().string();
    // Dot-prefixed names are left out, like the temporary name setBehaviour uses.
    if (leaf.ends_with(".json") && !leaf.starts_with(".")) files.push_back(e.path());
  }
  // Requests are ordered by file name, so the result is the lexical order of the names the script
  // chose.
  std::sort(files.begin(), files.end());
  std::vector<nlohmann::json> out;
  for (const auto& f : files) out.push_back(nlohmann::json::parse(testsupport::readFile(f)));
  return out;
}

std::string StandIn::recorded(const std::string& leaf) const {
  return testsupport::readFile(m_dir / "requests" / leaf);
}

}  // namespace tessera::testing
