#pragma once
// A value as the database and the import rules see it: empty (never set),
// Null (a database null), a number, a text, a date-time or raw bytes.
// Empty and Null are distinct: a field that the query returned as NULL is
// Null, a variable that nothing assigned is empty.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tessera {

struct DateTimeValue {
  double days = 0;  // days since 30 Dec 1899, see DateTime.h
  bool operator==(const DateTimeValue&) const = default;
};

using Bytes = std::vector<std::uint8_t>;

class Variant {
 public:
  enum class Type { Empty, Null, Number, Text, DateTime, Bytes };

  Variant() = default;
  Variant(double v) : m_v(v) {}
  Variant(int v) : m_v(static_cast<double>(v)) {}
  Variant(long v) : m_v(static_cast<double>(v)) {}
  Variant(long long v) : m_v(static_cast<double>(v)) {}
  Variant(std::string v) : m_v(std::move(v)) {}
  Variant(const char* v) : m_v(std::string(v)) {}
  Variant(DateTimeValue v) : m_v(v) {}
  Variant(tessera::Bytes v) : m_v(std::move(v)) {}

  static Variant null() {
    Variant v;
    v.m_v = NullTag{};
    return v;
  }
  static Variant dateTime(double days) { return Variant(DateTimeValue{days}); }

  Type type() const { return static_cast<Type>(m_v.index()); }
  bool isEmpty() const { return type() == Type::Empty; }
  bool isNull() const { return type() == Type::Null; }
  bool isNumber() const { return type() == Type::Number; }
  bool isText() const { return type() == Type::Text; }
  bool isDateTime() const { return type() == Type::DateTime; }
  bool isBytes() const { return type() == Type::Bytes; }

  // Text form: empty and Null give "", numbers their shortest form,
  // date-times the host default date-time text, bytes their raw content.
  std::string toText() const;
  // Number form: numbers as they are, numeric text parsed, date-times as
  // their day count; anything else gives `fallback`.
  double toNumber(double fallback = 0) const;
  // Date form: date-times as they are, numbers as day counts, text parsed
  // as a date-time when it looks like one; anything else gives 0.
  double toDate() const;

  double number() const { return std::get<double>(m_v); }
  const std::string& text() const { return std::get<std::string>(m_v); }
  double date() const { return std::get<DateTimeValue>(m_v).days; }
  const tessera::Bytes& bytes() const { return std::get<tessera::Bytes>(m_v); }

  bool operator==(const Variant&) const = default;

 private:
  struct NullTag {
    bool operator==(const NullTag&) const = default;
  };
  std::variant<std::monostate, NullTag, double, std::string, DateTimeValue, tessera::Bytes> m_v;
};

}  // namespace tessera
