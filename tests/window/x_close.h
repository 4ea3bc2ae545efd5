// Asks an X window to close, as a window manager does when its close button is pressed. Kept apart
// from the tests because Xlib's names (Display, None, Bool) clash with the machine's and gtest's.
#pragma once

#include <string>

namespace mirak::test {

// windowId: the decimal window number as xdotool prints it. False when no X display opened.
bool RequestWindowClose(const std::string& windowId);

}  // namespace mirak::test
