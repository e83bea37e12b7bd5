/*
 * Checks a super-user login against the target's USER table and turns the verdict into dialog
 * text. checkSuperUser looks up the trimmed, upper-cased name through a bound parameter, compares
 * the decoded stored password with the typed one, and then requires usertype "Super". Any
 * exception becomes a refusal that carries the database cause, which the LoginCheck overload of
 * loginMessage appends.
 */
#include "run/SuperUserLogin.h"

#include "common/Text.h"
#include "db/Connection.h"

namespace tessera {

std::string loginMessage(LoginResult r) {
  switch (r) {
    case LoginResult::Accepted:
      return {};
    case LoginResult::NotSuperUser:
      return "Access Denied - You need to have Super User priviledges";
    case LoginResult::InvalidCredentials:
      break;
  }
  // InvalidCredentials, and any value outside the enum, share this text.
  return "Access Denied - Invalid Username or Password";
}

std::string loginMessage(const LoginCheck& c) {
  return db::withCause(loginMessage(c.result), c.cause);
}

std::string decodeStoredUserPassword(const std::string& stored) {
  // Five characters or fewer leave no body between the two-character head and the three-character
  // tail, so the result is empty.
  if (stored.size() < 5) return {};
  std::string body = stored.substr(2, stored.size() - 5);
  const size_t n = body.size();
  std::string out;
  out.reserve(n);
  for (size_t k = 1; k <= n; ++k) {
    // Characters are taken from the end of the body: the k-th one from the end has 27 plus k added
    // and is kept to one byte.
    int code = static_cast<unsigned char>(body[n - k]) + 27 + static_cast<int>(k);
    out.push_back(static_cast<char>(code & 0xFF));
  }
  return out;
}

LoginCheck checkSuperUser(db::Connection& cnn, const std::string& user,
                          const std::string& password) {
  // Empty input is refused without a query; a name of blanks only still reaches the database.
  if (user.empty() || password.empty()) return {LoginResult::InvalidCredentials};
  try {
    db::Recordset rs = cnn.query("select * from \"USER\" WHERE USERNAME=?",
                                 {Variant(text::upper(text::trim(user)))});
    if (rs.eof()) return {LoginResult::InvalidCredentials};
    std::string stored =
        text::upper(text::trim(decodeStoredUserPassword(rs.field("Password").toText())));
    // The password is compared before usertype, so a wrong password for a non-super user still
    // reads as invalid credentials.
    if (stored != text::upper(text::trim(password))) return {LoginResult::InvalidCredentials};
    if (rs.field("usertype").toText() != "Super") return {LoginResult::NotSuperUser};
    return {LoginResult::Accepted};
  } catch (const std::exception& e) {
    // Refused, but not for the credentials: the message names the cause.
    return {LoginResult::InvalidCredentials, db::Status::fromException(e)};
  }
}

}  // namespace tessera
