// The host command's presenter in the window: a frame window of its own, opened at the first
// frame and raised, showing each picture at most 16 times its size, with its small pictures
// framed; its keys are reported as the characters they stand for.
#include "machine/window/presenter.h"

#include <SDL.h>

#include "machine/window/frame_window.h"
#include "machine/window/video_session.h"
#include "machine/window/window_keys.h"

namespace mirak::machine::window {
namespace {

// The host command's pictures are shown at most this many times their size.
constexpr int kMaxPictureFactor = 16;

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
}  // namespace mirak::machine::window

namespace mirak::machine {

std::unique_ptr<Presenter> MakeWindowPresenter(const std::string& title, int scale) {
  return std::make_unique<window::WindowPresenter>(title, scale);
}

}  // namespace mirak::machine
