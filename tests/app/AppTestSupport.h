#pragma once
// Small helpers for the app tests: a private temporary folder, file
// contents, and the lines of a log file without their time stamps.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tessera::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::mt19937_64 rng(std::random_device{}());
    m_path = fs::temp_directory_path() / ("tessera-app-" + std::to_string(rng()));
    fs::create_directories(m_path);
  }
  ~TempDir() {
    std::error_code ec;
    // Undo permission changes a test made so that removal works.
    for (auto it = fs::recursive_directory_iterator(m_path, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_path, ec);
  }
  const fs::path& path() const { return m_path; }
  std::string file(const std::string& leaf) const { return (m_path / leaf).string(); }

 private:
  fs::path m_path;
};

using testsupport::readFile;
using testsupport::writeFile;

// Lines split at CR LF.
inline std::vector<std::string> crlfLines(const std::string& content) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t p; (p = content.find("\r\n", start)) != std::string::npos; start = p + 2)
    out.push_back(content.substr(start, p - start));
  if (start < content.size()) out.push_back(content.substr(start));
  return out;
}

// The message part of each log line ("hh:mm:ss : message").
inline std::vector<std::string> logMessages(const fs::path& logFile) {
  std::vector<std::string> out;
  for (const std::string& line : crlfLines(readFile(logFile)))
    out.push_back(line.size() >= 11 ? line.substr(11) : line);
  return out;
}

// Files (not folders) directly inside `dir`, by leaf name.
inline std::vector<std::string> filesIn(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file()) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Whether this process can defeat file permissions (root, or a file system
// that ignores them): tests of permission failures are skipped then.
inline bool permissionsAreEnforced(const fs::path& scratchDir) {
  fs::path probe = scratchDir / "perm-probe";
  writeFile(probe, "x");
  fs::permissions(probe, fs::perms::none);
  std::ifstream in(probe);
  bool readable = in.is_open();
  in.close();
  fs::permissions(probe, fs::perms::owner_all);
  fs::remove(probe);
  return !readable;
}

}  // namespace tessera::testing
