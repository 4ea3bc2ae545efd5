// The viewer's main procedure and its mouse loop.
#include "type/viewer_program.h"

#include <algorithm>

#include "common/window_protocol.h"
#include "type/mouse_access.h"
#include "type/viewer_window.h"

namespace mirak::type {

namespace {

// Bytes read per request while counting; the count looks at every byte once, in order.
constexpr std::int32_t kCountChunk = 64 * 1024;
constexpr std::uint8_t kCarriageReturn = 13;

// Reads the mouse into the state, its y turned into a logical y (up).
void ReadMouseInto(ToolServices& services, ViewerState& state) {
  const MouseReading reading = ReadMouse(services);
  state.leftButton = reading.left;
  state.rightButton = reading.right;
  state.mouseX = reading.x;
  state.mouseY = services.ToInt16(480.0 - reading.y);
}

bool InsideWindow(const ViewerState& state) {
  const float x = state.mouseX;
  const float y = state.mouseY;
  return !(x < state.left || x > state.left + state.width || y < state.bottom ||
           y > state.bottom + state.height);
}

bool SameReading(const ViewerState& a, const ViewerState& b) {
  return a.leftButton == b.leftButton && a.rightButton == b.rightButton && a.mouseX == b.mouseX &&
         a.mouseY == b.mouseY;
}

// Follows the mouse until the pointer leaves the window. A press of the left button (a read that
// shows it down after one that showed it up) clicks at once; while it stays down the click
// repeats after kRepeatDelayMs and then every kRepeatPaceMs on the machine's clock.
[[noreturn]] void FollowMouse(ToolServices& services, ShellFont& font, ViewerState& state) {
  bool wasDown = false;
  std::uint64_t nextRepeatMs = 0;
  for (;;) {
    const ViewerState before = state;
    ReadMouseInto(services, state);
    if (!InsideWindow(state)) services.EndProgram();
    bool clicked = false;
    if (state.leftButton == -1) {
      const std::uint64_t now = services.ClockMs();
      if (!wasDown) {
        nextRepeatMs = now + kRepeatDelayMs;
        clicked = true;
      } else if (now >= nextRepeatMs) {
        nextRepeatMs = now + kRepeatPaceMs;
        clicked = true;
      }
      if (clicked) HandleClick(services, font, state);
    }
    // The read before the next pass's is the last one of this pass, HandleClick's included.
    wasDown = state.leftButton == -1;
    if (!clicked && SameReading(before, state)) services.Idle();
  }
}

}  // namespace

void CountLines(ToolServices& services, ViewerState& state) {
  const int file = services.FreeFileNumber();
  services.OpenByteAccess(state.fileName, file);
  const std::int64_t length = services.FileLength(file);
  if (length == 0) {
    services.CloseFile(file);
    services.EndProgram();
  }
  while (state.bytePosition < length) {
    const auto count =
        static_cast<std::int32_t>(std::min<std::int64_t>(kCountChunk, length - state.bytePosition));
    const Bytes bytes = services.ReadBytesAt(file, state.bytePosition + 1, count);
    state.lineCount += std::count(bytes.begin(), bytes.end(), kCarriageReturn);
    state.bytePosition += count;
  }
  services.CloseFile(file);
}

void HandleClick(ToolServices& services, ShellFont& font, ViewerState& state) {
  ReadMouseInto(services, state);
  const float x = state.mouseX;
  const float y = state.mouseY;
  const float l = state.left;
  const float t = state.bottom + state.height;
  const bool onButtonRow = t - 25 <= y && y <= t - 5;
  if (onButtonRow && l + 20 <= x && x <= l + 70) {  // "Zurück"
    state.nextLine = std::max<std::int64_t>(state.nextLine - kBackLines, 0);
    DrawPage(services, font, state);
  }
  if (onButtonRow && l + 100 <= x && x <= l + 150 &&  // "Weiter"
      state.lineCount - state.nextLine > 1) {
    DrawPage(services, font, state);
  }
}

void RunViewer(ToolServices& services) {
  services.SetGraphicsMode();
  services.SetLogicalWindow(kTypeLogicalWindow.x1, kTypeLogicalWindow.y1, kTypeLogicalWindow.x2,
                            kTypeLogicalWindow.y2);

  ViewerState state;
  state.fileName = services.GetCommandTail();
  if (state.fileName.empty()) services.EndProgram();
  CountLines(services, state);

  SetUpMouse(services);
  ShellFont font(services, FontBrackets{.before = [&services] { HideMouse(services); },
                                        .after = [&services] { ShowMouse(services); }});

  const WindowPlacement placement = ReadWindowPlacement(services, 9);
  state.left = placement.left;
  state.bottom = placement.bottom;
  state.width = placement.width;
  state.height = placement.height;
  PlaceMouse(services, placement.pointerX, services.ToInt16(480.0 - placement.pointerY));
  if (placement.height != kWantedHeight) {
    RequestWindowSize(services, kRequestWidth, kRequestHeight, kTypeRequestHeader);
  }

  DrawViewerWindow(services, font, state);
  DrawPage(services, font, state);
  FollowMouse(services, font, state);
}

}  // namespace mirak::type
