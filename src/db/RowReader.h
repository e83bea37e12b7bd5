#pragma once
// Streaming reads: the rows of one query handed over one at a time as the
// driver delivers them, for results too large to hold as a Recordset (a
// LIMS load of a million results).
//
//   cn.forEachRow(sql, params, [&](const db::Row& row) { ... });
//
// How it reads: every column is bound once to a buffer that is reused for
// every row (and, where the driver can hand out several rows per call, for
// a block of rows); text is converted into per-column strings that keep
// their capacity. A row therefore costs no allocation of its own. A value
// longer than its column's buffer (SQLite does not enforce declared
// lengths; a text column may have none) is read in full with SQLGetData.
// Drivers that cannot read bound columns that way are read with SQLGetData
// for every column, still into reused buffers.
//
// A Row is a view of the current row and is valid only inside the
// callback; text views are valid until the callback returns. Text that the
// driver delivers in the connection's 8-bit encoding is handed out in
// place, straight from the fetch buffer; only UTF-16 text and values too
// long for their buffer are copied (into per-column strings). Values read
// as a Recordset would read them (Recordset.h): NULL is Null, integers and
// floating-point numbers Number, exact decimals Number (their text when it
// is no number), dates and timestamps DateTime, times DateTime on
// 30 Dec 1899, binary data Bytes, everything else Text (UTF-8).
//
// Memory also depends on the driver: psqlODBC reads the whole result into
// client memory and sqliteodbc materialises it before the first row,
// unless the connection asked for streaming (Connection::setStreamingReads).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Variant.h"

namespace tessera::db {

namespace detail {
class RowStream;
}

// A column's value without a Variant: its type, its number (Number and
// DateTime) and its text (Text and Bytes; valid until the callback returns).
struct CellView {
  Variant::Type type = Variant::Type::Null;
  double number = 0;
  std::string_view text;
};

// A date, time or timestamp column's fields as the driver delivered them
// (a time alone on 30 Dec 1899); `fraction` in nanoseconds.
struct StampParts {
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
  unsigned long fraction = 0;
};

class Row {
 public:
  int columnCount() const;
  const std::vector<std::string>& names() const;
  // The column called `name` without regard to case.
  std::optional<int> index(std::string_view name) const;

  // Null, Number, Text, DateTime or Bytes. An index out of range raises
  // DbError kItemNotFound, as do the accessors below.
  Variant::Type type(int i) const;
  bool isNull(int i) const { return type(i) == Variant::Type::Null; }
  // The value of a Number column (0 for any other type).
  double number(int i) const;
  // The day count of a DateTime column (0 for any other type).
  double dateTime(int i) const;
  // The UTF-8 text of a Text column or the raw content of Bytes; "" for
  // every other type.
  std::string_view text(int i) const;
  // The value as a Variant (allocates for long text).
  Variant value(int i) const;
  // Variant::toText of the value, into `out` (reusing its capacity).
  void textInto(int i, std::string& out) const;
  // Type, number and text at once, without building a Variant.
  CellView view(int i) const;
  // The fields of a non-null date, time or timestamp column, without
  // converting them to a day count; false for Null and for other kinds of
  // column (text holding a date among them).
  bool stamp(int i, StampParts& out) const;

 private:
  friend class detail::RowStream;
  explicit Row(detail::RowStream& s) : m_stream(&s) {}
  detail::RowStream* m_stream;
};

}  // namespace tessera::db
