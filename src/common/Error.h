#pragma once
// The few errors the system raises instead of returning false: the
// configuration store's undefined key (10781), the HashTable's misuse
// (1001, 457, 5) and database errors that the data interfaces pass on to
// the facility writer. Each carries the number and the description that
// the log lines print.
#include <stdexcept>
#include <string>

namespace tessera {

class NumberedError : public std::runtime_error {
 public:
  NumberedError(long number, const std::string& description)
      : std::runtime_error(description), m_number(number) {}
  long number() const { return m_number; }
  std::string description() const { return what(); }

 private:
  long m_number;
};

}  // namespace tessera
