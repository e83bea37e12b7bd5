#pragma once
// New GUID texts, for the identifiers of timers and anything else that
// needs a name no other object shares.
//
// A GUID here is a random (version 4, RFC 4122 variant) 128-bit value from
// the system's random source, written in the registry text form with
// upper-case hexadecimal digits: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
//
// Failure: none is reported; std::random_device is the system's entropy
// source (getrandom or /dev/urandom on this platform).
#include <string>

namespace tessera {

class KELguid {
 public:
  // 36 characters: the GUID text without the braces.
  static std::string GetNewGUID();
  // 38 characters: the GUID text with its braces.
  static std::string GetNewGUIDWithBraces();
};

}  // namespace tessera
