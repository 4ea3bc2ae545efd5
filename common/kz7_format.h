// The KZ7 picture format as both its reader (the tools) and its writer (mirak) know it: the magic
// "KZ7", then width and height as 16-bit two's complement fields, high byte first (7 header bytes
// in all); then run bytes, colour in the high nibble and count in the low one. The tools' reader
// is common/kz7_picture, the writer common/kz7_writer; mirak show reads headers held in memory
// with KZ7HeaderSizes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace mirak {

inline constexpr std::string_view kKZ7Magic = "KZ7";
inline constexpr int kKZ7HeaderSize = 7;
// Byte offsets of the two size fields, each two bytes.
inline constexpr std::size_t kKZ7WidthOffset = 3;
inline constexpr std::size_t kKZ7HeightOffset = 5;

// A size field: a high byte of 128 or more gives a negative value.
constexpr std::int16_t KZ7SizeField(std::uint8_t high, std::uint8_t low) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(high << 8 | low));
}
constexpr std::array<std::uint8_t, 2> KZ7SizeFieldBytes(std::int16_t value) {
  const auto field = static_cast<std::uint16_t>(value);
  return {static_cast<std::uint8_t>(field >> 8), static_cast<std::uint8_t>(field & 0xFF)};
}

// True when the bytes start with the magic "KZ7".
constexpr bool StartsWithKZ7Magic(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kKZ7Magic.size() && bytes[0] == kKZ7Magic[0] && bytes[1] == kKZ7Magic[1] &&
         bytes[2] == kKZ7Magic[2];
}

// The size fields of a header held in memory; bytes past the end read as 0, as the tools read a
// picture's bytes past its end.
struct KZ7Sizes {
  std::int16_t width = 0;
  std::int16_t height = 0;
};
constexpr KZ7Sizes KZ7HeaderSizes(std::span<const std::uint8_t> bytes) {
  auto at = [&](std::size_t offset) -> std::uint8_t {
    return offset < bytes.size() ? bytes[offset] : 0;
  };
  return {KZ7SizeField(at(kKZ7WidthOffset), at(kKZ7WidthOffset + 1)),
          KZ7SizeField(at(kKZ7HeightOffset), at(kKZ7HeightOffset + 1))};
}

}  // namespace mirak
