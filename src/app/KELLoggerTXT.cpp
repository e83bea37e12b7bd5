#include "app/KELLoggerTXT.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <random>
#include <system_error>

#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Text.h"
#include "platform/FileAccess.h"

namespace tessera {

namespace fs = std::filesystem;

namespace {

int boundLevel(int level) {
  return level < 0 ? 0 : (level > 9 ? 9 : level);
}

// A date-time at whole-hour resolution: the date plus the hour of the day.
double currentHour(double now) {
  dt::Parts p = dt::toParts(now);
  return dt::fromParts(p.year, p.month, p.day, p.hour, 0, 0);
}

double localDateTimeOf(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return dt::fromParts(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                       tm.tm_sec);
}

}  // namespace

bool lineNeedsEscape(std::string_view text) {
  for (size_t start = 0;;) {
    const size_t tab = text.find('\t', start);
    if (text::needsEscape(text.substr(start, tab == std::string_view::npos ? tab : tab - start)))
      return true;
    if (tab == std::string_view::npos) return false;
    start = tab + 1;
  }
}

std::string escapedLine(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t start = 0;;) {
    const size_t tab = text.find('\t', start);
    out +=
        text::escapeControl(text.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return out;
    out += '\t';
    start = tab + 1;
  }
}

KELLoggerTXT::~KELLoggerTXT() {
  if (m_file) std::fclose(m_file);
}

void KELLoggerTXT::setLogPath(std::string_view folder) {
  m_logPath = folder;
  if (m_logPath.empty()) return;
  // Open to the owner and the group only; failure only means "no file yet".
  platform::createGroupFolder(fs::path(m_logPath));
}

void KELLoggerTXT::WriteLog(std::string_view text, int level) {
  level = boundLevel(level);
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_enabled) return;
  if (!m_file) openLog();
  if (m_verbosity < level) return;
  if (lineNeedsEscape(text))
    writeLine(escapedLine(text));
  else
    writeLine(text);
}

void KELLoggerTXT::WriteLogLines(std::string_view text, int level) {
  level = boundLevel(level);
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_enabled) return;
  if (!m_file) openLog();
  if (m_verbosity < level) return;
  std::string lines;
  lines.reserve(text.size() + 16);
  for (size_t start = 0;;) {
    const size_t end = text.find("\r\n", start);
    const std::string_view line =
        text.substr(start, end == std::string_view::npos ? end : end - start);
    if (lineNeedsEscape(line))
      lines += escapedLine(line);
    else
      lines += line;
    if (end == std::string_view::npos) break;
    lines += "\r\n";
    start = end + 2;
  }
  writeLine(lines);
}

void KELLoggerTXT::openLog() {
  double now = Clock::now();
  std::string name = (fs::path(m_logPath) /
                      (m_prefix + dt::format(now, "mm_dd_yyyy__hh_nn_ss") + m_postfix + ".log"))
                         .string();
  // A folder that vanished or could not be made at start-up gets another try.
  if (!m_logPath.empty()) platform::createGroupFolder(fs::path(m_logPath));
  // Readable by the owner and the group (the operators who watch the
  // service), never by others, and never through a link planted at the name.
  std::FILE* f = platform::openNoFollow(fs::path(name), platform::OpenMode::Append, 0640);
  if (!f) return;  // stays closed; the next WriteLog tries again
  if (m_bufferLength <= 1)
    std::setvbuf(f, nullptr, _IONBF, 0);
  else
    std::setvbuf(f, nullptr, _IOFBF, static_cast<size_t>(m_bufferLength));
  m_file = f;
  m_currentFile = name;
  m_logDate = dt::dateOnly(now);
  if (m_logHandleAssertion) writeHandleFile();
}

void KELLoggerTXT::writeHandleFile() {
  if (m_handleFilePath.empty()) return;
  // Written beside the final name and renamed over it, so that the activity
  // view never reads a missing or half-written handle.
  std::error_code ec;
  std::mt19937_64 rng(std::random_device{}());
  std::string tmp = m_handleFilePath + ".tmp" + std::to_string(rng() % 1000000000ULL);
  std::FILE* f = platform::openNoFollow(fs::path(tmp), platform::OpenMode::Truncate, 0640);
  if (!f) {
    KillFileAndDiscardError(m_handleFilePath);
    return;
  }
  std::string line = m_currentFile + "\r\n";
  bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
  ok = (std::fclose(f) == 0) && ok;
  if (ok) fs::rename(tmp, m_handleFilePath, ec);
  if (!ok || ec) {
    fs::remove(tmp, ec);
    KillFileAndDiscardError(m_handleFilePath);  // better none than a stale name
  }
}

void KELLoggerTXT::writeLine(std::string_view text) {
  if (!m_enabled || !m_file) return;
  double now = Clock::now();
  if (dt::dateOnly(now) != m_logDate) {
    std::string previous = m_currentFile;
    closeLog();
    WriteLog("Previous log file for this session = " + previous, 0);
    if (!m_file) return;
    now = Clock::now();
  }
  // The clock reads whole seconds: lines of the same second share the
  // formatted time.
  if (now != m_stampTime || m_stamp.empty()) {
    m_stamp = dt::format(now, "hh:mm:ss");
    m_stampTime = now;
  }
  std::string line;
  line.reserve(m_stamp.size() + 3 + text.size() + 2);
  line += m_stamp;
  line += " : ";
  line += text;
  line += "\r\n";
  // One call per line: with the unbuffered stream this is one write to the
  // file, so a reader in another process sees whole lines.
  std::fwrite(line.data(), 1, line.size(), m_file);
  if (std::ferror(m_file)) std::clearerr(m_file);  // errors are swallowed
}

void KELLoggerTXT::AssertVerbosity() {
  WriteLog("[Log Verbosity is set to " + std::to_string(m_verbosity) + ", Log Date is " +
               dt::format(Clock::now(), "mm-dd-yyyy") + "]",
           0);
}

void KELLoggerTXT::LSM_Init(int days) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (days < 7) days = 7;
  if (days > 1000) days = 1000;
  m_retentionDays = days;
  // File names are case-sensitive here: the folder is kept and named
  // exactly as configured (an upper-cased copy would be another folder).
  m_retentionFolder = m_logPath;
  m_retentionOn = true;
  m_lastCleanupHour = 0;
  WriteLog("Logs in '" + m_retentionFolder + "' will be removed after they are older than " +
               std::to_string(days) + " days.",
           0);
}

void KELLoggerTXT::LSM_Run() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_retentionOn) return;
  try {
    double now = Clock::now();
    double hour = currentHour(now);
    if (!(hour > m_lastCleanupHour)) return;
    m_lastCleanupHour = hour;
    double cutoff = dt::addDays(now, -m_retentionDays);

    // The folder named when retention was switched on, as it was named.
    long count = 0;
    std::uint64_t bytes = 0;
    std::error_code ec;
    fs::directory_iterator it(fs::path(m_retentionFolder), ec);
    if (ec) return;
    for (const auto& entry : it) {
      std::error_code e2;
      if (!entry.is_regular_file(e2) || e2) continue;
      std::string leaf = entry.path().filename().string();
      if (leaf.empty() || leaf[0] == '.') continue;  // hidden files are not listed
      std::string name = entry.path().string();
      double modified = GetLastModifiedFileTime(name);
      if (modified == 0 || !(modified < cutoff)) continue;
      std::uintmax_t size = fs::file_size(entry.path(), e2);
      if (e2) size = 0;
      if (KillFileAndDiscardError(name)) {
        ++count;
        bytes += size;
      }
    }
    if (count > 0) {
      WriteLog("Removed " + std::to_string(count) + " logs. Freed " +
                   text::formatThousands(static_cast<double>(bytes) / 1024.0, 2) +
                   " kB of disk space.",
               0);
    }
  } catch (const std::exception& e) {
    // Clean-up is best effort.
    WriteLog(std::string("Removing old logs failed: ") + e.what(), 1);
  }
}

void KELLoggerTXT::closeLog() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Closed also when logging was switched off meanwhile, so no handle leaks.
  if (m_file) std::fclose(m_file);
  m_file = nullptr;
}

double KELLoggerTXT::GetLastModifiedFileTime(const std::string& fileName) {
  std::error_code ec;
  auto ft = fs::last_write_time(fs::path(fileName), ec);
  if (ec) return 0;
  auto sys = std::chrono::file_clock::to_sys(ft);
  return localDateTimeOf(std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(sys)));
}

std::uint32_t KELLoggerTXT::GetFileSizeInBytes(const std::string& fileName) {
  std::error_code ec;
  std::uintmax_t size = fs::file_size(fs::path(fileName), ec);
  if (ec) return 0;
  return static_cast<std::uint32_t>(size & 0xFFFFFFFFu);
}

bool KELLoggerTXT::KillFileAndDiscardError(const std::string& fileName) {
  std::error_code ec;
  return fs::remove(fs::path(fileName), ec) && !ec;
}

}  // namespace tessera
