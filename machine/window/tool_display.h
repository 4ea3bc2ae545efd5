// The tools' display in the window (the window module's one product): the tool's screen shown in
// a frame window, with the window's keyboard and mouse as the machine's.
#pragma once

#include <memory>

#include "machine/display.h"

namespace mirak::machine {

// Starts SDL's video on the display a person can see (SettingError saying why where there is
// none); the window itself opens when the tool first changes the screen.
std::unique_ptr<Display> MakeWindowDisplay(DisplayContext context);

}  // namespace mirak::machine
