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
//    write that fails ends the run with false at once (no reconnect
//    attempts, no waits, no target failures counted);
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
// when the variables cannot be loaded, or when a line cannot be written.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "csvcloud/CommonFacilityWriterCSV.h"
#include "importer/CommonImport.h"

namespace tessera {

class CommonImportCSV : public CommonImport {
 public:
  CommonImportCSV();
  ~CommonImportCSV() override;

  bool StartImport(CommonVarGatherer& gatherer, CommonLastRun& lastRun, bool testMode);

  // The files the run created or opened, in order (first file, then
  // name(1), name(2), ...). Empty before the first file.
  const std::vector<std::string>& writtenFiles() const;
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

  // Writes one value of `variable` as a line (location and test from the
  // variable's LIMS keys) and counts it. False when the line could not be
  // written.
  bool writeValue(const CommonTypeVarRec& variable, double timeStamp, double value,
                  const std::string& valueText, std::int32_t approval,
                  const CommonTypeLimsMatchRec& rec, std::int32_t n);

  // Checks the CSV settings and starts the run's file set; false (with the
  // activity line) when they cannot be used.
  bool prepareFileSet();

 private:
  std::optional<CsvFileSet> m_files;
  std::unique_ptr<CommonFacilityWriterCSV> m_csvWriter;
};

}  // namespace tessera
