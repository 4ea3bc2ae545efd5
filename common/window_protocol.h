// The shell's window protocol: "c:\mirak\dos.pos" tells a tool where its window lies (items read
// with ReadItem), refuses the run when item 1 is the marker 1010, and carries the tool's size
// request back to the shell.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/services.h"

namespace mirak {

inline constexpr float NoWindowMarker = 1010.0f;
inline constexpr std::string_view kDosPosPath = "c:\\mirak\\dos.pos";

struct WindowPlacement {
  float left = 0;
  float bottom = 0;
  float width = 0;
  float height = 0;
  float value5 = 0;
  float value6 = 0;
  std::string text7;          // type only
  std::int16_t pointerX = 0;  // type only
  std::int16_t pointerY = 0;  // type only, counted upwards like bottom
};

// Reads count items (6 for speka, 9 for type). When item 1 is 1010: text mode, the refusal
// "Dieses Programm kann nur unter MIRAK ausgeführt werden." and EndProgram. Returns only when the
// tool may run.
WindowPlacement ReadWindowPlacement(ToolServices& services, int count);

// Rewrites dos.pos with the header line (code page 850) and "width,height,-1", then EndProgram.
[[noreturn]] void RequestWindowSize(ToolServices& services, int width, int height,
                                    std::string_view headerLine);

// The header lines of the two tools, in code page 850.
inline constexpr std::string_view kTypeRequestHeader =
    "[Fgr\x94\xE1"
    "e]";
inline constexpr std::string_view kSpekaRequestHeader =
    "[FGr\x94\xE1"
    "e]";

}  // namespace mirak
