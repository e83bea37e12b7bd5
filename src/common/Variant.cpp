/*
 * Converts a Variant to text, a number or a date by its held type. Empty and Null give "" or 0,
 * and toNumber gives the caller's fallback instead. Text becomes a number only when it is numeric
 * text as Text.h defines it, so "1,200" yields the fallback. Text becomes a date only when
 * dt::parseAny returns a value.
 */
#include "common/Variant.h"

#include "common/DateTime.h"
#include "common/Text.h"

namespace tessera {

std::string Variant::toText() const {
  switch (type()) {
    case Type::Empty:
    case Type::Null:
      return {};
    case Type::Number:
      return text::numberToText(number());
    case Type::Text:
      return text();
    case Type::DateTime:
      return dt::hostDefaultText(date());
    case Type::Bytes:
      return std::string(bytes().begin(), bytes().end());
  }
  return {};
}

double Variant::toNumber(double fallback) const {
  switch (type()) {
    case Type::Number:
      return number();
    case Type::DateTime:
      return date();
    case Type::Text:
      if (auto v = text::parseNumber(text())) return *v;
      return fallback;
    default:
      return fallback;
  }
}

double Variant::toDate() const {
  switch (type()) {
    case Type::DateTime:
      return date();
    case Type::Number:
      return number();
    case Type::Text:
      if (auto v = dt::parseAny(text())) return *v;
      return 0;
    default:
      return 0;
  }
}

}  // namespace tessera
