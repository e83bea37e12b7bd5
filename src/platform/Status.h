#pragma once
// The outcome of a platform call that can fail for a reason worth telling
// the operator or the log: ok, or an error text. Cheap to copy; checked
// step by step by the caller.
#include <string>
#include <utility>

namespace tessera::platform {

class Status {
 public:
  static Status success() { return Status(); }
  static Status failure(std::string message) { return Status(std::move(message)); }

  bool ok() const { return !m_failed; }
  explicit operator bool() const { return ok(); }
  // Empty when ok().
  const std::string& message() const { return m_message; }

 private:
  Status() = default;
  explicit Status(std::string message) : m_failed(true), m_message(std::move(message)) {}
  bool m_failed = false;
  std::string m_message;
};

}  // namespace tessera::platform
