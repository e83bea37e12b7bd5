/*
 * Runs an import's read and match steps without writing anything. gather reads the configured
 * collector's variables over a root connection of its own, readLims drives CustomSource for one
 * facility and date range, and CustomSourceMatchFinder matches each record, which becomes a
 * SourceReadRecord listing its variables or a reason from whyNoMatch. CSV input mode takes a
 * separate path through readCsvVariables and readCsvMode and connects to no target. An optional
 * SourceReadProgress shared with another thread gets the loaded total and the count handled so
 * far, and is polled for cancellation. Both public functions catch exceptions and return them as
 * error text.
 */
#include "run/SourceReadTest.h"

#include <exception>
#include <memory>

#include "app/EngineContext.h"
#include "app/SettingKeys.h"
#include "common/Text.h"
#include "common/Variant.h"
#include "csvcloud/CommonVarGathererCSV.h"
#include "db/Connection.h"
#include "importer/CommonAINFOnavigator.h"
#include "opsdb/ConnectionManager.h"
#include "opsdb/TargetServices.h"
#include "source/CustomSource.h"
#include "variables/CommonTypeVar.h"
#include "variables/CommonVarGatherer.h"
#include "variables/CustomSourceMatchFinder.h"

namespace tessera {

namespace {

std::int32_t configuredCollectorId(const EngineContext& ctx) {
  // The setting is parsed as a number and rounded half to even, so "12.5" gives 12; a missing or
  // non-numeric value gives 0, which gather refuses as no collector.
  auto v = text::parseNumber(ctx.configValue(keys::G2ServerInterfaceId));
  return v ? static_cast<std::int32_t>(text::roundHalfEven(*v)) : 0;
}

std::string textOf(const Variant& v) {
  // Null and empty variants both give "", so a missing field shows as an empty cell.
  return v.isNull() || v.isEmpty() ? std::string() : v.toText();
}

// The collector's gatherer over a root connection of its own; the reason
// in `error` when the target cannot be read.
std::unique_ptr<CommonVarGatherer> gather(const EngineContext& ctx, std::string& error) {
  auto manager = makeConnectionManager(ctx);
  // The manager is created first but used only when ctx.config is set; either failure gives the
  // same message.
  if (!ctx.config || !InitConnectionManager(ctx, *manager)) {
    error = "Unable to init Norvik Tessera Connection Manager";
    return nullptr;
  }
  db::Connection root;
  manager->ConfigCnn4VIZEDER(root);
  if (!root.open()) {
    error = "Failed to connect to Norvik Tessera: " + root.lastErrorText();
    return nullptr;
  }
  const std::int32_t collector = configuredCollectorId(ctx);
  auto g = std::make_unique<CommonVarGatherer>(ctx);
  // Id 0 is refused without querying the target.
  if (collector == 0 || !g->ReadAboutCollector(collector, root)) {
    error = "Collector (id=" + std::to_string(collector) +
            ") does not exist or has been deleted. Use 'Configuration\\Collector Configuration' "
            "to choose one.";
    return nullptr;
  }
  if (!g->ReadNorvikTessera(collector, root)) {
    error = "Unable to read the variables of the collector from Norvik Tessera";
    return nullptr;
  }
  root.close();
  return g;
}

std::string facilityName(const CommonVarGatherer& g, const std::string& id) {
  // Without a name table, or for an id missing from it, the id itself stands in as the name.
  if (const auto& names = g.FacilID2FacilNameHash())
    if (const auto* n = names->lookup(id)) return n->toText();
  return id;
}

// Why a record of `facility` feeds no variable, from the broadest miss to
// the narrowest.
std::string whyNoMatch(const CommonTypeVar& vars, const std::string& facility,
                       const CommonTypeLimsMatchRec& rec) {
  // For example, a record whose location exists but whose test appears under no variable of that
  // location gets the second message.
  if (vars.GetVarFromLoc(facility, rec.LimsLocation).empty())
    return "No variable has LIMS location '" + rec.LimsLocation + "'";
  if (vars.GetVarFromLocTestL(facility, rec.LimsLocation, rec.LimsTest, ",").empty())
    return "No variable at location '" + rec.LimsLocation + "' has LIMS test '" + rec.LimsTest +
           "'";
  return "The variables of location '" + rec.LimsLocation + "' and test '" + rec.LimsTest +
         "' expect another LIMS UD1 than '" + textOf(rec.LimsUD1) + "'";
}

// Reads the LIMS records of `facility` for the range, as an import does;
// false with the reason in `out` when the source cannot be read.
bool readLims(CustomSource& source, const std::string& facility, double start, double end,
              SourceReadOutcome& out) {
  source.PrepareForNextFacility(facility);
  source.setStartDate(start);
  source.setEnddate(end);
  // A true return from ReadLIMSdata means failure here. The query is stored even then, so the
  // caller can show what was sent.
  const bool failed = source.ReadLIMSdata();
  out.query = source.lastQuery();
  if (failed)
    out.error = "Unable to read the LIMS source" +
                (source.LastOpenError().empty() ? std::string() : ": " + source.LastOpenError());
  return !failed;
}

// A row of the table: the record's own fields, before it is matched.
SourceReadRecord recordOf(const CommonTypeLimsMatchRec& rec) {
  // The Variant fields go through textOf, so a null UD1, UD2 or result becomes an empty string;
  // UD2 is shown as the sample ID.
  SourceReadRecord r;
  r.collected = rec.LimsCollectedDate;
  r.location = rec.LimsLocation;
  r.test = rec.LimsTest;
  r.ud1 = textOf(rec.LimsUD1);
  r.sampleId = textOf(rec.LimsUD2);
  r.result = textOf(rec.LimsResult);
  return r;
}

// In CSV input mode the variables are the lines of the CSV variable file,
// all of the one pseudo-facility; no target is used.
std::unique_ptr<CommonVarGathererCSV> readCsvVariables(const EngineContext& ctx,
                                                       std::string& error) {
  auto g = std::make_unique<CommonVarGathererCSV>(ctx);
  if (!g->ReadNorvikTessera()) {
    error = "Unable to read the CSV variable file " + ctx.csv.inPath + ctx.csv.inFileName;
    return nullptr;
  }
  return g;
}

constexpr const char* kCancelled = "The read was cancelled";

// True (and the outcome says so) when the caller asked to stop.
bool cancelled(SourceReadProgress* progress, SourceReadOutcome& out) {
  // Without a progress object the read cannot be cancelled.
  if (!progress || !progress->cancel.load()) return false;
  out.ok = false;
  out.cancelled = true;
  out.error = kCancelled;
  // Records already handled are discarded, so a cancelled outcome never carries partial results.
  out.records.clear();
  out.matched = out.unmatched = 0;
  return true;
}

// Tells the caller how far the matching of the loaded records has got.
void loaded(SourceReadProgress* progress, const CustomSource& source) {
  // Set only once loading has finished; until then the caller still sees the initial -1.
  if (progress) progress->total = source.RecordCount();
}
void handled(SourceReadProgress* progress, const SourceReadOutcome& out) {
  // done counts records handled, matched or not, and always equals the number of records kept.
  if (progress) progress->done = static_cast<int>(out.records.size());
}

SourceReadOutcome readCsvMode(const EngineContext& ctx, double start, double end,
                              SourceReadProgress* progress) {
  SourceReadOutcome out;
  auto lines = readCsvVariables(ctx, out.error);
  // ok stays false, and readCsvVariables has already stored the reason.
  if (!lines) return out;
  out.variables = lines->TotalVariable();
  CustomSource source(ctx);
  if (!readLims(source, std::string(CommonVarGathererCSV::kFacility), start, end, out)) return out;
  loaded(progress, source);
  for (; !source.EOF_LimsRec(); source.MoveNext_LimsRec()) {
    if (cancelled(progress, out)) return out;
    const CommonTypeLimsMatchRec* rec = source.Get_LimsRec();
    // A null record ends the loop early, but the outcome is still reported as ok.
    if (!rec) break;
    SourceReadRecord r = recordOf(*rec);
    // FindLine returns 0 when no line fits, which falls to the else branch.
    if (const std::int32_t line = lines->FindLine(r.location, r.test, r.ud1)) {
      r.variables.push_back(std::string(CommonVarGathererCSV::kFacility) + ":" +
                            std::to_string(line) + " " +
                            text::replaceAll(lines->VariableText(line), "*!*", ","));
      ++out.matched;
    } else {
      r.whyNone = "No line of the CSV variable file has this location, test and UD1";
      ++out.unmatched;
    }
    out.records.push_back(std::move(r));
    handled(progress, out);
  }
  out.ok = true;
  return out;
}

}  // namespace

TestFacilities ListTestFacilities(const EngineContext& ctx) {
  TestFacilities out;
  if (ctx.csv.input) {
    // The single pseudo-facility is listed only if the CSV variable file can be read; no target is
    // contacted.
    if (readCsvVariables(ctx, out.error)) {
      out.facilities.push_back({std::string(CommonVarGathererCSV::kFacility), "CSV variable file"});
      out.ok = true;
    }
    return out;
  }
  try {
    // A null gatherer leaves ok false with gather's reason; an exception from the gatherer becomes
    // the error text.
    auto g = gather(ctx, out.error);
    if (!g) return out;
    for (const std::string& id : g->facilityIds())
      out.facilities.push_back({id, facilityName(*g, id)});
    out.ok = true;
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  return out;
}

SourceReadOutcome ReadSourceForTest(const EngineContext& ctx, const CommonAINFOnavigator& ainfo,
                                    const std::string& facilityId, double start, double end,
                                    SourceReadProgress* progress) {
  if (ctx.csv.input) {
    try {
      return readCsvMode(ctx, start, end, progress);
    } catch (const std::exception& e) {
      SourceReadOutcome failed;
      failed.error = e.what();
      return failed;
    }
  }
  SourceReadOutcome out;
  // Trimmed and upper-cased, so " wtp1 " selects the same facility as "WTP1".
  const std::string facility = text::upper(text::trim(facilityId));
  try {
    auto all = gather(ctx, out.error);
    if (!all) return out;
    // Only the chosen facility's variables, with the collector's data.
    CommonVarGatherer one(ctx);
    // A gatherer holding only this facility's variables, plus the collector data and both hash
    // tables copied from the full one, so that matching and additional-info transposition behave
    // as in an import of this one facility.
    for (std::int32_t varid : all->variablesOf(facility)) one.ADHOCAddVariable(facility, varid);
    one.CopyCollectorInfo(*all);
    one.setFacilID2FacilNameHash(all->FacilID2FacilNameHash());
    one.setFacilID2ainfoHash(all->FacilID2ainfoHash());
    out.variables = one.TotalVariable();

    CommonTypeVar vars(ctx);
    std::vector<std::string> ids, facilities, xrefs;
    // With no linked variables the variable read is skipped; records are still read, and each gets
    // the "no variables linked" reason.
    if (out.variables > 0 && !vars.ReadNorvikTessera(one, ids, facilities, xrefs)) {
      out.error = "Unable to read the variables of " + facility + " from Norvik Tessera";
      return out;
    }

    CustomSource source(ctx);
    // Additional-info fields are requested only when the loaded map has entries.
    if (ainfo.Count_Map() > 0) source.setAdditionalInfoFields(ainfo.SourceFieldIds());
    // Checked once before the LIMS query and again before each record.
    if (cancelled(progress, out)) return out;
    if (!readLims(source, facility, start, end, out)) return out;
    loaded(progress, source);

    for (; !source.EOF_LimsRec(); source.MoveNext_LimsRec()) {
      if (cancelled(progress, out)) return out;
      const CommonTypeLimsMatchRec* rec = source.Get_LimsRec();
      if (!rec) break;
      SourceReadRecord r = recordOf(*rec);
      if (rec->LimsAINFO) {
        for (const std::string& k : rec->LimsAINFO->keys())
          r.additionalInfo.emplace_back(k, rec->LimsAINFO->lookup(k)->toText());
        // Maps the record's source fields to the facility's "_I" columns; a null result leaves
        // that list empty.
        if (auto columns = ainfo.TransposeSource2Result(rec->LimsAINFO.get(), facility,
                                                        one.FacilID2ainfoHash().get()))
          for (const std::string& k : columns->keys())
            r.additionalInfoColumns.emplace_back(k, columns->lookup(k)->toText());
      }
      // A new finder for each record, so no match state carries over from the previous one.
      CustomSourceMatchFinder finder(ctx);
      if (out.variables > 0 && finder.MatchExists(vars, *rec, facility)) {
        for (; !finder.Eof(); finder.MoveNext()) {
          auto variable = finder.CurrentTypeVarRec();
          if (!variable) continue;
          std::string name = variable->gFacilID() + ":" + std::to_string(variable->gNumber()) +
                             " " + variable->gName();
          // A null custom result means that only the comment would be written; the note quotes the
          // UD2 prefix the variable expects.
          if (finder.getCustomResult().isNull())
            name +=
                " (comment only: the sample ID does not begin with '" + variable->gLimsUd2() + "')";
          r.variables.push_back(std::move(name));
        }
      }
      // Each kept record counts exactly once, so matched plus unmatched equals the number of
      // records.
      if (r.variables.empty()) {
        // whyNoMatch narrows the reason from location, to test, to UD1.
        r.whyNone = out.variables == 0 ? facility + " has no variables linked to this collector"
                                       : whyNoMatch(vars, facility, *rec);
        ++out.unmatched;
      } else {
        ++out.matched;
      }
      out.records.push_back(std::move(r));
      handled(progress, out);
    }
    out.ok = true;
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  return out;
}

}  // namespace tessera
