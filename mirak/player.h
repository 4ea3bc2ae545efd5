// Playing a decoded video in a window: each frame shown in turn at the rate asked for, scaled up
// with the picture's proportions kept; the last frame stays until a key, a click or closing.
#pragma once

#include "mirak/video.h"

namespace mirak::host {

// Shows the frames as they are decoded. Returns false with a message on standard error when no
// window can be opened.
bool PlayInWindow(VideoFrames& frames, int framesPerSecond, int scale, bool linger);

}  // namespace mirak::host
