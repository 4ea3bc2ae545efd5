// Starting SDL's video: its hints for the machine's windows (no signal handlers of its own, the
// software renderer, nearest-pixel scaling) and the choice of driver from the environment.
#include "machine/window/video_session.h"

#include <SDL.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace mirak::machine::window {

VideoSession::VideoSession() {
  // The terminal handling (Ctrl+C, restoring the terminal) stays with the machine.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The click that brings the window to the front is a click in it as well.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  // A picture of 640 x 480 or less needs no GPU: SDL's own renderer scales it, without loading
  // a GL driver (SDL_RENDER_DRIVER in the environment still chooses another).
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");

  const char* chosen = std::getenv("SDL_VIDEODRIVER");
  std::vector<const char*> drivers;
  if (chosen != nullptr && *chosen != '\0') {
    drivers.push_back(chosen);
  } else {
    if (const char* x11 = std::getenv("DISPLAY"); x11 != nullptr && *x11 != '\0') {
      drivers.push_back("x11");
    }
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY");
        wayland != nullptr && *wayland != '\0') {
      drivers.push_back("wayland");
    }
  }
  std::string reasons;
  for (const char* driver : drivers) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    if (SDL_Init(SDL_INIT_VIDEO) == 0) return;
    reasons += std::string(reasons.empty() ? "" : "; ") + driver + ": " + SDL_GetError();
    SDL_Quit();
  }
  if (drivers.empty()) reasons = "neither DISPLAY nor WAYLAND_DISPLAY is set";
  throw std::runtime_error(reasons);
}

VideoSession::~VideoSession() { SDL_Quit(); }

}  // namespace mirak::machine::window
