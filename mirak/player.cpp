// The video player and the picture viewer on the window backend's presenter.
#include "mirak/player.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "machine/presenter.h"
#include "mirak/show.h"

namespace mirak::host {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPlayTitle = "mirak play";
constexpr const char* kPausedTitle = "mirak play (paused: Space goes on)";

void NoWindow(const std::string& command, const std::string& reason, const std::string& instead) {
  std::cerr << "mirak " << command << ": no window to show it in (" << reason << "); use "
            << instead << "\n";
}

}  // namespace

bool PlayInWindow(VideoFrames& frames, int framesPerSecond, int scale, bool linger) {
  if (frames.Count() == 0) return true;
  const char* const instead = "--frames DIR or --gif FILE";
  try {
    const std::unique_ptr<machine::Presenter> presenter =
        machine::MakeWindowPresenter(kPlayTitle, scale);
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
            presenter->SetTitle(paused ? kPausedTitle : kPlayTitle);
            // Going on, the frame shows for its whole time again.
            if (!paused) due = Clock::now() + frameTime;
          }
        }
        if (!paused && Clock::now() >= due) break;
      }
    }
    if (paused) presenter->SetTitle(kPlayTitle);
    if (linger) presenter->Linger();
    return true;
  } catch (const std::runtime_error& failure) {
    NoWindow("play", failure.what(), instead);
    return false;
  }
}

bool ShowInWindow(std::span<const std::uint8_t> indices, int width, int height,
                  const std::string& title) {
  try {
    const std::unique_ptr<machine::Presenter> presenter = machine::MakeWindowPresenter(title, 0);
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
