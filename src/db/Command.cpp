/*
 * Runs a stored procedure through ODBC with one fixed buffer per parameter. The constructor checks
 * the name and the text sizes. prepare builds the call text, chooses C and SQL types by dialect
 * and binds each Slot's buffer. execute converts only the changed inputs into those buffers, runs
 * the statement, drains its results and reads the outputs back into Variants. Any DbError raised
 * on that path is passed to the session's fail.
 */
#include "db/Command.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "common/DateTime.h"
#include "common/Text.h"
#include "db/Connection.h"
#include "db/Session.h"

namespace tessera::db {

// One per parameter, in m_params order. buf's address is handed to the driver when prepare binds
// it, so buf is resized only in prepare; the bind steps copy into it and never reallocate.
struct Command::Slot {
  Variant value;
  // The buffer no longer holds `value` as the driver reads it: set when the
  // value changes and when the call is prepared again.
  bool dirty = true;
  std::vector<unsigned char> buf;
  // For an input: the byte length written, or SQL_NULL_DATA. For an output, the driver writes the
  // returned length or NULL marker here.
  SQLLEN ind = 0;
  SQLSMALLINT cType = 0, sqlType = 0, digits = 0;
  SQLULEN columnSize = 0;
};

Command::Command(Connection& connection, std::string procedureName,
                 std::vector<Parameter> parameters)
    : m_session(connection.session()),
      m_name(std::move(procedureName)),
      m_params(std::move(parameters)) {
  // The name is pasted into the call text, so it must pass as an identifier before anything is
  // prepared.
  if (!isValidIdentifier(m_name))
    throw DbError(kGenericErrorNumber, "Invalid procedure name '" + m_name + "'", "Command");
  // A text parameter's size fixes its buffer size in prepare, so a missing size is refused here.
  for (const auto& p : m_params)
    if ((p.type == ParamType::WVarChar || p.type == ParamType::VarChar) && p.size <= 0)
      throw DbError(kGenericErrorNumber,
                    "Parameter '" + p.name + "' of " + m_name + " needs a size", "Command");
  m_slots.resize(m_params.size());
}

Command::~Command() = default;

namespace {

// Whether the driver would be given the same input: numbers and dates bit
// for bit (0 and -0 differ, as they may in the database).
bool bitsEqual(double a, double b) {
  // 0.0 == -0.0 is true, but their sign bits differ; so setting -0 after 0 still marks the slot
  // dirty. Equal NaN bit patterns count as the same value.
  return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameValue(const Variant& a, const Variant& b) {
  if (a.type() != b.type()) return false;
  if (a.isNumber()) return bitsEqual(a.number(), b.number());
  if (a.isDateTime()) return bitsEqual(a.date(), b.date());
  return a == b;
}

}  // namespace

int Command::indexOf(std::string_view name) const {
  // A linear, case-insensitive search: with duplicate names, the first one wins.
  for (size_t i = 0; i < m_params.size(); ++i)
    if (text::iequals(m_params[i].name, name)) return static_cast<int>(i);
  return -1;
}

int Command::requireIndex(std::string_view name) const {
  int i = indexOf(name);
  if (i < 0)
    throw DbError(
        kItemNotFound,
        "Item cannot be found in the collection corresponding to the requested name or ordinal. (" +
            std::string(name) + " of " + m_name + ")",
        "Command");
  return i;
}

void Command::setValue(std::string_view name, Variant value) {
  setValue(requireIndex(name), std::move(value));
}

void Command::requireSlot(int index) const {
  if (index < 0 || index >= static_cast<int>(m_slots.size()))
    throw DbError(kItemNotFound,
                  "Parameter index " + std::to_string(index) + " out of range for " + m_name,
                  "Command");
}

void Command::setValue(int index, Variant value) {
  requireSlot(index);
  Slot& sl = m_slots[static_cast<size_t>(index)];
  // An equal value leaves dirty as it was, so bindInputs may skip the conversion.
  if (sameValue(sl.value, value)) return;
  sl.value = std::move(value);
  sl.dirty = true;
}

void Command::setText(int index, std::string_view text) {
  requireSlot(index);
  Slot& sl = m_slots[static_cast<size_t>(index)];
  // A Null or non-text value is always replaced, even when its text form matches.
  if (sl.value.isText() && sl.value.text() == text) return;
  sl.value = Variant(std::string(text));
  sl.dirty = true;
}

const Variant& Command::value(std::string_view name) const {
  return value(requireIndex(name));
}

const Variant& Command::value(int index) const {
  requireSlot(index);
  return m_slots[static_cast<size_t>(index)].value;
}

void Command::prepare() {
  // The old statement is dropped first. If preparing throws, m_stmt stays null and the next
  // execute prepares again.
  m_stmt.reset();
  auto st = std::make_unique<detail::Statement>(m_session);
  const detail::Session& s = *m_session;
  std::string sql = "{call " + m_name + "(";
  // Example: three parameters give "{call NAME(?,?,?)}".
  for (size_t i = 0; i < m_params.size(); ++i) sql += i ? ",?" : "?";
  sql += ")}";
  st->check(SQLPrepareA(st->get(), reinterpret_cast<SQLCHAR*>(sql.data()),
                        static_cast<SQLINTEGER>(sql.size())),
            "SQLPrepare");
  for (size_t i = 0; i < m_params.size(); ++i) {
    const Parameter& p = m_params[i];
    Slot& sl = m_slots[i];
    switch (p.type) {
      case ParamType::Integer:
        sl.cType = SQL_C_SLONG;
        sl.sqlType = SQL_INTEGER;
        sl.columnSize = 10;
        sl.buf.assign(sizeof(SQLINTEGER), 0);
        break;
      case ParamType::Double:
        sl.cType = SQL_C_DOUBLE;
        sl.sqlType = SQL_DOUBLE;
        sl.columnSize = 15;
        sl.buf.assign(sizeof(double), 0);
        break;
      case ParamType::Date:
        // SQLite gets dates as text from sqliteDateText, at most 19 characters in a 32-byte
        // buffer.
        if (s.dialect == Dialect::SQLite) {
          sl.cType = SQL_C_CHAR;
          sl.sqlType = SQL_VARCHAR;
          sl.columnSize = 19;
          sl.buf.assign(32, 0);
        } else {
          sl.cType = SQL_C_TYPE_TIMESTAMP;
          sl.sqlType = SQL_TYPE_TIMESTAMP;
          // SQL Server's timestamp has 23 characters with 3 fractional digits; the other dialects
          // get whole seconds.
          sl.columnSize = s.dialect == Dialect::SqlServer ? 23 : 19;
          sl.digits = s.dialect == Dialect::SqlServer ? 3 : 0;
          sl.buf.assign(sizeof(SQL_TIMESTAMP_STRUCT), 0);
        }
        break;
      case ParamType::WVarChar:
      case ParamType::VarChar: {
        const auto n = static_cast<size_t>(p.size);
        sl.columnSize = n;
        if (s.wideText) {
          sl.cType = SQL_C_WCHAR;
          sl.sqlType = p.type == ParamType::WVarChar ? SQL_WVARCHAR : SQL_VARCHAR;
          // Example: size 10 gives 21 UTF-16 units (42 bytes). That leaves room for ten characters
          // that each come back as a surrogate pair, plus a terminator.
          sl.buf.assign((2 * n + 1) * sizeof(SQLWCHAR), 0);  // room for surrogate pairs coming back
        } else {
          sl.cType = SQL_C_CHAR;
          sl.sqlType = SQL_VARCHAR;
          // UTF-8 takes up to 4 bytes per code point, plus a terminator: size 10 gives 41 bytes.
          sl.buf.assign(4 * n + 1, 0);
        }
        break;
      }
    }
    SQLSMALLINT io = p.direction == ParamDirection::In    ? SQL_PARAM_INPUT
                     : p.direction == ParamDirection::Out ? SQL_PARAM_OUTPUT
                                                          : SQL_PARAM_INPUT_OUTPUT;
    // The new buffers hold nothing yet, so every input must be converted again on the next
    // bindInputs.
    sl.dirty = true;
    // Parameter numbers are 1-based. The driver keeps the buffer and &sl.ind addresses for the
    // statement's lifetime.
    st->check(SQLBindParameter(st->get(), static_cast<SQLUSMALLINT>(i + 1), io, sl.cType,
                               sl.sqlType, sl.columnSize, sl.digits, sl.buf.data(),
                               static_cast<SQLLEN>(sl.buf.size()), &sl.ind),
              "SQLBindParameter");
  }
  m_stmt = std::move(st);
}

namespace {

[[noreturn]] void badValue(const std::string& proc, const Parameter& p, const std::string& why) {
  throw DbError(kGenericErrorNumber, "Parameter '" + p.name + "' of " + proc + ": " + why,
                "Command::execute");
}

size_t codePoints(std::string_view s) {
  size_t n = 0;
  // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx). "aé" is 3 bytes but 2 code
  // points.
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// Numbers, numeric text and date-times bind to the numeric types.
double numberOf(const std::string& proc, const Variant& v, const Parameter& p) {
  if (v.isNumber()) return v.number();
  // Numeric text such as "12.5" is parsed, and a date passes as its serial number.
  if (v.isText() && text::isNumeric(v.text())) return *text::parseNumber(v.text());
  if (v.isDateTime()) return v.date();
  badValue(proc, p, "the value is not a number");
}

}  // namespace

void Command::execute() {
  try {
    // stale() covers a connection that was closed and opened again since the last prepare.
    if (!m_stmt || m_stmt->stale()) prepare();
    bindInputs();

    SQLRETURN rc = SQLExecute(m_stmt->get());
    m_stmt->check(rc, "SQLExecute", true);
    // SQL Server drivers deliver output parameters only after the last result.
    m_stmt->drain();

    readOutputs();
  } catch (const DbError& e) {
    m_session->fail(e);
  }
}

void Command::bindInputs() {
  for (size_t i = 0; i < m_params.size(); ++i) {
    const Parameter& p = m_params[i];
    Slot& sl = m_slots[i];
    if (p.direction == ParamDirection::Out) {
      sl.ind = 0;  // some drivers leave outputs alone unless the indicator is reset
      continue;
    }
    // An input's buffer is the driver's to read only: unchanged since the
    // last execution, it still holds the value. An InOut's was overwritten.
    if (!sl.dirty && p.direction == ParamDirection::In) continue;
    const Variant& v = sl.value;
    // Empty (never set) and Null both go to the driver as SQL NULL; the buffer keeps whatever it
    // held.
    if (v.isEmpty() || v.isNull()) {
      sl.ind = SQL_NULL_DATA;
      sl.dirty = false;
      continue;
    }
    bindValue(p, sl);
    sl.dirty = false;
  }
}

void Command::bindValue(const Parameter& p, Slot& sl) {
  const Variant& v = sl.value;
  switch (p.type) {
    case ParamType::Integer: {
      double d = numberOf(m_name, v, p);
      // Rounded half to even before the range check: 2.5 becomes 2 and 3.5 becomes 4.
      d = text::roundHalfEven(d);
      // The check is written negated so that NaN, which fails both comparisons, is refused too.
      if (!(d >= std::numeric_limits<SQLINTEGER>::min() &&
            d <= std::numeric_limits<SQLINTEGER>::max()))
        badValue(m_name, p,
                 "the value " + text::numberToText(d) + " does not fit a 32-bit integer");
      SQLINTEGER x = static_cast<SQLINTEGER>(d);
      std::memcpy(sl.buf.data(), &x, sizeof x);
      sl.ind = sizeof x;
      break;
    }
    case ParamType::Double: {
      double d = numberOf(m_name, v, p);
      std::memcpy(sl.buf.data(), &d, sizeof d);
      sl.ind = sizeof d;
      break;
    }
    case ParamType::Date:
      bindDate(p, sl);
      break;
    case ParamType::WVarChar:
    case ParamType::VarChar:
      bindText(p, sl);
      break;
  }
}

void Command::bindDate(const Parameter& p, Slot& sl) {
  const Variant& v = sl.value;
  double d;
  // A number is taken as a date serial as it stands. Text must be readable by parseAny; any other
  // kind of value is refused.
  if (v.isDateTime() || v.isNumber())
    d = v.isDateTime() ? v.date() : v.number();
  else if (v.isText()) {
    auto parsed = dt::parseAny(v.text());
    if (!parsed) badValue(m_name, p, "the text \"" + v.text() + "\" is not a date");
    d = *parsed;
  } else
    badValue(m_name, p, "the value is not a date");
  // cType was set by dialect in prepare, so it picks the SQLite text form here.
  if (sl.cType == SQL_C_CHAR) {
    std::string t = detail::sqliteDateText(d);
    std::memcpy(sl.buf.data(), t.c_str(), t.size() + 1);
    sl.ind = static_cast<SQLLEN>(t.size());
  } else {
    SQL_TIMESTAMP_STRUCT ts = detail::toTimestamp(d);
    std::memcpy(sl.buf.data(), &ts, sizeof ts);
    sl.ind = sizeof ts;
  }
}

void Command::bindText(const Parameter& p, Slot& sl) {
  const Variant& v = sl.value;
  std::string converted;
  if (!v.isText()) converted = v.toText();
  const std::string& t = v.isText() ? v.text() : converted;
  // In wide mode the limit counts UTF-16 units. Six characters outside the BMP are 12 units, so
  // they exceed a size-10 parameter.
  if (m_session->wideText) {
    std::u16string& w = m_wide;
    odbc::toUtf16(t, w);
    if (w.size() > static_cast<size_t>(p.size))
      badValue(m_name, p,
               "the text is " + std::to_string(w.size()) +
                   " characters long, the parameter holds " + std::to_string(p.size));
    std::memcpy(sl.buf.data(), w.data(), w.size() * sizeof(char16_t));
    sl.ind = static_cast<SQLLEN>(w.size() * sizeof(char16_t));
  } else {
    // In narrow mode the limit counts code points, not bytes: "aé" counts 2 toward the size.
    size_t n = codePoints(t);
    if (n > static_cast<size_t>(p.size))
      badValue(m_name, p,
               "the text is " + std::to_string(n) + " characters long, the parameter holds " +
                   std::to_string(p.size));
    std::memcpy(sl.buf.data(), t.data(), t.size());
    // No terminator is copied; the indicator alone gives the length.
    sl.ind = static_cast<SQLLEN>(t.size());
  }
}

void Command::readOutputs() {
  for (size_t i = 0; i < m_params.size(); ++i) {
    const Parameter& p = m_params[i];
    // InOut parameters are read back too. Their buffers now hold the procedure's output, which is
    // why bindInputs converts them again on every execution.
    if (p.direction == ParamDirection::In) continue;
    Slot& sl = m_slots[i];
    if (sl.ind == SQL_NULL_DATA) {
      sl.value = Variant::null();
      continue;
    }
    readValue(p, sl);
  }
}

void Command::readValue(const Parameter& p, Slot& sl) {
  switch (p.type) {
    case ParamType::Integer: {
      SQLINTEGER x;
      std::memcpy(&x, sl.buf.data(), sizeof x);
      sl.value = Variant(static_cast<double>(x));
      break;
    }
    case ParamType::Double: {
      double d;
      std::memcpy(&d, sl.buf.data(), sizeof d);
      sl.value = Variant(d);
      break;
    }
    case ParamType::Date:
      if (sl.cType == SQL_C_CHAR) {
        // Date text that cannot be parsed becomes Null rather than raising an error.
        auto parsed = dt::parseAny(reinterpret_cast<const char*>(sl.buf.data()));
        sl.value = parsed ? Variant::dateTime(*parsed) : Variant::null();
      } else {
        SQL_TIMESTAMP_STRUCT ts;
        std::memcpy(&ts, sl.buf.data(), sizeof ts);
        sl.value = Variant::dateTime(detail::fromTimestamp(ts));
      }
      break;
    case ParamType::WVarChar:
    case ParamType::VarChar: {
      const size_t unit = sl.cType == SQL_C_WCHAR ? 2 : 1;
      // SQL_NO_TOTAL means the driver gave no length, so the whole buffer less one terminator is
      // taken. Example: a narrow VarChar of size 10 has 41 bytes, so at most 40 are read.
      size_t bytes = sl.ind == SQL_NO_TOTAL ? sl.buf.size() - unit : static_cast<size_t>(sl.ind);
      bytes = std::min(bytes, sl.buf.size() - unit);  // truncated by the driver: keep what fits
      if (unit == 2)
        sl.value =
            Variant(odbc::toUtf8(reinterpret_cast<const SQLWCHAR*>(sl.buf.data()), bytes / 2));
      else
        sl.value = Variant(std::string(reinterpret_cast<const char*>(sl.buf.data()), bytes));
      break;
    }
  }
}

}  // namespace tessera::db
