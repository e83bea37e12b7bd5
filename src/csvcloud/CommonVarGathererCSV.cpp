/*
 * Reads the CSV variable file and turns each valid data line into a CommonTypeVarRec of the single
 * facility kFacility, numbered by its position. The Line table is held through a shared_ptr, so a
 * gatherer made by Select keeps its Line pointers valid even after the original reads a new file.
 * adopt registers a selection of lines and builds two indexes: one from position to line, and one
 * from the normalised location/test/key to the first matching position. FindLine and line use
 * these indexes.
 */
#include "csvcloud/CommonVarGathererCSV.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unordered_set>

#include "app/EngineContext.h"
#include "common/DateTime.h"
#include "common/Text.h"
#include "common/Variant.h"
#include "csvcloud/CommonFacilityWriterCSV.h"
#include "opsdb/VarTypeFunctions.h"

namespace tessera {

namespace {

// These are location, test, key 1, decimals, type code and units, in that order, as ReadFile reads
// them.
constexpr size_t kFieldCount = 6;

// A type code the run can place in time: one with a time increment.
bool hasIncrement(std::string_view code) {
  // The run uses a noon date as the probe. A type code whose truncation answers 0 is taken as
  // having no increment.
  return vartype::VT_TruncateToTimeIncrement(dt::fromParts(2000, 1, 1, 12), code) != 0;
}

// The decimals field: a whole number 0..15, or 9999; blank keeps the
// decimals as delivered.
std::optional<std::int16_t> readDecimals(std::string_view field) {
  const std::string t = text::trim(field);
  if (t.empty()) return CommonTypeVarRec::kKeepDecimals;
  auto v = text::parseNumber(t);
  // A number that is not whole is refused; for example "2.5" gives nullopt.
  if (!v || *v != static_cast<double>(static_cast<long long>(*v))) return std::nullopt;
  // " 3 " gives 3, "16" is refused, and the keep-decimals value passes through unchanged.
  if (*v == CommonTypeVarRec::kKeepDecimals || (*v >= 0 && *v <= 15))
    return static_cast<std::int16_t>(*v);
  return std::nullopt;
}

}  // namespace

// Splits one line into fields. For example, "a,\"b,c\"" gives a and b,c, a doubled quote inside
// quotes gives one quote, and "x," gives x and an empty field. Blanks before an unquoted field are
// kept. Text after a closing quote, up to the comma, is appended to the field. An empty line gives
// one empty field.
std::vector<std::string> SplitCsvVariableLine(std::string_view line) {
  std::vector<std::string> fields;
  std::string field;
  size_t i = 0;
  const size_t n = line.size();
  while (true) {
    field.clear();
    // Blanks before an opening quote belong to no field.
    size_t j = i;
    while (j < n && (line[j] == ' ' || line[j] == '\t')) ++j;
    if (j < n && line[j] == '"') {
      i = j + 1;
      while (i < n) {
        if (line[i] == '"') {
          if (i + 1 < n && line[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += line[i++];
      }
    }
    // Up to the next comma; stray quotes are dropped.
    while (i < n && line[i] != ',') {
      if (line[i] != '"') field += line[i];
      ++i;
    }
    fields.push_back(field);
    if (i >= n) break;
    ++i;  // the comma
  }
  return fields;
}

CommonVarGathererCSV::CommonVarGathererCSV(const EngineContext& ctx)
    : CommonVarGatherer(ctx), m_table(std::make_shared<std::vector<Line>>()) {
  // Registers the facility under its own name, so name lookups for it succeed.
  FacilID2FacilNameHash()->add(kFacility, Variant(std::string(kFacility)));
}

bool CommonVarGathererCSV::ReadNorvikTessera() {
  return ReadFile(JoinFolderAndName(m_ctx.csv.inPath, m_ctx.csv.inFileName));
}

bool CommonVarGathererCSV::ReadFile(const std::string& path) {
  m_fileName = path;
  // Everything is reset before the file is checked, so a failed read leaves an empty gatherer.
  Clear();
  m_table = std::make_shared<std::vector<Line>>();
  m_selected.clear();
  m_byPosition.clear();
  m_byKey.clear();

  const std::string noVariables = "Importfile '" + path + "' does not contain any variables!";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    m_ctx.activityLog("Importfile '" + path + "' Does not exist!", 0);
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) {
    m_ctx.activityLog(noVariables, 0);
    return false;
  }
  std::string content = buffer.str();
  // Drops a UTF-8 byte order mark, so that it does not end up in the header line.
  if (text::startsWith(content, "\xEF\xBB\xBF")) content.erase(0, 3);

  std::vector<Line>& table = *m_table;
  std::int32_t position = 0;
  size_t start = 0;
  bool header = true;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string_view raw(content.data() + start, end - start);
    start = end + 1;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    // The first line is always taken as the header, even when it is blank.
    if (header) {
      header = false;
      continue;
    }
    if (text::isBlank(raw)) continue;
    // Blank lines are not counted, but rejected lines are. A line's position is its number among
    // the non-blank data lines, and it becomes the variable's id and number.
    ++position;

    std::vector<std::string> fields = SplitCsvVariableLine(raw);
    std::string problem;
    std::optional<std::int16_t> decimals;
    if (fields.size() < kFieldCount) {
      problem = "has " + std::to_string(fields.size()) + " field(s) where 6 are needed";
    } else if (!(decimals = readDecimals(fields[3]))) {
      problem =
          "has decimals '" + fields[3] + "' (a whole number from 0 to 15, or 9999, is needed)";
    } else if (!hasIncrement(text::trim(fields[4]))) {
      problem = "has type code '" + fields[4] + "', which names no time increment";
    }
    // A bad line is logged at level 1 and skipped, while the rest of the file is still read.
    if (!problem.empty()) {
      m_ctx.activityLog("Importfile '" + path + "' variable line " + std::to_string(position) +
                            " " + problem + ": it is not imported.",
                        1);
      continue;
    }

    Line& line = table.emplace_back();
    line.position = position;
    line.fields = std::move(fields);
    auto var = std::make_shared<CommonTypeVarRec>();
    var->setId(Variant(static_cast<double>(position)));
    var->setNumber(Variant(static_cast<double>(position)));
    var->setFacilID(Variant(std::string(kFacility)));
    // The variable's name is the line's raw fields joined with ';', which is also the text
    // VariableText gives.
    var->setName(Variant(text::join(line.fields, ";")));
    var->setLimsLocation(Variant(text::trim(line.fields[0])));
    var->setLimsTest(Variant(text::trim(line.fields[1])));
    var->setLimsUD1(Variant(text::trim(line.fields[2])));
    var->setDecPlaces(Variant(static_cast<double>(*decimals)));
    var->setVartype(Variant(text::trim(line.fields[4])));
    var->setUnits(Variant(text::trim(line.fields[5])));
    line.variable = std::move(var);
  }

  if (table.empty()) {
    m_ctx.activityLog(noVariables, 0);
    return false;
  }
  // Pointers are taken only after the table is complete, so growing the vector cannot invalidate
  // them.
  std::vector<const Line*> all;
  all.reserve(table.size());
  for (const Line& l : table) all.push_back(&l);
  adopt(all);
  return true;
}

void CommonVarGathererCSV::adopt(const std::vector<const Line*>& lines) {
  // Replaces any previous selection and its indexes, so adopt can be called again, as Select does
  // on a new gatherer.
  Clear();
  m_selected = lines;
  m_byPosition.clear();
  m_byKey.clear();
  m_byPosition.reserve(lines.size());
  m_byKey.reserve(lines.size());
  for (const Line* l : lines) {
    ADHOCAddVariable(kFacility, l->position);
    m_byPosition.emplace(l->position, l);
    // emplace keeps the first line of a key: the first in file order wins.
    m_byKey.emplace(matchKey(l->fields[0], l->fields[1], l->fields[2]), l->position);
  }
}

std::string CommonVarGathererCSV::matchKey(std::string_view location, std::string_view test,
                                           std::string_view ud1) {
  std::string key = text::upper(text::trim(location));
  // The separator keeps "AB"+"C" distinct from "A"+"BC". Trimming and upper case make matching
  // ignore blanks at the ends and case.
  key += '\x1f';
  key += text::upper(text::trim(test));
  key += '\x1f';
  key += text::upper(text::trim(ud1));
  return key;
}

const CommonVarGathererCSV::Line* CommonVarGathererCSV::line(std::int32_t position) const {
  auto it = m_byPosition.find(position);
  return it == m_byPosition.end() ? nullptr : it->second;
}

std::string CommonVarGathererCSV::VariableText(std::int32_t position) const {
  const Line* l = line(position);
  return l ? text::join(l->fields, ";") : std::string();
}

std::int32_t CommonVarGathererCSV::FindLine(std::string_view location, std::string_view test,
                                            std::string_view ud1) const {
  auto it = m_byKey.find(matchKey(location, test, ud1));
  return it == m_byKey.end() ? 0 : it->second;
}

// The result keeps the order of this gatherer's current selection, not the order of positions.
// Duplicate positions count once, and positions outside the selection are ignored.
std::unique_ptr<CommonVarGathererCSV> CommonVarGathererCSV::Select(
    const std::vector<std::int32_t>& positions) const {
  auto picked = std::make_unique<CommonVarGathererCSV>(m_ctx);
  picked->m_fileName = m_fileName;
  // Sharing the table keeps the Line pointers valid for the new gatherer.
  picked->m_table = m_table;
  const std::unordered_set<std::int32_t> wanted(positions.begin(), positions.end());
  std::vector<const Line*> lines;
  for (const Line* l : m_selected)
    if (wanted.count(l->position)) lines.push_back(l);
  picked->adopt(lines);
  return picked;
}

}  // namespace tessera
