/*
 * Keeps one last-run date per facility in a tab-separated text file. read parses every usable line
 * into a map keyed by the upper-cased facility. write merges one new date into that map and
 * replaces the whole file through a temporary file written beside it and renamed over it.
 */
#include "csvcloud/CsvLastRunFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "app/EngineContext.h"
#include "common/DateTime.h"
#include "common/Text.h"

namespace tessera {

namespace {

// read and write both use this pattern, so a date that write stores is one read can parse back; a
// line dated any other way is skipped by read.
constexpr const char* kDatePattern = "yyyy-mm-dd hh:nn:ss";

}  // namespace

std::filesystem::path CsvLastRunFile::defaultPath(const EngineContext& ctx) {
  return std::filesystem::path(ctx.applicationFolder) / "tessera-lims.csv_last_runs";
}

std::map<std::string, double> CsvLastRunFile::read() const {
  std::map<std::string, double> out;
  std::ifstream in(m_path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // getline splits on LF only, so a CR left by a CR LF line end is removed here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    // Keys are trimmed and upper-cased as write does, so "csvlims " and "CSVLIMS" are one
    // facility. A later line for the same facility overwrites an earlier one.
    const std::string facility = text::upper(text::trim(line.substr(0, tab)));
    const auto date = dt::parse(text::trim(line.substr(tab + 1)), kDatePattern);
    if (facility.empty() || !date) continue;
    out[facility] = *date;
  }
  return out;
}

bool CsvLastRunFile::write(const std::string& facility, double lastRun, std::string& error) const {
  // Reading first keeps the other facilities' dates. The map is ordered, so the file is rewritten
  // sorted by facility id.
  std::map<std::string, double> runs = read();
  runs[text::upper(text::trim(facility))] = lastRun;
  std::string content;
  for (const auto& [id, date] : runs) content += id + "\t" + dt::format(date, kDatePattern) + "\n";

  const std::filesystem::path temp = m_path.string() + ".new";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) {
    error = std::string(std::strerror(errno)) + ": " + temp.string();
    return false;
  }
  const bool written =
      std::fwrite(content.data(), 1, content.size(), f) == content.size() && std::fflush(f) == 0;
  // errno is saved before fclose can change it, so a failed write or flush reports its own cause.
  const int writeErrno = errno;
  if (std::fclose(f) != 0 || !written) {
    error = std::string(std::strerror(written ? errno : writeErrno)) + ": " + temp.string();
    std::remove(temp.c_str());
    return false;
  }
  std::error_code ec;
  std::filesystem::rename(temp, m_path, ec);
  if (ec) {
    error = ec.message() + ": " + m_path.string();
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace tessera
