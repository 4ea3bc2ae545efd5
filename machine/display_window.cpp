// The window display: the screen in an SDL2 window, with the window's keyboard and mouse as the
// machine's. The window opens when the tool first changes the screen; events are pumped and the
// screen presented from within the service calls (at most every 16 ms, and at every wait). Keys
// become BIOS keys (code page 850, NUL plus scan code for extended keys); the pointer gives the
// mouse driver its position in screen pixels, with a press and release between two reads
// reported down by the next read. Closing the window ends the tool where it next polls or waits.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "machine/codepage.h"
#include "machine/host_stop.h"
#include "machine/machine.h"
#include "machine/window_layout.h"

namespace mirak::machine {
namespace {

constexpr std::uint32_t kPresentIntervalMs = 16;
constexpr std::uint32_t kPumpIntervalMs = 1;
// A mouse read that finds nothing new waits this long for an event, so polling loops do not
// burn a core.
constexpr int kIdleReadWaitMs = 2;
// A tool waiting for a key looks again this often; the failure report pauses this long first.
constexpr int kKeyWaitMs = 16;
constexpr std::uint64_t kFailurePauseMs = 1000;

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

struct PointerState {
  bool visible = false;
  int x = 0;
  int y = 0;
  bool operator==(const PointerState&) const = default;
};

class WindowDisplay final : public Display, public MouseInput {
 public:
  WindowDisplay(const HostSettings& settings, DisplayContext context)
      : screen_(context.screen),
        keyboard_(context.keyboard),
        driver_(context.mouseDriver),
        title_(std::move(context.title)),
        scale_(std::max(1, context.scale)) {
    (void)settings;
    // The tools' terminal handling (Ctrl+C, restoring the terminal) stays with the machine.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The click that brings the window to the front is a click of the tool as well.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // A 640 x 480 picture needs no GPU: SDL's own renderer scales it, without loading a GL driver
    // (SDL_RENDER_DRIVER in the environment still chooses another).
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    StartVideo();
  }

  ~WindowDisplay() override {
    CloseWindow();
    SDL_Quit();
  }

  WindowDisplay(const WindowDisplay&) = delete;
  WindowDisplay& operator=(const WindowDisplay&) = delete;

  // ---- Display ----

  void ScreenChanged() override {
    if (window_ == nullptr && !closed_) OpenWindow();
  }

  void Pump() override {
    ThrowIfClosed();
    const std::uint32_t now = SDL_GetTicks();
    if (now - lastPumpMs_ >= kPumpIntervalMs) {
      lastPumpMs_ = now;
      DrainEvents();
      ThrowIfClosed();
    }
    if (now - lastPresentMs_ >= kPresentIntervalMs) PresentIfChanged();
  }

  void Wait(int timeoutMs) override {
    ThrowIfClosed();
    DrainEvents();
    ThrowIfClosed();
    PresentIfChanged();
    WaitForEvent(timeoutMs);
    ThrowIfClosed();
    PresentIfChanged();
  }

  MouseInput* Mouse() override { return this; }
  Clock& ToolClock() override { return clock_; }
  bool Headless() const override { return false; }
  bool AwaitKeys(StdinKeySource& /*keys*/) override {
    Wait(kKeyWaitMs);
    return true;
  }
  void PauseAfterFailure() override {
    const std::uint64_t start = clock_.NowMs();
    while (clock_.NowMs() - start < kFailurePauseMs) Wait(kKeyWaitMs);
  }
  void Idle() override { Wait(1); }
  void AttachMouseDriver(const MouseDriver* driver) override { driver_ = driver; }

  void Finish(bool linger) override {
    if (window_ == nullptr) return;
    Present();
    if (linger && !screen_.IsBlank()) {
      lingerEnded_ = false;
      while (!lingerEnded_ && !closed_) {
        WaitForEvent(100);
        PresentIfChanged();
      }
    }
    CloseWindow();
  }

  // ---- MouseInput ----

  MouseSample Read(const MouseSample& current) override {
    ThrowIfClosed();
    DrainEvents();
    ThrowIfClosed();
    if (SDL_GetTicks() - lastPresentMs_ >= kPresentIntervalMs) PresentIfChanged();
    MouseSample sample = Sample(current);
    if (SameSample(sample, lastRead_)) {
      WaitForEvent(kIdleReadWaitMs);
      ThrowIfClosed();
      sample = Sample(current);
    }
    latchedLeft_ = latchedRight_ = false;
    lastRead_ = sample;
    return sample;
  }

  void Placed(int x, int y) override {
    if (window_ != nullptr) DrainEvents();  // motion from before the placing is old news
    placed_ = MouseSample{x, y, false, false};
    if (window_ == nullptr) return;
    int windowWidth = 0, windowHeight = 0;
    SDL_GetWindowSize(window_, &windowWidth, &windowHeight);
    const double ratio = OutputRatio();
    const PictureRect rect = Picture();
    const double wx = ImageToOutput(x, rect.x, rect.width, Screen::kWidth) / ratio;
    const double wy = ImageToOutput(y, rect.y, rect.height, ImageHeight()) / ratio;
    const int targetX = std::clamp(static_cast<int>(wx), 0, std::max(windowWidth - 1, 0));
    const int targetY = std::clamp(static_cast<int>(wy), 0, std::max(windowHeight - 1, 0));
    SDL_WarpMouseInWindow(window_, targetX, targetY);
  }

 private:
  static bool SameSample(const MouseSample& a, const MouseSample& b) {
    return a.x == b.x && a.y == b.y && a.left == b.left && a.right == b.right;
  }

  void ThrowIfClosed() const {
    if (closed_) throw HostStop(kExitWindowClosed, "");
  }

  // Starts SDL's video on a display a person can see: X11 where DISPLAY is set, Wayland where
  // WAYLAND_DISPLAY is. Left to itself SDL falls back to its invisible "offscreen" driver, and a
  // tool would then wait for keys nobody can type. SDL_VIDEODRIVER, where set, still decides.
  void StartVideo() {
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
    throw SettingError("MIRAK_DISPLAY=window: no display to open a window on (" + reasons + ")");
  }

  void OpenWindow() {
    window_ =
        SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         Screen::kWidth * scale_, Screen::kHeight * scale_, SDL_WINDOW_RESIZABLE);
    if (window_ != nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ != nullptr) {
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                   Screen::kWidth, Screen::kHeight);
    }
    if (texture_ == nullptr) {
      const std::string reason = SDL_GetError();
      CloseWindow();
      throw HostStop(kExitSettingUnusable,
                     "MIRAK_DISPLAY=window: the window cannot be opened (" + reason + ")");
    }
    SDL_SetWindowMinimumSize(window_, Screen::kWidth / 2, Screen::kHeight / 2);
    // The host pointer is hidden over the window; the driver's pointer is drawn instead.
    SDL_ShowCursor(SDL_DISABLE);
    SDL_StartTextInput();
    frame_.assign(static_cast<std::size_t>(Screen::kWidth) * Screen::kHeight, 0);
    presentedGeneration_.reset();
    if (placed_) Placed(placed_->x, placed_->y);
    Present();
  }

  void CloseWindow() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) {
      SDL_StopTextInput();
      SDL_DestroyWindow(window_);
    }
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
  }

  // ---- Events ----

  void DrainEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) HandleEvent(event);
  }

  void WaitForEvent(int timeoutMs) {
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, std::max(timeoutMs, 0)) != 0) {
      HandleEvent(event);
      DrainEvents();
    }
  }

  void HandleEvent(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT:
        WindowClosed();
        break;
      case SDL_WINDOWEVENT:
        if (window_ == nullptr || event.window.windowID != SDL_GetWindowID(window_)) break;
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
          WindowClosed();
        } else {
          mustPresent_ = true;  // exposed, resized, shown: draw the picture again
        }
        break;
      case SDL_KEYDOWN:
        KeyPressed(event.key.keysym);
        break;
      case SDL_TEXTINPUT:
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
        lingerEnded_ = true;
        break;
      case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT) heldLeft_ = false;
        if (event.button.button == SDL_BUTTON_RIGHT) heldRight_ = false;
        break;
      default:
        break;
    }
  }

  void WindowClosed() {
    closed_ = true;
    CloseWindow();
  }

  void KeyPressed(const SDL_Keysym& keysym) {
    const bool alt = (keysym.mod & KMOD_ALT) != 0;
    const bool ctrl = (keysym.mod & KMOD_CTRL) != 0;
    if (alt && (keysym.sym == SDLK_RETURN || keysym.sym == SDLK_KP_ENTER)) {
      ToggleFullScreen();
      return;
    }
    if (ctrl && keysym.sym == SDLK_F5) {
      SaveNumberedScreenshot();
      return;
    }
    if (!IsModifierKey(keysym.sym)) lingerEnded_ = true;
    if (std::optional<std::string> key = BiosKey(keysym)) keyboard_.PushKey(std::move(*key));
  }

  void ToggleFullScreen() {
    if (window_ == nullptr) return;
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    mustPresent_ = true;
  }

  // The screen as mirakNNNN.png in the working folder, with the first number not yet taken.
  void SaveNumberedScreenshot() {
    std::error_code error;
    for (int number = 1; number <= 9999; ++number) {
      char name[32];
      std::snprintf(name, sizeof name, "mirak%04d.png", number);
      const std::filesystem::path path = std::filesystem::current_path(error) / name;
      if (error) break;
      if (std::filesystem::exists(path, error) || error) continue;
      try {
        WriteScreenshot(screen_, path);
      } catch (const std::exception& failure) {
        std::fprintf(stderr, "mirak: the screenshot %s was not written: %s\n", name,
                     failure.what());
      }
      return;
    }
    std::fprintf(stderr, "mirak: no free screenshot name in the working folder\n");
  }

  // ---- Mouse ----

  double OutputRatio() const {
    int windowWidth = 0, windowHeight = 0, outputWidth = 0, outputHeight = 0;
    SDL_GetWindowSize(window_, &windowWidth, &windowHeight);
    SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight);
    if (windowWidth <= 0 || outputWidth <= 0) return 1.0;
    return static_cast<double>(outputWidth) / windowWidth;
  }

  PictureRect Picture() const {
    int outputWidth = 0, outputHeight = 0;
    SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight);
    return FitPicture(outputWidth, outputHeight);
  }

  int ImageHeight() const {
    return screen_.Mode() == ScreenMode::kText ? Screen::kTextModeHeight : Screen::kHeight;
  }

  // The pointer in screen pixels and the buttons: held now, or pressed since the last read.
  MouseSample Sample(const MouseSample& current) const {
    MouseSample sample = current;
    if (window_ == nullptr) return sample;
    if (placed_) {
      sample.x = placed_->x;
      sample.y = placed_->y;
    } else {
      int x = 0, y = 0;
      if (SDL_GetMouseFocus() == window_) {
        SDL_GetMouseState(&x, &y);
      } else {
        // Outside the window the pointer goes on moving: the nearest screen edge holds it.
        int windowX = 0, windowY = 0;
        SDL_GetGlobalMouseState(&x, &y);
        SDL_GetWindowPosition(window_, &windowX, &windowY);
        x -= windowX;
        y -= windowY;
      }
      const double ratio = OutputRatio();
      const PictureRect rect = Picture();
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

  void PresentIfChanged() {
    if (window_ == nullptr) return;
    if (mustPresent_ || presentedGeneration_ != screen_.Generation() ||
        presentedPointer_ != Pointer()) {
      Present();
    }
  }

  void Present() {
    if (window_ == nullptr) return;
    int width = 0, height = 0;
    screen_.Render(indices_, width, height);
    const auto& palette = VgaPalette8();
    for (int i = 0; i < width * height; ++i) {
      const PaletteEntry& colour = palette[indices_[i] & 15];
      frame_[i] =
          0xFF000000u | (std::uint32_t{colour.r} << 16) | (std::uint32_t{colour.g} << 8) | colour.b;
    }
    const PointerState pointer = Pointer();
    if (pointer.visible) DrawArrow(pointer.x, pointer.y, width, height);

    const SDL_Rect source{0, 0, width, height};
    SDL_UpdateTexture(texture_, &source, frame_.data(), Screen::kWidth * 4);
    const PictureRect rect = Picture();
    const SDL_Rect target{rect.x, rect.y, rect.width, rect.height};
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, &source, &target);
    SDL_RenderPresent(renderer_);

    presentedGeneration_ = screen_.Generation();
    presentedPointer_ = pointer;
    mustPresent_ = false;
    lastPresentMs_ = SDL_GetTicks();
  }

  void DrawArrow(int hotX, int hotY, int width, int height) {
    for (int row = 0; row < static_cast<int>(kArrow.size()); ++row) {
      const int y = hotY + row;
      if (y < 0 || y >= height) continue;
      for (int column = 0; kArrow[row][column] != '\0'; ++column) {
        const int x = hotX + column;
        const char mark = kArrow[row][column];
        if (x < 0 || x >= width || mark == ' ') continue;
        frame_[static_cast<std::size_t>(y) * width + x] = mark == '#' ? 0xFF000000u : 0xFFFFFFFFu;
      }
    }
  }

  Screen& screen_;
  Keyboard& keyboard_;
  const MouseDriver* driver_;
  std::string title_;
  int scale_;
  HostClock clock_;

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::vector<std::uint8_t> indices_;
  std::vector<std::uint32_t> frame_;

  bool closed_ = false;
  bool mustPresent_ = false;
  bool lingerEnded_ = false;
  std::optional<std::uint64_t> presentedGeneration_;
  PointerState presentedPointer_;
  std::uint32_t lastPumpMs_ = 0;
  std::uint32_t lastPresentMs_ = 0;

  bool heldLeft_ = false, heldRight_ = false;
  bool latchedLeft_ = false, latchedRight_ = false;
  std::optional<MouseSample> placed_;
  MouseSample lastRead_{-1, -1, false, false};
};

}  // namespace

std::unique_ptr<Display> MakeWindowDisplay(const HostSettings& settings, DisplayContext context) {
  return std::make_unique<WindowDisplay>(settings, std::move(context));
}

}  // namespace mirak::machine
