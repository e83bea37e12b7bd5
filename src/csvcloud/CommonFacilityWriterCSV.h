#pragma once
// The writer of the CSV output: every value it is handed becomes one line
// of a CSV text file instead of a row of the target database.
//
//   "StartTime","StopTime","SampleLocation","Analyte","Value"   (header)
//   "2024/6/1 9:05","2024/6/1 9:05","RAW-WATER","PH","7.5"
//
// Lines end with CR LF; every field is enclosed in double quotes, and a
// double quote inside a field is doubled so that any CSV reader gets the
// field back. Bytes are written as they come (the program's text is
// UTF-8). With CSV\CSV_OUT_ESCAPE_FORMULAS "YES" (files meant to be opened
// in a spreadsheet) a text field that a spreadsheet would take for a
// formula gets a leading single quote (CsvNeutraliseFormula); the default
// "NO" writes every value as it is, which the Nimbo platform relies on.
//
// Files are created readable by their owner and group only (0640 before
// the umask), like the logs: they hold plant data.
//
// The files of one run form a CsvFileSet, which the run owns and hands to
// each facility's writer. The first writer of the run creates the first
// file: the folder CSV\CSV_OUT_PATH followed directly by the expanded
// CSV\CSV_OUT_FILENAME; with overwrite "YES" (or no such file yet) the file
// is emptied and gets the header, otherwise lines are appended to it. Later
// writers of the same run reopen the run's current file and append, so
// no facility erases another's lines and the set lists every file of the
// run. With a row limit (CSV\CSV_OUT_MAXROWS) a line beyond the limit
// opens the next file of the set, name(1).csv, name(2).csv, ..., each
// created under the same rules.
//
// Test mode, lock date, approval level and additional info do not change
// what is written.
//
// Failure: a file that cannot be created or opened is logged (level 9) and
// leaves FileCreated false; every later line write then fails. A failed
// write logs "Error in WriteToNorvikTessera (Writing to Text File): "
// + number + " - " + description at level 0 and answers false. Each line
// is flushed as it is written, so a full disk fails the line that did not
// fit. Nothing here throws.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/HashTable.h"

namespace tessera {

class EngineContext;

// "{m}" / "{mm}", "{yyyy}" / "{yy}", "{d}" / "{dd}", "{h}" / "{hh}",
// "{n}" / "{nn}" replaced by the parts of `now`: tokens matched without
// regard to case, only the first occurrence, and of each pair only the
// first form found.
std::string ExpandCsvFileName(std::string_view pattern, double now);
// A file `name` inside `folder`. The settings window stores folders with a
// trailing separator, but a folder written without one (by hand, or by
// `config set`) must still be a folder and not the start of a name.
std::string JoinFolderAndName(std::string_view folder, std::string_view name);
// The refusal text when CSV\CSV_OUT_MAXROWS is set while CSV files are
// appended to (overwrite off); "" when the combination is fine.
std::string CsvMaxRowsConflict(std::string_view maxRows, bool overwrite);
// The name of split file `n` (n >= 1): "(n)" before the last "." of
// `name`, or after it when the name has no ".".
std::string CsvSplitFileName(std::string_view name, std::int32_t n);
// The Value field of a line: the value text for text variables; for the
// others the value as a number when the value text is empty or numeric,
// else the value text.
std::string CsvValueField(std::string_view varType, double value, std::string_view valueText);
// `field` made safe to open in a spreadsheet: a text that begins with "=",
// "+", "-", "@", TAB or CR gets a leading single quote; numbers ("-5",
// "+1.5") and every other text stay as they are.
std::string CsvNeutraliseFormula(std::string_view field);
// One data line (CR LF included).
std::string CsvDataLine(double timeStamp, std::string_view location, std::string_view test,
                        std::string_view value);
inline constexpr std::string_view kCsvHeaderLine =
    "\"StartTime\",\"StopTime\",\"SampleLocation\",\"Analyte\",\"Value\"\r\n";

// The files one CSV run writes and where it stands.
struct CsvFileSet {
  // --- settings, fixed for the run ------------------------------------------
  std::string folder;   // CSV\CSV_OUT_PATH, used as the name's prefix
  std::string pattern;  // CSV\CSV_OUT_FILENAME, before expansion
  bool overwrite = false;
  bool splitting = false;
  std::int32_t maxRows = 0;
  // CSV\CSV_OUT_ESCAPE_FORMULAS "YES": text fields pass CsvNeutraliseFormula.
  bool neutraliseFormulas = false;

  // --- progress ---------------------------------------------------------------
  std::string name;  // the expanded name, fixed at the first file
  std::int32_t lineCount = 0;
  std::int32_t splitCount = 0;
  std::string currentPath;  // the file lines go to; "" before the first
  // Files created or opened, in the order of the set (first file, then
  // name(1), name(2), ...).
  std::vector<std::string> files;

  // The settings from the CSV settings cache and CSV\CSV_OUT_MAXROWS. A
  // limit that is blank means no splitting; one that is not a number gives
  // nothing, with the reason in `error`. A negative limit counts as 0.
  // A limit together with appending (overwrite not "YES") is a combination
  // the settings refuse; a file that still holds it gets no splitting, and
  // `warning` says so.
  static std::optional<CsvFileSet> fromSettings(const EngineContext& ctx, std::string& error,
                                                std::string* warning = nullptr);
};

class CommonFacilityWriterCSV {
 public:
  // Opens the set's current file, or creates the first one (see above).
  // Logs through `ctx` (not owned; it outlives the writer).
  CommonFacilityWriterCSV(const EngineContext& ctx, CsvFileSet& files);
  ~CommonFacilityWriterCSV();
  CommonFacilityWriterCSV(const CommonFacilityWriterCSV&) = delete;
  CommonFacilityWriterCSV& operator=(const CommonFacilityWriterCSV&) = delete;

  // --- reports of the last write ---------------------------------------------
  bool PerfromedPhysicalWrite() const { return m_physical; }
  bool PerfromedLogicalWrite() const { return m_logical; }
  bool ApprovalLevelDisabledWrite() const { return false; }
  double PerfromedWriteDateStamp() const { return m_writeDateStamp; }
  std::int16_t PerformedAINFOfieldsLogicalWrite() const { return 0; }
  std::int16_t PerformedAINFOfieldsPhysicalWrite() const { return 0; }

  // Whether the file could be created or opened.
  bool FileCreated() const { return m_file != nullptr; }
  // Why the last write failed ("number - description: path"); "" after a
  // write that succeeded.
  const std::string& lastError() const { return m_lastError; }

  // --- settable (no effect on the file) ---------------------------------------
  const std::string& facilID() const { return m_facilID; }
  void setFacilID(const std::string& id) { m_facilID = id; }
  double LockDate() const { return m_lockDate; }
  void setLockDate(double d) { m_lockDate = d; }
  bool TestMode() const { return m_testMode; }
  void setTestMode(bool on) { m_testMode = on; }

  void DestroyConnection() {}
  bool ConnectionAlive() const { return true; }

  // One value as one line. False, without writing, when facilID is empty;
  // false when the line cannot be written (see above).
  bool WriteToNorvikTessera(const std::string& Vartype, std::int32_t varid, double DateStamp,
                            double CurValue, const std::string& TextValue,
                            std::int32_t ApprovalLevel, const HashTable<>* AdditionalInfoHash,
                            const std::string& strLimsLocation, const std::string& strLimsTest,
                            const std::string& strComment, double dtLimsCollectDate = 0);

 private:
  struct FileCloser {
    void operator()(std::FILE* f) const;
  };
  void createFile();
  void reopenCurrent();
  bool openPath(const std::string& path, bool append, bool header);
  bool closeFile();

  const EngineContext& m_ctx;
  CsvFileSet& m_set;
  std::unique_ptr<std::FILE, FileCloser> m_file;
  // Why the file is not open ("number - description"), for the line errors.
  std::string m_openError;
  std::string m_lastError;

  std::string m_facilID;
  double m_lockDate = 0;
  bool m_testMode = false;
  bool m_physical = false;
  bool m_logical = false;
  double m_writeDateStamp = 0;
};

}  // namespace tessera
