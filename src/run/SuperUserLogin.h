#pragma once
// The check behind the super-user login dialog: the user must exist in the
// target's "USER" table, its stored password (decoded) must equal the
// typed one (both trimmed and upper-cased), and its usertype must be
// exactly "Super". The user name is bound, never spliced into the SQL.
// A database error refuses the login too, and its cause is kept so that
// the refusal names it rather than blaming the credentials alone.
#include <string>

#include "db/Status.h"

namespace tessera::db {
class Connection;
}

namespace tessera {

enum class LoginResult { Accepted, InvalidCredentials, NotSuperUser };

// What the check decided and, when a database error decided it
// (InvalidCredentials then), that error; ok otherwise.
struct LoginCheck {
  LoginResult result = LoginResult::InvalidCredentials;
  db::Status cause = db::Status::success();
  bool operator==(LoginResult r) const { return result == r; }
};

// The text the dialog shows for a refused login.
std::string loginMessage(LoginResult r);
// The same, followed by the database's error in parentheses when one
// refused the login.
std::string loginMessage(const LoginCheck& c);

LoginCheck checkSuperUser(db::Connection& cnn, const std::string& user,
                          const std::string& password);

// The target database's stored user password, decoded: the first two and
// the last three characters dropped, the rest reversed and each character
// shifted down by 27 plus its position.
std::string decodeStoredUserPassword(const std::string& stored);

}  // namespace tessera
