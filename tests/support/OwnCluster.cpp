// Linked into the test binaries that write shared rows (collector 1's last
// runs, the facilities' January 2026 values, triggers on root tables): each
// runs against a PostgreSQL cluster of its own, so that `ctest -j` can run
// them side by side. Before the first test it starts testdb/cluster in a
// folder inside the suite's state folder and points TESSERA_TEST_STATE at
// it, so that cluster(), the fault tests' pause and resume and every child
// process reach this process's cluster. The suite's testdb_stop also stops
// clusters a crashed process left behind there.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

int runCluster(const std::string& script, const char* command, const std::string& state) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execl(script.c_str(), script.c_str(), command, state.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class OwnCluster : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* suite = std::getenv("TESSERA_TEST_STATE");
    if (!suite || !*suite) return;  // run by hand: the database tests skip
    const char* source = std::getenv("TESSERA_SOURCE_DIR");
    ASSERT_TRUE(source && *source) << "TESSERA_SOURCE_DIR is not set";
    m_script = std::string(source) + "/testdb/cluster";
    m_state = (fs::path(suite) / ("own-" + std::to_string(::getpid()))).string();
    ASSERT_EQ(runCluster(m_script, "start", m_state), 0)
        << "cannot start this process's test cluster in " << m_state;
    setenv("TESSERA_TEST_STATE", m_state.c_str(), 1);
  }
  void TearDown() override {
    if (m_state.empty()) return;
    EXPECT_EQ(runCluster(m_script, "stop", m_state), 0);
    std::error_code ec;
    fs::remove_all(m_state, ec);
  }

 private:
  std::string m_script, m_state;
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new OwnCluster);

}  // namespace
