// Xlib helpers for the window tests: WM_DELETE_WINDOW, and one pixel of a window read back.
#include "tests/window/x_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace mirak::test {

// Asks a window to close through a WM_PROTOCOLS client message, and reads a single pixel back from
// the X server. Each function opens its own display connection and closes it before returning, so
// calls share no state.
bool RequestWindowClose(const std::string& windowId) {
  ::Display* x = XOpenDisplay(nullptr);
  if (x == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = std::stoul(windowId);
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, event.xclient.window, False, NoEventMask, &event);
  XFlush(x);
  XCloseDisplay(x);
  return true;
}

std::optional<std::uint32_t> WindowPixel(const std::string& windowId, int x, int y) {
  ::Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::nullopt;
  std::optional<std::uint32_t> colour;
  // The fetched image is one pixel in size, so its pixel is at (0, 0) whatever x and y were.
  if (XImage* image = XGetImage(display, std::stoul(windowId), x, y, 1, 1, AllPlanes, ZPixmap)) {
    // Keeps the low 24 bits: 0xFFFFFFFF becomes 0xFFFFFF.
    colour = static_cast<std::uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFF);
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return colour;
}

}  // namespace mirak::test
