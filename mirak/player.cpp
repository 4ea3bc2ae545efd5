// The video player and the picture viewer on the window backend's presenter, which the window
// module (beside the tools) makes: mirak loads the window library only to show something in it.
#include "mirak/player.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>

#include "machine/host_settings.h"
#include "machine/window/presenter.h"
#include "machine/window/window_loader.h"
#include "mirak/launcher.h"
#include "mirak/show.h"

namespace mirak::host {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPausedTitleEnd = " (paused: Space goes on)";

void NoWindow(const std::string& command, const std::string& reason, const std::string& instead) {
  std::cerr << "mirak " << command << ": no window to show it in (" << reason << "); use "
            << instead << "\n";
}

// The window's scale: the one chosen on the command line, else MIRAK_SCALE, else 0 (the largest
// that fits). Nothing, with the message, for an unusable MIRAK_SCALE.
std::optional<int> WindowScale(const std::string& command, int chosen) {
  if (chosen >= 1) return chosen;
  try {
    return machine::ReadScaleSetting(machine::ProcessEnvironment());
  } catch (const machine::SettingError& error) {
    std::cerr << "mirak " << command << ": " << error.what() << "\n";
    return std::nullopt;
  }
}

// The presenter from the window module in the tools' folder. Throws std::runtime_error (the module
// cannot be loaded, or there is no display) saying why.
std::unique_ptr<machine::Presenter> OpenPresenter(const std::string& title, int scale) {
  return machine::LoadWindowPresenter(OwnToolFolder() / machine::kWindowModuleName, title, scale);
}

}  // namespace

bool PlayInWindow(VideoFrames& frames, int framesPerSecond, int scale, bool linger,
                  const std::filesystem::path& video) {
  const std::optional<int> windowScale = WindowScale("play", scale);
  if (!windowScale) return false;
  if (frames.Count() == 0) return true;
  const char* const instead = "--frames DIR or --gif FILE";
  const std::string playTitle = "mirak play " + video.filename().string();
  try {
    const std::unique_ptr<machine::Presenter> presenter = OpenPresenter(playTitle, *windowScale);
    const auto frameTime = std::chrono::milliseconds(1000 / std::max(1, framesPerSecond));
    bool paused = false;
    while (frames.Next()) {
      const machine::IndexedImage& frame = frames.Frame();
      presenter->Show(frame.pixels, frame.width, frame.height);
      Clock::time_point due = Clock::now() + frameTime;
      for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
        const machine::PresenterInput input =
            presenter->Pump(paused ? 100 : static_cast<int>(std::max<long long>(left.count(), 0)));
        if (input.closed) return true;
        for (const char key : input.keys) {
          if (key == 'q' || key == '\x1b') return true;
          if (key == ' ') {
            paused = !paused;
            presenter->SetTitle(paused ? playTitle + kPausedTitleEnd : playTitle);
            presenter->SetPaused(paused);
            // Going on, the frame shows for its whole time again.
            if (!paused) due = Clock::now() + frameTime;
          }
        }
        if (!paused && Clock::now() >= due) break;
      }
    }
    if (paused) {
      presenter->SetTitle(playTitle);
      presenter->SetPaused(false);
    }
    if (linger) presenter->Linger();
    return true;
  } catch (const std::runtime_error& failure) {
    NoWindow("play", failure.what(), instead);
    return false;
  }
}

bool ShowInWindow(std::span<const std::uint8_t> indices, int width, int height,
                  const std::string& title) {
  const std::optional<int> scale = WindowScale("show", 0);
  if (!scale) return false;
  try {
    const std::unique_ptr<machine::Presenter> presenter = OpenPresenter(title, *scale);
    presenter->Show(indices, width, height);
    presenter->Linger();
    return true;
  } catch (const std::runtime_error& failure) {
    NoWindow("show", failure.what(), "--png OUT.png");
    return false;
  }
}

int ShowFileInWindow(const std::filesystem::path& file) {
  const ShownPicture picture = ReadShownFile(file);
  return ShowInWindow(picture.image.pixels, picture.image.width, picture.image.height,
                      "mirak show " + file.filename().string())
             ? 0
             : 2;
}

}  // namespace mirak::host
