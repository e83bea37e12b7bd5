#pragma once
// The last runs of runs without a target database (CSV variable input):
// there is no g2_server_run to keep them in, so a small text file in the
// program's home folder holds one line per facility,
//
//   CSVLIMS<TAB>2026-01-12 00:00:00
//
// and a scheduled run starts each facility where the previous one ended.
//
// The file is replaced atomically (written beside it, flushed, renamed
// over it), so a crash or a stop leaves either the old or the new file,
// never half of one. Failure: read() gives what it could read (nothing for
// a missing file, a line that is not "id TAB date" is passed over);
// write() answers false with the reason in `error`. Nothing here throws.
#include <filesystem>
#include <map>
#include <string>

namespace tessera {

class EngineContext;

class CsvLastRunFile {
 public:
  // The file in the program's home folder (AppContext::applicationFolder).
  static std::filesystem::path defaultPath(const EngineContext& ctx);

  explicit CsvLastRunFile(std::filesystem::path path) : m_path(std::move(path)) {}

  const std::filesystem::path& path() const { return m_path; }
  // Upper-cased facility id -> last run.
  std::map<std::string, double> read() const;
  // Stores `lastRun` for `facility`, keeping the other facilities' lines.
  bool write(const std::string& facility, double lastRun, std::string& error) const;

 private:
  std::filesystem::path m_path;
};

}  // namespace tessera
