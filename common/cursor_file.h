// The mouse cursor file of a MIRAK user (CURSOR.CUR in the user's folder): the top-left 14 x 15
// pixels of a picture, one byte per pixel (a colour 0-15, or NoColor 16 for a transparent pixel),
// row by row from the top, each completed row closed by two NoColor bytes. zeiko writes it from a
// KZ7 picture; mirak show reads it back.
#pragma once

#include <cstddef>

namespace mirak {

inline constexpr int kCursorColumns = 14;  // pixels at column 14 and beyond are dropped
inline constexpr int kCursorRows = 15;     // decoding stops when this many rows are complete
// The bytes of a row in the file: its pixels and the two NoColor bytes that close it.
inline constexpr std::size_t kCursorRowBytes = kCursorColumns + 2;
// The longest cursor file: every row complete, 240 bytes.
inline constexpr std::size_t kCursorFileBytes = kCursorRowBytes * kCursorRows;

}  // namespace mirak
