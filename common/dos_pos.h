// The dos.pos record, the one home of what the shell and the tools know of it: the window
// placement items in file order, the marker that refuses a run, the size request's header lines
// and size line, the logical windows of the two tools that read it (whose units the items are in),
// the writer of the items as the shell writes them and the reader of a size request as the shell
// reads it. Used by the tools' window protocol and by mirak alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/mirak_paths.h"

namespace mirak {

inline constexpr float NoWindowMarker = 1010.0f;

// The items of dos.pos in file order.
struct WindowPlacement {
  float left = 0;
  float bottom = 0;
  float width = 0;
  float height = 0;
  float value5 = 0;
  float value6 = 0;
  std::string text7 = {};     // type only
  std::int16_t pointerX = 0;  // type only
  std::int16_t pointerY = 0;  // type only, counted upwards like bottom
};

// The logical window a tool draws in, whose units the items are in.
struct ToolLogicalWindow {
  float x1, y1, x2, y2;
};
inline constexpr ToolLogicalWindow kTypeLogicalWindow{1, 1, 640, 480};
inline constexpr ToolLogicalWindow kSpekaLogicalWindow{0, 0, 640, 480};

// The header lines of the two tools' size requests, in code page 850.
inline constexpr std::string_view kTypeRequestHeader =
    "[Fgr\x94\xE1"
    "e]";
inline constexpr std::string_view kSpekaRequestHeader =
    "[FGr\x94\xE1"
    "e]";
// The second line of a size request: "width,height,-1" without blanks.
std::string SizeRequestLine(int width, int height);

// The first count items (9: all of them; 6: what speka reads) in decimal (numbers without needless
// digits, the text in double quotes), one per line with CR LF, or all on one line separated by
// commas and ended by CR LF. Throws std::invalid_argument for a count outside 1 ... 9.
std::string DosPosText(const WindowPlacement& items, bool oneLine = false, int count = 9);

// Item 7 of the placements the shell writes.
inline constexpr std::string_view kShellText7 = "MIRAK";
// The refusal marker: a dos.pos whose first item is 1010.
std::string DosPosNoWindow();

// A size request as a tool leaves it in dos.pos (either tool's header line, then the size line),
// with a width of 1 ... 640 and a height of 1 ... 480; nothing for anything else.
struct RequestedSize {
  int width = 0;
  int height = 0;
};
std::optional<RequestedSize> ReadSizeRequestText(std::string_view text);

}  // namespace mirak
