/*
 * Derives the program's folders and file paths from the executable path, the home variable and a
 * program base name. current() reads those facts from the system and passes them to fromFacts(),
 * which fixes the executable and data folders once; each file and folder getter then appends a
 * fixed name to the data folder.
 */
#include "platform/AppPaths.h"

#include <system_error>

#include "platform/Process.h"

namespace tessera::platform {

namespace fs = std::filesystem;

namespace {

// Normal form without a trailing separator ("/srv/data/" -> "/srv/data"),
// but the root stays the root.
fs::path folderForm(const fs::path& p) {
  fs::path n = p.lexically_normal();
  // Normalising "/srv/data/" leaves an empty last element, which parent_path drops; the root has
  // no relative path and so stays as it is.
  if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
  return n;
}

}  // namespace

AppPaths AppPaths::current(std::string_view programBaseName) {
  return fromFacts(executablePath(), environmentValue(kHomeVariable), programBaseName);
}

AppPaths AppPaths::fromFacts(const fs::path& executable, const std::optional<std::string>& home,
                             std::string_view programBaseName) {
  AppPaths paths;
  std::error_code ec;
  fs::path exe = executable;
  if (exe.empty()) {
    // Without an executable path the current directory is the only
    // sensible anchor left.
    exe = fs::current_path(ec) / std::string(programBaseName);
  }
  paths.m_executableFolder = folderForm(fs::absolute(exe, ec).parent_path());
  paths.m_executableBaseName = exe.stem().string();
  paths.m_programBaseName = std::string(programBaseName);

  if (home && !home->empty()) {
    fs::path h = fs::absolute(fs::path(*home), ec);
    // When absolute() fails, the home value is kept as given.
    paths.m_dataFolder = folderForm(ec ? fs::path(*home) : h);
    paths.m_homeFromEnvironment = true;
  } else {
    paths.m_dataFolder = paths.m_executableFolder;
  }
  return paths;
}

fs::path AppPaths::configFile() const {
  return m_dataFolder / (m_programBaseName + ".xml");
}
fs::path AppPaths::logFolder() const {
  return m_dataFolder / "log";
}
fs::path AppPaths::logHandleFile() const {
  return m_dataFolder / (m_programBaseName + ".log_handle");
}
fs::path AppPaths::helpFolder() const {
  return m_dataFolder / "help";
}

std::vector<fs::path> AppPaths::passwordFileFolders() const {
  fs::path parent = m_dataFolder.parent_path();
  // At the root the parent equals the folder, so the folder is listed once.
  if (parent.empty() || parent == m_dataFolder) return {m_dataFolder};
  return {parent, m_dataFolder};
}

}  // namespace tessera::platform
