#pragma once
// The error every database operation raises (all of them except
// Connection::open(), which answers false and keeps the errors on the
// connection instead).
//
// number() is the native error number of the first diagnostic record the
// driver reported, or kGenericErrorNumber when the driver gave none (or
// gave 0); description() is that record's text as the driver wrote it.
// records() holds every diagnostic record of the failed call, in the
// driver's order, for the log blocks that list each error.
#include <string>
#include <vector>

#include "common/Error.h"

namespace tessera::db {

// One diagnostic record: what a connection's error list holds.
struct ErrorRecord {
  long number = 0;       // native error number, or kGenericErrorNumber
  std::string sqlState;  // five characters, empty for errors of this layer
  std::string description;
};

// Used when the driver reports no native number, and for errors this layer
// detects itself (bad identifier, unknown field, value too long ...).
constexpr long kGenericErrorNumber = -2147467259;  // 0x80004005, "unspecified failure"
// Field access without a current row, and an unknown field name or index.
constexpr long kNoCurrentRecord = 3021;
constexpr long kItemNotFound = 3265;

class DbError : public NumberedError {
 public:
  // `records` must not be empty; the first record gives number and text.
  explicit DbError(std::vector<ErrorRecord> records, std::string context = {});
  // An error of this layer (no driver involved).
  DbError(long number, const std::string& description, std::string context = {});

  const std::vector<ErrorRecord>& records() const { return m_records; }
  const std::string& sqlState() const { return m_records.front().sqlState; }
  // Which call failed ("SQLExecDirect", "insertRow" ...), for debugging.
  const std::string& context() const { return m_context; }

 private:
  std::vector<ErrorRecord> m_records;
  std::string m_context;
};

}  // namespace tessera::db
