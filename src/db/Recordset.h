#pragma once
// A static, read-only set of rows: the whole result of one query, read into
// memory when the query ran (Connection::query). It needs no connection
// afterwards.
//
// The cursor starts on the first row (BOF and EOF both true when there is
// none). Fields are found by name without regard to case, or by index.
// Values are Variants: SQL NULL is Null, numbers Number, dates and
// timestamps DateTime, text Text (UTF-8), binary data Bytes.
//
// Reading a field with no current row raises DbError kNoCurrentRecord;
// an unknown name or index raises DbError kItemNotFound.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Variant.h"

namespace tessera::db {

class Recordset {
 public:
  Recordset() = default;
  Recordset(std::vector<std::string> names, std::vector<std::vector<Variant>> rows);

  long recordCount() const { return static_cast<long>(m_rows.size()); }
  bool eof() const { return m_pos >= recordCount(); }
  bool bof() const { return m_pos < 0 || m_rows.empty(); }
  void moveFirst() { m_pos = 0; }
  void moveLast() { m_pos = recordCount() - 1; }
  void moveNext() {
    if (m_pos < recordCount()) ++m_pos;
  }
  void movePrevious() {
    if (m_pos >= 0) --m_pos;
  }
  long position() const { return m_pos; }

  int fieldCount() const { return static_cast<int>(m_names.size()); }
  const std::vector<std::string>& fieldNames() const { return m_names; }
  std::optional<int> fieldIndex(std::string_view name) const;

  const Variant& field(std::string_view name) const;
  const Variant& field(int index) const;
  const Variant& operator[](std::string_view name) const { return field(name); }

  // All rows, for callers that iterate themselves.
  const std::vector<std::vector<Variant>>& rows() const { return m_rows; }

 private:
  std::vector<std::string> m_names;
  std::vector<std::vector<Variant>> m_rows;
  long m_pos = 0;
};

}  // namespace tessera::db
