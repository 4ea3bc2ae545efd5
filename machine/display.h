// The display interface that both backends implement: "none" (headless) and "window" (SDL2).
// The tool layer tells it when the screen changed and pumps it from within its service calls; the
// backend presents the screen at most every 16 ms and at every wait, feeds the keyboard and the
// mouse from its window, and reports a request to quit where the tool next polls or waits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "machine/clock.h"
#include "machine/keyboard.h"
#include "machine/mouse_driver.h"
#include "machine/screen.h"

namespace mirak::machine {

class Display {
 public:
  virtual ~Display() = default;

  // The screen changed. Cheap: the backend decides when to present.
  void ScreenChanged() {
    if (live_) OnScreenChanged();
  }
  // Pumps the window's events (throttled) and presents the screen when due. Called from service
  // calls that poll or draw, as often as once a run byte: the backend is called only every
  // kPumpsPerLook calls, since even looking at the clock each time would cost more than the
  // drawing. Throws HostStop(kExitWindowClosed) when the window was closed.
  void Pump() {
    if (live_ && --pumpsUntilLook_ <= 0) {
      pumpsUntilLook_ = kPumpsPerLook;
      OnPump();
    }
  }
  static constexpr int kPumpsPerLook = 16;
  // Blocks at most timeoutMs for input, presenting the screen first; polling loops call this when
  // nothing new was reported, so that they do not burn a core. Throws HostStop as Pump.
  virtual void Wait(int timeoutMs) = 0;
  // The mouse of this display, or null when it has none (headless without a script).
  virtual MouseInput* Mouse() = 0;
  // The clock the tools see (virtual headless, the host's in the window).
  virtual Clock& ToolClock() = 0;
  // A tool waits for a key that has not come: waits a little for one, from standard input or the
  // window. False when none can come any more: headless, once standard input has ended (the tool
  // then ends, exit status 3); in the window the end of standard input ends nothing.
  virtual bool AwaitKeys(StdinKeySource& keys) = 0;
  // The pause of the failure report before its key wait: a second in the window, none headless.
  virtual void PauseAfterFailure() = 0;
  // A polling loop found nothing new: the window yields the processor briefly; headless, nothing.
  virtual void Idle() = 0;
  // The tool has ended with the exit status: the window stays with the final screen until a key,
  // a click or closing, unless the screen is blank or linger is off, and says so on standard
  // error.
  virtual void Finish(bool linger, int exitStatus) = 0;
  // The tool waits at a prompt for its entry (true) or no longer (false): the window shows the
  // blinking text cursor at the cursor's place in text mode; headless, nothing.
  virtual void ShowPromptCursor(bool /*shown*/) {}
  // The machine's mouse driver, handed over once it exists (it is built after the display, from
  // the display's Mouse()); the window draws the driver's pointer. Null detaches it.
  virtual void AttachMouseDriver(const MouseDriver* /*driver*/) {}

 protected:
  // live: a backend with something to do when the screen changes or it is pumped (the window).
  // Both come once a drawn line or a polled key; a backend that is not live is spared the calls.
  explicit Display(bool live) : live_(live) {}
  virtual void OnScreenChanged() {}
  virtual void OnPump() {}

 private:
  const bool live_;
  int pumpsUntilLook_ = 1;
};

struct DisplayContext {
  Screen& screen;
  Keyboard& keyboard;
  std::string title;  // the tool's name for the title bar
  // The window's scale: 1 to 8 times 640 x 480, or 0 for the largest whole scale at which it fits
  // the display's usable area.
  int scale = 0;
};

}  // namespace mirak::machine
