// The window in which the host command shows its pictures and videos: the same window as the
// tools' (the window backend's), with its display check, scaling, keys and close handling. It
// shows one frame of colour indices at a time (0-15, and 16 for a pixel without colour, drawn as a
// grey chequer), reports the keys, clicks and the closing of the window, and takes Alt+Enter (full
// screen) and Ctrl+F5 (a screenshot of the frame, named on standard error) itself.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace mirak::machine {

// What arrived in the window since the last look.
struct PresenterInput {
  // The window was closed (its close button, or the desktop asked it to quit); it is gone.
  bool closed = false;
  // A mouse button went down over the window.
  bool clicked = false;
  // The keys pressed, in order, each as the character it stands for on the keyboard's layout
  // ('q', ' ', '\x1b' for Esc, '\r' for Enter), or '\0' for a key without one (arrows, F1);
  // modifier keys alone and the window's own keys are not reported.
  std::string keys;
};

class Presenter {
 public:
  virtual ~Presenter() = default;

  // Shows a frame of width x height indices, row by row from the top. The window opens with the
  // first frame, at the scale it was made with times the frame's size, or (scale 0) at the largest
  // whole scale, at most 16, at which it fits with its frame into the display's usable area; a
  // resized or full-screen window shows the largest whole multiple of the frame, at most 16, that
  // fits, centred. A frame smaller than a quarter of the display in both directions has a
  // one-pixel grey border around it, so that its black edge is seen.
  virtual void Show(std::span<const std::uint8_t> indices, int width, int height) = 0;
  virtual void SetTitle(const std::string& title) = 0;
  // A small pause sign in the picture's top left corner while paused (not in a screenshot).
  virtual void SetPaused(bool paused) = 0;
  // Waits at most timeoutMs for the window's events (0: only looks), handles them and reports
  // what arrived.
  virtual PresenterInput Pump(int timeoutMs) = 0;
  // The end: the window stays with its frame, its title saying that a key or a click closes it,
  // until a key, a click or closing; then it closes.
  virtual void Linger() = 0;
};

// Starts a presenter on the display a person can see (the same check as the tools' window: X11
// where DISPLAY is set, Wayland where WAYLAND_DISPLAY is, SDL_VIDEODRIVER where set). Throws
// std::runtime_error saying why when there is none. One presenter or window display at a time.
std::unique_ptr<Presenter> MakeWindowPresenter(const std::string& title, int scale);

}  // namespace mirak::machine
