/*
 * Makes random GUID texts: randomBytes fills 16 bytes from std::random_device and sets the version
 * and variant bits, and GetNewGUID writes them as upper-case hex digits in groups of 8-4-4-4-12.
 * The braced form wraps that text.
 */
#include "service/KELguid.h"

#include <array>
#include <cstdint>
#include <random>

namespace tessera {

namespace {

std::array<std::uint8_t, 16> randomBytes() {
  std::random_device source;
  std::array<std::uint8_t, 16> bytes{};
  // Four 32-bit draws fill the 16 bytes, with the lowest byte of each word written first.
  for (size_t i = 0; i < bytes.size(); i += 4) {
    const std::uint32_t word = source();
    for (size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return bytes;
}

}  // namespace

std::string KELguid::GetNewGUID() {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto bytes = randomBytes();
  std::string text;
  text.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  return text;
}

std::string KELguid::GetNewGUIDWithBraces() {
  return "{" + GetNewGUID() + "}";
}

}  // namespace tessera
