// Driving the X server of the window tests as a user would: xdotool commands, finding a window by
// its title, asking a window to close as a window manager does when its close button is pressed,
// and reading back what a window shows. Xlib stays inside desktop.cpp, since its names (Display,
// None, Bool) clash with the machine's and gtest's.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirak::test {

struct CommandResult {
  int status = -1;
  std::string output;
};

// Runs a shell command and gives its exit status and standard output.
CommandResult RunCommand(const std::string& command);

// The mapped window with exactly this title, as xdotool numbers it, or nothing.
std::optional<std::string> FindWindow(const std::string& title);
// Looks for the window until it is mapped, at most for the timeout.
std::optional<std::string> AwaitWindow(const std::string& title, std::chrono::milliseconds timeout);

// One value of xdotool's --shell output ("X=12" lines), or -1 when it is missing.
int ShellValue(const std::string& output, const std::string& name);

// Puts the keysym ("eacute") on a keycode of its own for the rest of the X server's life, so that
// xdotool types it with a key of the keymap rather than one it binds only while typing (which a
// busy client may see only after the binding is gone). False when it could not be bound.
bool BindKeysym(const std::string& keysymName);

// False when no X display opened.
bool RequestWindowClose(const std::string& windowId);

// The colour (0xRRGGBB) the window shows at (x, y) of its own area, or nothing when it cannot be
// read.
std::optional<std::uint32_t> WindowPixel(const std::string& windowId, int x, int y);

// Everything a window shows, row by row from its top left, as 0xRRGGBB.
struct WindowCapture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The window's whole area as it shows now, or nothing when it cannot be read.
std::optional<WindowCapture> CaptureWindow(const std::string& windowId);

}  // namespace mirak::test
