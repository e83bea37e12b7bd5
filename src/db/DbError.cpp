/*
 * Builds DbError values either from a driver's diagnostic records or from one number and text of
 * this layer; both constructors leave at least one stored record.
 */
#include "db/DbError.h"

namespace tessera::db {

namespace {
const ErrorRecord& firstOf(const std::vector<ErrorRecord>& records) {
  static const ErrorRecord none{kGenericErrorNumber, "", "unknown database error"};
  return records.empty() ? none : records.front();
}
}  // namespace

// Base classes are initialised before members, so firstOf reads `records` before it is moved; an
// empty list is stored as the single fallback record, which keeps sqlState()'s front() valid.
DbError::DbError(std::vector<ErrorRecord> records, std::string context)
    : NumberedError(firstOf(records).number, firstOf(records).description),
      m_records(records.empty() ? std::vector<ErrorRecord>{firstOf(records)} : std::move(records)),
      m_context(std::move(context)) {}

DbError::DbError(long number, const std::string& description, std::string context)
    : NumberedError(number, description),
      m_records{ErrorRecord{number, "", description}},
      m_context(std::move(context)) {}

}  // namespace tessera::db
