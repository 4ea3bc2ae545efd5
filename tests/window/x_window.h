// Xlib helpers for the window tests: asking a window to close, as a window manager does when its
// close button is pressed, and reading back what a window shows. Kept apart from the tests because
// Xlib's names (Display, None, Bool) clash with the machine's and gtest's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mirak::test {

// windowId: the decimal window number as xdotool prints it. False when no X display opened.
bool RequestWindowClose(const std::string& windowId);

// The colour (0xRRGGBB) the window shows at (x, y) of its own area, or nothing when it cannot be
// read.
std::optional<std::uint32_t> WindowPixel(const std::string& windowId, int x, int y);

}  // namespace mirak::test
