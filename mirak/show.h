// What "mirak show" shows: a KZ7 picture or a cursor file decoded into colour indices, 16 for a
// pixel without a colour, for the window and for an indexed PNG alike.
//
// A KZ7 picture is read as the video maker reads it (no escape byte), row 0 at the top as
// "mirak picture" writes it; pixels that its runs do not reach have no colour. A cursor file
// (CURSOR.CUR) is 14 x 15: row after row, the 14 values of the row and the two values 16 that
// close it; values the file does not reach have no colour.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "machine/png.h"

namespace mirak::host {

enum class ShownKind { kPicture, kCursor };

struct ShownPicture {
  ShownKind kind = ShownKind::kPicture;
  machine::IndexedImage image;  // indices 0-15, or 16 for no colour
};

// A file that starts with "KZ7" is a picture; one of at most 240 bytes, each 0 to 16, is a
// cursor. Throws std::runtime_error for anything else, or for a picture of no pixels.
ShownPicture DecodeShownFile(std::span<const std::uint8_t> bytes);
// The same for a host file, for the window: opened as a host input (a regular file), decoded a
// block at a time, and refused when the picture has more pixels than the window can hold. The
// messages name the file.
ShownPicture ReadShownFile(const std::filesystem::path& path);

// A host file written as the indexed PNG below ("-": standard output), a row at a time as its runs
// are decoded, so that a picture of any declared size takes the memory of one row.
struct ShownSize {
  ShownKind kind = ShownKind::kPicture;
  int width = 0;
  int height = 0;
};
ShownSize WriteShownFileAsPng(const std::filesystem::path& file, const std::filesystem::path& png);

// An indexed PNG of the 16 colours and a 17th entry, transparent, for no colour; "-" writes it to
// standard output.
void WriteShownPng(const ShownPicture& picture, const std::filesystem::path& png);

}  // namespace mirak::host
