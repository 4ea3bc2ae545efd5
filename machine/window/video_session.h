// The session of SDL's video subsystem that a window lives in, started on a display a person can
// see and ended with the session.
#pragma once

namespace mirak::machine::window {

// SDL's video on a display a person can see: X11 where DISPLAY is set, Wayland where
// WAYLAND_DISPLAY is. Left to itself SDL falls back to its invisible "offscreen" driver, and a
// window would then wait for keys nobody can type. SDL_VIDEODRIVER, where set, still decides.
// Throws std::runtime_error with the reasons when no driver starts.
class VideoSession {
 public:
  VideoSession();
  ~VideoSession();
  VideoSession(const VideoSession&) = delete;
  VideoSession& operator=(const VideoSession&) = delete;
};

}  // namespace mirak::machine::window
