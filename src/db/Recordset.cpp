/*
 * Implements Recordset's field lookup. Names are matched to an index ignoring case. Access by
 * index checks the index before the cursor, so an unknown field is reported as kItemNotFound even
 * when there is no current row.
 */
#include "db/Recordset.h"

#include "common/Text.h"
#include "db/DbError.h"

namespace tessera::db {

Recordset::Recordset(std::vector<std::string> names, std::vector<std::vector<Variant>> rows)
    : m_names(std::move(names)), m_rows(std::move(rows)) {}

std::optional<int> Recordset::fieldIndex(std::string_view name) const {
  for (size_t i = 0; i < m_names.size(); ++i)
    if (text::iequals(m_names[i], name)) return static_cast<int>(i);
  return std::nullopt;
}

const Variant& Recordset::field(std::string_view name) const {
  auto i = fieldIndex(name);
  if (!i)
    throw DbError(
        kItemNotFound,
        "Item cannot be found in the collection corresponding to the requested name or ordinal. (" +
            std::string(name) + ")",
        "Recordset::field");
  return field(*i);
}

const Variant& Recordset::field(int index) const {
  if (index < 0 || index >= fieldCount())
    throw DbError(
        kItemNotFound,
        "Item cannot be found in the collection corresponding to the requested name or ordinal. (" +
            std::to_string(index) + ")",
        "Recordset::field");
  // m_pos ranges from -1 (after movePrevious on the first row, or moveLast on an empty set) to
  // recordCount() (after the last row). Both ends, and any position in an empty set, mean no
  // current row.
  if (m_pos < 0 || m_pos >= recordCount())
    throw DbError(
        kNoCurrentRecord,
        "Either BOF or EOF is True, or the current record has been deleted. Requested operation "
        "requires a current record.",
        "Recordset::field");
  return m_rows[static_cast<size_t>(m_pos)][static_cast<size_t>(index)];
}

}  // namespace tessera::db
