#pragma once
// The thin layer over the ODBC API that the rest of src/db builds on:
// owning handles, the one place where return codes are checked and
// diagnostic records collected, and UTF-8 <-> UTF-16 conversion for the
// wide-character calls. Users of the database layer do not need this
// header; the benchmark uses it to compare against raw ODBC.
#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/DbError.h"

namespace tessera::db::odbc {

static_assert(sizeof(SQLWCHAR) == 2, "the wide calls assume UTF-16 SQLWCHAR");

// Owns one ODBC handle and frees it on destruction. Moving transfers
// ownership; release() gives it up without freeing (for a statement the
// driver already freed when its connection was disconnected).
class Handle {
 public:
  Handle() = default;
  Handle(SQLSMALLINT type, SQLHANDLE h) : m_type(type), m_h(h) {}
  ~Handle() { reset(); }
  Handle(Handle&& o) noexcept : m_type(o.m_type), m_h(o.m_h) { o.m_h = SQL_NULL_HANDLE; }
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      reset();
      m_type = o.m_type;
      m_h = o.m_h;
      o.m_h = SQL_NULL_HANDLE;
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  SQLHANDLE get() const { return m_h; }
  SQLSMALLINT type() const { return m_type; }
  explicit operator bool() const { return m_h != SQL_NULL_HANDLE; }
  void reset() {
    if (m_h != SQL_NULL_HANDLE) SQLFreeHandle(m_type, m_h);
    m_h = SQL_NULL_HANDLE;
  }
  void release() { m_h = SQL_NULL_HANDLE; }

 private:
  SQLSMALLINT m_type = 0;
  SQLHANDLE m_h = SQL_NULL_HANDLE;
};

// Every diagnostic record the handle holds after a call.
std::vector<ErrorRecord> diagnostics(SQLSMALLINT type, SQLHANDLE h);

DbError errorFrom(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const char* context);

// Throws DbError with the handle's diagnostics unless rc is SQL_SUCCESS,
// SQL_SUCCESS_WITH_INFO or (when allowed) SQL_NO_DATA.
inline void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const char* context,
                  bool noDataOk = false) {
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) return;
  if (noDataOk && rc == SQL_NO_DATA) return;
  throw errorFrom(rc, type, h, context);
}
// The process-wide environment handle (ODBC 3 behaviour, no pooling).
SQLHENV environment();

// Names of the drivers the driver manager knows, in its order.
std::vector<std::string> registeredDrivers();

std::u16string toUtf16(std::string_view utf8);
// The same conversion into `out` (replacing its content), reusing its
// storage: a statement that converts a text per execution allocates once.
void toUtf16(std::string_view utf8, std::u16string& out);
std::string toUtf8(std::u16string_view utf16);
inline std::string toUtf8(const SQLWCHAR* p, size_t units) {
  return toUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(p), units));
}

}  // namespace tessera::db::odbc
