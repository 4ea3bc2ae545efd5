// The picture's place in the window, the window's size at opening, and the mapping between window
// positions and picture pixels.
#include "machine/window/window_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace mirak::machine {

// Works out sizes in whole pixels and converts positions in fractions. PlaceWindow takes the frame
// and margins off the usable area, has ChooseWindowSize and FitPicture size the picture for what
// is left, then adds the margins back and centres the result. FitPicture gives sides of at least
// 1, so its rectangles can serve as the divisor in OutputToImage.
PictureRect FitPicture(int outputWidth, int outputHeight, int shapeWidth, int shapeHeight,
                       int maxFactor) {
  PictureRect rect;
  shapeWidth = std::max(shapeWidth, 1);
  shapeHeight = std::max(shapeHeight, 1);
  // The tighter axis decides: 1920 x 1080 with a 640 x 480 shape gives min(3, 2) = 2, so 1280 x
  // 960 at (320, 60).
  int factor = std::min(outputWidth / shapeWidth, outputHeight / shapeHeight);
  if (maxFactor >= 1) factor = std::min(factor, maxFactor);
  if (factor >= 1) {
    rect.width = shapeWidth * factor;
    rect.height = shapeHeight * factor;
  } else if (std::int64_t{outputWidth} * shapeHeight <= std::int64_t{outputHeight} * shapeWidth) {
    // Width is the limit here: 320 x 400 with a 640 x 480 shape gives 320 x 240.
    rect.width = std::max(outputWidth, 1);
    rect.height =
        std::max(static_cast<int>(std::int64_t{outputWidth} * shapeHeight / shapeWidth), 1);
  } else {
    rect.height = std::max(outputHeight, 1);
    rect.width =
        std::max(static_cast<int>(std::int64_t{outputHeight} * shapeWidth / shapeHeight), 1);
  }
  rect.x = (outputWidth - rect.width) / 2;
  rect.y = (outputHeight - rect.height) / 2;
  return rect;
}

WindowSize ChooseWindowSize(int scale, int usableWidth, int usableHeight, int shapeWidth,
                            int shapeHeight) {
  // A chosen scale is not checked against the usable area, so the window can come out larger than
  // it.
  if (scale >= 1) return WindowSize{shapeWidth * scale, shapeHeight * scale};
  // An area the display cannot tell (zero or less) takes the shape itself.
  if (usableWidth <= 0 || usableHeight <= 0) return WindowSize{shapeWidth, shapeHeight};
  const PictureRect fit = FitPicture(usableWidth, usableHeight, shapeWidth, shapeHeight);
  return WindowSize{fit.width, fit.height};
}

WindowPlace PlaceWindow(int scale, const WindowArea& usable, const WindowFrame& frame,
                        int shapeWidth, int shapeHeight, int maxFactor, int margin) {
  const int frameWidth = frame.left + frame.right;
  const int frameHeight = frame.top + frame.bottom;
  const bool known = usable.width > 0 && usable.height > 0;
  // The room for the picture: the area less the frame and the margins, at least one pixel.
  const int roomWidth = known ? std::max(usable.width - frameWidth - 2 * margin, 1) : 0;
  // A room of 0 makes ChooseWindowSize fall back to the shape.
  const int roomHeight = known ? std::max(usable.height - frameHeight - 2 * margin, 1) : 0;
  WindowSize inside = ChooseWindowSize(scale, roomWidth, roomHeight, shapeWidth, shapeHeight);
  if (scale < 1 && maxFactor >= 1 && known) {
    const PictureRect fit = FitPicture(roomWidth, roomHeight, shapeWidth, shapeHeight, maxFactor);
    if (fit.width >= shapeWidth) inside = WindowSize{fit.width, fit.height};
  }
  WindowPlace place;
  place.width = inside.width + 2 * margin;
  place.height = inside.height + 2 * margin;
  place.x = usable.x + frame.left;
  place.y = usable.y + frame.top;
  if (known) {
    // Without the clamp to 0, a window larger than the area would get a negative offset and start
    // outside it.
    place.x += std::max((usable.width - place.width - frameWidth) / 2, 0);
    place.y += std::max((usable.height - place.height - frameHeight) / 2, 0);
  }
  return place;
}

int OutputToImage(double position, int start, int size, int imageSize) {
  // A plain cast would round towards zero: with start 320, size 1280 and 640 pixels, position 319
  // gives -0.5, which must become -1 and not pixel 0.
  return static_cast<int>(std::floor((position - start) * imageSize / size));
}

double ImageToOutput(int pixel, int start, int size, int imageSize) {
  // The added half makes the result map back to the same pixel: start 320, size 1280 and 640
  // pixels put pixel 0 at 321.
  return start + (pixel + 0.5) * size / imageSize;
}

}  // namespace mirak::machine
