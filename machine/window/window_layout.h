// Where a picture stands in a window, how large a window opens, and how window positions turn into
// picture pixels and back. A picture has a shape (the proportions it is shown in): the screen's is
// 640 x 480, the 4:3 of a VGA monitor at every window size, so text mode's 640 x 400 pixels are
// stretched to the same rectangle as graphics mode's 640 x 480; a picture of the host command is
// shown with square pixels, its shape its own size.
#pragma once

namespace mirak::machine {

struct PictureRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct WindowSize {
  int width = 0;
  int height = 0;
};

// The picture inside an output of the given size, centred: the largest whole multiple of the
// shape that fits (at most maxFactor times where it is 1 or more), or, in an output smaller than
// the shape, the largest rectangle of its proportions.
PictureRect FitPicture(int outputWidth, int outputHeight, int shapeWidth = 640,
                       int shapeHeight = 480, int maxFactor = 0);

// The size a window opens at for a picture of the shape: scale times the shape where a scale is
// chosen (1 and more); otherwise (scale 0) the largest whole multiple of the shape that fits the
// usable area, at least the shape itself, and smaller than the shape only where the area is, as
// the largest rectangle of the shape's proportions that fits.
WindowSize ChooseWindowSize(int scale, int usableWidth, int usableHeight, int shapeWidth = 640,
                            int shapeHeight = 480);

// The display's usable area (without panels and docks), and the frame a window manager puts
// around a window, in pixels on each side.
struct WindowArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
struct WindowFrame {
  int top = 0;
  int left = 0;
  int bottom = 0;
  int right = 0;
};

// Where a window's inside goes and how large it is, in display coordinates.
struct WindowPlace {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The window for a picture of the shape: its inside as ChooseWindowSize gives it for the usable
// area less the frame and less a margin of `margin` pixels on each side around the picture (at
// most maxFactor times the shape where it is 1 or more, when no scale is chosen), plus the
// margins; placed so that the window with its frame is centred in the area, its top left corner
// never outside it. An area of no size leaves the window at the area's origin.
WindowPlace PlaceWindow(int scale, const WindowArea& usable, const WindowFrame& frame,
                        int shapeWidth, int shapeHeight, int maxFactor = 0, int margin = 0);

// A position along one axis of the output (fractions allowed) as a pixel of an image of imageSize
// pixels shown over [start, start + size); rounded down, not kept inside the image.
int OutputToImage(double position, int start, int size, int imageSize);

// The output position of the middle of an image pixel.
double ImageToOutput(int pixel, int start, int size, int imageSize);

}  // namespace mirak::machine
