// The window backend on SDL2: one window that shows frames of colour indices (FrameWindow), with
// the display check, the scaling, the window's own keys (Alt+Enter full screen, Ctrl+F5 a
// screenshot) and the close handling, and two users of it. The window display shows the tools'
// screen with the window's keyboard and mouse as the machine's: the window opens when the tool
// first changes the screen; events are pumped and the screen presented from within the service
// calls (at most every 16 ms, and at every wait). Keys become BIOS keys (code page 850, NUL plus
// scan code for extended keys); the pointer gives the mouse driver its position in screen pixels,
// with a press and release between two reads reported down by the next read. Closing the window
// ends the tool where it next polls or waits. The presenter shows the host command's pictures and
// videos in the same window and reports keys, clicks and closing.
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "machine/codepage.h"
#include "machine/host_stop.h"
#include "machine/machine.h"
#include "machine/png.h"
#include "machine/presenter.h"
#include "machine/window_layout.h"

namespace mirak::machine {
namespace {

constexpr std::uint64_t kPresentIntervalMs = 16;
constexpr std::uint64_t kPumpIntervalMs = 1;
// A mouse read that finds nothing new waits for the window's next event, at most this long; while
// a button is held it waits only briefly, for the tool's own timing of a held button.
constexpr int kIdleReadWaitMs = 250;
constexpr int kHeldReadWaitMs = 4;
// A tool waiting for a key waits this long at most before it looks again; the failure report
// pauses kFailurePauseMs first.
constexpr int kKeyWaitMs = 1000;
constexpr std::uint64_t kFailurePauseMs = 1000;
// The text cursor at a prompt: on and off for 16 frames each of the VGA's 70 a second.
constexpr std::uint64_t kBlinkPhaseMs = 16 * 1000 / 70;
// A lingering window looks again at least this often (for nothing but a signal's sake).
constexpr int kLingerWaitMs = 1000;
// SDL hands a key press to an input method (IBus, Fcitx) over D-Bus where one runs, and its text
// comes back later on that connection, which the waits do not watch: after a key press without
// its text the waits look again this often, for at most kInputMethodMs.
constexpr int kInputMethodStepMs = 5;
constexpr std::uint64_t kInputMethodMs = 200;
// Where the window system gives no descriptor to wait on, waiting looks for events this often.
constexpr int kFallbackStepMs = 5;

// Milliseconds on the monotonic clock, and on its coarse form (a tick of 1 to 10 ms, read without
// entering the kernel) for the frequent looks of the pumps.
std::uint64_t MonotonicMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}
std::uint64_t CoarseMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

// The driver's pointer: an arrow with its hot spot at the top left, "#" black outline, "o" white.
constexpr std::array<const char*, 17> kArrow = {
    "#          ", "##         ", "#o#        ", "#oo#       ", "#ooo#      ", "#oooo#     ",
    "#ooooo#    ", "#oooooo#   ", "#ooooooo#  ", "#oooooooo# ", "#ooooo#####", "#oo#oo#    ",
    "#o# #oo#   ", "##  #oo#   ", "#    #oo#  ", "     #oo#  ", "      ##   ",
};

std::string ExtendedKey(std::uint8_t scanCode) { return std::string(1, '\0') + char(scanCode); }

// The BIOS key for a key press that typed text does not cover, or nothing.
std::optional<std::string> BiosKey(const SDL_Keysym& keysym) {
  const bool shift = (keysym.mod & KMOD_SHIFT) != 0;
  const bool ctrl = (keysym.mod & KMOD_CTRL) != 0;
  const bool alt = (keysym.mod & KMOD_LALT) != 0;
  const bool numLock = (keysym.mod & KMOD_NUM) != 0;
  SDL_Keycode key = keysym.sym;

  // Without Num Lock the keypad is the cursor block.
  if (!numLock) {
    switch (key) {
      case SDLK_KP_8:
        key = SDLK_UP;
        break;
      case SDLK_KP_2:
        key = SDLK_DOWN;
        break;
      case SDLK_KP_4:
        key = SDLK_LEFT;
        break;
      case SDLK_KP_6:
        key = SDLK_RIGHT;
        break;
      case SDLK_KP_7:
        key = SDLK_HOME;
        break;
      case SDLK_KP_1:
        key = SDLK_END;
        break;
      case SDLK_KP_9:
        key = SDLK_PAGEUP;
        break;
      case SDLK_KP_3:
        key = SDLK_PAGEDOWN;
        break;
      case SDLK_KP_0:
        key = SDLK_INSERT;
        break;
      case SDLK_KP_PERIOD:
        key = SDLK_DELETE;
        break;
      default:
        break;
    }
  }

  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return std::string("\r");
    case SDLK_BACKSPACE:
      return std::string("\b");
    case SDLK_ESCAPE:
      return std::string("\x1b");
    case SDLK_TAB:
      return shift ? ExtendedKey(0x0F) : std::string("\t");
    case SDLK_UP:
      return ExtendedKey(0x48);
    case SDLK_DOWN:
      return ExtendedKey(0x50);
    case SDLK_LEFT:
      return ExtendedKey(ctrl ? 0x73 : 0x4B);
    case SDLK_RIGHT:
      return ExtendedKey(ctrl ? 0x74 : 0x4D);
    case SDLK_HOME:
      return ExtendedKey(ctrl ? 0x77 : 0x47);
    case SDLK_END:
      return ExtendedKey(ctrl ? 0x75 : 0x4F);
    case SDLK_PAGEUP:
      return ExtendedKey(ctrl ? 0x84 : 0x49);
    case SDLK_PAGEDOWN:
      return ExtendedKey(ctrl ? 0x76 : 0x51);
    case SDLK_INSERT:
      return ExtendedKey(0x52);
    case SDLK_DELETE:
      return ExtendedKey(0x53);
    default:
      break;
  }

  if (key >= SDLK_F1 && key <= SDLK_F10) {
    const int n = key - SDLK_F1;
    const int base = alt ? 0x68 : ctrl ? 0x5E : shift ? 0x54 : 0x3B;
    return ExtendedKey(static_cast<std::uint8_t>(base + n));
  }
  if (key == SDLK_F11 || key == SDLK_F12) {
    const int n = key - SDLK_F11;
    const int base = alt ? 0x8B : ctrl ? 0x89 : shift ? 0x87 : 0x85;
    return ExtendedKey(static_cast<std::uint8_t>(base + n));
  }
  // Ctrl with a letter types the control code (Ctrl+A is 1); SDL sends no text for it.
  if (ctrl && !alt && key >= SDLK_a && key <= SDLK_z) {
    return std::string(1, static_cast<char>(key - SDLK_a + 1));
  }
  return std::nullopt;
}

bool IsModifierKey(SDL_Keycode key) {
  switch (key) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_MODE:
    case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR:
    case SDLK_SCROLLLOCK:
      return true;
    default:
      return false;
  }
}

// What the title says while a window lingers at the end.
constexpr const char* kLingerTitleEnd = " (a key or a click closes the window)";

// A key press that ends the linger: any key but a modifier alone.
bool EndsLinger(const SDL_Event& event) {
  return (event.type == SDL_KEYDOWN && !IsModifierKey(event.key.keysym.sym)) ||
         event.type == SDL_MOUSEBUTTONDOWN;
}

// The descriptor of the window system's connection, to wait on with poll(2): the X server's
// socket, or the Wayland compositor's; -1 where SDL's driver has none to give.
int ConnectionDescriptor(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return -1;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11) return ConnectionNumber(info.info.x11.display);
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
  if (info.subsystem == SDL_SYSWM_WAYLAND) {
    // SDL loads the Wayland client library itself; its function is looked up where SDL put it.
    using GetFd = int (*)(void*);
    void* library = ::dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_NOLOAD);
    const auto getFd = library != nullptr
                           ? reinterpret_cast<GetFd>(::dlsym(library, "wl_display_get_fd"))
                           : nullptr;
    const int fd = getFd != nullptr ? getFd(info.info.wl.display) : -1;
    if (library != nullptr) ::dlclose(library);
    return fd;
  }
#endif
  return -1;
}

// True unless the window is on an X display without a window manager (none names itself on the
// root window). There SDL's full screen only tells the window manager, and nobody resizes the
// window: SDL then takes the window for the display's size while it keeps its own.
bool WindowManaged(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_X11) {
    return true;
  }
  // SDL has loaded Xlib; its functions are looked up where SDL put them.
  void* library = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (library == nullptr) return true;
  using InternAtom = Atom (*)(::Display*, const char*, int);
  using GetProperty = int (*)(::Display*, ::Window, Atom, long, long, int, Atom, Atom*, int*,
                              unsigned long*, unsigned long*, unsigned char**);
  using Free = int (*)(void*);
  const auto internAtom = reinterpret_cast<InternAtom>(::dlsym(library, "XInternAtom"));
  const auto getProperty = reinterpret_cast<GetProperty>(::dlsym(library, "XGetWindowProperty"));
  const auto release = reinterpret_cast<Free>(::dlsym(library, "XFree"));
  bool managed = true;
  if (internAtom != nullptr && getProperty != nullptr && release != nullptr) {
    ::Display* display = info.info.x11.display;
    const Atom check = internAtom(display, "_NET_SUPPORTING_WM_CHECK", 1);
    managed = false;
    if (check != 0) {
      constexpr Atom kWindowType = 33;  // XA_WINDOW
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (getProperty(display, DefaultRootWindow(display), check, 0, 1, 0, kWindowType, &type,
                      &format, &count, &after, &data) == 0) {
        managed = count == 1;
      }
      if (data != nullptr) release(data);
    }
  }
  ::dlclose(library);
  return managed;
#else
  (void)window;
  return true;
#endif
}

// Waits at most timeoutMs for an event of the window system, or for input on inputFd (where it is
// not -1; inputReady then says that it came). Only SDL's look without waiting is used: SDL's own
// wait, given a time, wakes itself for every event queued meanwhile with a message sent through a
// second connection to the X server to a window of the program, and a window destroyed at once
// after that event (closed, or a key that ends the linger) can be gone before the server delivers
// it; Xlib then ends the process for the BadWindow error. After a look that found nothing, SDL has
// read everything the connection held and sent everything it had to send, so the connection's
// descriptor becomes readable exactly when something new comes.
bool AwaitEvent(SDL_Event& event, int timeoutMs, int connectionFd, int inputFd = -1,
                bool* inputReady = nullptr) {
  const std::uint64_t deadline = MonotonicMs() + static_cast<std::uint64_t>(std::max(timeoutMs, 0));
  for (;;) {
    if (SDL_PollEvent(&event) != 0) return true;
    const std::uint64_t now = MonotonicMs();
    if (now >= deadline) return false;
    int left = static_cast<int>(deadline - now);
    std::array<pollfd, 2> fds{};
    nfds_t count = 0;
    if (connectionFd >= 0) {
      fds[count++] = pollfd{connectionFd, POLLIN, 0};
    } else {
      left = std::min(left, kFallbackStepMs);
    }
    const nfds_t input = count;
    if (inputFd >= 0) fds[count++] = pollfd{inputFd, POLLIN, 0};
    if (::poll(fds.data(), count, left) > 0 && inputFd >= 0 && fds[input].revents != 0) {
      if (inputReady != nullptr) *inputReady = true;
      return SDL_PollEvent(&event) != 0;
    }
  }
}

// SDL's video on a display a person can see: X11 where DISPLAY is set, Wayland where
// WAYLAND_DISPLAY is. Left to itself SDL falls back to its invisible "offscreen" driver, and a
// window would then wait for keys nobody can type. SDL_VIDEODRIVER, where set, still decides.
// Throws std::runtime_error with the reasons when no driver starts.
class VideoSession {
 public:
  VideoSession() {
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
  ~VideoSession() { SDL_Quit(); }
  VideoSession(const VideoSession&) = delete;
  VideoSession& operator=(const VideoSession&) = delete;
};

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
  void Open(int shapeWidth, int shapeHeight) {
    shapeWidth_ = shapeWidth;
    shapeHeight_ = shapeHeight;
    SDL_Rect usable{0, 0, 0, 0};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{0, 0, 0, 0};
    const WindowArea area{usable.x, usable.y, usable.w, usable.h};
    const WindowFrame none;
    WindowPlace place = PlaceWindow(scale_, area, none, shapeWidth_, shapeHeight_, maxFactor_, 0);
    // A picture that fills less than a quarter of the display gets its frame.
    margin_ =
        frameSmall_ && scale_ == 0 &&
                std::int64_t{place.width} * place.height * 4 < std::int64_t{usable.w} * usable.h
            ? 1
            : 0;
    if (margin_ > 0) {
      place = PlaceWindow(scale_, area, none, shapeWidth_, shapeHeight_, maxFactor_, margin_);
    }
    window_ = SDL_CreateWindow(title_.c_str(), place.x, place.y, place.width, place.height,
                               SDL_WINDOW_RESIZABLE);
    if (window_ != nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) {
      const std::string reason = SDL_GetError();
      Close();
      throw std::runtime_error(reason);
    }
    connectionFd_ = ConnectionDescriptor(window_);
    // A window manager's frame is known once the window is shown: the window and its frame are
    // fitted into the usable area again with it.
    WindowFrame frame;
    SDL_PumpEvents();
    if (usable.w > 0 && usable.h > 0 &&
        SDL_GetWindowBordersSize(window_, &frame.top, &frame.left, &frame.bottom, &frame.right) ==
            0 &&
        (frame.top | frame.left | frame.bottom | frame.right) != 0) {
      place = PlaceWindow(scale_, area, frame, shapeWidth_, shapeHeight_, maxFactor_, margin_);
      SDL_SetWindowSize(window_, place.width, place.height);
      SDL_SetWindowPosition(window_, place.x, place.y);
    }
    SDL_SetWindowMinimumSize(window_, std::max(1, std::min(shapeWidth_ / 2, place.width)),
                             std::max(1, std::min(shapeHeight_ / 2, place.height)));
  }

  void Close() {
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
    uploadedFactor_ = 0;
  }

  void SetTitle(std::string title) {
    title_ = std::move(title);
    if (window_ != nullptr) SDL_SetWindowTitle(window_, title_.c_str());
  }

  // Ctrl+F5 hands the path to this writer; without one it writes the frame last shown.
  void SetScreenshotWriter(ScreenshotWriter writer) { screenshot_ = std::move(writer); }

  // Shows a frame of width x height indices (0-15; 16 lets a grey chequer show through) stretched
  // over the picture's rectangle.
  void Show(std::span<const std::uint8_t> indices, int width, int height) {
    if (window_ == nullptr || width <= 0 || height <= 0) return;
    const std::size_t count = static_cast<std::size_t>(width) * height;
    shown_.width = width;
    shown_.height = height;
    shown_.pixels.assign(indices.begin(), indices.begin() + std::min(count, indices.size()));
    shown_.pixels.resize(count, 0);
    argb_.resize(count);
    const std::array<std::uint32_t, 256>& colours = ArgbColours();
    std::uint8_t any = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t index = shown_.pixels[i];
      any |= static_cast<std::uint8_t>(index == kTransparentIndex);
      argb_[i] = colours[index];
    }
    transparent_ = any != 0;
    uploadedFactor_ = 0;
    Render();
  }

  // A rectangle of picture pixels drawn over the picture in one of the 16 colours (the text
  // cursor), or none; shown at the next drawing.
  struct Marker {
    int x = 0, y = 0, width = 0, height = 0;
    std::uint8_t colour = 0;
  };
  void SetMarker(std::optional<Marker> marker) { marker_ = marker; }

  // Draws the last frame again where the window asked for it (exposed, resized, full screen).
  bool RefreshDue() const { return refreshDue_; }
  void Refresh() {
    if (window_ != nullptr && !shown_.pixels.empty()) Render();
    refreshDue_ = false;
  }

  // The window's own events; false for an event its user handles.
  bool Handle(const SDL_Event& event) {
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
          refreshDue_ = true;  // exposed, resized, shown: draw the picture again
        }
        return true;
      case SDL_KEYDOWN: {
        const SDL_Keysym& keysym = event.key.keysym;
        const bool alt = (keysym.mod & KMOD_ALT) != 0;
        const bool ctrl = (keysym.mod & KMOD_CTRL) != 0;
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

  // The end: the title says how to close, and the window stays until a key, a click or closing;
  // then it closes.
  void Linger() {
    if (window_ == nullptr) return;
    SetTitle(title_ + kLingerTitleEnd);
    bool ended = false;
    while (!ended && !closed_) {
      SDL_Event event;
      if (Await(event, kLingerWaitMs)) {
        do {
          if (!Handle(event) && EndsLinger(event)) ended = true;
        } while (SDL_PollEvent(&event) != 0);
      }
      if (refreshDue_) Refresh();
    }
    Close();
  }

  // The picture's rectangle in output pixels: laid out in what the renderer draws on now (the
  // window, or the whole display in full screen), inside the frame's margin.
  PictureRect Picture() const {
    int outputWidth = 0, outputHeight = 0;
    if (renderer_ != nullptr) SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight);
    PictureRect rect = FitPicture(outputWidth - 2 * margin_, outputHeight - 2 * margin_,
                                  shapeWidth_, shapeHeight_, maxFactor_);
    rect.x += margin_;
    rect.y += margin_;
    return rect;
  }

  // A small sign in the picture's top left corner (two bars: a pause), or none.
  void SetPauseSign(bool shown) {
    if (pauseSign_ == shown) return;
    pauseSign_ = shown;
    Refresh();
  }

  // Output pixels per window coordinate (above 1 on a display that scales windows up).
  double OutputRatio() const {
    int windowWidth = 0, windowHeight = 0, outputWidth = 0, outputHeight = 0;
    SDL_GetWindowSize(window_, &windowWidth, &windowHeight);
    SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight);
    if (windowWidth <= 0 || outputWidth <= 0) return 1.0;
    return static_cast<double>(outputWidth) / windowWidth;
  }

 private:
  static constexpr std::uint8_t kTransparentIndex = 16;
  static constexpr int kChequerSide = 8;

  // The 16 colours as ARGB, and 16 (no colour) as transparent black; indices above 16 take their
  // low four bits.
  static const std::array<std::uint32_t, 256>& ArgbColours() {
    static const std::array<std::uint32_t, 256> table = [] {
      std::array<std::uint32_t, 256> colours{};
      const auto& palette = VgaPalette8();
      for (std::size_t i = 0; i < colours.size(); ++i) {
        const PaletteEntry& c = palette[i & 15];
        colours[i] = 0xFF000000u | (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
      }
      colours[kTransparentIndex] = 0;
      return colours;
    }();
    return table;
  }

  void Render() {
    // The whole output is drawn on, whatever size the window had when the renderer last looked.
    SDL_RenderSetViewport(renderer_, nullptr);
    const PictureRect rect = Picture();
    const int factor = EnlargeFactor(rect);
    if (factor != uploadedFactor_) Upload(factor);
    const SDL_Rect target{rect.x, rect.y, rect.width, rect.height};
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (margin_ > 0) {
      const SDL_Rect frame{rect.x - 1, rect.y - 1, rect.width + 2, rect.height + 2};
      SDL_SetRenderDrawColor(renderer_, 0x80, 0x80, 0x80, 255);
      SDL_RenderDrawRect(renderer_, &frame);
    }
    if (transparent_) DrawChequer(target);
    // Blending is needed only where the chequer shows through; SDL's copy without it is several
    // times faster when it scales.
    SDL_SetTextureBlendMode(texture_, transparent_ ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    const SDL_Rect source{0, 0, shown_.width * factor, shown_.height * factor};
    SDL_RenderCopy(renderer_, texture_, &source, &target);
    if (marker_ && shown_.width > 0 && shown_.height > 0) {
      const auto along = [](int at, int start, int size, int image) {
        return start + static_cast<int>(std::int64_t{at} * size / image);
      };
      const int x0 = along(marker_->x, rect.x, rect.width, shown_.width);
      const int y0 = along(marker_->y, rect.y, rect.height, shown_.height);
      const int x1 = along(marker_->x + marker_->width, rect.x, rect.width, shown_.width);
      const int y1 = along(marker_->y + marker_->height, rect.y, rect.height, shown_.height);
      const PaletteEntry& colour = VgaPalette8()[marker_->colour & 15];
      SDL_SetRenderDrawColor(renderer_, colour.r, colour.g, colour.b, 255);
      const SDL_Rect mark{x0, y0, std::max(x1 - x0, 1), std::max(y1 - y0, 1)};
      SDL_RenderFillRect(renderer_, &mark);
    }
    if (pauseSign_) DrawPauseSign(rect);
    SDL_RenderPresent(renderer_);
    refreshDue_ = false;
  }

  // Two white bars outlined in black, a sixth of the picture's smaller side high (at least 6
  // pixels), a little inside its top left corner.
  void DrawPauseSign(const PictureRect& rect) {
    const int side = std::max(6, std::min(rect.width, rect.height) / 6);
    const int bar = std::max(2, side / 3);
    const int inset = std::max(2, side / 4);
    for (int k = 0; k < 2; ++k) {
      const SDL_Rect outline{rect.x + inset + k * 2 * bar - 1, rect.y + inset - 1, bar + 2,
                             side + 2};
      const SDL_Rect inside{outline.x + 1, outline.y + 1, bar, side};
      SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
      SDL_RenderFillRect(renderer_, &outline);
      SDL_SetRenderDrawColor(renderer_, 255, 255, 255, 255);
      SDL_RenderFillRect(renderer_, &inside);
    }
  }

  // SDL's nearest-pixel stretch steps through the source in 16.16 fixed point, and its step,
  // rounded down, falls behind by up to (output size x factor) / 65536 source pixels: with a small
  // picture at a large whole factor, the first output row or column of a pixel would show its
  // neighbour. Such a picture is enlarged here by that factor, and SDL copies it as it is.
  int EnlargeFactor(const PictureRect& rect) const {
    if (rect.width % shown_.width != 0 || rect.height % shown_.height != 0) return 1;
    const int factor = rect.width / shown_.width;
    if (factor < 2 || rect.height / shown_.height != factor) return 1;
    const std::int64_t drift = std::int64_t{std::max(rect.width, rect.height)} * factor;
    return drift * 2 >= 65536 ? factor : 1;
  }

  // The frame into the texture, each pixel as factor x factor.
  void Upload(int factor) {
    const int width = shown_.width * factor;
    const int height = shown_.height * factor;
    if (width > textureWidth_ || height > textureHeight_) {
      if (texture_ != nullptr) SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                   width, height);
      if (texture_ == nullptr) {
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
      SDL_UpdateTexture(texture_, &area, argb_.data(), width * 4);
    } else {
      enlarged_.resize(static_cast<std::size_t>(width) * height);
      for (int y = 0; y < height; ++y) {
        const std::uint32_t* from =
            argb_.data() + static_cast<std::size_t>(y / factor) * shown_.width;
        std::uint32_t* to = enlarged_.data() + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x) to[x] = from[x / factor];
      }
      SDL_UpdateTexture(texture_, &area, enlarged_.data(), width * 4);
    }
    uploadedFactor_ = factor;
  }

  // Squares of two greys under the picture, seen where it has no colour.
  void DrawChequer(const SDL_Rect& area) {
    SDL_SetRenderDrawColor(renderer_, 0x99, 0x99, 0x99, 255);
    SDL_RenderFillRect(renderer_, &area);
    squares_.clear();
    for (int y = 0; y < area.h; y += kChequerSide) {
      for (int x = (y / kChequerSide % 2) * kChequerSide; x < area.w; x += 2 * kChequerSide) {
        squares_.push_back(SDL_Rect{area.x + x, area.y + y, std::min(kChequerSide, area.w - x),
                                    std::min(kChequerSide, area.h - y)});
      }
    }
    SDL_SetRenderDrawColor(renderer_, 0x66, 0x66, 0x66, 255);
    SDL_RenderFillRects(renderer_, squares_.data(), static_cast<int>(squares_.size()));
  }

  void ToggleFullScreen() {
    if (window_ == nullptr) return;
    if (WindowManaged(window_)) {
      const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
      SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else if (!bareFullScreen_) {
      // Without a window manager the window itself covers the display, without its border, and
      // takes its place and size back on the second Alt+Enter.
      SDL_Rect bounds{0, 0, 0, 0};
      if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window_), 0), &bounds) != 0) {
        return;
      }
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
    refreshDue_ = true;
  }

  // The picture as mirakNNNN.png in the working folder, with the first number not yet taken;
  // standard error says where it went.
  void SaveNumberedScreenshot() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    for (int number = 1; !error && number <= 9999; ++number) {
      char name[32];
      std::snprintf(name, sizeof name, "mirak%04d.png", number);
      const std::filesystem::path path = folder / name;
      if (std::filesystem::exists(path, error) || error) continue;
      try {
        if (screenshot_) {
          screenshot_(path);
        } else {
          WriteIndexedPng(path, shown_, transparent_);
        }
        std::fprintf(stderr, "mirak: screenshot written to %s\n", path.c_str());
      } catch (const std::exception& failure) {
        std::fprintf(stderr, "mirak: the screenshot %s was not written: %s\n", path.c_str(),
                     failure.what());
      }
      return;
    }
    std::fprintf(stderr, "mirak: no free screenshot name in the working folder\n");
  }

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

struct CursorState {
  bool shown = false;
  int row = 0;
  int column = 0;
  bool operator==(const CursorState&) const = default;
};

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;

struct PointerState {
  bool visible = false;
  int x = 0;
  int y = 0;
  bool operator==(const PointerState&) const = default;
};

VideoSession StartVideoForTools() {
  try {
    return VideoSession();
  } catch (const std::runtime_error& failure) {
    throw SettingError(std::string("MIRAK_DISPLAY=window: no display to open a window on (") +
                       failure.what() + ")");
  }
}

class WindowDisplay final : public Display, public MouseInput {
 public:
  WindowDisplay(const HostSettings& settings, DisplayContext context)
      : Display(true),
        video_(StartVideoForTools()),
        screen_(context.screen),
        keyboard_(context.keyboard),
        driver_(context.mouseDriver),
        toolName_(context.title),
        window_(std::move(context.title), context.scale) {
    (void)settings;
    // A screenshot is the screen itself, without the driver's pointer.
    window_.SetScreenshotWriter(
        [this](const std::filesystem::path& path) { WriteScreenshot(screen_, path); });
  }

  ~WindowDisplay() override { window_.Close(); }

  WindowDisplay(const WindowDisplay&) = delete;
  WindowDisplay& operator=(const WindowDisplay&) = delete;

  // ---- Display ----

  void OnScreenChanged() override {
    if (!window_.IsOpen() && !window_.Closed()) OpenWindow();
  }

  void OnPump() override {
    ThrowIfClosed();
    const std::uint64_t now = CoarseMs();
    if (now - lastPumpMs_ >= kPumpIntervalMs) {
      lastPumpMs_ = now;
      DrainEvents();
      ThrowIfClosed();
    }
    if (now - lastPresentMs_ >= kPresentIntervalMs) PresentIfChanged();
  }

  void Wait(int timeoutMs) override { WaitFor(timeoutMs, -1, nullptr); }

  MouseInput* Mouse() override { return this; }
  Clock& ToolClock() override { return clock_; }
  bool Headless() const override { return false; }
  // Waits for the window or for standard input, whichever brings something first.
  bool AwaitKeys(StdinKeySource& keys) override {
    bool arrived = false;
    WaitFor(kKeyWaitMs, keys.WaitDescriptor(), &arrived);
    if (arrived) keys.Arrived();
    return true;
  }
  void PauseAfterFailure() override {
    const std::uint64_t start = clock_.NowMs();
    for (std::uint64_t waited = 0; waited < kFailurePauseMs; waited = clock_.NowMs() - start) {
      Wait(static_cast<int>(kFailurePauseMs - waited));
    }
  }
  void Idle() override { Wait(1); }
  void AttachMouseDriver(const MouseDriver* driver) override { driver_ = driver; }
  void ShowPromptCursor(bool shown) override {
    promptCursor_ = shown;
    blinkStartMs_ = MonotonicMs();
  }

  void Finish(bool linger, int exitStatus) override {
    promptCursor_ = false;
    if (!window_.IsOpen()) return;
    Present();
    if (linger && !screen_.IsBlank()) {
      // Without a window manager, or in full screen, the title that says so is not seen.
      std::fprintf(stderr, "%s ended (status %d); a key or a click in the window closes it\n",
                   AsciiLower(toolName_).c_str(), exitStatus);
      std::fflush(stderr);
      window_.Linger();
    }
    window_.Close();
  }

  // ---- MouseInput ----

  MouseSample Read(const MouseSample& current) override {
    ThrowIfClosed();
    DrainEvents();
    ThrowIfClosed();
    if (CoarseMs() - lastPresentMs_ >= kPresentIntervalMs) PresentIfChanged();
    MouseSample sample = Sample(current);
    if (SameSample(sample, lastRead_)) {
      // Nothing new: the next event is waited for; while a button is held the tool times its
      // repeat, and only a short wait is allowed.
      WaitForEvent(heldLeft_ || heldRight_ ? kHeldReadWaitMs : kIdleReadWaitMs);
      ThrowIfClosed();
      sample = Sample(current);
    }
    latchedLeft_ = latchedRight_ = false;
    lastRead_ = sample;
    return sample;
  }

  void Placed(int x, int y) override {
    if (window_.IsOpen()) DrainEvents();  // motion from before the placing is old news
    placed_ = MouseSample{x, y, false, false};
    if (!window_.IsOpen()) return;
    int windowWidth = 0, windowHeight = 0;
    SDL_GetWindowSize(window_.Window(), &windowWidth, &windowHeight);
    const double ratio = window_.OutputRatio();
    const PictureRect rect = window_.Picture();
    const double wx = ImageToOutput(x, rect.x, rect.width, Screen::kWidth) / ratio;
    const double wy = ImageToOutput(y, rect.y, rect.height, ImageHeight()) / ratio;
    const int targetX = std::clamp(static_cast<int>(wx), 0, std::max(windowWidth - 1, 0));
    const int targetY = std::clamp(static_cast<int>(wy), 0, std::max(windowHeight - 1, 0));
    SDL_WarpMouseInWindow(window_.Window(), targetX, targetY);
  }

 private:
  static bool SameSample(const MouseSample& a, const MouseSample& b) {
    return a.x == b.x && a.y == b.y && a.left == b.left && a.right == b.right;
  }

  // The waits of the display: events are handled and the screen presented before and after; the
  // wait ends early for the blink of the prompt's cursor.
  void WaitFor(int timeoutMs, int inputFd, bool* inputArrived) {
    ThrowIfClosed();
    DrainEvents();
    ThrowIfClosed();
    PresentIfChanged();
    if (textDueUntilMs_ != 0) {
      if (MonotonicMs() < textDueUntilMs_) {
        timeoutMs = std::min(timeoutMs, kInputMethodStepMs);
      } else {
        textDueUntilMs_ = 0;
      }
    }
    if (const std::optional<std::uint64_t> blink = NextBlinkMs()) {
      const std::uint64_t now = MonotonicMs();
      timeoutMs = static_cast<int>(std::min<std::uint64_t>(
          static_cast<std::uint64_t>(std::max(timeoutMs, 0)), *blink > now ? *blink - now : 0));
    }
    WaitForEvent(timeoutMs, inputFd, inputArrived);
    ThrowIfClosed();
    PresentIfChanged();
  }

  void ThrowIfClosed() const {
    if (window_.Closed()) throw HostStop(kExitWindowClosed, "");
  }

  void OpenWindow() {
    try {
      window_.Open(Screen::kWidth, Screen::kHeight);
    } catch (const std::runtime_error& failure) {
      throw HostStop(kExitSettingUnusable,
                     std::string("MIRAK_DISPLAY=window: the window cannot be opened (") +
                         failure.what() + ")");
    }
    // The host pointer is hidden over the window; the driver's pointer is drawn instead.
    SDL_ShowCursor(SDL_DISABLE);
    SDL_StartTextInput();
    presentedGeneration_.reset();
    if (placed_) Placed(placed_->x, placed_->y);
    Present();
  }

  // ---- Events ----

  void DrainEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) HandleEvent(event);
  }

  void WaitForEvent(int timeoutMs, int inputFd = -1, bool* inputArrived = nullptr) {
    SDL_Event event;
    if (window_.Await(event, timeoutMs, inputFd, inputArrived)) {
      HandleEvent(event);
      DrainEvents();
    }
  }

  void HandleEvent(const SDL_Event& event) {
    if (window_.Handle(event)) return;
    switch (event.type) {
      case SDL_KEYDOWN:
        if (std::optional<std::string> key = BiosKey(event.key.keysym)) {
          keyboard_.PushKey(std::move(*key));
        } else if (!IsModifierKey(event.key.keysym.sym)) {
          textDueUntilMs_ = MonotonicMs() + kInputMethodMs;  // its text may come later
        }
        break;
      case SDL_TEXTINPUT:
        textDueUntilMs_ = 0;
        for (const char byte : Utf8ToCp850(event.text.text)) {
          keyboard_.PushKey(std::string(1, byte));
        }
        break;
      case SDL_MOUSEMOTION:
        placed_.reset();
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT) heldLeft_ = latchedLeft_ = true;
        if (event.button.button == SDL_BUTTON_RIGHT) heldRight_ = latchedRight_ = true;
        break;
      case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT) heldLeft_ = false;
        if (event.button.button == SDL_BUTTON_RIGHT) heldRight_ = false;
        break;
      default:
        break;
    }
  }

  // ---- Mouse ----

  int ImageHeight() const {
    return screen_.Mode() == ScreenMode::kText ? Screen::kTextModeHeight : Screen::kHeight;
  }

  // The pointer in screen pixels and the buttons: held now, or pressed since the last read.
  MouseSample Sample(const MouseSample& current) const {
    MouseSample sample = current;
    if (!window_.IsOpen()) return sample;
    if (placed_) {
      sample.x = placed_->x;
      sample.y = placed_->y;
    } else {
      int x = 0, y = 0;
      if (SDL_GetMouseFocus() == window_.Window()) {
        SDL_GetMouseState(&x, &y);
      } else {
        // Outside the window the pointer goes on moving: the nearest screen edge holds it.
        int windowX = 0, windowY = 0;
        SDL_GetGlobalMouseState(&x, &y);
        SDL_GetWindowPosition(window_.Window(), &windowX, &windowY);
        x -= windowX;
        y -= windowY;
      }
      const double ratio = window_.OutputRatio();
      const PictureRect rect = window_.Picture();
      const int height = ImageHeight();
      sample.x = std::clamp(OutputToImage(x * ratio, rect.x, rect.width, Screen::kWidth), 0,
                            Screen::kWidth - 1);
      sample.y = std::clamp(OutputToImage(y * ratio, rect.y, rect.height, height), 0, height - 1);
    }
    sample.left = heldLeft_ || latchedLeft_;
    sample.right = heldRight_ || latchedRight_;
    return sample;
  }

  // ---- Drawing ----

  PointerState Pointer() const {
    PointerState pointer;
    if (driver_ != nullptr && driver_->PointerVisible()) {
      pointer.visible = true;
      pointer.x = driver_->X();
      pointer.y = driver_->Y();
    }
    return pointer;
  }

  // The text cursor at a prompt in text mode: on from the moment it stands at a new place (as
  // typing moves it), then off and on every kBlinkPhaseMs.
  CursorState WantedCursor() {
    CursorState cursor;
    if (!promptCursor_ || screen_.Mode() != ScreenMode::kText) return cursor;
    cursor.row = std::clamp(screen_.CursorRow(), 1, Screen::kTextRows);
    cursor.column = std::clamp(screen_.CursorColumn(), 1, Screen::kColumns);
    const std::uint64_t now = MonotonicMs();
    if (cursor.row != blinkRow_ || cursor.column != blinkColumn_) {
      blinkRow_ = cursor.row;
      blinkColumn_ = cursor.column;
      blinkStartMs_ = now;
    }
    cursor.shown = (now - blinkStartMs_) / kBlinkPhaseMs % 2 == 0;
    if (!cursor.shown) cursor.row = cursor.column = 0;
    return cursor;
  }

  // When the prompt's cursor next turns on or off, or nothing while none is shown.
  std::optional<std::uint64_t> NextBlinkMs() const {
    if (!promptCursor_ || screen_.Mode() != ScreenMode::kText || !window_.IsOpen()) {
      return std::nullopt;
    }
    const std::uint64_t now = MonotonicMs();
    const std::uint64_t phases = (now - blinkStartMs_) / kBlinkPhaseMs + 1;
    return blinkStartMs_ + phases * kBlinkPhaseMs;
  }

  void PresentIfChanged() {
    if (!window_.IsOpen()) return;
    if (presentedGeneration_ != screen_.Generation() || presentedPointer_ != Pointer()) {
      Present();
    } else if (const CursorState cursor = WantedCursor(); cursor != presentedCursor_) {
      // The cursor alone blinks: drawn over the frame already in the window.
      MarkCursor(cursor);
      window_.Refresh();
    } else if (window_.RefreshDue()) {
      window_.Refresh();
    }
  }

  void Present() {
    if (!window_.IsOpen()) return;
    int width = 0, height = 0;
    screen_.Render(indices_, width, height);
    MarkCursor(WantedCursor());
    const PointerState pointer = Pointer();
    if (pointer.visible) DrawArrow(pointer.x, pointer.y, width, height);
    window_.Show(indices_, width, height);

    presentedGeneration_ = screen_.Generation();
    presentedPointer_ = pointer;
    lastPresentMs_ = CoarseMs();
  }

  // The cursor as the VGA draws it: the last two scan lines of its cell, in the cell's colour,
  // over the screen in the window only.
  void MarkCursor(const CursorState& cursor) {
    presentedCursor_ = cursor;
    if (!cursor.shown) {
      window_.SetMarker(std::nullopt);
      return;
    }
    window_.SetMarker(FrameWindow::Marker{(cursor.column - 1) * kCellWidth,
                                          cursor.row * kCellHeight - 2, kCellWidth, 2,
                                          screen_.Cell(cursor.row, cursor.column).attribute});
  }

  // The arrow in black (0) and bright white (15) over the rendered screen.
  void DrawArrow(int hotX, int hotY, int width, int height) {
    for (int row = 0; row < static_cast<int>(kArrow.size()); ++row) {
      const int y = hotY + row;
      if (y < 0 || y >= height) continue;
      for (int column = 0; kArrow[row][column] != '\0'; ++column) {
        const int x = hotX + column;
        const char mark = kArrow[row][column];
        if (x < 0 || x >= width || mark == ' ') continue;
        indices_[static_cast<std::size_t>(y) * width + x] = mark == '#' ? 0 : 15;
      }
    }
  }

  VideoSession video_;
  Screen& screen_;
  Keyboard& keyboard_;
  const MouseDriver* driver_;
  std::string toolName_;
  HostClock clock_;
  FrameWindow window_;
  std::vector<std::uint8_t> indices_;

  std::optional<std::uint64_t> presentedGeneration_;
  PointerState presentedPointer_;
  CursorState presentedCursor_;
  std::uint64_t lastPumpMs_ = 0;
  std::uint64_t lastPresentMs_ = 0;

  std::uint64_t textDueUntilMs_ = 0;  // a key's text may still come from an input method
  bool promptCursor_ = false;         // the tool waits at a prompt
  std::uint64_t blinkStartMs_ = 0;
  int blinkRow_ = 0, blinkColumn_ = 0;

  bool heldLeft_ = false, heldRight_ = false;
  bool latchedLeft_ = false, latchedRight_ = false;
  std::optional<MouseSample> placed_;
  MouseSample lastRead_{-1, -1, false, false};
};

// The host command's pictures are shown at most this many times their size.
constexpr int kMaxPictureFactor = 16;

// The character a key stands for on the keyboard's layout, or '\0'.
char KeyCharacter(SDL_Keycode key) {
  if (key == SDLK_KP_ENTER) return '\r';
  if (key > 0 && key < 128) return static_cast<char>(key);
  return '\0';
}

class WindowPresenter final : public Presenter {
 public:
  WindowPresenter(std::string title, int scale)
      : window_(std::move(title), scale, kMaxPictureFactor, true) {}
  ~WindowPresenter() override { window_.Close(); }

  void Show(std::span<const std::uint8_t> indices, int width, int height) override {
    if (window_.Closed() || width <= 0 || height <= 0) return;
    if (!window_.IsOpen()) {
      window_.Open(width, height);
      SDL_RaiseWindow(window_.Window());
    }
    window_.Show(indices, width, height);
  }

  void SetTitle(const std::string& title) override { window_.SetTitle(title); }
  void SetPaused(bool paused) override { window_.SetPauseSign(paused); }

  PresenterInput Pump(int timeoutMs) override {
    PresenterInput input;
    SDL_Event event;
    bool any = window_.Await(event, timeoutMs);
    while (any) {
      if (!window_.Handle(event)) {
        if (event.type == SDL_KEYDOWN && !IsModifierKey(event.key.keysym.sym)) {
          input.keys += KeyCharacter(event.key.keysym.sym);
        } else if (event.type == SDL_MOUSEBUTTONDOWN) {
          input.clicked = true;
        }
      }
      any = SDL_PollEvent(&event) != 0;
    }
    if (window_.RefreshDue()) window_.Refresh();
    input.closed = window_.Closed();
    return input;
  }

  void Linger() override { window_.Linger(); }

 private:
  VideoSession video_;
  FrameWindow window_;
};

}  // namespace

std::unique_ptr<Display> MakeWindowDisplay(const HostSettings& settings, DisplayContext context) {
  return std::make_unique<WindowDisplay>(settings, std::move(context));
}

std::unique_ptr<Presenter> MakeWindowPresenter(const std::string& title, int scale) {
  return std::make_unique<WindowPresenter>(title, scale);
}

}  // namespace mirak::machine
