/*
 * Runs the common import but writes each matched value as a line of CSV files instead of into a
 * target. StartImport prepares a CsvFileSet from the settings, then hands the run to the base
 * class, which calls openFacilityWriter, WriteResultWithRecovery and finishFacility for each
 * facility. A CommonFacilityWriterCSV writes the lines of the current facility into the shared
 * file set. When an uploader is set, each facility gets a file set of its own, which is uploaded
 * when the facility finishes and before its last run is stored. m_allFiles collects every file of
 * the run, and m_uploaded collects the files that were sent.
 */
#include "csvcloud/CommonImportCSV.h"

#include <algorithm>

#include "app/EngineContext.h"
#include "common/DateTime.h"
#include "common/Text.h"
#include "csvcloud/CRequestUploadFileCSV.h"
#include "variables/CommonTypeLimsMatchRec.h"
#include "variables/CommonTypeVarRec.h"

namespace tessera {

CommonImportCSV::CommonImportCSV(const EngineContext& ctx) : CommonImport(ctx, NoTargetWrites{}) {}

CommonImportCSV::~CommonImportCSV() = default;

// Builds the file set from the settings. On failure it logs the reason at level 0 and answers
// false, so nothing is written. A warning from the settings is logged only on the first successful
// preparation, because m_warned is set even when that call had no warning.
bool CommonImportCSV::prepareFileSet() {
  std::string error, warning;
  m_files = CsvFileSet::fromSettings(m_ctx, error, &warning);
  if (!m_files) {
    m_ctx.activityLog("Unable to write CSV files: " + error, 0);
    return false;
  }
  if (!warning.empty() && !m_warned) m_ctx.activityLog(warning, 0);
  m_warned = true;
  return true;
}

// Preparing the file set before the base run means a bad setting stops the run before any facility
// is touched.
bool CommonImportCSV::StartImport(CommonVarGatherer& gatherer, CommonLastRun& lastRun,
                                  bool testMode) {
  if (!prepareFileSet()) return false;
  const bool ok = CommonImport::StartImport(gatherer, lastRun, testMode);
  // Dropping the writer closes the last facility's file before the file list is recorded.
  m_csvWriter.reset();
  keepFiles();
  return ok;
}

// Appends the current set's files to m_allFiles in their order. A name that is already listed is
// skipped, so a set that is kept twice adds nothing new.
void CommonImportCSV::keepFiles() {
  if (!m_files) return;
  for (const std::string& f : m_files->files)
    if (std::find(m_allFiles.begin(), m_allFiles.end(), f) == m_allFiles.end())
      m_allFiles.push_back(f);
}

const std::vector<std::string>& CommonImportCSV::writtenFiles() const {
  // Lets the method return a reference even when no file set exists.
  static const std::vector<std::string> none;
  return m_files ? m_files->files : none;
}

std::string CommonImportCSV::currentFile() const {
  return m_files ? m_files->currentPath : std::string();
}

void CommonImportCSV::openFacilityWriter(const std::string& facility, double lockDate) {
  m_csvWriter.reset();
  m_facilityLines = 0;
  // Kept so that a failed write can name the facility in failCurrentFacility.
  m_facility = facility;
  // Files uploaded at the end of each facility hold that facility's lines
  // only: a new set per facility. A run started through the base class
  // has no file set yet.
  if (m_uploader && m_files && !m_files->currentPath.empty()) {
    keepFiles();
    m_files.reset();
  }
  // If the settings fail here, no writer exists, and the first writeValue then fails the facility.
  if (!m_files && !prepareFileSet()) return;
  m_csvWriter = std::make_unique<CommonFacilityWriterCSV>(m_ctx, *m_files);
  m_csvWriter->setFacilID(facility);
  m_csvWriter->setLockDate(lockDate);
  m_csvWriter->setTestMode(testMode());
}

void CommonImportCSV::closeFacilityWriter() {
  m_csvWriter.reset();
}

bool CommonImportCSV::writeValue(const CommonTypeVarRec& variable, double timeStamp, double value,
                                 const std::string& valueText, std::int32_t approval,
                                 const CommonTypeLimsMatchRec& rec, std::int32_t n,
                                 const Variant& result, const std::string& units) {
  // A time stamp of 0 means there is no time to place the value at. The record is logged at level
  // 1 and answers true, so it counts as handled and does not fail the facility.
  if (timeStamp == 0) {
    m_ctx.activityLog("Result '" + rec.LimsResult.toText() + "' of source record #" +
                          std::to_string(n) + " was not written to variable '" +
                          std::to_string(variable.gID()) + "': it has no time stamp (type code '" +
                          variable.gVarType() + "', collected " +
                          dt::hostDefaultText(rec.LimsCollectedDate) + ")",
                      1);
    return true;
  }
  // A missing writer is treated like a failed write. Either one fails the facility with the
  // writer's last error, if there is one.
  if (!m_csvWriter || !m_csvWriter->WriteToNorvikTessera(
                          variable.gVarType(), variable.gID(), timeStamp, value, valueText,
                          approval, nullptr, variable.gLimsLocation(), variable.gLimsTest(),
                          rec.LIMSResultComment, rec.LimsCollectedDate)) {
    const std::string error = m_csvWriter ? m_csvWriter->lastError() : std::string();
    failCurrentFacility(m_facility, "its CSV file could not be written" +
                                        (error.empty() ? std::string() : " (" + error + ")"));
    return false;
  }
  // finishFacility uses this count to skip the upload of a facility that wrote no lines.
  ++m_facilityLines;
  LogDataWrite(variable, valueText, m_csvWriter->PerfromedWriteDateStamp(),
               m_csvWriter->PerfromedLogicalWrite(), m_csvWriter->PerfromedPhysicalWrite(),
               m_csvWriter->ApprovalLevelDisabledWrite());
  // The observer gets the value as written, so its summary matches the file.
  if (observer()) {
    ConvertedResult c;
    c.value = value;
    c.valueText = valueText;
    c.writeValue = true;
    observeValue(variable, rec, result, units, timeStamp, c, std::string(), approval, false);
  }
  return true;
}

bool CommonImportCSV::WriteResultWithRecovery(const Variant& result, const std::string& comment,
                                              const CommonTypeVarRec& variable, double timeStamp,
                                              const std::string& units,
                                              const CommonTypeLimsMatchRec& rec,
                                              std::int32_t approval, std::int32_t n) {
  const ConvertedResult c = convertResult(result, variable, units);
  // A result that cannot be read as a number is reported and answers true, so the facility carries
  // on.
  if (c.notANumber) {
    unreadableResult(result.toText(), variable, rec);
    return true;
  }
  if (c.writeValue)
    return writeValue(variable, timeStamp, c.value, c.valueText, approval, rec, n, result, units);
  // Comments do not go to the file; a result that became one has been
  // dealt with.
  if (!c.extraComment.isNull() || !text::isBlank(comment)) return true;
  // Reached only when there is no value to write, no comment from the conversion and no blank-free
  // comment; the result is passed over.
  passOverResult(result.toText(), variable, n, c.unreadable);
  return true;
}

bool CommonImportCSV::finishFacility(const std::string& facility, double persistDate) {
  // The facility's files are complete on disk before they are sent.
  m_csvWriter.reset();
  if (m_uploader && m_facilityLines > 0) {
    // A copy, because the next facility's openFacilityWriter drops m_files.
    const std::vector<std::string> files = writtenFiles();
    bool uploaded = false;
    // The uploader leaves its reason here (UploadCsvFiles does).
    csvUploadState().lastFailure.clear();
    std::string why;
    try {
      // A false answer takes its reason from the upload state. An exception is logged and its
      // message becomes the reason.
      uploaded = m_uploader(files);
      if (!uploaded) why = csvUploadState().lastFailure;
    } catch (const std::exception& e) {
      m_ctx.writeLog(std::string("CSV upload: ") + e.what(), 1);
      why = e.what();
    }
    m_ctx.activityLog(uploaded ? "File upload succeeded." : "File upload failed.", 0);
    if (!uploaded) {
      // Its last run stays where it was: the next run writes and sends
      // the same range again.
      m_uploadFailed = true;
      failFacility(facility, "its CSV files could not be uploaded" +
                                 (why.empty() ? std::string() : ": " + why));
      return false;
    }
    // Only files whose upload succeeded are added here.
    m_uploaded.insert(m_uploaded.end(), files.begin(), files.end());
  }
  // Reached only when the upload succeeded or was not needed, so the last run is stored only for
  // facilities whose lines were sent.
  return CommonImport::finishFacility(facility, persistDate);
}

// Comments are never written to the file, and the call always answers true.
bool CommonImportCSV::WriteCommentWithRecovery(const std::string&, const CommonTypeVarRec&, double,
                                               const CommonTypeLimsMatchRec&) {
  return true;
}

}  // namespace tessera
