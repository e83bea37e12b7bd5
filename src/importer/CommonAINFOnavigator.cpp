/*
 * Maps additional-info source fields to DATATBL_I columns for each facility, using the numbered
 * map rows in the configuration. LoadMap() rebuilds the enabled entries and a source-key index,
 * drops every cached facility map and starts a new source record. SourceRecord_addTo() then
 * collects values only for mapped source fields. TransposeSource2Result() turns such a record into
 * column -> value for one facility, building and caching that facility's target map on first use.
 * Keys are compared upper-cased throughout; only the target-map cache is guarded by the mutex.
 */
#include "importer/CommonAINFOnavigator.h"

#include <exception>

#include "app/EngineContext.h"
#include "app/SettingKeys.h"
#include "app/SettingsCatalogue.h"
#include "common/Error.h"
#include "common/Text.h"

namespace tessera {

CommonAINFOnavigator::CommonAINFOnavigator(const EngineContext& ctx) : m_ctx(ctx) {
  SourceRecord_New();
}

// Everything is cleared before the switch is read. With the feature off, no entries remain and
// m_loaded stays false, so targetMapFor() answers null.
void CommonAINFOnavigator::LoadMap() {
  m_loaded = false;
  m_cursor = 1;
  m_entries.clear();
  m_sourceMap.removeAll();
  {
    std::lock_guard<std::mutex> lock(m_targetMapsMutex);
    m_targetMaps.removeAll();
  }
  // The switch and the ENABLED flags compare exactly, as every switch does.
  if (m_ctx.configValue(keys::AinfoEnabled) == "TRUE") {
    for (int n = 1; n <= kAinfoMapRowCount; ++n) {
      if (m_ctx.configValue(keys::ainfoMapRow(n, "ENABLED")) != "TRUE") continue;
      MapEntry e;
      e.enabled = true;
      e.sourceId = text::trim(m_ctx.configValue(keys::ainfoMapRow(n, "SOURCEID")));
      e.targetId = text::trim(m_ctx.configValue(keys::ainfoMapRow(n, "TARGETID")));
      // The settings form refuses such rows; a hand-edited file may not.
      if (e.sourceId.empty() || e.targetId.empty()) {
        m_ctx.writeLog("Additional info map row " + std::to_string(n) +
                           " is enabled but has an empty source or target field; it is skipped",
                       1);
        continue;
      }
      m_entries.push_back(std::move(e));
      // The index keeps the 1-based position of the first entry with each upper-cased source id; a
      // later duplicate adds an entry but no key.
      const std::string key = text::upper(m_entries.back().sourceId);
      if (!m_sourceMap.exists(key)) m_sourceMap.add(key, static_cast<long>(m_entries.size()));
    }
    m_loaded = true;
    m_ctx.writeLog(
        "Additional info map loaded with " + std::to_string(m_entries.size()) + " enabled row(s)",
        3);
  }
  // Recreated after loading because SourceRecord_New() sizes the record from Count_Map().
  SourceRecord_New();
}

// The ids come back upper-cased, with duplicates dropped, in first-seen order; the linear scan
// over `out` makes this quadratic in the number of entries.
std::vector<std::string> CommonAINFOnavigator::SourceFieldIds() const {
  std::vector<std::string> out;
  for (const MapEntry& e : m_entries) {
    const std::string key = text::upper(e.sourceId);
    bool seen = false;
    for (const std::string& k : out) seen = seen || k == key;
    if (!seen) out.push_back(key);
  }
  return out;
}

// A cached map is returned as is, even an empty one. When nothing is loaded, no map is built and
// nothing is cached. Example: entries A->X, A->Y and B->Z, with X, Y and Z all columns, give A =
// "X\tY" and B = "Z"; a target that is not a column is logged and left out.
std::shared_ptr<HashTable<>> CommonAINFOnavigator::targetMapFor(
    const std::string& facilityId, const std::shared_ptr<HashTable<>>& columns) const {
  const std::string facility = text::upper(facilityId);
  std::lock_guard<std::mutex> lock(m_targetMapsMutex);
  if (const auto* found = m_targetMaps.lookup(facility)) return *found;
  if (!m_loaded || m_entries.empty()) return nullptr;
  // Source field id -> target columns (TAB-separated: one source field may
  // feed several columns, one column only ever one source field).
  auto map = std::make_shared<HashTable<>>(static_cast<long>(2 * m_entries.size()));
  for (const MapEntry& e : m_entries) {
    const std::string column = text::upper(e.targetId);
    if (!columns || !columns->exists(column)) {
      m_ctx.writeLog("Additional info map: '" + e.targetId +
                         "' is not a column of DATATBL_I in facility '" + facility +
                         "'; source field '" + e.sourceId + "' is not written there",
                     1);
      continue;
    }
    const std::string key = text::upper(e.sourceId);
    if (Variant* v = map->findMutable(key))
      *v = Variant(v->toText() + "\t" + column);
    else
      map->add(key, Variant(column));
  }
  m_targetMaps.add(facility, map);
  return map;
}

// m_cursor is 1-based, so a cursor of 1 gives m_entries[0].
const CommonAINFOnavigator::MapEntry* CommonAINFOnavigator::Current_Map() const {
  if (EOF_Map() || m_cursor < 1) return nullptr;
  return &m_entries[static_cast<size_t>(m_cursor - 1)];
}

void CommonAINFOnavigator::SourceRecord_New() {
  const long rows = Count_Map();
  // Capacity is twice the row count, or 1 when there are no rows.
  m_sourceRecord = std::make_shared<HashTable<>>(rows > 0 ? 2 * rows : 1);
}

void CommonAINFOnavigator::SourceRecord_addTo(const std::string& sourceFieldID,
                                              const std::string& value) {
  const std::string key = text::upper(sourceFieldID);
  // Fields that no enabled map row names are dropped silently; a field added twice keeps its last
  // value.
  if (key.empty() || !m_sourceMap.exists(key)) return;
  if (!m_sourceRecord) SourceRecord_New();
  m_sourceRecord->setItem(key, Variant(value));
}

void CommonAINFOnavigator::SetFacilityTargetMap(const std::string& facilityId,
                                                std::shared_ptr<HashTable<>> map) {
  // An empty facility id is ignored; otherwise the map replaces any cached one under the
  // upper-cased id, including one built by targetMapFor().
  if (facilityId.empty()) return;
  std::lock_guard<std::mutex> lock(m_targetMapsMutex);
  m_targetMaps.setItem(text::upper(facilityId), std::move(map));
}

// The facility is looked up in aFacilID2ainfoHash by the id as given, but upper-cased for the
// target-map cache. A missing table, facility or column set answers null, and so does any
// exception, after it is logged at level 9.
std::shared_ptr<HashTable<>> CommonAINFOnavigator::TransposeSource2Result(
    const HashTable<>* sourceHash, const std::string& facilityId,
    const FacilityAinfoTable* aFacilID2ainfoHash) const {
  try {
    m_ctx.writeLog("Entering TransposeSource2Result", 9);
    if (!aFacilID2ainfoHash || facilityId.empty()) return nullptr;
    const std::shared_ptr<HashTable<>>* facilityColumns = aFacilID2ainfoHash->lookup(facilityId);
    if (!facilityColumns || !*facilityColumns || (*facilityColumns)->count() == 0) return nullptr;
    m_ctx.writeLog("Hashtable 'curFacilAINFO' has " + std::to_string((*facilityColumns)->count()) +
                       " entries for Facility '" + facilityId + "'",
                   9);
    const std::shared_ptr<HashTable<>> targetMap = targetMapFor(facilityId, *facilityColumns);
    if (!targetMap || targetMap->count() == 0) return nullptr;
    m_ctx.writeLog("Hashtable 'TargetMapHash' has " + std::to_string(targetMap->count()) +
                       "entries for Facility '" + facilityId + "'",
                   9);
    const long sourceCount = sourceHash ? sourceHash->count() : 0;
    m_ctx.writeLog("Hashtable 'SourceHash' has " + std::to_string(sourceCount) + "entries", 9);
    auto result = std::make_shared<HashTable<>>(sourceCount > 0 ? 2 * sourceCount : 1);
    if (sourceHash) {
      sourceHash->forEach([&](const std::string& key, const Variant& value) {
        const std::string v = value.toText();
        // Outside texts, TABs included, escaped: one column each.
        const std::string shownValue = text::escapeControl(v);
        m_ctx.writeLog(
            "Source ID = '" + text::escapeControl(key) + "' : SourceValue = '" + shownValue + "'",
            9);
        // Each mapped column gets the original value, not its escaped form. When two source keys
        // feed one column, the one visited later wins.
        if (const Variant* target = targetMap->lookup(text::upper(key))) {
          for (const std::string& column : text::split(target->toText(), '\t')) {
            m_ctx.writeLog(
                "Adding Value '" + shownValue + "' with ID = '" + column + "' to TransposedMapHash",
                9);
            result->setItem(column, value);
          }
        }
      });
    }
    return result;
  } catch (const NumberedError& e) {
    m_ctx.writeLog(
        "CommonAINFOnavigator.TransposeSource2Result() : Failed with the following error " +
            std::to_string(e.number()) + " : " + e.description(),
        9);
  } catch (const std::exception& e) {
    m_ctx.writeLog(
        std::string(
            "CommonAINFOnavigator.TransposeSource2Result() : Failed with the following error ") +
            "-2147467259 : " + e.what(),
        9);
  }
  return nullptr;
}

}  // namespace tessera
