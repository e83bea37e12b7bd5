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
// callback; text views are valid until the callback returns. Values read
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

 private:
  friend class detail::RowStream;
  explicit Row(detail::RowStream& s) : m_stream(&s) {}
  detail::RowStream* m_stream;
};

}  // namespace tessera::db
