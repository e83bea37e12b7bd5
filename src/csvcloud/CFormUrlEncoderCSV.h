#pragma once
// Form encoding of the token request body (application/x-www-form-urlencoded).
// Letters A-Z, a-z and digits stay, a blank becomes "+", every other byte
// becomes "%" and two upper-case hexadecimal digits. Text is UTF-8 on this
// platform, so "é" becomes %C3%A9 (its two bytes) and "-" becomes %2D.
#include <string>
#include <string_view>

namespace tessera {

class CFormUrlEncoderCSV {
 public:
  static std::string Encode(std::string_view text);
  // name + "=" + Encode(value); the name is not encoded.
  static std::string EncodeAttribute(std::string_view name, std::string_view value);
};

}  // namespace tessera
