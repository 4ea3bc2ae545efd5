// The picture's place in the window and the mapping between window positions and screen pixels.
#include "machine/window_layout.h"

#include <algorithm>
#include <cmath>

namespace mirak::machine {

// Scales a 640 x 480 picture by whole steps, or shrinks it where not even one step fits, and
// converts positions between that rectangle and an image.
PictureRect FitPicture(int outputWidth, int outputHeight) {
  PictureRect rect;
  const int factor = std::min(outputWidth / 640, outputHeight / 480);
  if (factor >= 1) {
    rect.width = 640 * factor;
    rect.height = 480 * factor;
  } else if (outputWidth * 3 <= outputHeight * 4) {
    // Width is the limit here: 320 x 400 gives 320 x 240, centred at y = 80.
    rect.width = std::max(outputWidth, 1);
    rect.height = std::max(outputWidth * 3 / 4, 1);
  } else {
    rect.height = std::max(outputHeight, 1);
    rect.width = std::max(outputHeight * 4 / 3, 1);
  }
  rect.x = (outputWidth - rect.width) / 2;
  rect.y = (outputHeight - rect.height) / 2;
  return rect;
}

int OutputToImage(double position, int start, int size, int imageSize) {
  // The floor puts a position just before start at -1, where a cast would give pixel 0.
  return static_cast<int>(std::floor((position - start) * imageSize / size));
}

double ImageToOutput(int pixel, int start, int size, int imageSize) {
  return start + (pixel + 0.5) * size / imageSize;
}

}  // namespace mirak::machine
