#pragma once
// The source read test: what an import would read from the LIMS source for
// one facility and date range, and which target variables each record
// would feed, without writing anything anywhere.
//
//   auto facilities = ListTestFacilities();          // the collector's
//   SourceReadOutcome o = ReadSourceForTest("WTP1", start, end);
//
// The records come through the import's own reader (CustomSource, the same
// query and settings, the additional-info fields of the loaded map), and
// are matched by the import's own finder against the collector's variables
// of that facility. For each record the outcome lists the variables it
// would feed ("WTP1:104 Finished Free Chlorine", marked when only its
// comment would be written) or says why it feeds none, and the "_I"
// columns its additional info would fill.
//
// In CSV input mode (CSV\CSV_INPUT "YES") the variables are the lines of
// the CSV variable file, as a CSV-variables import takes them: the one
// facility "CSVLIMS", each record matched to its first line by location,
// test and UD1; no target connection is made.
//
// Runs on any thread as long as nothing else uses the process context at
// the same time (the window holds its input back meanwhile). Activity
// lines and log lines of the reader and the gatherer are written as in an
// import.
//
// Failure: nothing throws; a target or source that cannot be read gives
// ok == false with the reason in `error`.
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tessera {

class CommonAINFOnavigator;
class EngineContext;

struct TestFacility {
  std::string id;
  std::string name;
};

struct TestFacilities {
  bool ok = false;
  std::string error;
  std::vector<TestFacility> facilities;
};

// The facilities with variables linked to the configured collector, in the
// gatherer's order, with their names.
TestFacilities ListTestFacilities(const EngineContext& ctx);

struct SourceReadRecord {
  double collected = 0;
  std::string location, test, ud1, sampleId, result;
  // Source field -> value, as the record carries them (upper-cased ids).
  std::vector<std::pair<std::string, std::string>> additionalInfo;
  // "_I" column -> value, as the facility's table would receive them.
  std::vector<std::pair<std::string, std::string>> additionalInfoColumns;
  // The variables the record would feed, as the run's log lines name them;
  // "(comment only)" follows one whose sample ID lacks its prefix.
  std::vector<std::string> variables;
  // Why the record feeds no variable; empty when it feeds one.
  std::string whyNone;
};

struct SourceReadOutcome {
  bool ok = false;
  bool cancelled = false;  // the caller asked to stop (ok false, no records)
  std::string error;
  std::string query;  // the LIMS query text as sent
  int variables = 0;  // the facility's linked variables
  std::vector<SourceReadRecord> records;
  int matched = 0;    // records that feed at least one variable
  int unmatched = 0;  // records that feed none
};

// How far a read has got, for a caller on another thread, and its request
// to stop: the read checks `cancel` before the LIMS query and between
// records, and then answers cancelled with no records.
struct SourceReadProgress {
  std::atomic<bool> cancel{false};
  std::atomic<int> total{-1};  // records loaded from the LIMS (-1: still reading)
  std::atomic<int> done{0};    // of them matched so far
};

SourceReadOutcome ReadSourceForTest(const EngineContext& ctx, const CommonAINFOnavigator& ainfo,
                                    const std::string& facility, double start, double end,
                                    SourceReadProgress* progress = nullptr);

}  // namespace tessera
