// The cursor converter's reading of a KZ7 picture: the top-left 14 x 15 pixels as cursor bytes,
// one byte per pixel, each completed row closed by two NoColor bytes.
#pragma once

#include <string_view>

#include "common/cursor_file.h"
#include "common/kz7_picture.h"
#include "common/services.h"

namespace mirak::zeiko {

using mirak::kCursorColumns;
using mirak::kCursorRows;
// The read offset is a signed 16-bit counter: only the first 32767 bytes of a picture can be read.
inline constexpr std::uint32_t kPictureReadLimit = 32767;

// Decodes the picture into the cursor bytes: each run's pixels that fall in columns 0-13, and two
// NoColor bytes after every completed row. The picture is closed before this returns.
Bytes DecodeCursor(ToolServices& services, std::string_view path);

}  // namespace mirak::zeiko
