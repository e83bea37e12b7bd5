/*
 * Seals text under a passphrase and opens it again. seal derives a 32-byte key from the secret and
 * a fresh random salt with PBKDF2-HMAC-SHA256, encrypts with AES-256-GCM under a random 12-byte
 * nonce, and returns base64 of format byte, salt, nonce, ciphertext and tag in that order. open
 * parses that layout back, derives the same key from the stored salt, and returns nothing on bad
 * base64, short input, a wrong format byte or a failed tag check. toBase64 and fromBase64 expose
 * the same base64 code for plain bytes.
 */
#include "app/ConfigCipher.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace tessera {

namespace {

// Leads every sealed blob and is also fed to GCM as additional data, so changing this byte in a
// blob makes its tag check fail.
constexpr unsigned char kFormat = 1;
constexpr size_t kSaltLen = 16;
constexpr size_t kNonceLen = 12;
constexpr size_t kTagLen = 16;
constexpr size_t kKeyLen = 32;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

bool deriveKey(std::string_view secret, const unsigned char* salt, unsigned char* key) {
  return PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()), salt,
                           static_cast<int>(kSaltLen), ConfigCipher::kIterations, EVP_sha256(),
                           static_cast<int>(kKeyLen), key) == 1;
}

std::string base64Encode(const std::vector<unsigned char>& in) {
  // EVP_EncodeBlock writes four characters per three bytes plus a terminating NUL; for 5 bytes
  // that is 8 characters plus 1, and the resize to n drops the NUL.
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), in.data(),
                          static_cast<int>(in.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::optional<std::vector<unsigned char>> base64Decode(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') clean += c;
  // Whitespace is dropped first; what remains must be whole four-character groups.
  if (clean.empty() || clean.size() % 4 != 0) return std::nullopt;
  std::vector<unsigned char> out(clean.size() / 4 * 3);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(clean.data()),
                          static_cast<int>(clean.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts the zero bytes that padding stands for, so each trailing '=' is
  // trimmed: "QUI=" decodes to 3 bytes, of which 2 are kept.
  size_t pad = 0;
  if (clean.back() == '=') ++pad;
  if (clean.size() >= 2 && clean[clean.size() - 2] == '=') ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

}  // namespace

std::optional<std::string> ConfigCipher::seal(std::string_view plain, std::string_view secret) {
  // For a 10-byte plaintext this is 1 + 16 + 12 + 10 + 16 = 55 bytes, which base64 turns into 76
  // characters.
  std::vector<unsigned char> out(1 + kSaltLen + kNonceLen + plain.size() + kTagLen);
  unsigned char* salt = out.data() + 1;
  unsigned char* nonce = salt + kSaltLen;
  unsigned char* body = nonce + kNonceLen;
  unsigned char* tag = body + plain.size();
  out[0] = kFormat;
  unsigned char key[kKeyLen];
  // Salt and nonce sit side by side, so one call fills both.
  if (RAND_bytes(salt, static_cast<int>(kSaltLen + kNonceLen)) != 1) return std::nullopt;
  if (!deriveKey(secret, salt, key)) return std::nullopt;

  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int len = 0;
  // The chain stops at the first failing call. The format byte goes in with no output buffer as
  // additional data, GCM writes nothing at Final, and the tag lands right after the body.
  bool ok =
      ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1 &&
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key, nonce) == 1 &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, &kFormat, 1) == 1 &&
      EVP_EncryptUpdate(ctx.get(), body, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), body + len, &len) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLen, tag) == 1;
  // The derived key is wiped on both the success and the failure path.
  OPENSSL_cleanse(key, sizeof key);
  if (!ok) return std::nullopt;
  return base64Encode(out);
}

std::optional<std::string> ConfigCipher::open(std::string_view sealed, std::string_view secret) {
  auto raw = base64Decode(sealed);
  // 45 bytes is the smallest valid blob, one that holds an empty plaintext.
  if (!raw || raw->size() < 1 + kSaltLen + kNonceLen + kTagLen || (*raw)[0] != kFormat)
    return std::nullopt;
  const unsigned char* salt = raw->data() + 1;
  const unsigned char* nonce = salt + kSaltLen;
  const unsigned char* body = nonce + kNonceLen;
  size_t bodyLen = raw->size() - (1 + kSaltLen + kNonceLen + kTagLen);
  unsigned char tag[kTagLen];
  std::copy(body + bodyLen, body + bodyLen + kTagLen, tag);
  unsigned char key[kKeyLen];
  if (!deriveKey(secret, salt, key)) return std::nullopt;

  std::string plain(bodyLen, '\0');
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int len = 0;
  // The expected tag is set before Final, and Final fails on a wrong secret or altered bytes, so
  // no unchecked plaintext is returned.
  bool ok =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1 &&
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key, nonce) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, &kFormat, 1) == 1 &&
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len, body,
                        static_cast<int>(bodyLen)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLen, tag) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &len) ==
          1;
  OPENSSL_cleanse(key, sizeof key);
  if (!ok) return std::nullopt;
  return plain;
}

std::string ConfigCipher::toBase64(std::string_view bytes) {
  return base64Encode(std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

std::optional<std::string> ConfigCipher::fromBase64(std::string_view text) {
  std::string clean;
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') clean += c;
  // Empty or all-whitespace input gives an empty string, while base64Decode alone would reject it.
  if (clean.empty()) return std::string();
  for (char c : clean)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
          c == '/' || c == '='))
      return std::nullopt;
  auto raw = base64Decode(clean);
  if (!raw) return std::nullopt;
  return std::string(raw->begin(), raw->end());
}

}  // namespace tessera
