/*
 * Stores and checks the configuration password as a salted PBKDF2-HMAC-SHA256 stored form. parse
 * splits a stored text into its count, salt and hash and refuses anything outside their bounds,
 * derive recomputes a hash from a password, and format joins the parts back into a stored text.
 * hashConfigPassword and configPasswordMatches are built from these three. A text that parse
 * refuses is taken as a password kept as typed, and it is compared through SHA-256 digests.
 */
#include "app/ConfigPassword.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <optional>
#include <vector>

#include "app/ConfigCipher.h"
#include "common/Text.h"

namespace tessera {

namespace {

constexpr size_t kSaltLen = 16;
constexpr size_t kHashLen = 32;
// Bounds of a count read from a file: below, no protection worth the name;
// above, a doctored file could hold every check for minutes.
constexpr long kMinIterations = 1000;
constexpr long kMaxIterations = 10000000;

struct StoredForm {
  long iterations = 0;
  std::string salt;
  std::string hash;
};

std::optional<StoredForm> parse(std::string_view stored) {
  const std::vector<std::string> parts = text::split(stored, '$');
  if (parts.size() != 4 || parts[0] != kConfigPasswordScheme) return std::nullopt;
  const std::string& count = parts[1];
  // At most 8 digits and no leading zero, so std::stol can neither throw nor overflow. "600000"
  // passes, while "0600000" and "123456789" are refused. Eight digits still reach past
  // kMaxIterations, so the range check below is needed as well.
  if (count.empty() || count.size() > 8 || count[0] == '0') return std::nullopt;
  for (char c : count)
    if (c < '0' || c > '9') return std::nullopt;
  StoredForm f;
  f.iterations = std::stol(count);
  if (f.iterations < kMinIterations || f.iterations > kMaxIterations) return std::nullopt;
  // Only the base64 alphabet: fromBase64 would skip blanks.
  for (const std::string* b64 : {&parts[2], &parts[3]})
    if (b64->find_first_of(" \t\r\n") != std::string::npos) return std::nullopt;
  auto salt = ConfigCipher::fromBase64(parts[2]);
  auto hash = ConfigCipher::fromBase64(parts[3]);
  // Standard base64 puts 16 bytes in 24 characters and 32 bytes in 44, so any other decoded length
  // is refused.
  if (!salt || !hash || salt->size() != kSaltLen || hash->size() != kHashLen) return std::nullopt;
  f.salt = std::move(*salt);
  f.hash = std::move(*hash);
  return f;
}

std::optional<std::string> derive(std::string_view plain, const std::string& salt,
                                  long iterations) {
  std::string out(kHashLen, '\0');
  // The cast of the count to int holds because parse keeps it at or below 10000000.
  // PKCS5_PBKDF2_HMAC returns 1 only on success.
  if (PKCS5_PBKDF2_HMAC(plain.data(), static_cast<int>(plain.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                        static_cast<int>(kHashLen),
                        reinterpret_cast<unsigned char*>(out.data())) != 1)
    return std::nullopt;
  return out;
}

std::string format(long iterations, const std::string& salt, const std::string& hash) {
  return std::string(kConfigPasswordScheme) + "$" + std::to_string(iterations) + "$" +
         ConfigCipher::toBase64(salt) + "$" + ConfigCipher::toBase64(hash);
}

// SHA-256 of `s`: two texts of any lengths compared in constant time.
std::optional<std::string> digest(std::string_view s) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // For SHA-256, EVP_Digest sets len to 32.
  if (EVP_Digest(s.data(), s.size(), md, &len, EVP_sha256(), nullptr) != 1) return std::nullopt;
  return std::string(reinterpret_cast<char*>(md), len);
}

bool sameBytes(const std::string& a, const std::string& b) {
  // The sizes are compared first, so only the length can show in the timing. Hashes and digests
  // always have equal sizes.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

const std::string& builtInConfigPasswordHash() {
  // PBKDF2-HMAC-SHA256 of "73924" with the salt "tessera-lims-cfg" and
  // kConfigPasswordIterations rounds (a test derives it again).
  static const std::string stored =
      "pbkdf2-sha256$600000$dGVzc2VyYS1saW1zLWNmZw==$4LPTc7nt2WI9tN4RJfFs29D2p7c3KagD0kS3/6+clb4=";
  return stored;
}

std::string hashConfigPassword(std::string_view plain) {
  // The built-in password always gets the same fixed form, so isBuiltInConfigPassword can find it
  // by plain comparison.
  if (plain == kBuiltInConfigPassword) return builtInConfigPasswordHash();
  std::string salt(kSaltLen, '\0');
  // On any failure the result is an empty text rather than a stored form.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(kSaltLen)) != 1)
    return {};
  auto hash = derive(plain, salt, kConfigPasswordIterations);
  if (!hash) return {};
  std::string stored = format(kConfigPasswordIterations, salt, *hash);
  // Wipes the raw hash bytes. The returned text holds only their base64.
  OPENSSL_cleanse(hash->data(), hash->size());
  return stored;
}

bool isConfigPasswordHash(std::string_view stored) {
  return parse(stored).has_value();
}

bool configPasswordMatches(std::string_view stored, std::string_view typed) {
  if (auto form = parse(stored)) {
    auto hash = derive(typed, form->salt, form->iterations);
    return hash && sameBytes(*hash, form->hash);
  }
  // The form of older files: the password as typed.
  auto a = digest(stored);
  auto b = digest(typed);
  return a && b && sameBytes(*a, *b);
}

bool isBuiltInConfigPassword(std::string_view stored) {
  // An exact match with the fixed form skips the derivation. Any other stored form, or a value
  // kept as typed, is checked by deriving again.
  return stored == builtInConfigPasswordHash() ||
         configPasswordMatches(stored, kBuiltInConfigPassword);
}

std::string configPasswordProblem(std::string_view plain) {
  // Counted in decoded characters, not bytes: "ääää" is 8 bytes but 4 characters, and it is
  // refused.
  if (text::decodeUtf8(plain).size() < kConfigPasswordMinLength)
    return "Password must be at least 5 characters long.";
  return {};
}

}  // namespace tessera
