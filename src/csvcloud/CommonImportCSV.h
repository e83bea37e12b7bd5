#pragma once
// The import run with CSV output: the run of CommonImport (variables, the
// facility loop, lock dates, date ranges and their shift, the source with
// its reconnect attempts, matching, the result rules, unit conversion,
// rounding, statistics, last runs in service mode), with every matched
// value written as one line of the run's CSV files (CommonFacilityWriterCSV)
// instead of into the target.
//
//   CommonImportCSV import;
//   bool ok = import.StartImport(gatherer, lastRun, testMode);
//   upload(import.writtenFiles());
//
// What differs from the target run:
//  - every matched value is written (no overwrite protection), once: a
//    line that cannot be written (disk full, folder gone) fails its
//    facility, which ends there with its last run kept, and the run goes
//    on with the next facility and ends with false (no reconnect attempts,
//    no waits, no target failures counted);
//  - the values written are counted as the target run counts them and
//    told to the observer (the run ledger, the command line's summary);
//  - comments are never written; a result that leaves only a comment, and
//    a record without a result, write nothing and succeed;
//  - a record that matches no variable only gets the level-9 line
//    "Variable or logbook not found for source record #" + n;
//  - a value without a time stamp (its variable's type code has no time
//    increment, or the collected date is not a calendar date) is not
//    written: a line dated 30 Dec 1899 would be wrong data. It is passed
//    over with a level-1 line.
//
// The run writes one set of files (CsvFileSet): the first facility's
// writer creates it, the later facilities append, so the list of written
// files covers the whole run.
//
// Failure: StartImport answers false when CSV\CSV_OUT_MAXROWS is not a
// number (before anything is written, with an activity line saying so),
// when the variables cannot be loaded, or when a facility failed (a line
// that could not be written, files that could not be uploaded).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "csvcloud/CommonFacilityWriterCSV.h"
#include "importer/CommonImport.h"

namespace tessera {

class CommonImportCSV : public CommonImport {
 public:
  explicit CommonImportCSV(const EngineContext& ctx);
  ~CommonImportCSV() override;

  bool StartImport(CommonVarGatherer& gatherer, CommonLastRun& lastRun, bool testMode);

  // The files the run created or opened, in order (first file, then
  // name(1), name(2), ...). Empty before the first file.
  const std::vector<std::string>& writtenFiles() const;
  // Uploads a facility's files when the facility ends, before its last run
  // is stored: each facility then writes a file set of its own, and a
  // facility whose upload fails is a failed facility whose last run stays
  // where it was. Without one, the run writes one file set for all.
  void setUploader(std::function<bool(const std::vector<std::string>&)> uploader) {
    m_uploader = std::move(uploader);
  }
  // Every file of the run, of all facilities' sets, in order.
  const std::vector<std::string>& allWrittenFiles() const { return m_allFiles; }
  // Some facility's upload failed.
  bool uploadFailed() const { return m_uploadFailed; }
  // Every file uploaded, in order.
  const std::vector<std::string>& uploadedFiles() const { return m_uploaded; }
  // The file lines were last written to ("" before the first).
  std::string currentFile() const;

 protected:
  void openFacilityWriter(const std::string& facility, double lockDate) override;
  void closeFacilityWriter() override;
  bool WriteResultWithRecovery(const Variant& result, const std::string& comment,
                               const CommonTypeVarRec& variable, double timeStamp,
                               const std::string& units, const CommonTypeLimsMatchRec& rec,
                               std::int32_t approval, std::int32_t n) override;
  bool WriteCommentWithRecovery(const std::string& comment, const CommonTypeVarRec& variable,
                                double timeStamp, const CommonTypeLimsMatchRec& rec) override;
  bool writesLogbookEntries() const override { return false; }
  bool finishFacility(const std::string& facility, double persistDate) override;

  // Writes one value of `variable` (made from `result` in `units`) as a
  // line (location and test from the variable's LIMS keys), counts it and
  // tells the observer. A line that cannot be written fails the facility
  // (failCurrentFacility, with the file's error) and answers false: the
  // facility ends there, the run goes on with the next one.
  bool writeValue(const CommonTypeVarRec& variable, double timeStamp, double value,
                  const std::string& valueText, std::int32_t approval,
                  const CommonTypeLimsMatchRec& rec, std::int32_t n, const Variant& result,
                  const std::string& units);

  // Checks the CSV settings and starts the run's file set; false (with the
  // activity line) when they cannot be used.
  bool prepareFileSet();

 private:
  std::optional<CsvFileSet> m_files;
  std::unique_ptr<CommonFacilityWriterCSV> m_csvWriter;
  std::function<bool(const std::vector<std::string>&)> m_uploader;
  std::int32_t m_facilityLines = 0;  // lines the current facility wrote
  std::string m_facility;            // the facility being written
  bool m_uploadFailed = false;
  bool m_warned = false;  // the settings warning was given
  std::vector<std::string> m_uploaded;
  std::vector<std::string> m_allFiles;
  void keepFiles();
};

}  // namespace tessera
