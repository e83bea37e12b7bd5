#pragma once
// Which database product a connection reached, and how table and column
// names are written for it.
//
// Names given to insertRow/updateRows/Command come from the program, but
// they are still checked: a name is one or two parts joined by "." (schema
// and object), each part either plain (a letter or "_", then letters,
// digits, "_"; at most 128 characters) or such a plain text inside double
// quotes. A plain part means what the same name written unquoted in SQL
// means (folded to lower case on PostgreSQL, to upper case on Oracle); a
// double-quoted part keeps its exact case. Quoting then makes reserved
// words (comment, timestamp, USER ...) safe as column names. Anything
// else is refused with DbError: nothing outside this rule reaches the SQL.
#include <string>
#include <string_view>

namespace tessera::db {

enum class Dialect { Unknown, PostgreSQL, SQLite, SqlServer, Oracle, Access };

// From SQLGetInfo(SQL_DBMS_NAME) (and the driver name for drivers that
// report something else).
Dialect dialectFromDbmsName(std::string_view dbmsName, std::string_view driverName = {});
const char* dialectName(Dialect d);

bool isValidIdentifier(std::string_view name);
// The quoted form for the dialect; throws DbError for an invalid name.
std::string quoteIdentifier(Dialect d, std::string_view name);

}  // namespace tessera::db
