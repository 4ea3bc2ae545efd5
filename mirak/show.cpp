// Decoding KZ7 pictures and cursor files for "mirak show", with the tools' own run decoding and
// row rule.
#include "mirak/show.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "common/kz7_picture.h"
#include "mirak/messages.h"

namespace mirak::host {
namespace {

constexpr int kCursorWidth = 14;
constexpr int kCursorHeight = 15;
constexpr std::size_t kCursorRowBytes = kCursorWidth + 2;

machine::IndexedImage Blank(int width, int height) {
  machine::IndexedImage image;
  image.width = width;
  image.height = height;
  image.pixels.assign(static_cast<std::size_t>(width) * height, NoColor);
  return image;
}

machine::IndexedImage DecodePicture(std::span<const std::uint8_t> bytes) {
  KZ7Reader reader;
  auto at = [&](std::size_t offset) -> std::uint8_t {
    return offset < bytes.size() ? bytes[offset] : 0;
  };
  reader.width = static_cast<std::int16_t>(static_cast<std::uint16_t>(at(3) << 8 | at(4)));
  reader.height = static_cast<std::int16_t>(static_cast<std::uint16_t>(at(5) << 8 | at(6)));
  if (reader.width <= 0 || reader.height <= 0) {
    throw std::runtime_error("the picture is " + std::to_string(reader.width) + " x " +
                             std::to_string(reader.height) + " pixels: nothing to show");
  }
  machine::IndexedImage image = Blank(reader.width, reader.height);
  for (std::size_t next = 7; next < bytes.size() && reader.row < reader.height; ++next) {
    const ColorRun run = DecodeRunByte(bytes[next]);
    const std::size_t rowStart = static_cast<std::size_t>(reader.row) * image.width;
    for (int k = 0; k < run.count && reader.column + k < reader.width; ++k)
      image.pixels[rowStart + reader.column + k] = run.colour;
    EndRun(reader, run);
  }
  return image;
}

machine::IndexedImage DecodeCursor(std::span<const std::uint8_t> bytes) {
  machine::IndexedImage image = Blank(kCursorWidth, kCursorHeight);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::size_t column = i % kCursorRowBytes;
    if (column < kCursorWidth) image.pixels[i / kCursorRowBytes * kCursorWidth + column] = bytes[i];
  }
  return image;
}

}  // namespace

ShownPicture DecodeShownFile(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 3 && bytes[0] == 'K' && bytes[1] == 'Z' && bytes[2] == '7')
    return {ShownKind::kPicture, DecodePicture(bytes)};
  bool cursor = bytes.size() <= kCursorRowBytes * kCursorHeight;
  for (std::uint8_t value : bytes) cursor = cursor && value <= NoColor;
  if (!cursor) {
    throw std::runtime_error(
        "neither a KZ7 picture (it does not start with \"KZ7\") nor a cursor file (at most 240 "
        "values of 0 to 16)");
  }
  return {ShownKind::kCursor, DecodeCursor(bytes)};
}

ShownPicture ReadShownFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure(path.string(), SystemReason(errno));
  if (std::filesystem::is_directory(path)) throw Failure(path.string(), SystemReason(EISDIR));
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  try {
    return DecodeShownFile(bytes);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(path.string() + ": " + error.what());
  }
}

void WriteShownPng(const ShownPicture& picture, const std::filesystem::path& png) {
  machine::WriteIndexedPng(png, picture.image, true, machine::OutputFile::Dash::kStandardOutput,
                           kSoftware);
}

}  // namespace mirak::host
