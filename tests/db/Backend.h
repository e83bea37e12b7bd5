#pragma once
// A database the shared value tests run against: how to open it and how to
// make the scratch table they write to.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "db/Connection.h"

namespace tessera {
// Readable test failures for values.
inline void PrintTo(const Variant& v, std::ostream* os) {
  static const char* names[] = {"Empty", "Null", "Number", "Text", "DateTime", "Bytes"};
  *os << names[static_cast<int>(v.type())];
  if (v.isNumber()) *os << "(" << std::to_string(v.number()) << ")";
  if (v.isDateTime()) *os << "(" << std::to_string(v.date()) << ")";
  if (v.isText()) *os << "(\"" << v.text().substr(0, 80) << "\" len " << v.text().size() << ")";
  if (v.isBytes()) *os << "(" << v.bytes().size() << " bytes)";
}
}  // namespace tessera

namespace tessera::db::test {

struct Backend {
  std::string name;
  std::function<std::unique_ptr<Connection>()> open;  // nullptr: skip (not available)
  // A temporary table "rt": id (assigned by the database), t text, n double,
  // i integer, d timestamp, b binary.
  std::string scratchTableDdl;
};

inline std::ostream& operator<<(std::ostream& os, const Backend& b) {
  return os << b.name;
}

// The value tests (ValueRoundTripTest.cpp); each executable instantiates
// them with its backends.
class ValueRoundTrip : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override;
  std::unique_ptr<Connection> m_cn;
};

}  // namespace tessera::db::test
