/*
 * Runs the CSV import with its variables taken from the lines of a CommonVarGathererCSV instead of
 * a target. StartImport keeps the gatherer so that loadVariables and processRecord can use it.
 * processRecord matches each LIMS record to a line by location, test and key 1, and builds a time
 * stamp, approval, value and text from it. It then hands these to writeValue from CommonImportCSV.
 * Last runs are written to CsvLastRunFile.
 */
#include "csvcloud/CommonImportCSVFromCSV.h"

#include "app/EngineContext.h"
#include "app/SharedServices.h"
#include "common/DateTime.h"
#include "common/Text.h"
#include "csvcloud/CommonVarGathererCSV.h"
#include "csvcloud/CsvLastRunFile.h"
#include "importer/CommonUnitConvert.h"
#include "importer/ImportRules.h"
#include "opsdb/VarTypeFunctions.h"
#include "variables/CommonTypeLimsMatchRec.h"

namespace tessera {

CommonImportCSVFromCSV::CommonImportCSVFromCSV(const EngineContext& ctx) : CommonImportCSV(ctx) {}

CommonImportCSVFromCSV::~CommonImportCSVFromCSV() = default;

bool CommonImportCSVFromCSV::StartImport(CommonVarGathererCSV& gatherer, CommonLastRun& lastRun,
                                         bool testMode) {
  // This must be set before the base run calls loadVariables and processRecord, which read it
  // without a further check.
  m_lines = &gatherer;
  return CommonImportCSV::StartImport(gatherer, lastRun, testMode);
}

bool CommonImportCSVFromCSV::persistLastRun(const std::string& facility, double lastRun) {
  std::string error;
  CsvLastRunFile file(CsvLastRunFile::defaultPath(m_ctx));
  // A failed store is logged and answers false. The activity line about the new last run is
  // written only on success.
  if (!file.write(facility, lastRun, error)) {
    m_ctx.writeLog("Unable to store the last run of " + facility + ": " + error, 0);
    return false;
  }
  m_ctx.activityLog(
      "Updated Last Run Date for facility " + facility + " to " + dt::hostDefaultText(lastRun), 0);
  return true;
}

bool CommonImportCSVFromCSV::loadVariables(CommonVarGatherer&) {
  // The gatherer read the file already; there is nothing else to load.
  return m_lines && m_lines->TotalVariable() > 0;
}

bool CommonImportCSVFromCSV::processRecord(const CommonTypeLimsMatchRec& rec,
                                           const std::string& /*facility*/, std::int32_t n) {
  const std::int32_t position =
      m_lines->FindLine(rec.LimsLocation, rec.LimsTest, rec.LimsUD1.toText());
  // FindLine answers 0 when no line matches. Positions start at 1, so 0 never names a line.
  const CommonVarGathererCSV::Line* line = position ? m_lines->line(position) : nullptr;
  if (!line) {
    m_ctx.activityLog("Variable or logbook not found for source record #" + std::to_string(n), 9);
    return true;
  }
  m_ctx.activityLog("Found 1 variables matching source record #" + std::to_string(n), 3);
  const CommonTypeVarRec& variable = *line->variable;

  const std::string resultText = rec.LimsResult.toText();
  m_ctx.writeLog("CommonImportCSVFromCSV getCustomResult Result = '" + resultText + "'", 9);
  const bool empty = text::isBlank(resultText);
  m_ctx.writeLog("CommonImportCSVFromCSV After getCustomResult myConvertedResult = '" +
                     (empty ? std::string() : resultText) + "'",
                 9);
  // A blank result writes nothing and still counts as handled.
  if (empty) return true;

  const double stamp =
      vartype::VT_TruncateToTimeIncrement(rec.LimsCollectedDate, variable.gVarType());
  const std::int32_t approval = takeRecordApproval(rec, variable.gDataApproval());

  double value = 0;
  std::string valueText = resultText;
  if (!vartype::isText(variable.gVarType())) {
    // A value counts as numeric only if it both parses and passes isNumeric. Otherwise the result
    // text is written as it is, with a value of 0.
    if (auto number = text::parseNumber(resultText); number && text::isNumeric(resultText)) {
      value = *number;
      if (CommonUnitConvert* conv = converter())
        value = conv->GetConvertedResult(value, rec.LimsUnits.toText(), variable.gUnits());
      const int decPlaces = variable.gDecPlaces();
      // kKeepDecimals skips rounding. The text is then padded to the decimals that ResultDecimals
      // derives from the original text and the line's decimals.
      if (decPlaces != CommonTypeVarRec::kKeepDecimals) value = RoundValue(value, decPlaces);
      valueText = PadResultText(text::numberToText(value), ResultDecimals(resultText, decPlaces));
    }
  }
  return writeValue(variable, stamp, value, valueText, approval, rec, n, rec.LimsResult,
                    rec.LimsUnits.toText());
}

}  // namespace tessera
