#pragma once
// Where the program keeps its files.
//
// By default everything lives beside the executable: the configuration
// file, the log folder, the log-handle file, the help pages and the
// password file. When the environment variable TESSERA_LIMS_HOME names a
// folder, that folder takes the executable folder's place for all of them
// (a packaged install keeps the binary in /usr/bin and its data elsewhere).
// An empty TESSERA_LIMS_HOME counts as unset; a relative one is taken from
// the current directory.
//
// File names follow the program's base name, not the running executable's,
// so that the companion command line tool (tessera-lims-cli) reads and
// writes the same configuration and log handle as tessera-lims.
//
// The help is a folder of HTML pages, one per topic: the topic followed by
// ".html", and "index.html" for the contents.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessera::platform {

inline constexpr std::string_view kProgramBaseName = "tessera-lims";
inline constexpr std::string_view kHomeVariable = "TESSERA_LIMS_HOME";

class AppPaths {
 public:
  // The paths of the running process: executable from the system, data
  // folder from TESSERA_LIMS_HOME or the executable folder.
  static AppPaths current(std::string_view programBaseName = kProgramBaseName);

  // The same rules from given facts (what current() uses; tests use it
  // directly). `home` is the TESSERA_LIMS_HOME value, nullopt when unset.
  static AppPaths fromFacts(const std::filesystem::path& executable,
                            const std::optional<std::string>& home,
                            std::string_view programBaseName = kProgramBaseName);

  // Folder of the executable, without a trailing separator.
  const std::filesystem::path& executableFolder() const { return m_executableFolder; }
  // The executable's file name without its extension.
  const std::string& executableBaseName() const { return m_executableBaseName; }
  // The name the data files are named after ("tessera-lims").
  const std::string& programBaseName() const { return m_programBaseName; }
  // TESSERA_LIMS_HOME when set, else the executable folder; no trailing
  // separator.
  const std::filesystem::path& dataFolder() const { return m_dataFolder; }
  // Whether dataFolder() came from TESSERA_LIMS_HOME.
  bool homeFromEnvironment() const { return m_homeFromEnvironment; }

  std::filesystem::path configFile() const;     // data / <program>.xml
  std::filesystem::path logFolder() const;      // data / log
  std::filesystem::path logHandleFile() const;  // data / <program>.log_handle
  std::filesystem::path helpFolder() const;     // data / help
  // Where to look for the schema password file, in order: the data
  // folder's parent, then the data folder (one entry when they coincide).
  std::vector<std::filesystem::path> passwordFileFolders() const;

 private:
  std::filesystem::path m_executableFolder;
  std::string m_executableBaseName;
  std::string m_programBaseName;
  std::filesystem::path m_dataFolder;
  bool m_homeFromEnvironment = false;
};

}  // namespace tessera::platform
