#pragma once
// Reading a small file that holds a secret (the configuration's key file)
// only when it is what the program itself writes there: opened without
// following a symbolic link at its name and without waiting (a FIFO
// without a writer would hold the open for ever), then checked on the open
// file: a regular file, of a size within the bounds given, owned by the
// program's user, by root or by the owner of `companion` (the file the
// secret belongs to, so that the operators' window can use the service's
// key file), and writable by nobody else. Only then is it read. Implemented once per platform
// (posix/ today). Nothing throws.
#include <cstdint>
#include <filesystem>
#include <string>

namespace tessera::platform {

struct SecretFileRead {
  enum class Status { Read, Missing, Refused };
  Status status = Status::Missing;
  std::string content;  // Read: the whole file
  // Refused: why, for people ("it is a symbolic link", "it is not a
  // regular file"); empty when the size alone was wrong, which the caller
  // words from `size`.
  std::string problem;
  bool wrongSize = false;
  std::uintmax_t size = 0;  // the size found
};

// Missing only when nothing at all is at the name (not a dangling link).
SecretFileRead readSecretFile(const std::filesystem::path& file, std::uintmax_t minBytes,
                              std::uintmax_t maxBytes, const std::filesystem::path& companion);

}  // namespace tessera::platform
