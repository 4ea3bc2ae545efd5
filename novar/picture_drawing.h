// Drawing a KZ7 picture on the screen for the video maker: each run byte split into colour and
// count (with the key poll that lets the user stop the video), each run drawn as a line from the
// picture origin upwards, row 0 lowest.
#pragma once

#include "common/kz7_picture.h"
#include "common/services.h"

namespace mirak::novar {

// Column c of row r of a picture is drawn at the logical point (200 + c, 200 + r).
inline constexpr float kPictureOriginX = 200;
inline constexpr float kPictureOriginY = 200;

// Colour (high nibble) and count (low nibble) of a run byte; every value is an ordinary run, 10h
// included. Then polls the keyboard: a pending key ends the program before the run is drawn.
ColorRun SplitRunByte(ToolServices& services, std::uint8_t byte);

// Draws the open picture from its first run byte (offset 7) at the picture origin, using the
// reader's file, width and height.
void DrawPicture(ToolServices& services, KZ7Reader& reader);

}  // namespace mirak::novar
