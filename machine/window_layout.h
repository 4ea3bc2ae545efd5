// Where the screen's picture stands in the window, and how window positions turn into screen
// pixels and back. The picture keeps the 4:3 shape of a VGA monitor at every window size: text
// mode's 640 x 400 pixels are stretched to the same rectangle as graphics mode's 640 x 480.
#pragma once

namespace mirak::machine {

struct PictureRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The picture inside an output of the given size, centred: the largest whole multiple of
// 640 x 480 that fits, or, in an output smaller than 640 x 480, the largest 4:3 rectangle.
PictureRect FitPicture(int outputWidth, int outputHeight);

// A position along one axis of the output (fractions allowed) as a pixel of an image of imageSize
// pixels shown over [start, start + size); rounded down, not kept inside the image.
int OutputToImage(double position, int start, int size, int imageSize);

// The output position of the middle of an image pixel.
double ImageToOutput(int pixel, int start, int size, int imageSize);

}  // namespace mirak::machine
