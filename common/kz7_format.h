// The KZ7 picture format as both its reader (the tools) and its writer (mirak) know it: the magic
// "KZ7", then width and height as 16-bit two's complement fields, high byte first (7 header bytes
// in all); then run bytes, colour in the high nibble and count in the low one.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace mirak {

inline constexpr std::string_view kKZ7Magic = "KZ7";
inline constexpr int kKZ7HeaderSize = 7;

// A size field: a high byte of 128 or more gives a negative value.
constexpr std::int16_t KZ7SizeField(std::uint8_t high, std::uint8_t low) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(high << 8 | low));
}
constexpr std::array<std::uint8_t, 2> KZ7SizeFieldBytes(std::int16_t value) {
  const auto field = static_cast<std::uint16_t>(value);
  return {static_cast<std::uint8_t>(field >> 8), static_cast<std::uint8_t>(field & 0xFF)};
}

}  // namespace mirak
