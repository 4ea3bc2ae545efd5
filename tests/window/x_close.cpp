// Sends WM_DELETE_WINDOW to an X window through Xlib.
#include "tests/window/x_close.h"

#include <X11/Xlib.h>

namespace mirak::test {

// Opens a connection of its own, sends the window a WM_PROTOCOLS client message and disconnects;
// true means the request was sent, not that the window has closed.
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
  // With no event mask the event goes to the client that created the window.
  XSendEvent(x, event.xclient.window, False, NoEventMask, &event);
  XFlush(x);
  XCloseDisplay(x);
  return true;
}

}  // namespace mirak::test
