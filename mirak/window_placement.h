// Where a tool's window goes, as the shell places it, and the dos.pos items that say so: as near
// the centre as no ink of the tool's text is lost, the pointer in it, of the size remembered for
// that tool (320 x 200 the first time); a size request read back from dos.pos.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "mirak/drive.h"

namespace mirak::host {

struct WindowSize {
  int width = 320;
  int height = 200;
};

// The remembered sizes, kept in a small file of mirak's own: C:\MIRAK\MIRAKWIN.TXT, a line
// "TOOL WIDTH HEIGHT" each.
std::map<std::string, WindowSize> ReadRememberedSizes(DriveC& driveC);
void RememberSize(DriveC& driveC, const std::string& tool, WindowSize size);

// Where a tool's window goes, in the tool's logical units ((1,1)-(640,480) for type,
// (0,0)-(640,480) for speka): the position nearest the centre (left and bottom each on their own,
// the lower one first of two equally near) at which the window lies on the screen and no ink
// pixel that DrawFontText draws for the tool's text with this shell font falls on a screen row
// or column onto which the logical window maps two logical rows or columns (speka: column 319,
// row 240; type loses none). speka's text holds the figures of the machine's memory report. The
// centre itself when no position qualifies.
struct WindowOrigin {
  int left = 0;
  int bottom = 0;
};
WindowOrigin PlaceWindow(const std::string& tool, WindowSize size,
                         std::span<const std::uint8_t> shellFont);

// The window items of dos.pos for a tool, a size and the shell font: the window where
// PlaceWindow puts it, the pointer at its middle.
std::string DosPosFor(const std::string& tool, WindowSize size,
                      std::span<const std::uint8_t> shellFont = {});

// A size request in the text a tool left in dos.pos ("[Fgröße]" / "[FGröße]" and "W,H,-1"), if
// any.
std::optional<WindowSize> ReadSizeRequest(const std::string& dosPosText);

}  // namespace mirak::host
