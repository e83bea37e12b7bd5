/*
 * Form-encodes text: Encode escapes every byte except ASCII letters and digits, and
 * EncodeAttribute joins an unencoded name and an encoded value as name=value.
 */
#include "csvcloud/CFormUrlEncoderCSV.h"

namespace tessera {

std::string CFormUrlEncoderCSV::Encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    // The cast to unsigned keeps a byte such as 0xC3 non-negative, so its halves index kHex at 12
    // and 3.
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string CFormUrlEncoderCSV::EncodeAttribute(std::string_view name, std::string_view value) {
  std::string out(name);
  out += '=';
  out += Encode(value);
  return out;
}

}  // namespace tessera
