#include "importer/CommonAINFOnavigator.h"

#include <exception>

#include "app/AppContext.h"
#include "common/Error.h"
#include "common/Text.h"

namespace tessera {

CommonAINFOnavigator::CommonAINFOnavigator() {
  SourceRecord_New();
}

CommonAINFOnavigator& ainfoNavigator() {
  static CommonAINFOnavigator navigator;
  return navigator;
}

void CommonAINFOnavigator::LoadMap() {
  m_loaded = false;
  m_cursor = 1;
  m_entries.clear();
  m_sourceMap.removeAll();
  m_targetMaps.removeAll();
}

const CommonAINFOnavigator::MapEntry* CommonAINFOnavigator::Current_Map() const {
  if (EOF_Map() || m_cursor < 1) return nullptr;
  return &m_entries[static_cast<size_t>(m_cursor - 1)];
}

void CommonAINFOnavigator::SourceRecord_New() {
  const long rows = Count_Map();
  m_sourceRecord = std::make_shared<HashTable<>>(rows > 0 ? 2 * rows : 1);
}

void CommonAINFOnavigator::SourceRecord_addTo(const std::string& sourceFieldID,
                                              const std::string& value) {
  if (sourceFieldID.empty() || !m_sourceMap.exists(text::upper(sourceFieldID))) return;
  if (!m_sourceRecord) SourceRecord_New();
  m_sourceRecord->setItem(sourceFieldID, Variant(value));
}

void CommonAINFOnavigator::SetFacilityTargetMap(const std::string& facilityId,
                                                std::shared_ptr<HashTable<>> map) {
  if (facilityId.empty()) return;
  m_targetMaps.setItem(text::upper(facilityId), std::move(map));
}

std::shared_ptr<HashTable<>> CommonAINFOnavigator::TransposeSource2Result(
    const HashTable<>* sourceHash, const std::string& facilityId,
    const FacilityAinfoTable* aFacilID2ainfoHash) const {
  try {
    writeLog("Entering TransposeSource2Result", 9);
    if (!aFacilID2ainfoHash || facilityId.empty()) return nullptr;
    const std::shared_ptr<HashTable<>>* facilityColumns = aFacilID2ainfoHash->lookup(facilityId);
    if (!facilityColumns || !*facilityColumns || (*facilityColumns)->count() == 0) return nullptr;
    writeLog("Hashtable 'curFacilAINFO' has " + std::to_string((*facilityColumns)->count()) +
                 " entries for Facility '" + facilityId + "'",
             9);
    const std::shared_ptr<HashTable<>>* targetMap = m_targetMaps.lookup(text::upper(facilityId));
    if (!targetMap || !*targetMap || (*targetMap)->count() == 0) return nullptr;
    writeLog("Hashtable 'TargetMapHash' has " + std::to_string((*targetMap)->count()) +
                 "entries for Facility '" + facilityId + "'",
             9);
    const long sourceCount = sourceHash ? sourceHash->count() : 0;
    writeLog("Hashtable 'SourceHash' has " + std::to_string(sourceCount) + "entries", 9);
    auto result = std::make_shared<HashTable<>>(sourceCount > 0 ? 2 * sourceCount : 1);
    if (sourceHash) {
      sourceHash->forEach([&](const std::string& key, const Variant& value) {
        const std::string v = value.toText();
        writeLog("Source ID = '" + key + "' : SourceValue = '" + v + "'", 9);
        if (const Variant* target = (*targetMap)->lookup(key)) {
          const std::string column = target->toText();
          writeLog("Adding Value '" + v + "' with ID = '" + column + "' to TransposedMapHash", 9);
          result->setItem(column, value);
        }
      });
    }
    return result;
  } catch (const NumberedError& e) {
    writeLog("CommonAINFOnavigator.TransposeSource2Result() : Failed with the following error " +
                 std::to_string(e.number()) + " : " + e.description(),
             9);
  } catch (const std::exception& e) {
    writeLog(
        std::string(
            "CommonAINFOnavigator.TransposeSource2Result() : Failed with the following error ") +
            "-2147467259 : " + e.what(),
        9);
  }
  return nullptr;
}

}  // namespace tessera
