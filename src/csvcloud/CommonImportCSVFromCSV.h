#pragma once
// The import run whose variables are the lines of the CSV variable file
// (CommonVarGathererCSV) and whose output is the CSV files of
// CommonImportCSV. It needs no target database: no variables, lock dates
// or last runs are read from one, and none is written to.
//
//   CommonVarGathererCSV vars;  vars.ReadNorvikTessera();
//   CommonLastRun lastRun;      // DefaultStart / DefaultEnd set
//   CommonImportCSVFromCSV import;
//   bool ok = import.StartImport(vars, lastRun, testMode);
//
// The run is that of CommonImportCSV for the one facility "CSVLIMS" (date
// range, start shift, source with reconnect attempts, statistics). For
// each LIMS result:
//  1. the first line of the file whose location, test and key 1 equal the
//     result's (trimmed, without regard to case); none: the result is
//     skipped;
//  2. a numeric result is used as it is, an empty one is not written, any
//     other text is written as text;
//  3. the time stamp is the collected date cut to the line's time
//     increment (its type code);
//  4. a result with status 1 or none hands its audit user and time stamp
//     to the run;
//  5. a text type code writes the result as text; otherwise a number is
//     converted from the result's units to the line's (when the
//     configuration enables unit conversion), rounded to the line's
//     decimals unless 9999 and padded to them.
// The line's location and test (trimmed) go into the file.
//
// The facility's last run is never stored: there is no target to store it
// in, and trying would cost each scheduled run a failed connection.
//
// Failure: as CommonImportCSV; a gatherer without lines ends the run with
// false.
#include "csvcloud/CommonImportCSV.h"

namespace tessera {

class CommonVarGathererCSV;

class CommonImportCSVFromCSV : public CommonImportCSV {
 public:
  explicit CommonImportCSVFromCSV(const EngineContext& ctx);
  ~CommonImportCSVFromCSV() override;

  bool StartImport(CommonVarGathererCSV& gatherer, CommonLastRun& lastRun, bool testMode);

 protected:
  bool loadVariables(CommonVarGatherer& gatherer) override;
  bool processRecord(const CommonTypeLimsMatchRec& rec, const std::string& facility,
                     std::int32_t n) override;
  // No target holds its last runs: they go to the state file in the
  // program's home (CsvLastRunFile).
  bool persistLastRun(const std::string& facility, double lastRun) override;

 private:
  CommonVarGathererCSV* m_lines = nullptr;
};

}  // namespace tessera
