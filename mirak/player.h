// Playing a decoded video and showing a picture in the window backend's presenter, loaded from the
// window module in the tools' folder: the window of the tools, with their display check, scaling,
// close handling and window keys (Alt+Enter full screen, Ctrl+F5 a screenshot of the frame). A
// video plays each frame in turn at the rate asked for; Space pauses and goes on, Esc or q closes;
// the last frame stays until a key, a click or closing. A picture stays until a key, a click or
// closing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "mirak/video.h"

namespace mirak::host {

// Shows the frames as they are decoded, the video's file name in the title. scale 0: MIRAK_SCALE,
// or where it is unset the largest whole scale (at most 16) at which the window fits the display's
// usable area; otherwise the window is scale times the frame's size. A pause shows a small sign on
// the picture and says so in the title. Returns false with a message on standard error when no
// window can be opened or MIRAK_SCALE cannot be used.
bool PlayInWindow(VideoFrames& frames, int framesPerSecond, int scale, bool linger,
                  const std::filesystem::path& video);

// Shows a picture of width x height colour indices (16: no colour, drawn as a grey chequer) at
// MIRAK_SCALE, or scaled to fit the display's usable area (at most 16 times), under the title.
// Returns false with a message on standard error when no window can be opened or MIRAK_SCALE
// cannot be used.
bool ShowInWindow(std::span<const std::uint8_t> indices, int width, int height,
                  const std::string& title);

// "mirak show FILE": the KZ7 picture or cursor file in the window, titled with the file's name.
// Returns the exit status: 0, or 2 when no window can be opened.
int ShowFileInWindow(const std::filesystem::path& file);

}  // namespace mirak::host
