#pragma once
// Authenticated encryption of the configuration's settings subtree.
//
// AES-256-GCM with a key derived from a secret text by PBKDF2-HMAC-SHA256
// (random 16-byte salt, kIterations rounds). The sealed form is one base64
// line of: format byte (1) | salt (16) | nonce (12) | ciphertext | tag (16).
// The format byte is also authenticated, so a later format can change the
// derivation without misreading old files.
//
// Failure: both operations return std::nullopt (wrong secret, damaged or
// truncated text, a library failure); nothing throws.
#include <optional>
#include <string>
#include <string_view>

namespace tessera {

class ConfigCipher {
 public:
  // About 30-60 ms per derivation here; measured in bench/app.
  static constexpr int kIterations = 100000;

  static std::optional<std::string> seal(std::string_view plain, std::string_view secret);
  // Blanks and line breaks inside the base64 text are ignored.
  static std::optional<std::string> open(std::string_view sealed, std::string_view secret);

  // Standard base64 (with padding) of arbitrary bytes, and back; decoding
  // ignores blanks and line breaks and gives std::nullopt for anything else
  // that is not base64.
  static std::string toBase64(std::string_view bytes);
  static std::optional<std::string> fromBase64(std::string_view text);
};

}  // namespace tessera
