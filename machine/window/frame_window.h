// The window the machine shows everything in: frames of colour indices in a picture of a fixed
// shape, scaled by whole multiples and centred, with the window's own keys (Alt+Enter full screen,
// Ctrl+F5 a screenshot, Ctrl+F9 closing), the close handling and the linger at the end. The tools'
// display and the host command's presenter each draw in one.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "machine/png.h"
#include "machine/window/window_layout.h"
#include "machine/window/window_system.h"

namespace mirak::machine::window {

// One window showing frames of colour indices in a picture of a fixed shape: the largest whole
// multiple of the shape that fits the window, centred on black. It handles its own events (closing,
// exposure, Alt+Enter, Ctrl+F5) and leaves the others to its user.
class FrameWindow {
 public:
  using ScreenshotWriter = std::function<void(const std::filesystem::path&)>;

  // maxFactor: the largest whole multiple a picture is shown at (0: no limit); frameSmall: a
  // picture smaller than a quarter of the display gets a one-pixel grey frame, so that its black
  // edge is seen on the black around it.
  FrameWindow(std::string title, int scale, int maxFactor = 0, bool frameSmall = false)
      : title_(std::move(title)),
        scale_(std::max(0, scale)),
        maxFactor_(maxFactor),
        frameSmall_(frameSmall) {}
  ~FrameWindow() { Close(); }
  FrameWindow(const FrameWindow&) = delete;
  FrameWindow& operator=(const FrameWindow&) = delete;

  bool IsOpen() const { return window_ != nullptr; }
  // Closed by the user: it does not open again.
  bool Closed() const { return closed_; }
  SDL_Window* Window() const { return window_; }

  // Waits at most timeoutMs for the next event (see AwaitEvent), and for input on inputFd.
  bool Await(SDL_Event& event, int timeoutMs, int inputFd = -1, bool* inputReady = nullptr) const {
    return AwaitEvent(event, timeoutMs, connectionFd_, inputFd, inputReady);
  }

  // Opens the window for pictures of the shape, at the scale or fitted with its frame to the
  // display's usable area, and centred in that area. Throws std::runtime_error with SDL's reason.
  void Open(int shapeWidth, int shapeHeight);

  void Close();

  void SetTitle(std::string title);

  // Ctrl+F5 hands the path to this writer; without one it writes the frame last shown.
  void SetScreenshotWriter(ScreenshotWriter writer) { screenshot_ = std::move(writer); }

  // Shows a frame of width x height indices (0-15; 16 lets a grey chequer show through) stretched
  // over the picture's rectangle.
  void Show(std::span<const std::uint8_t> indices, int width, int height);

  // A rectangle of picture pixels drawn over the picture in one of the 16 colours (the text
  // cursor), or none; shown at the next drawing.
  struct Marker {
    int x = 0, y = 0, width = 0, height = 0;
    std::uint8_t colour = 0;
  };
  void SetMarker(std::optional<Marker> marker) { marker_ = marker; }

  // Draws the last frame again where the window asked for it (exposed, resized, full screen).
  bool RefreshDue() const { return refreshDue_; }
  void Refresh();

  // The window's own events; false for an event its user handles.
  bool Handle(const SDL_Event& event);

  // The end: the title says how to close, and the window stays until a key, a click or closing;
  // then it closes.
  void Linger();

  // The picture's rectangle in output pixels: laid out in what the renderer draws on now (the
  // window, or the whole display in full screen), inside the frame's margin.
  PictureRect Picture() const;

  // A small sign in the picture's top left corner (two bars: a pause), or none.
  void SetPauseSign(bool shown);

  // Output pixels per window coordinate (above 1 on a display that scales windows up).
  double OutputRatio() const;

 private:
  static constexpr std::uint8_t kTransparentIndex = 16;
  static constexpr int kChequerSide = 8;

  // The 16 colours as ARGB, and 16 (no colour) as transparent black; indices above 16 take their
  // low four bits.
  static const std::array<std::uint32_t, 256>& ArgbColours();

  void Render();

  // Two white bars outlined in black, a sixth of the picture's smaller side high (at least 6
  // pixels), a little inside its top left corner.
  void DrawPauseSign(const PictureRect& rect);

  // SDL's nearest-pixel stretch steps through the source in 16.16 fixed point, and its step,
  // rounded down, falls behind by up to (output size x factor) / 65536 source pixels: with a small
  // picture at a large whole factor, the first output row or column of a pixel would show its
  // neighbour. Such a picture is enlarged here by that factor, and SDL copies it as it is.
  int EnlargeFactor(const PictureRect& rect) const;

  // The frame into the texture, each pixel as factor x factor.
  void Upload(int factor);

  // Squares of two greys under the picture, seen where it has no colour.
  void DrawChequer(const SDL_Rect& area);

  void ToggleFullScreen();

  // The picture as mirakNNNN.png in the working folder, with the first number not yet taken;
  // standard error says where it went.
  void SaveNumberedScreenshot();

  std::string title_;
  int scale_;
  int maxFactor_;
  bool frameSmall_;
  int margin_ = 0;  // 1 where the picture has its grey frame
  bool pauseSign_ = false;
  std::optional<Marker> marker_;
  bool bareFullScreen_ = false;    // covering the display where no window manager runs
  SDL_Rect windowed_{0, 0, 0, 0};  // the window's place and size before that
  int connectionFd_ = -1;          // the window system's connection, kept once known
  int shapeWidth_ = 640;
  int shapeHeight_ = 480;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int textureWidth_ = 0;
  int textureHeight_ = 0;
  IndexedImage shown_;
  std::vector<std::uint32_t> argb_;
  std::vector<std::uint32_t> enlarged_;
  int uploadedFactor_ = 0;  // 0: the frame is not in the texture yet
  std::vector<SDL_Rect> squares_;
  bool transparent_ = false;
  bool closed_ = false;
  bool refreshDue_ = false;
  ScreenshotWriter screenshot_;
};

}  // namespace mirak::machine::window
