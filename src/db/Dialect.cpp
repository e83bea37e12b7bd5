/*
 * Maps the product name a driver reports to a Dialect, names each Dialect, and checks and quotes
 * table and column names. splitName is the single parser behind both isValidIdentifier and
 * quoteIdentifier, so a name one accepts the other quotes without throwing.
 */
#include "db/Dialect.h"

#include <vector>

#include "common/Text.h"
#include "db/DbError.h"

namespace tessera::db {

Dialect dialectFromDbmsName(std::string_view dbmsName, std::string_view driverName) {
  const std::string n = text::lower(dbmsName);
  const std::string d = text::lower(driverName);
  auto has = [](const std::string& s, std::string_view what) {
    return s.find(what) != std::string::npos;
  };
  // Tests run in order and the first match wins. Only the Access test also looks at the driver
  // name, so a driver name containing "mdb" yields Access when no earlier product test matched.
  if (has(n, "postgres")) return Dialect::PostgreSQL;
  if (has(n, "sqlite")) return Dialect::SQLite;
  if (has(n, "sql server")) return Dialect::SqlServer;
  if (has(n, "oracle")) return Dialect::Oracle;
  if (has(n, "access") || has(n, "mdb") || has(n, "jet") || has(d, "mdb")) return Dialect::Access;
  return Dialect::Unknown;
}

const char* dialectName(Dialect d) {
  switch (d) {
    case Dialect::PostgreSQL:
      return "PostgreSQL";
    case Dialect::SQLite:
      return "SQLite";
    case Dialect::SqlServer:
      return "SQL Server";
    case Dialect::Oracle:
      return "Oracle";
    case Dialect::Access:
      return "Access";
    case Dialect::Unknown:
      break;
  }
  return "Unknown";
}

namespace {

struct Part {
  std::string_view text;
  bool quoted;
};

// Applied to quoted parts as well, so the text inside quotes can hold no dot, blank, quote or
// bracket, and never more than 128 characters.
bool plainOk(std::string_view s) {
  if (s.empty() || s.size() > 128) return false;
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!alpha(s[0])) return false;
  for (char c : s)
    if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

// Fills `parts` with one or two parts. It fails on empty input, an empty part ("a..b", "a."), an
// unclosed quote, or anything but "." after a part. Example: dbo."Order" gives {dbo, unquoted} and
// {Order, quoted}.
bool splitName(std::string_view name, std::vector<Part>& parts) {
  parts.clear();
  size_t i = 0;
  while (true) {
    if (i >= name.size()) return false;
    Part p{};
    if (name[i] == '"') {
      size_t close = name.find('"', i + 1);
      if (close == std::string_view::npos) return false;
      p = {name.substr(i + 1, close - i - 1), true};
      i = close + 1;
    } else {
      size_t dot = name.find('.', i);
      size_t end = dot == std::string_view::npos ? name.size() : dot;
      p = {name.substr(i, end - i), false};
      i = end;
    }
    if (!plainOk(p.text)) return false;
    parts.push_back(p);
    // A third part is refused even when it is otherwise valid, so "a.b.c" fails here.
    if (parts.size() > 2) return false;
    if (i == name.size()) return true;
    if (name[i] != '.') return false;
    ++i;
  }
}

}  // namespace

bool isValidIdentifier(std::string_view name) {
  std::vector<Part> parts;
  return splitName(name, parts);
}

std::string quoteIdentifier(Dialect d, std::string_view name) {
  std::vector<Part> parts;
  if (!splitName(name, parts))
    throw DbError(kGenericErrorNumber, "Invalid table or column name '" + std::string(name) + "'",
                  "quoteIdentifier");
  std::string out;
  for (const Part& p : parts) {
    if (!out.empty()) out += '.';
    std::string t(p.text);
    // Unquoted parts are folded the way the server folds unquoted names (name becomes NAME on
    // Oracle); quoted parts keep their case exactly.
    if (!p.quoted) {
      if (d == Dialect::PostgreSQL)
        t = text::lower(t);
      else if (d == Dialect::Oracle)
        t = text::upper(t);
    }
    // plainOk admits no "]" or '"' inside a part, so wrapping needs no escaping.
    if (d == Dialect::SqlServer || d == Dialect::Access)
      out += "[" + t + "]";
    else
      out += "\"" + t + "\"";
  }
  return out;
}

}  // namespace tessera::db
