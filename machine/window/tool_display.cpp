// The tools' display in the window: the window opens when the tool first changes the screen;
// events are pumped and the screen presented from within the service calls (at most every 16 ms,
// and at every wait). Keys become BIOS keys (code page 850, NUL plus scan code for extended keys);
// the pointer gives the mouse driver its position in screen pixels, with a press and release
// between two reads reported down by the next read. The driver's pointer and the blinking text
// cursor at a prompt are drawn over the screen in the window only. Closing the window ends the
// tool where it next polls or waits.
#include "machine/window/tool_display.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/codepage.h"
#include "machine/host_stop.h"
#include "machine/machine.h"
#include "machine/window/frame_window.h"
#include "machine/window/video_session.h"
#include "machine/window/window_keys.h"
#include "machine/window/window_layout.h"
#include "machine/window/window_system.h"

namespace mirak::machine::window {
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
// SDL hands a key press to an input method (IBus, Fcitx) over D-Bus where one runs, and its text
// comes back later on that connection, which the waits do not watch: after a key press without
// its text the waits look again this often, for at most kInputMethodMs.
constexpr int kInputMethodStepMs = 5;
constexpr std::uint64_t kInputMethodMs = 200;

// The driver's pointer: an arrow with its hot spot at the top left, "#" black outline, "o" white.
constexpr std::array<const char*, 17> kArrow = {
    "#          ", "##         ", "#o#        ", "#oo#       ", "#ooo#      ", "#oooo#     ",
    "#ooooo#    ", "#oooooo#   ", "#ooooooo#  ", "#oooooooo# ", "#ooooo#####", "#oo#oo#    ",
    "#o# #oo#   ", "##  #oo#   ", "#    #oo#  ", "     #oo#  ", "      ##   ",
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
  explicit WindowDisplay(DisplayContext context)
      : Display(true),
        video_(StartVideoForTools()),
        screen_(context.screen),
        keyboard_(context.keyboard),
        toolName_(context.title),
        window_(std::move(context.title), context.scale) {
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
  const MouseDriver* driver_ = nullptr;  // handed over once it exists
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

}  // namespace
}  // namespace mirak::machine::window

namespace mirak::machine {

std::unique_ptr<Display> MakeWindowDisplay(DisplayContext context) {
  return std::make_unique<window::WindowDisplay>(std::move(context));
}

}  // namespace mirak::machine
