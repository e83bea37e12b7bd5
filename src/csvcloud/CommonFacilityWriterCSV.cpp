#include "csvcloud/CommonFacilityWriterCSV.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "app/EngineContext.h"
#include "app/KELConfiguration.h"
#include "app/SettingKeys.h"
#include "app/SharedServices.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Text.h"
#include "opsdb/VarTypeFunctions.h"
#include "platform/FileAccess.h"
#include "platform/FileErrors.h"

namespace tessera {

namespace {

// Position of `token` in `s`, compared without regard to ASCII case.
size_t findNoCase(const std::string& s, std::string_view token) {
  const std::string hay = text::lower(s);
  return hay.find(text::lower(token));
}

// Replaces the first occurrence of the first token of the pair found.
void replacePair(std::string& s, std::string_view shortToken, const std::string& shortValue,
                 std::string_view longToken, const std::string& longValue) {
  size_t pos = findNoCase(s, shortToken);
  if (pos != std::string::npos) {
    s.replace(pos, shortToken.size(), shortValue);
    return;
  }
  pos = findNoCase(s, longToken);
  if (pos != std::string::npos) s.replace(pos, longToken.size(), longValue);
}

std::string two(int v) {
  return (v < 10 ? "0" : "") + std::to_string(v);
}

// A field between double quotes; a quote inside it is doubled.
void appendField(std::string& line, std::string_view field) {
  line += '"';
  for (char c : field) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

}  // namespace

std::string ExpandCsvFileName(std::string_view pattern, double now) {
  const dt::Parts p = dt::toParts(now);
  std::string s(pattern);
  replacePair(s, "{m}", std::to_string(p.month), "{mm}", two(p.month));
  const std::string year = std::to_string(p.year);
  replacePair(s, "{yyyy}", year, "{yy}", two(p.year % 100));
  replacePair(s, "{d}", std::to_string(p.day), "{dd}", two(p.day));
  replacePair(s, "{h}", std::to_string(p.hour), "{hh}", two(p.hour));
  replacePair(s, "{n}", std::to_string(p.minute), "{nn}", two(p.minute));
  return s;
}

std::string CsvSplitFileName(std::string_view name, std::int32_t n) {
  const std::string mark = "(" + std::to_string(n) + ")";
  const size_t dot = name.rfind('.');
  // Without a "." the mark goes at the end: every split file must have a
  // name of its own, or the next one would reopen (and possibly empty) the
  // file before it.
  if (dot == std::string_view::npos) return std::string(name) + mark;
  return std::string(name.substr(0, dot)) + mark + std::string(name.substr(dot));
}

std::string CsvValueField(std::string_view varType, double value, std::string_view valueText) {
  // Every text kind keeps its text: a text variable's value is only its
  // list position, never what the laboratory reported.
  if (vartype::isText(varType)) return std::string(valueText);
  if (valueText.empty() || text::isNumeric(valueText)) return text::numberToText(value);
  return std::string(valueText);
}

std::string CsvNeutraliseFormula(std::string_view field) {
  if (field.empty() || std::string_view("=+-@\t\r").find(field.front()) == std::string_view::npos)
    return std::string(field);
  // A number is a value, not a formula, and must reach the reader as one.
  if (text::isNumeric(field)) return std::string(field);
  return "'" + std::string(field);
}

std::string CsvDataLine(double timeStamp, std::string_view location, std::string_view test,
                        std::string_view value) {
  const std::string stamp = dt::format(timeStamp, "yyyy/m/d h:nn");
  std::string line;
  line.reserve(40 + location.size() + test.size() + value.size());
  appendField(line, stamp);
  line += ',';
  appendField(line, stamp);
  line += ',';
  appendField(line, location);
  line += ',';
  appendField(line, test);
  line += ',';
  appendField(line, value);
  line += "\r\n";
  return line;
}

std::string JoinFolderAndName(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  const char last = folder.back();
  if (last == '/' || last == '\\') return std::string(folder) + std::string(name);
  return (std::filesystem::path(folder) / std::filesystem::path(name)).string();
}

std::string CsvMaxRowsConflict(std::string_view maxRows, bool overwrite) {
  if (text::isBlank(maxRows) || overwrite) return {};
  return "CSV Maximum Rows can't be used if Appending to CSV Files!";
}

std::optional<CsvFileSet> CsvFileSet::fromSettings(const EngineContext& ctx, std::string& error,
                                                   std::string* warning) {
  CsvFileSet set;
  const CsvSettings& csv = ctx.csv;
  set.folder = csv.outPath;
  set.pattern = csv.outFileName;
  set.overwrite = csv.overwrite;
  std::string maxRows;
  try {
    if (ctx.config) {
      maxRows = ctx.config->item(keys::CsvOutMaxRows);
      if (ctx.config->ItemExists(keys::CsvOutEscapeFormulas))
        set.neutraliseFormulas = ctx.config->item(keys::CsvOutEscapeFormulas) == "YES";
    }
  } catch (const std::exception&) {
  }
  if (!text::isBlank(maxRows)) {
    if (!text::isNumeric(maxRows)) {
      error = "CSV Maximum Rows must be numeric or blank! (" + std::string(keys::CsvOutMaxRows) +
              " is '" + maxRows + "')";
      return std::nullopt;
    }
    if (!CsvMaxRowsConflict(maxRows, set.overwrite).empty()) {
      // Split files appended to run after run would never hold the limit;
      // the combination is refused where settings change, and a file that
      // still holds it appends to one file.
      if (warning)
        *warning = "WARNING : " + std::string(keys::CsvOutMaxRows) + " (" + maxRows +
                   ") is not applied while appending to CSV files (" +
                   std::string(keys::CsvOutOverwrite) + " is not \"YES\")";
      return set;
    }
    set.splitting = true;
    set.maxRows = static_cast<std::int32_t>(text::clampedInteger(maxRows, 0, INT32_MAX, 0));
  }
  return set;
}

void CommonFacilityWriterCSV::FileCloser::operator()(std::FILE* f) const {
  if (f) std::fclose(f);
}

CommonFacilityWriterCSV::CommonFacilityWriterCSV(const EngineContext& ctx, CsvFileSet& files)
    : m_ctx(ctx), m_set(files) {
  if (m_set.currentPath.empty())
    createFile();
  else
    reopenCurrent();
}

CommonFacilityWriterCSV::~CommonFacilityWriterCSV() {
  closeFile();
}

bool CommonFacilityWriterCSV::closeFile() {
  if (!m_file) return true;
  return std::fclose(m_file.release()) == 0;
}

bool CommonFacilityWriterCSV::openPath(const std::string& path, bool append, bool header) {
  errno = 0;
  // The name is predictable: a link planted there must not redirect the
  // output (or empty another file), so links are not followed.
  std::FILE* f = platform::openNoFollow(
      path, append ? platform::OpenMode::Append : platform::OpenMode::Truncate, 0640);
  if (f && header) {
    if (std::fwrite(kCsvHeaderLine.data(), 1, kCsvHeaderLine.size(), f) != kCsvHeaderLine.size() ||
        std::fflush(f) != 0) {
      const int err = errno ? errno : EIO;
      std::fclose(f);
      f = nullptr;
      errno = err;
    }
  }
  if (!f) {
    const int err = errno ? errno : EIO;
    m_openError = platform::fileErrorText(err) + ": " + path +
                  ReadOnlyFolderHint(err, keys::CsvOutPath, m_ctx.serviceMode);
    const std::string number = m_openError.substr(0, m_openError.find(' '));
    m_ctx.writeLog("Error creating CSV File - Error# '" + number + "' - " +
                       m_openError.substr(m_openError.find(" - ") + 3) + ".",
                   9);
    return false;
  }
  m_file.reset(f);
  m_openError.clear();
  // Only a file that was really created or opened belongs to the set.
  if (m_set.files.empty() || m_set.files.back() != path) m_set.files.push_back(path);
  return true;
}

void CommonFacilityWriterCSV::createFile() {
  // One name per run: the split files keep the first file's stem even when
  // the clock moves on to another minute while the run writes.
  if (m_set.name.empty()) m_set.name = ExpandCsvFileName(m_set.pattern, Clock::now());
  std::string path = JoinFolderAndName(m_set.folder, m_set.name);
  m_ctx.writeLog("Preparing to create CSV File (" + path + ".", 9);
  if (m_set.splitting && m_set.splitCount > 0) {
    path = JoinFolderAndName(m_set.folder, CsvSplitFileName(m_set.name, m_set.splitCount));
    m_set.lineCount = 1;
  }
  m_set.currentPath = path;
  std::error_code ec;
  const bool exists = std::filesystem::exists(path, ec);
  if (!m_set.overwrite && exists)
    openPath(path, true, false);
  else
    openPath(path, false, true);
}

void CommonFacilityWriterCSV::reopenCurrent() {
  std::error_code ec;
  const bool exists = std::filesystem::exists(m_set.currentPath, ec);
  openPath(m_set.currentPath, true, !exists);
}

bool CommonFacilityWriterCSV::WriteToNorvikTessera(
    const std::string& Vartype, std::int32_t /*varid*/, double DateStamp, double CurValue,
    const std::string& TextValue, std::int32_t /*ApprovalLevel*/,
    const HashTable<>* /*AdditionalInfoHash*/, const std::string& strLimsLocation,
    const std::string& strLimsTest, const std::string& /*strComment*/,
    double /*dtLimsCollectDate*/) {
  m_physical = m_logical = false;
  m_writeDateStamp = 0;
  m_lastError.clear();
  if (m_facilID.empty()) return false;

  std::string value = CsvValueField(Vartype, CurValue, TextValue);
  const std::string line =
      m_set.neutraliseFormulas
          ? CsvDataLine(DateStamp, CsvNeutraliseFormula(strLimsLocation),
                        CsvNeutraliseFormula(strLimsTest), CsvNeutraliseFormula(value))
          : CsvDataLine(DateStamp, strLimsLocation, strLimsTest, value);

  std::string error;
  if (m_set.splitting) {
    if (m_set.lineCount < INT32_MAX) ++m_set.lineCount;
    if (m_set.lineCount > m_set.maxRows) {
      ++m_set.splitCount;
      errno = 0;
      if (!closeFile())
        error = platform::fileErrorText(errno ? errno : EIO) + ": " + m_set.currentPath;
      createFile();
    }
  }
  if (error.empty()) {
    if (!m_file) {
      error = m_openError.empty() ? platform::fileErrorText(EBADF) : m_openError;
    } else {
      errno = 0;
      if (std::fwrite(line.data(), 1, line.size(), m_file.get()) != line.size() ||
          std::fflush(m_file.get()) != 0)
        error = platform::fileErrorText(errno ? errno : EIO) + ": " + m_set.currentPath;
    }
  }
  if (!error.empty()) {
    m_ctx.activityLog("Error in WriteToNorvikTessera (Writing to Text File): " + error, 0);
    m_lastError = error;
    return false;
  }
  m_physical = m_logical = true;
  m_writeDateStamp = DateStamp;
  return true;
}

}  // namespace tessera
