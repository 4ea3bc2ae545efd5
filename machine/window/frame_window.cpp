// The frame window on SDL's renderer: opening it at its scale in the display's usable area, the
// frame's colours into a streaming texture (enlarged by hand where SDL's stretch would drift), the
// grey chequer, frame and pause sign, full screen with and without a window manager, and the
// numbered screenshots of Ctrl+F5.
#include "machine/window/frame_window.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <system_error>

#include "machine/screen.h"
#include "machine/window/window_keys.h"

namespace mirak::machine::window {
namespace {

// A lingering window looks again at least this often (for nothing but a signal's sake).
constexpr int kLingerWaitMs = 1000;

// What the title says while a window lingers at the end.
constexpr const char* kLingerTitleEnd = " (a key or a click closes the window)";

// A key press that ends the linger: any key but a modifier alone.
bool EndsLinger(const SDL_Event& event) {
  // Pressing Alt arrives as a key press of its own, so without the modifier test Alt+Enter would
  // end the linger before Enter was pressed.
  return (event.type == SDL_KEYDOWN && !IsModifierKey(event.key.keysym.sym)) ||
         event.type == SDL_MOUSEBUTTONDOWN;
}

}  // namespace

// Opens the window in two fittings: first with no frame known, then again once the shown window
// can tell its borders. Call it with no window open, since failure is recognised by renderer_
// still being null. On failure it closes whatever was made and throws SDL's reason.
void FrameWindow::Open(int shapeWidth, int shapeHeight) {
  shapeWidth_ = shapeWidth;
  shapeHeight_ = shapeHeight;
  SDL_Rect usable{0, 0, 0, 0};
  // An all-zero area stands for an unknown one: it rules out the margin and skips the second
  // fitting below.
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{0, 0, 0, 0};
  const WindowArea area{usable.x, usable.y, usable.w, usable.h};
  const WindowFrame none;
  WindowPlace place = PlaceWindow(scale_, area, none, shapeWidth_, shapeHeight_, maxFactor_, 0);
  // A picture that fills less than a quarter of the display gets its frame.
  margin_ = frameSmall_ && scale_ == 0 &&
                    std::int64_t{place.width} * place.height * 4 < std::int64_t{usable.w} * usable.h
                ? 1
                : 0;
  // The margin is decided from the place computed without it, so the place is computed again to
  // make room. In a usable area of 1920 by 1040, a 640 by 480 window gets one (1,228,800 is less
  // than 1,996,800), and a 960 by 720 window does not.
  if (margin_ > 0) {
    place = PlaceWindow(scale_, area, none, shapeWidth_, shapeHeight_, maxFactor_, margin_);
  }
  window_ = SDL_CreateWindow(title_.c_str(), place.x, place.y, place.width, place.height,
                             SDL_WINDOW_RESIZABLE);
  if (window_ != nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  // A window that could not be created leaves the renderer null as well, so this one test covers
  // both failures.
  if (renderer_ == nullptr) {
    // Copied before Close, whose SDL calls could replace the error text.
    const std::string reason = SDL_GetError();
    Close();
    throw std::runtime_error(reason);
  }
  connectionFd_ = ConnectionDescriptor(window_);
  // A window manager's frame is known once the window is shown: the window and its frame are
  // fitted into the usable area again with it.
  WindowFrame frame;
  // Lets SDL take in the events of the window being shown, from which it learns the border sizes
  // asked for next.
  SDL_PumpEvents();
  if (usable.w > 0 && usable.h > 0 &&
      SDL_GetWindowBordersSize(window_, &frame.top, &frame.left, &frame.bottom, &frame.right) ==
          0 &&
      (frame.top | frame.left | frame.bottom | frame.right) != 0) {
    place = PlaceWindow(scale_, area, frame, shapeWidth_, shapeHeight_, maxFactor_, margin_);
    SDL_SetWindowSize(window_, place.width, place.height);
    SDL_SetWindowPosition(window_, place.x, place.y);
  }
  // Half the shape, but never more than the window's present size, and at least 1 because SDL
  // refuses a minimum of zero.
  SDL_SetWindowMinimumSize(window_, std::max(1, std::min(shapeWidth_ / 2, place.width)),
                           std::max(1, std::min(shapeHeight_ / 2, place.height)));
}

// Releases the texture before the renderer that owns it, and the renderer before its window. Each
// pointer is tested and then cleared, so this works on a half-opened window and may be called
// twice. It leaves closed_ alone: only Handle sets that, when the user closes the window.
void FrameWindow::Close() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) {
    SDL_StopTextInput();
    SDL_DestroyWindow(window_);
  }
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  bareFullScreen_ = false;
  textureWidth_ = textureHeight_ = 0;
  // No real factor is 0, so the next Render must upload into a new texture.
  uploadedFactor_ = 0;
}

// May be called before Open, which creates the window with the stored title.
void FrameWindow::SetTitle(std::string title) {
  title_ = std::move(title);
  if (window_ != nullptr) SDL_SetWindowTitle(window_, title_.c_str());
}

// Keeps its own copy of the frame, so that later redraws and screenshots do not need the caller's
// pixels. Without a window the frame is dropped.
void FrameWindow::Show(std::span<const std::uint8_t> indices, int width, int height) {
  if (window_ == nullptr || width <= 0 || height <= 0) return;
  const std::size_t count = static_cast<std::size_t>(width) * height;
  shown_.width = width;
  shown_.height = height;
  // Indices beyond width times height are ignored, and a span that is too short is filled up with
  // colour 0.
  shown_.pixels.assign(indices.begin(), indices.begin() + std::min(count, indices.size()));
  shown_.pixels.resize(count, 0);
  argb_.resize(count);
  const std::array<std::uint32_t, 256>& colours = ArgbColours();
  std::uint8_t any = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t index = shown_.pixels[i];
    // Gathered with OR instead of a branch, so the loop does the same work for every pixel.
    any |= static_cast<std::uint8_t>(index == kTransparentIndex);
    argb_[i] = colours[index];
  }
  transparent_ = any != 0;
  // Forces Render to upload the new pixels even when the factor is the same as for the last frame.
  uploadedFactor_ = 0;
  Render();
}

// Render divides by the frame's width and height, so nothing is drawn until Show has stored a
// frame.
void FrameWindow::Refresh() {
  if (window_ != nullptr && !shown_.pixels.empty()) Render();
  refreshDue_ = false;
}

// Returns true when the event was the window's own business and false when the caller should treat
// it as input. After a close, the window's remaining events are still swallowed.
bool FrameWindow::Handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      closed_ = true;
      Close();
      return true;
    case SDL_WINDOWEVENT:
      if (window_ == nullptr || event.window.windowID != SDL_GetWindowID(window_)) return true;
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        closed_ = true;
        Close();
      } else {
        // Only noted here, so that a burst of resize events costs one redraw once the caller has
        // emptied the queue.
        refreshDue_ = true;  // exposed, resized, shown: draw the picture again
      }
      return true;
    case SDL_KEYDOWN: {
      const SDL_Keysym& keysym = event.key.keysym;
      const bool alt = (keysym.mod & KMOD_ALT) != 0;
      const bool ctrl = (keysym.mod & KMOD_CTRL) != 0;
      // Reported as handled, so these combinations neither reach the caller as keys nor end a
      // linger.
      if (alt && (keysym.sym == SDLK_RETURN || keysym.sym == SDLK_KP_ENTER)) {
        ToggleFullScreen();
        return true;
      }
      if (ctrl && keysym.sym == SDLK_F5) {
        SaveNumberedScreenshot();
        return true;
      }
      // Ctrl+F9, a key no tool reads, is the way out where no window manager gives a close
      // button: the window closes as if the close button were pressed.
      if (ctrl && keysym.sym == SDLK_F9) {
        closed_ = true;
        Close();
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

// Blocks until a key, a click or a close ends it, then closes the window. The window's own keys
// keep working meanwhile.
void FrameWindow::Linger() {
  if (window_ == nullptr) return;
  SetTitle(title_ + kLingerTitleEnd);
  bool ended = false;
  while (!ended && !closed_) {
    SDL_Event event;
    if (Await(event, kLingerWaitMs)) {
      // Await gives the first event; the rest of the queue is drained without waiting, so that one
      // redraw serves them all.
      do {
        // Handle is asked first: Ctrl+F5 takes a screenshot and leaves the window open, because
        // only unhandled events can end the linger.
        if (!Handle(event) && EndsLinger(event)) ended = true;
      } while (SDL_PollEvent(&event) != 0);
    }
    if (refreshDue_) Refresh();
  }
  Close();
}

// Fits the shape into the output less the margin on both sides, then moves it in by the margin: an
// output of 642 by 482 with a margin of 1 leaves 640 by 480, starting from 1,1.
PictureRect FrameWindow::Picture() const {
  int outputWidth = 0, outputHeight = 0;
  if (renderer_ != nullptr) SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight);
  PictureRect rect = FitPicture(outputWidth - 2 * margin_, outputHeight - 2 * margin_, shapeWidth_,
                                shapeHeight_, maxFactor_);
  rect.x += margin_;
  rect.y += margin_;
  return rect;
}

void FrameWindow::SetPauseSign(bool shown) {
  if (pauseSign_ == shown) return;
  pauseSign_ = shown;
  Refresh();
}

// Output pixels for each window unit, taken from the widths: a window 800 wide with an output of
// 1600 gives 2.0. Sizes that stay 0 give 1.0 instead of a division by zero.
double FrameWindow::OutputRatio() const {
  int windowWidth = 0, windowHeight = 0, outputWidth = 0, outputHeight = 0;
  SDL_GetWindowSize(window_, &windowWidth, &windowHeight);
  SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight);
  if (windowWidth <= 0 || outputWidth <= 0) return 1.0;
  return static_cast<double>(outputWidth) / windowWidth;
}

const std::array<std::uint32_t, 256>& FrameWindow::ArgbColours() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> colours{};
    const auto& palette = VgaPalette8();
    for (std::size_t i = 0; i < colours.size(); ++i) {
      // Indices above 15 repeat the sixteen colours, so 0x1C takes colour 12.
      const PaletteEntry& c = palette[i & 15];
      // Colour 6 (170, 85, 0) becomes 0xFFAA5500, fully opaque.
      colours[i] = 0xFF000000u | (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
    }
    // Has to follow the loop, which gave this index an opaque colour; alpha 0 lets the chequer
    // through.
    colours[kTransparentIndex] = 0;
    return colours;
  }();
  return table;
}

// Draws from back to front: black, the frame, the chequer, the picture, the marker, the pause
// sign. It needs an open window and a stored frame, which Show and Refresh check before calling
// it.
void FrameWindow::Render() {
  // The whole output is drawn on, whatever size the window had when the renderer last looked.
  SDL_RenderSetViewport(renderer_, nullptr);
  const PictureRect rect = Picture();
  const int factor = EnlargeFactor(rect);
  // A redraw with the same pixels and factor uses the texture as it is.
  if (factor != uploadedFactor_) Upload(factor);
  const SDL_Rect target{rect.x, rect.y, rect.width, rect.height};
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (margin_ > 0) {
    // Lies one pixel outside the picture, in the room the margin keeps free.
    const SDL_Rect frame{rect.x - 1, rect.y - 1, rect.width + 2, rect.height + 2};
    SDL_SetRenderDrawColor(renderer_, 0x80, 0x80, 0x80, 255);
    SDL_RenderDrawRect(renderer_, &frame);
  }
  if (transparent_) DrawChequer(target);
  // Blending is needed only where the chequer shows through; SDL's copy without it is several
  // times faster when it scales.
  SDL_SetTextureBlendMode(texture_, transparent_ ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
  // The texture may be larger than this frame, so only the part last uploaded is copied.
  const SDL_Rect source{0, 0, shown_.width * factor, shown_.height * factor};
  SDL_RenderCopy(renderer_, texture_, &source, &target);
  if (marker_ && shown_.width > 0 && shown_.height > 0) {
    const auto along = [](int at, int start, int size, int image) {
      // Maps a frame coordinate to the output: 5 of 640, over a picture 1280 wide starting at 10,
      // gives 20. The product is taken in 64 bits so that it cannot overflow.
      return start + static_cast<int>(std::int64_t{at} * size / image);
    };
    const int x0 = along(marker_->x, rect.x, rect.width, shown_.width);
    const int y0 = along(marker_->y, rect.y, rect.height, shown_.height);
    // The far edge is mapped by itself instead of scaling the width, so neighbouring marks meet
    // without a gap whatever the rounding.
    const int x1 = along(marker_->x + marker_->width, rect.x, rect.width, shown_.width);
    const int y1 = along(marker_->y + marker_->height, rect.y, rect.height, shown_.height);
    const PaletteEntry& colour = VgaPalette8()[marker_->colour & 15];
    SDL_SetRenderDrawColor(renderer_, colour.r, colour.g, colour.b, 255);
    // In a shrunken picture both edges can fall on the same pixel; the mark stays at least one
    // pixel in size.
    const SDL_Rect mark{x0, y0, std::max(x1 - x0, 1), std::max(y1 - y0, 1)};
    SDL_RenderFillRect(renderer_, &mark);
  }
  if (pauseSign_) DrawPauseSign(rect);
  SDL_RenderPresent(renderer_);
  refreshDue_ = false;
}

void FrameWindow::DrawPauseSign(const PictureRect& rect) {
  // In a picture of 640 by 480 the bars are 80 high, 26 wide and 26 apart, set in by 20. The
  // minimums keep the sign visible in a tiny picture.
  const int side = std::max(6, std::min(rect.width, rect.height) / 6);
  const int bar = std::max(2, side / 3);
  const int inset = std::max(2, side / 4);
  for (int k = 0; k < 2; ++k) {
    // The black edge, one pixel wide all round, keeps the white bar visible on a white picture.
    const SDL_Rect outline{rect.x + inset + k * 2 * bar - 1, rect.y + inset - 1, bar + 2, side + 2};
    const SDL_Rect inside{outline.x + 1, outline.y + 1, bar, side};
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderFillRect(renderer_, &outline);
    SDL_SetRenderDrawColor(renderer_, 255, 255, 255, 255);
    SDL_RenderFillRect(renderer_, &inside);
  }
}

// Returns the factor to enlarge by hand, or 1 to leave the scaling to SDL. By hand needs the same
// whole factor of at least 2 in both directions and a size at which the drift matters. A 320 by
// 240 frame at 12 times gives 3840 * 12 * 2 = 92160 and is enlarged by hand; at 6 times, 1920 * 6
// * 2 = 23040 stays with SDL.
int FrameWindow::EnlargeFactor(const PictureRect& rect) const {
  if (rect.width % shown_.width != 0 || rect.height % shown_.height != 0) return 1;
  const int factor = rect.width / shown_.width;
  if (factor < 2 || rect.height / shown_.height != factor) return 1;
  const std::int64_t drift = std::int64_t{std::max(rect.width, rect.height)} * factor;
  return drift * 2 >= 65536 ? factor : 1;
}

void FrameWindow::Upload(int factor) {
  const int width = shown_.width * factor;
  const int height = shown_.height * factor;
  // A texture is kept while the frame fits in it, so frames that alternate in size do not create a
  // new one each time.
  if (width > textureWidth_ || height > textureHeight_) {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 width, height);
    if (texture_ == nullptr) {
      // With the sizes at 0 the next attempt creates the texture afresh instead of using the null
      // one.
      textureWidth_ = textureHeight_ = 0;
      throw std::runtime_error(std::string("the window cannot show the picture (") +
                               SDL_GetError() + ")");
    }
    SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_BLEND);
    textureWidth_ = width;
    textureHeight_ = height;
  }
  const SDL_Rect area{0, 0, width, height};
  if (factor == 1) {
    // The row length is in bytes, four for each ARGB pixel.
    SDL_UpdateTexture(texture_, &area, argb_.data(), width * 4);
  } else {
    enlarged_.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
      const std::uint32_t* from =
          argb_.data() + static_cast<std::size_t>(y / factor) * shown_.width;
      std::uint32_t* to = enlarged_.data() + static_cast<std::size_t>(y) * width;
      // Each source pixel is repeated factor times: at 2, x 0 and 1 take the first and x 2 and 3
      // the second. The rows repeat in the same way through y / factor.
      for (int x = 0; x < width; ++x) to[x] = from[x / factor];
    }
    SDL_UpdateTexture(texture_, &area, enlarged_.data(), width * 4);
  }
  // Set last, so that after a failed texture the next Render tries the upload again.
  uploadedFactor_ = factor;
}

void FrameWindow::DrawChequer(const SDL_Rect& area) {
  SDL_SetRenderDrawColor(renderer_, 0x99, 0x99, 0x99, 255);
  SDL_RenderFillRect(renderer_, &area);
  // Keeps its storage from one redraw to the next.
  squares_.clear();
  for (int y = 0; y < area.h; y += kChequerSide) {
    // Every other row starts one square further in. With a side of 8, the dark squares begin at x
    // 0, 16, 32 in the first row and at 8, 24, 40 in the second.
    for (int x = (y / kChequerSide % 2) * kChequerSide; x < area.w; x += 2 * kChequerSide) {
      // Squares at the right and bottom edges are cut, so none reaches beyond the picture.
      squares_.push_back(SDL_Rect{area.x + x, area.y + y, std::min(kChequerSide, area.w - x),
                                  std::min(kChequerSide, area.h - y)});
    }
  }
  SDL_SetRenderDrawColor(renderer_, 0x66, 0x66, 0x66, 255);
  SDL_RenderFillRects(renderer_, squares_.data(), static_cast<int>(squares_.size()));
}

void FrameWindow::ToggleFullScreen() {
  if (window_ == nullptr) return;
  if (WindowManaged(window_)) {
    // Asked of SDL each time instead of being remembered.
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  } else if (!bareFullScreen_) {
    // Without a window manager the window itself covers the display, without its border, and
    // takes its place and size back on the second Alt+Enter.
    SDL_Rect bounds{0, 0, 0, 0};
    // A negative display index means that SDL could not tell, and the first display is taken. If
    // the bounds are unknown too, the window stays as it is.
    if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window_), 0), &bounds) != 0) {
      return;
    }
    // Place and size must be saved before the calls below change them.
    SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
    SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
    SDL_SetWindowBordered(window_, SDL_FALSE);
    SDL_SetWindowPosition(window_, bounds.x, bounds.y);
    SDL_SetWindowSize(window_, bounds.w, bounds.h);
    bareFullScreen_ = true;
  } else {
    SDL_SetWindowBordered(window_, SDL_TRUE);
    SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
    SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
    bareFullScreen_ = false;
  }
  // The output has a new size; the picture is redrawn at the next Refresh.
  refreshDue_ = true;
}

// Takes the first free name from mirak0001.png up to mirak9999.png. Success and failure are both
// reported on stderr, and a write that throws a standard exception does not end the run.
void FrameWindow::SaveNumberedScreenshot() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::current_path(error);
  for (int number = 1; !error && number <= 9999; ++number) {
    char name[32];
    std::snprintf(name, sizeof name, "mirak%04d.png", number);
    const std::filesystem::path path = folder / name;
    // A taken name leads to the next number, while an error ends the search through the loop's
    // condition.
    if (std::filesystem::exists(path, error) || error) continue;
    try {
      if (screenshot_) {
        screenshot_(path);
      } else {
        // Writes the frame at its own size, without the window's enlargement, marker or pause
        // sign.
        WriteIndexedPng(path, shown_, transparent_);
      }
      std::fprintf(stderr, "mirak: screenshot written to %s\n", path.c_str());
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "mirak: the screenshot %s was not written: %s\n", path.c_str(),
                   failure.what());
    }
    // One name is tried for each key press: a failed write does not go on to the next number.
    return;
  }
  std::fprintf(stderr, "mirak: no free screenshot name in the working folder\n");
}

}  // namespace mirak::machine::window
