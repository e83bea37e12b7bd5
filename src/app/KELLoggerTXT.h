#pragma once
// The process's diagnostic log: dated text files in a log folder, one file
// per process start and per calendar day, each line "hh:mm:ss : text" + CR LF.
//
// What it does:
//  - WriteLog(text, level) writes the line when level <= Verbosity (levels
//    are bounded to 0..9; level 0 is always written). The first write after
//    Enabled is set opens the file <LogPath>/<Prefix><mm_dd_yyyy__hh_nn_ss>
//    <Postfix>.log; the first write on a later day closes it, opens a new
//    one and writes "Previous log file for this session = <old name>" first.
//  - With LogHandleAssertion set, every newly opened file is announced in the
//    handle file (HandleFilePath, chosen by start-up): one line, the log
//    file's full name followed by CR LF. It is replaced atomically, so a
//    reader never sees a half-written name.
//  - LSM_Init / LSM_Run delete files in the log folder older than the
//    retention period, at most once per clock hour.
//  - All times come from tessera::Clock, so tests can fix the day change.
//  - One record is one line: control characters, DEL and bytes that are not
//    valid UTF-8 in the text are written as visible escapes ("\x1b", "\r",
//    "\n"; see escapedLine below), so that a LIMS value or a driver's
//    message can neither forge a line nor reach the reader's terminal raw.
//    TAB is kept: the program's own lines use it between columns.
//
// What it owns: the open log file (closed by closeLog or the destructor).
//
// Failure: nothing here throws. A log folder that cannot be created or
// written means no file; every later WriteLog tries to open one again.
// BufferLength 1 (what start-up sets) makes every line reach the disk the
// moment it is written, for the activity view of another process; a larger
// value buffers that many bytes.
//
// Thread-safe for writing: lines written from several threads at once each
// reach the file whole (the settings are made before threads write).
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace tessera {

// True when escapedLine(text) differs from text; scans without copying,
// for the hot path where nearly every line is plain.
bool lineNeedsEscape(std::string_view text);
// The text made one line for the log and the activity sinks:
// text::escapeControl applied between the TABs, which stay as they are
// (the program's own lines separate columns with them: "Wrote Data ...",
// the statistics block). A TAB of an outside value in such a line is
// escaped where the value enters the line.
std::string escapedLine(std::string_view text);

class KELLoggerTXT {
 public:
  KELLoggerTXT() = default;
  ~KELLoggerTXT();
  KELLoggerTXT(const KELLoggerTXT&) = delete;
  KELLoggerTXT& operator=(const KELLoggerTXT&) = delete;

  // Stores the folder and creates it (with its parents); failure is ignored.
  void setLogPath(std::string_view folder);
  const std::string& LogPath() const { return m_logPath; }
  void setPrefix(std::string_view v) { m_prefix = v; }
  const std::string& Prefix() const { return m_prefix; }
  void setPostfix(std::string_view v) { m_postfix = v; }
  const std::string& Postfix() const { return m_postfix; }
  void setVerbosity(std::int16_t v) { m_verbosity = v; }
  std::int16_t Verbosity() const { return m_verbosity; }
  void setBufferLength(std::int16_t v) { m_bufferLength = v; }
  std::int16_t BufferLength() const { return m_bufferLength; }
  void setEnabled(bool v) { m_enabled = v; }
  bool Enabled() const { return m_enabled; }
  void setLogHandleAssertion(bool v) { m_logHandleAssertion = v; }
  bool LogHandleAssertion() const { return m_logHandleAssertion; }
  // Full name of the handle file; empty means none is written.
  void setHandleFilePath(std::string_view v) { m_handleFilePath = v; }
  const std::string& HandleFilePath() const { return m_handleFilePath; }

  void WriteLog(std::string_view text, int level);
  // One record of the program's own that spans lines (a message box's
  // prompt logged in silent operation): each CR LF in `text` stays a line
  // break, the lines after the first carry no time stamp, and every other
  // control character is escaped as WriteLog escapes it. Outside texts in
  // such a record must not bring a CR LF of their own: escape them where
  // they enter it.
  void WriteLogLines(std::string_view text, int level);
  // "[Log Verbosity is set to <v>, Log Date is <mm-dd-yyyy>]" at level 0.
  void AssertVerbosity();
  // Clamps days to 7..1000, switches retention on, logs the retention line.
  void LSM_Init(int days);
  // Deletes files older than the retention period (once per clock hour).
  void LSM_Run();
  void closeLog();

  // Last-write time of a file as a local date-time; 0 when it cannot be read.
  static double GetLastModifiedFileTime(const std::string& fileName);
  // Low 32 bits of the file size; 0 when it cannot be read.
  static std::uint32_t GetFileSizeInBytes(const std::string& fileName);
  // Deletes the file; false (never an exception) when that fails.
  static bool KillFileAndDiscardError(const std::string& fileName);

  bool isOpen() const { return m_file != nullptr; }
  const std::string& currentFileName() const { return m_currentFile; }
  int retentionDays() const { return m_retentionDays; }

 private:
  void openLog();
  // `text` is written as it is: the callers have escaped it.
  void writeLine(std::string_view text);
  void writeHandleFile();

  std::string m_logPath;
  std::string m_prefix;
  std::string m_postfix;
  std::string m_handleFilePath;
  std::int16_t m_verbosity = 0;
  std::int16_t m_bufferLength = 1024;
  bool m_enabled = false;
  bool m_logHandleAssertion = false;

  std::recursive_mutex m_mutex;  // the day change writes a line while writing one
  std::FILE* m_file = nullptr;
  std::string m_stamp;  // "hh:mm:ss" of m_stampTime
  double m_stampTime = 0;
  std::string m_currentFile;
  double m_logDate = 0;

  int m_retentionDays = 30;
  std::string m_retentionFolder;
  bool m_retentionOn = false;
  double m_lastCleanupHour = 0;
};

}  // namespace tessera
