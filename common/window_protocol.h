// The shell's window protocol as a tool runs it: "c:\mirak\dos.pos" (the record of
// common/dos_pos.h) tells a tool where its window lies (items read with ReadItem), refuses the run
// when item 1 is the marker 1010, and carries the tool's size request back to the shell.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/dos_pos.h"
#include "common/services.h"

namespace mirak {

// Reads count items (6 for speka, 9 for type). When item 1 is 1010: text mode, the refusal
// "Dieses Programm kann nur unter MIRAK ausgeführt werden." and EndProgram. Returns only when the
// tool may run.
WindowPlacement ReadWindowPlacement(ToolServices& services, int count);

// Rewrites dos.pos with the header line (code page 850) and "width,height,-1", then EndProgram.
[[noreturn]] void RequestWindowSize(ToolServices& services, int width, int height,
                                    std::string_view headerLine);

}  // namespace mirak
