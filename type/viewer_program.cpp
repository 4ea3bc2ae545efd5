// The viewer's main procedure and its mouse loop.
#include "type/viewer_program.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "common/window_protocol.h"
#include "type/mouse_access.h"
#include "type/viewer_window.h"

namespace mirak::type {

namespace {

// Bytes read per request while counting; the count looks at every byte once, in order.
constexpr std::int32_t kCountChunk = 64 * 1024;
constexpr std::uint8_t kCarriageReturn = 13;

// The carriage returns among the bytes, eight at a time: a byte of the word XORed with CR is zero
// exactly where the byte is CR, and for each zero byte alone its high bit is then set. The 0/1 of
// each byte lane is summed in the lane for at most 255 words, then the lanes are added up.
std::int64_t CountCarriageReturns(std::span<const std::uint8_t> bytes) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr std::uint64_t kCrs = 0x0D0D0D0D0D0D0D0Dull;
  constexpr std::uint64_t kEvenLanes = 0x00FF00FF00FF00FFull;
  std::int64_t count = 0;
  std::size_t i = 0;
  while (i + 8 <= bytes.size()) {
    std::uint64_t lanes = 0;
    for (int words = 0; words < 255 && i + 8 <= bytes.size(); ++words, i += 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, sizeof word);
      const std::uint64_t x = word ^ kCrs;
      lanes += (~(((x & kLow7) + kLow7) | x | kLow7)) >> 7;
    }
    const std::uint64_t pairs = (lanes & kEvenLanes) + ((lanes >> 8) & kEvenLanes);
    count += static_cast<std::int64_t>((pairs * 0x0001000100010001ull) >> 48);
  }
  count += std::count(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.end(), kCarriageReturn);
  return count;
}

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

// The mouse values of the state, kept from one pass of the loop to the next.
struct Reading {
  std::int16_t left, right, x, y;
  explicit Reading(const ViewerState& s)
      : left(s.leftButton), right(s.rightButton), x(s.mouseX), y(s.mouseY) {}
  bool operator==(const Reading&) const = default;
};

// Follows the mouse until the pointer leaves the window. A press of the left button (a read that
// shows it down after one that showed it up) clicks at once; while it stays down the click
// repeats after kRepeatDelayMs and then every kRepeatPaceMs on the machine's clock.
[[noreturn]] void FollowMouse(ToolServices& services, ShellFont& font, ViewerState& state) {
  bool wasDown = false;
  std::uint64_t nextRepeatMs = 0;
  for (;;) {
    const Reading before(state);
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
    if (!clicked && before == Reading(state)) services.Idle();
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
  std::vector<std::uint8_t> chunk(kCountChunk);
  while (state.bytePosition < length) {
    const auto count =
        static_cast<std::size_t>(std::min<std::int64_t>(kCountChunk, length - state.bytePosition));
    const std::span<std::uint8_t> bytes(chunk.data(), count);
    // Bytes the file no longer holds read as 0, as a byte read past the end does.
    const std::size_t got = services.ReadBytesInto(file, state.bytePosition + 1, bytes);
    state.lineCount += CountCarriageReturns(bytes.first(got));
    state.bytePosition += static_cast<std::int64_t>(count);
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
