#pragma once
// The variables of a run whose list of LIMS keys comes from a CSV file
// instead of the target database.
//
// The file is CSV\CSV_IN_PATH followed directly by CSV\CSV_IN_FILENAME.
// Its first line is a header; every further line that is not blank is a
// variable with six fields:
//
//   location, test, user key 1, decimals (9999: keep), type code, units
//
// Lines may end with CR LF or LF alone, and a UTF-8 byte-order mark is
// passed over. Fields are read as CSV readers read them: a field that
// begins with a double quote runs to its closing quote (commas inside it
// stay, a doubled quote is one quote); any other double quote is dropped.
// So fully quoted lines ("a","b,c",...) and plain ones (a,b,...) give the
// same fields as they always did, and quotes only where needed work too.
//
// A line with fewer than six fields, decimals that are not a whole number
// from 0 to 15 (or 9999; blank means 9999), or a type code without a time
// increment cannot be imported: it is reported (level 1) and left out.
//
// Every usable line is one variable of the single pseudo-facility
// "CSVLIMS"; its id is the line's position among the data lines (1 for
// the first). The base class's cursor walks them as it walks target
// variables, and the facility-name table names "CSVLIMS", so the import
// run and its last-run bookkeeping work unchanged. Each line also has a
// variable record (CommonTypeVarRec: id and number the position, name the
// line's text, LIMS keys, type code, units, decimals) for the writer and
// the run's log lines.
//
// Matching: FindLine gives the first line, in file order, whose location,
// test and key equal the result's, each side trimmed and compared without
// regard to (ASCII) case; it is a hash lookup, so a file of 100,000 lines
// costs no more per result than one of ten.
//
// Ownership: the line table is shared (read-only) with gatherers made by
// Select. Nothing here throws.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "variables/CommonTypeVarRec.h"
#include "variables/CommonVarGatherer.h"

namespace tessera {

class CommonVarGathererCSV : public CommonVarGatherer {
 public:
  static constexpr std::string_view kFacility = "CSVLIMS";

  // One usable data line.
  struct Line {
    std::int32_t position = 0;        // among the data lines, from 1
    std::vector<std::string> fields;  // as read (not trimmed)
    std::shared_ptr<CommonTypeVarRec> variable;
  };

  explicit CommonVarGathererCSV(const EngineContext& ctx);

  // Reads the file named by the CSV settings cache. False with the activity
  // line "Importfile '" + path + name + "' Does not exist!" when there is
  // no such file, or "... does not contain any variables!" when it holds
  // no usable data line (or cannot be read).
  bool ReadNorvikTessera();
  // The same for a file given by its path.
  bool ReadFile(const std::string& path);

  // The lines of this gatherer in file order.
  const std::vector<const Line*>& lines() const { return m_selected; }
  // The line at `position`, or null when this gatherer does not hold it.
  const Line* line(std::int32_t position) const;
  // The line's fields joined by ";" ("" for a line not held).
  std::string VariableText(std::int32_t position) const;
  // The first line matching a result's keys; 0 when none does.
  std::int32_t FindLine(std::string_view location, std::string_view test,
                        std::string_view ud1) const;

  // A gatherer holding only the lines at `positions` (those it knows, in
  // file order), for the variable picker. Matching then chooses among them.
  std::unique_ptr<CommonVarGathererCSV> Select(const std::vector<std::int32_t>& positions) const;

  const std::string& fileName() const { return m_fileName; }

 private:
  void adopt(const std::vector<const Line*>& lines);
  static std::string matchKey(std::string_view location, std::string_view test,
                              std::string_view ud1);

  std::string m_fileName;
  std::shared_ptr<std::vector<Line>> m_table;  // every usable line of the file
  std::vector<const Line*> m_selected;         // the ones this gatherer holds
  std::unordered_map<std::int32_t, const Line*> m_byPosition;
  std::unordered_map<std::string, std::int32_t> m_byKey;  // first line per key
};

// The fields of one line of the variable file (see above).
std::vector<std::string> SplitCsvVariableLine(std::string_view line);

}  // namespace tessera
