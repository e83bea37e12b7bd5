#pragma once
// Turns the additional-info source fields of one LIMS record into the
// target columns of a facility's "_I" table: the AdditionalInfoHash that
// the facility writer receives.
//
// Two sides:
//  - the map: rows (enabled, source field id, target column) with a cursor
//    (MoveFirst_Map / MoveNext_Map / EOF_Map / Current_Map), a source map
//    (upper-cased source field id -> row) and, per facility, a target map
//    (source field id -> target column);
//  - the source record of one LIMS result: source field id -> value text,
//    built with SourceRecord_New / SourceRecord_addTo and taken with
//    SourceRecord_download.
//
// LoadMap reads the enabled MAPn rows of TARGET\AINFO when
// TARGET\AINFO\ENABLED is exactly "TRUE"; with the switch off, or no
// enabled row, Count_Map is 0, TransposeSource2Result returns nothing and
// the writer writes no "_I" row. Source field ids are column names of the
// LIMS query and compare without regard to case.
//
// The stored rows carry no facility: a facility's target map holds the
// rows whose target column is a column of that facility's DATATBL_I (the
// gatherer's FacilID2ainfoHash). It is built the first time the facility
// is asked for; a row whose column the facility lacks is logged once and
// skipped there. SetFacilityTargetMap installs a map directly.
//
// A run owns its navigator (CommonImport::additionalInfo); the facilities
// it imports at once share it, reading only, except for the target maps
// built on first use, which are locked.
//
// Failure: nothing here throws; TransposeSource2Result logs an error and
// returns nothing.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/HashTable.h"

namespace tessera {

class EngineContext;

class CommonAINFOnavigator {
 public:
  struct MapEntry {
    bool enabled = false;
    std::string sourceId;
    std::string targetId;
  };
  // Facility id -> its table (the gatherer's FacilID2ainfoHash).
  using FacilityAinfoTable = HashTable<std::shared_ptr<HashTable<>>>;

  // Reads the configuration and logs through `ctx` (not owned; it outlives
  // the navigator).
  explicit CommonAINFOnavigator(const EngineContext& ctx);

  void LoadMap();
  bool MapLoaded() const { return m_loaded; }

  void MoveFirst_Map() { m_cursor = 1; }
  void MoveNext_Map() { ++m_cursor; }
  bool EOF_Map() const { return !m_loaded || m_cursor > Count_Map(); }
  long Count_Map() const { return static_cast<long>(m_entries.size()); }
  // The current row, or null at the end.
  const MapEntry* Current_Map() const;

  // A new, empty source record sized for twice the map rows (1 when the
  // map is empty).
  void SourceRecord_New();
  // Stores the value when the upper-cased id is a source field of the map.
  void SourceRecord_addTo(const std::string& sourceFieldID, const std::string& value);
  std::shared_ptr<HashTable<>> SourceRecord_download() const { return m_sourceRecord; }

  // The upper-cased source field ids of the loaded map, each once, in row
  // order: the LIMS query columns that feed additional info.
  std::vector<std::string> SourceFieldIds() const;

  // Installs the target map (upper-cased source field id -> target
  // columns, TAB-separated) of a facility (upper-cased).
  void SetFacilityTargetMap(const std::string& facilityId, std::shared_ptr<HashTable<>> map);

  // Target column -> value for the facility: each key of `sourceHash`
  // that the facility's target map knows. Nothing (null) when the facility
  // has no additional-info columns or no target map; an empty table when
  // `sourceHash` is empty. Logs each step at level 9.
  std::shared_ptr<HashTable<>> TransposeSource2Result(
      const HashTable<>* sourceHash, const std::string& facilityId,
      const FacilityAinfoTable* aFacilID2ainfoHash) const;

 private:
  const EngineContext& m_ctx;
  bool m_loaded = false;
  long m_cursor = 1;
  std::vector<MapEntry> m_entries;
  HashTable<long> m_sourceMap{16, 16, 16};  // upper-cased source id -> row (1-based)
  mutable HashTable<std::shared_ptr<HashTable<>>> m_targetMaps{64, 64, 64};
  std::shared_ptr<HashTable<>> m_sourceRecord;
  // Built on first use per facility; guarded so that a reader on another
  // thread (the source read test) and a run never build it twice at once.
  mutable std::mutex m_targetMapsMutex;

  std::shared_ptr<HashTable<>> targetMapFor(const std::string& facilityId,
                                            const std::shared_ptr<HashTable<>>& columns) const;
};

}  // namespace tessera
