// xdotool, WM_DELETE_WINDOW, and a window's pixels read back through Xlib.
#include "tests/window/desktop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string_view>
#include <thread>

namespace mirak::test {

// The status stays -1 when the pipe cannot be opened or the shell is ended by a signal; a command
// that fails with an exit status still hands back what it printed.
CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) result.output += buffer;
  const int status = pclose(pipe);
  // pclose gives a wait status, not the exit status itself: on Linux an exit with 3 comes back as
  // 768, and WEXITSTATUS takes the 3 out of it.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::optional<std::string> FindWindow(const std::string& title) {
  // xdotool matches a regular expression: the title's own characters stand for themselves.
  std::string pattern;
  for (const char c : title) {
    // "A.B" becomes "A\.B", so the dot matches only a dot; the ^ and $ added below keep longer
    // titles that merely contain this one from matching.
    if (std::string_view(".[]()*+?{}|^$\\").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  const CommandResult found = RunCommand("xdotool search --onlyvisible --name '^" + pattern + "$'");
  if (found.status != 0 || found.output.empty()) return std::nullopt;
  // xdotool prints one window number a line; when several windows match, the first is taken.
  return found.output.substr(0, found.output.find('\n'));
}

std::optional<std::string> AwaitWindow(const std::string& title,
                                       std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // The test stands at the end, so even a zero timeout looks once.
  do {
    if (std::optional<std::string> window = FindWindow(title)) return window;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < end);
  return std::nullopt;
}

int ShellValue(const std::string& output, const std::string& name) {
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    // rfind from position 0 matches only at the line's start, and the "=" keeps "X" from matching
    // a longer name: "X=12" gives 12. A value that is no number makes stoi throw.
    if (line.rfind(name + "=", 0) == 0) return std::stoi(line.substr(name.size() + 1));
  }
  return -1;
}

bool BindKeysym(const std::string& keysymName) {
  const KeySym wanted = XStringToKeysym(keysymName.c_str());
  if (wanted == NoSymbol) return false;
  ::Display* x = XOpenDisplay(nullptr);
  if (x == nullptr) return false;
  int low = 0, high = 0, perCode = 0;
  XDisplayKeycodes(x, &low, &high);
  KeySym* map = XGetKeyboardMapping(x, static_cast<KeyCode>(low), high - low + 1, &perCode);
  // A keysym that already has a key skips the loop, so calling this again uses up no further
  // keycode.
  bool bound = XKeysymToKeycode(x, wanted) != 0;  // already on a key
  for (int code = high; !bound && code >= low; --code) {
    // The map holds perCode keysyms for each keycode, starting at low: with low 8 and perCode 7,
    // keycode 10 starts at entry 14.
    const KeySym* syms = map + static_cast<long>(code - low) * perCode;
    bool empty = true;
    for (int i = 0; i < perCode; ++i) empty = empty && syms[i] == NoSymbol;
    if (!empty) continue;
    // The same keysym fills the unshifted and the shifted place, so Shift does not change what the
    // key gives.
    KeySym both[2] = {wanted, wanted};
    XChangeKeyboardMapping(x, code, 2, both, 1);
    bound = true;
  }
  XFree(map);
  // Waits until the server has handled the new mapping, so that it is in force when the caller
  // starts typing.
  XSync(x, False);
  XCloseDisplay(x);
  return bound;
}

bool RequestWindowClose(const std::string& windowId) {
  ::Display* x = XOpenDisplay(nullptr);
  if (x == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = std::stoul(windowId);
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  // Format 32 means the data is read as longs, which is why data.l is filled.
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server sends the event to the client that created the window.
  XSendEvent(x, event.xclient.window, False, NoEventMask, &event);
  XFlush(x);
  XCloseDisplay(x);
  return true;
}

std::optional<std::uint32_t> WindowPixel(const std::string& windowId, int x, int y) {
  ::Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::nullopt;
  std::optional<std::uint32_t> colour;
  if (XImage* image = XGetImage(display, std::stoul(windowId), x, y, 1, 1, AllPlanes, ZPixmap)) {
    // The image is one pixel in size, so its pixel is (0, 0) whatever x and y were; the mask keeps
    // the low 24 bits.
    colour = static_cast<std::uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFF);
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return colour;
}

std::optional<WindowCapture> CaptureWindow(const std::string& windowId) {
  ::Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::nullopt;
  std::optional<WindowCapture> capture;
  const Window window = std::stoul(windowId);
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) != 0) {
    if (XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height,
                                  AllPlanes, ZPixmap)) {
      // The capture comes into being only once the image is read, so a failure before this returns
      // nothing rather than an empty picture.
      capture.emplace();
      capture->width = attributes.width;
      capture->height = attributes.height;
      capture->pixels.reserve(static_cast<std::size_t>(attributes.width) * attributes.height);
      for (int y = 0; y < attributes.height; ++y) {
        for (int x = 0; x < attributes.width; ++x) {
          // Pushed row by row, pixel (x, y) lands at y * width + x, where WindowCapture::At looks
          // for it.
          capture->pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
        }
      }
      XDestroyImage(image);
    }
  }
  XCloseDisplay(display);
  return capture;
}

}  // namespace mirak::test
