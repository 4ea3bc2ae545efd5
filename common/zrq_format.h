// The ZRQ video format as its writer (novar) and its reader (mirak play and mirak frames) know it:
// the header "QM " (51h 4Dh 20h), then one block per picture: the change count m in base 255 (the
// bytes m / 255, m mod 255 and a blank 20h), then m records of three bytes (dx, dy, colour) for
// the positions whose colour differs from the previous picture's. A run that processed no
// picture leaves the two bytes CR LF instead.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace mirak {

inline constexpr std::array<std::uint8_t, 3> kZRQHeader = {0x51, 0x4D, 0x20};
inline constexpr std::size_t kZRQHeaderSize = kZRQHeader.size();
inline constexpr std::size_t kZRQCountSize = 3;   // the change count of a block
inline constexpr std::size_t kZRQRecordSize = 3;  // dx, dy, colour
inline constexpr std::uint8_t kZRQCountEnd = 0x20;
// The most changes a count holds: a high byte of 255 and a low one of 254.
inline constexpr std::int64_t kZRQMostChanges = 255 * 255 + 254;

// True when the bytes start with the header.
constexpr bool StartsWithZRQHeader(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kZRQHeaderSize && bytes[0] == kZRQHeader[0] && bytes[1] == kZRQHeader[1] &&
         bytes[2] == kZRQHeader[2];
}

// The count bytes of a block of 0 to kZRQMostChanges changes.
constexpr std::array<std::uint8_t, kZRQCountSize> ZRQCountBytes(std::int64_t changes) {
  const std::int64_t high = changes / 255;
  return {static_cast<std::uint8_t>(high), static_cast<std::uint8_t>(changes - 255 * high),
          kZRQCountEnd};
}
// True when three bytes form a count: a low byte below 255 and the blank after it.
constexpr bool IsZRQCount(std::span<const std::uint8_t, kZRQCountSize> bytes) {
  return bytes[1] <= 254 && bytes[2] == kZRQCountEnd;
}
// The number of changes a count gives.
constexpr std::uint32_t ZRQCountValue(std::span<const std::uint8_t, kZRQCountSize> bytes) {
  return 255u * bytes[0] + bytes[1];
}

}  // namespace mirak
