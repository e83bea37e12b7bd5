#pragma once
// Why an engine step failed, carried as a value: platform::Status's
// ok-or-message, and for a failure the database reported, the driver's
// error records as well (what a connection's error list holds). Steps
// that answer a plain Boolean keep one of these to tell their caller, or
// log it once, instead of dropping the cause.
//
//   db::Status s = db::Status::fromException(e);   // in a catch block
//   if (!s) writeLog("Reading the collector failed: " + s.message(), 1);
//
// message() is "number - description" for a numbered error (a database
// error, the configuration store's undefined key), the exception's text
// for any other, and the text given to failure(). Cheap to copy.
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/Text.h"
#include "db/DbError.h"
#include "platform/Status.h"

namespace tessera::db {

class Status {
 public:
  static Status success() { return Status(); }
  static Status failure(std::string message) { return Status(std::move(message), {}); }
  // A failure the database reported; the first record gives the message.
  static Status failure(std::vector<ErrorRecord> records) {
    std::string message = records.empty() ? std::string("unknown database error")
                                          : std::to_string(records.front().number) + " - " +
                                                records.front().description;
    return Status(std::move(message), std::move(records));
  }
  // The cause an exception carries: a DbError's records, a numbered
  // error's "number - description", any other exception's text.
  static Status fromException(const std::exception& e) {
    if (auto* db = dynamic_cast<const DbError*>(&e)) return failure(db->records());
    if (auto* numbered = dynamic_cast<const NumberedError*>(&e))
      return failure(std::to_string(numbered->number()) + " - " + numbered->description());
    return failure(e.what());
  }
  // The same shape one layer down.
  Status(const platform::Status& s) : m_failed(!s.ok()), m_message(s.message()) {}

  bool ok() const { return !m_failed; }
  explicit operator bool() const { return ok(); }
  // Empty when ok().
  const std::string& message() const { return m_message; }
  // The database's error records; empty when ok() or when the failure
  // was not the database's.
  const std::vector<ErrorRecord>& records() const { return m_records; }

 private:
  Status() = default;
  Status(std::string message, std::vector<ErrorRecord> records)
      : m_failed(true), m_message(std::move(message)), m_records(std::move(records)) {}
  bool m_failed = false;
  std::string m_message;
  std::vector<ErrorRecord> m_records;
};

// `text` followed by the cause in parentheses, made safe for one line
// ("... to select a collector. (42P01 ...)"); `text` alone when ok().
inline std::string withCause(const std::string& text, const Status& s) {
  if (s.ok()) return text;
  return text + " (" + text::escapeControl(s.message()) + ")";
}

// The cause an exception carries, made safe for one log line: for the
// catch blocks that log "<what failed>: <cause>" and go on.
inline std::string causeOf(const std::exception& e) {
  return text::escapeControl(Status::fromException(e).message());
}

// A value, or the Status saying why there is none.
template <class T>
class Result {
 public:
  Result(T value) : m_value(std::move(value)) {}
  Result(Status failure) : m_status(std::move(failure)) {}

  bool ok() const { return m_status.ok(); }
  explicit operator bool() const { return ok(); }
  const Status& status() const { return m_status; }
  // Only when ok().
  const T& value() const { return *m_value; }
  T& value() { return *m_value; }

 private:
  std::optional<T> m_value;
  Status m_status = Status::success();
};

}  // namespace tessera::db
