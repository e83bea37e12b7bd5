#pragma once
// The configuration password (OPTIONS\PASSWORD_PROTECT_CONFIG_PASSWORD) as
// the configuration file stores it: a salted hash, never the password.
//
// Stored form: "pbkdf2-sha256$<iterations>$<salt>$<hash>", the salt 16
// random bytes and the hash the 32 bytes of PBKDF2-HMAC-SHA256 of the
// password's UTF-8 bytes, both in standard base64. New hashes use
// kConfigPasswordIterations; a stored form names its own count, so a later
// count still reads older hashes.
//
// Files of older versions hold the password as typed; such a value is
// still accepted by configPasswordMatches, and the configuration store
// replaces it with its hash at the next save.
//
// The built-in password is public (every installation starts with it), so
// its hash is one fixed stored form with a fixed salt: a fresh
// configuration needs no derivation, and nothing is hidden by a random one.
//
// Nothing here throws; a library failure makes hashConfigPassword return
// "" (which matches no password) and configPasswordMatches false.
#include <string>
#include <string_view>

namespace tessera {

// About 0.3-0.4 s per derivation on the build machine under load.
inline constexpr int kConfigPasswordIterations = 600000;
inline constexpr std::string_view kConfigPasswordScheme = "pbkdf2-sha256";
// The password every installation starts with.
inline constexpr std::string_view kBuiltInConfigPassword = "73924";
// The window's rule for a new configuration password, in characters.
inline constexpr size_t kConfigPasswordMinLength = 5;

// The stored form of `plain` with a fresh random salt (the fixed form for
// the built-in password).
std::string hashConfigPassword(std::string_view plain);
// The stored form of the built-in password: the catalogue's default.
const std::string& builtInConfigPasswordHash();
// Whether `stored` is a stored form: the scheme, an iteration count from
// 1000 to 10000000, a 16-byte salt and a 32-byte hash.
bool isConfigPasswordHash(std::string_view stored);
// Whether `typed` is the password of `stored` (a stored form, or a value
// of an older file held as typed). Compared in constant time.
bool configPasswordMatches(std::string_view stored, std::string_view typed);
// Whether `stored` is still the built-in password.
bool isBuiltInConfigPassword(std::string_view stored);
// Empty when `plain` may become the configuration password, else the
// window's refusal: "Password must be at least 5 characters long."
std::string configPasswordProblem(std::string_view plain);

}  // namespace tessera
