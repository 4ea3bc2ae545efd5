// The viewer's access to the mouse driver: every request passes through CallMouseDriver with the
// function number and three arguments in the four registers AX, BX, CX and DX, and the driver's
// answers come back in the same four. On top of it the operations for the driver functions the
// viewer uses: 0 reset, 1 show, 2 hide, 3 read, 4 place, 7 and 8 confine.
#pragma once

#include <cstdint>

#include "common/services.h"

namespace mirak::type {

// One request to the driver: the four values go in as AX, BX, CX, DX and are replaced by what the
// driver leaves in those registers.
void CallMouseDriver(ToolServices& services, std::int16_t& ax, std::int16_t& bx, std::int16_t& cx,
                     std::int16_t& dx);

// Function 0: -1 when a driver is installed, anything else when none answers.
std::int16_t ResetMouse(ToolServices& services);
// Functions 1 and 2; the driver counts hides, so hide-show pairs nest.
void ShowMouse(ToolServices& services);
void HideMouse(ToolServices& services);

// Function 3: the button flags (-1 pressed, 0 not) and the position in screen pixels, y down.
struct MouseReading {
  std::int16_t left = 0;
  std::int16_t right = 0;
  std::int16_t x = 0;
  std::int16_t y = 0;
};
MouseReading ReadMouse(ToolServices& services);

// Function 4: moves the pointer to screen pixel (x, y).
void PlaceMouse(ToolServices& services, std::int16_t x, std::int16_t y);
// Functions 7 (x1 .. x2) and then 8 (y1 .. y2).
void LimitMouse(ToolServices& services, std::int16_t x1, std::int16_t y1, std::int16_t x2,
                std::int16_t y2);

// Resets the driver; without one, "Mouse not found" and the end of the program. Otherwise shows
// the pointer and confines it to columns 0-630 and rows 0-478.
void SetUpMouse(ToolServices& services);

}  // namespace mirak::type
