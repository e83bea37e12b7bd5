/*
 * Implements the ODBC helpers: turning a handle's diagnostic records into ErrorRecords and a
 * DbError, a lazily created process-wide environment handle, the list of registered drivers, and
 * UTF-8/UTF-16 conversion that replaces invalid input with U+FFFD. registeredDrivers goes through
 * environment(), so the first call creates the environment.
 */
#include "db/Odbc.h"

#include "common/Text.h"

namespace tessera::db::odbc {

std::vector<ErrorRecord> diagnostics(SQLSMALLINT type, SQLHANDLE h) {
  std::vector<ErrorRecord> out;
  if (h == SQL_NULL_HANDLE) return out;
  // Records are numbered from 1; the loop ends at the first call that does not succeed, normally
  // SQL_NO_DATA after the last record.
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    std::string text(512, '\0');
    SQLRETURN rc =
        SQLGetDiagRecA(type, h, i, state, &native, reinterpret_cast<SQLCHAR*>(text.data()),
                       static_cast<SQLSMALLINT>(text.size()), &len);
    // SQL_SUCCESS_WITH_INFO with len at least the buffer size means the text was cut; len is the
    // full length without the terminator, so len + 1 bytes hold it all.
    if (rc == SQL_SUCCESS_WITH_INFO && len >= static_cast<SQLSMALLINT>(text.size())) {
      text.assign(static_cast<size_t>(len) + 1, '\0');
      rc = SQLGetDiagRecA(type, h, i, state, &native, reinterpret_cast<SQLCHAR*>(text.data()),
                          static_cast<SQLSMALLINT>(text.size()), &len);
    }
    if (!SQL_SUCCEEDED(rc)) break;
    text.resize(std::min<size_t>(static_cast<size_t>(len), text.size()));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '\0'))
      text.pop_back();
    // A native number of 0 is stored as kGenericErrorNumber, so a driver record never carries
    // number 0.
    out.push_back(ErrorRecord{native != 0 ? static_cast<long>(native) : kGenericErrorNumber,
                              reinterpret_cast<const char*>(state), std::move(text)});
  }
  return out;
}

DbError errorFrom(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const char* context) {
  auto records = diagnostics(type, h);
  if (records.empty()) {
    // Some drivers (MDBTools) fail without a diagnostic record.
    std::string text = std::string(context) + " failed";
    if (rc == SQL_INVALID_HANDLE)
      text += " (invalid handle)";
    else
      text += " without a diagnostic from the driver (return code " + std::to_string(rc) + ")";
    records.push_back(ErrorRecord{kGenericErrorNumber, "", text});
  }
  return DbError(std::move(records), context);
}

SQLHENV environment() {
  // Function-local static: initialised on the first call only, and thread-safely. If the lambda
  // throws, the static stays uninitialised and the next call tries again.
  static Handle env = [] {
    SQLHANDLE h = SQL_NULL_HANDLE;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h)))
      throw DbError(kGenericErrorNumber,
                    "The ODBC driver manager could not allocate an environment", "SQLAllocHandle");
    SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    return Handle(SQL_HANDLE_ENV, h);
  }();
  return static_cast<SQLHENV>(env.get());
}

std::vector<std::string> registeredDrivers() {
  std::vector<std::string> names;
  SQLHENV env = environment();
  SQLCHAR desc[512];
  SQLCHAR attrs[2048];
  SQLSMALLINT dl = 0, al = 0;
  SQLUSMALLINT dir = SQL_FETCH_FIRST;
  // Each successful call puts one driver name in `desc`. The loop stops at SQL_NO_DATA after the
  // last driver, or on any failure, returning the names read so far.
  while (SQL_SUCCEEDED(SQLDriversA(env, dir, desc, sizeof desc, &dl, attrs, sizeof attrs, &al))) {
    names.emplace_back(reinterpret_cast<const char*>(desc));
    dir = SQL_FETCH_NEXT;
  }
  return names;
}

std::u16string toUtf16(std::string_view s) {
  std::u16string out;
  toUtf16(s, out);
  return out;
}

void toUtf16(std::string_view s, std::u16string& out) {
  out.clear();
  // Each UTF-8 byte yields at most one UTF-16 unit (four bytes give two), so s.size() is an upper
  // bound.
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    size_t n;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if ((c >> 5) == 0x6) {
      cp = c & 0x1F;
      n = 2;
    } else if ((c >> 4) == 0xE) {
      cp = c & 0x0F;
      n = 3;
    } else if ((c >> 3) == 0x1E) {
      cp = c & 0x07;
      n = 4;
    } else {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    bool ok = i + n <= s.size();
    for (size_t k = 1; ok && k < n; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Reject overlong forms, surrogates and values beyond Unicode.
    static constexpr char32_t minFor[5] = {0, 0, 0x80, 0x800, 0x10000};
    // On failure only the lead byte is consumed, so the following bytes are examined again as
    // possible leads. Example: C3 28 gives U+FFFD, then "(".
    if (!ok || cp < minFor[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    // Supplementary code points become a surrogate pair. Example: U+1F600 minus 0x10000 is 0xF600,
    // giving 0xD800+0x3D = D83D and 0xDC00+0x200 = DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
}

std::string toUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    // A high surrogate directly followed by a low one combines into one code point; any unpaired
    // surrogate becomes U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    text::appendUtf8(out, cp);
  }
  return out;
}

}  // namespace tessera::db::odbc
