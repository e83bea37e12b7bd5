#pragma once
// The check behind the super-user login dialog: the user must exist in the
// target's "USER" table, its stored password (decoded) must equal the
// typed one (both trimmed and upper-cased), and its usertype must be
// exactly "Super". The user name is bound, never spliced into the SQL.
#include <string>

namespace tessera::db {
class Connection;
}

namespace tessera {

enum class LoginResult { Accepted, InvalidCredentials, NotSuperUser };

// The text the dialog shows for a refused login.
std::string loginMessage(LoginResult r);

LoginResult checkSuperUser(db::Connection& cnn, const std::string& user,
                           const std::string& password);

// The target database's stored user password, decoded: the first two and
// the last three characters dropped, the rest reversed and each character
// shifted down by 27 plus its position.
std::string decodeStoredUserPassword(const std::string& stored);

}  // namespace tessera
