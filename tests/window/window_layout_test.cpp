// Where the picture stands in windows of various sizes, the size a window opens at, and the
// mapping of window positions to screen pixels and back.
#include "machine/window/window_layout.h"

#include <gtest/gtest.h>

namespace mirak::machine {
namespace {

struct FitCase {
  int outputWidth, outputHeight;
  PictureRect expected;
};

TEST(WindowLayoutTest, PictureTakesTheLargestWholeScaleOrLetterboxesBelowOne) {
  const FitCase cases[] = {
      {1280, 960, {0, 0, 1280, 960}},       // the window as opened at scale 2
      {640, 480, {0, 0, 640, 480}},         // scale 1
      {1920, 1080, {320, 60, 1280, 960}},   // full screen: 2 fits, 3 does not in height
      {1300, 2000, {10, 520, 1280, 960}},   // tall window: width decides
      {2000, 1439, {360, 239, 1280, 960}},  // one row short of scale 3
      {2000, 1440, {40, 0, 1920, 1440}},
      {400, 600, {0, 150, 400, 300}},  // smaller than 640 x 480: largest 4:3, bars above and below
      {600, 300, {100, 0, 400, 300}},  // bars left and right
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.outputWidth << " x " << c.outputHeight);
    const PictureRect rect = FitPicture(c.outputWidth, c.outputHeight);
    EXPECT_EQ(rect.x, c.expected.x);
    EXPECT_EQ(rect.y, c.expected.y);
    EXPECT_EQ(rect.width, c.expected.width);
    EXPECT_EQ(rect.height, c.expected.height);
  }
}

TEST(WindowLayoutTest, PictureOfAnotherShapeKeepsItsProportions) {
  const struct {
    int outputWidth, outputHeight, shapeWidth, shapeHeight;
    PictureRect expected;
  } cases[] = {
      {714, 768, 14, 15, {0, 1, 714, 765}},  // a cursor: 51 times
      {1024, 768, 16, 12, {0, 0, 1024, 768}},
      {10, 30, 14, 15, {0, 10, 10, 10}},  // smaller than the picture: its proportions, rounded down
      {256, 100, 256, 256, {78, 0, 100, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.shapeWidth << " x " << c.shapeHeight << " in "
                                    << c.outputWidth << " x " << c.outputHeight);
    const PictureRect rect = FitPicture(c.outputWidth, c.outputHeight, c.shapeWidth, c.shapeHeight);
    EXPECT_EQ(rect.x, c.expected.x);
    EXPECT_EQ(rect.y, c.expected.y);
    EXPECT_EQ(rect.width, c.expected.width);
    EXPECT_EQ(rect.height, c.expected.height);
  }
}

TEST(WindowLayoutTest, PictureIsShownAtMostTheLargestFactor) {
  const struct {
    int outputWidth, outputHeight, shapeWidth, shapeHeight, maxFactor;
    PictureRect expected;
  } cases[] = {
      {1366, 768, 14, 15, 16, {571, 264, 224, 240}},  // a cursor in full screen: 16, not 51
      {1366, 768, 64, 48, 16, {171, 0, 1024, 768}},   // 16 is what fits
      {1366, 768, 64, 48, 0, {171, 0, 1024, 768}},    // no limit
      {100, 100, 200, 100, 16, {0, 25, 100, 50}},     // below one the limit does nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.shapeWidth << " x " << c.shapeHeight << " in "
                                    << c.outputWidth << " x " << c.outputHeight);
    const PictureRect rect =
        FitPicture(c.outputWidth, c.outputHeight, c.shapeWidth, c.shapeHeight, c.maxFactor);
    EXPECT_EQ(rect.x, c.expected.x);
    EXPECT_EQ(rect.y, c.expected.y);
    EXPECT_EQ(rect.width, c.expected.width);
    EXPECT_EQ(rect.height, c.expected.height);
  }
}

TEST(WindowLayoutTest, WindowAndItsFrameFitTheUsableAreaCentred) {
  const WindowFrame noFrame;
  const WindowFrame frame{30, 4, 4, 4};  // a title bar and thin borders
  const struct {
    const char* what;
    int scale;
    WindowArea usable;
    WindowFrame frame;
    int shapeWidth, shapeHeight, maxFactor, margin;
    WindowPlace expected;
  } cases[] = {
      {"a cursor with a frame below a panel",
       0,
       {0, 27, 1366, 741},
       frame,
       14,
       15,
       16,
       0,
       {571, 290, 224, 240}},
      {"the frame takes rows the cursor had: 48 times, not 51",
       0,
       {0, 0, 714, 768},
       frame,
       14,
       15,
       0,
       0,
       {21, 37, 672, 720}},
      {"the tools' screen without a frame",
       0,
       {0, 0, 1366, 768},
       noFrame,
       640,
       480,
       0,
       0,
       {363, 144, 640, 480}},
      {"a small picture with its one-pixel margin",
       0,
       {0, 0, 1366, 768},
       noFrame,
       14,
       15,
       16,
       1,
       {570, 263, 226, 242}},
      {"a chosen scale larger than the area: at the area's corner",
       3,
       {10, 20, 1366, 768},
       frame,
       640,
       480,
       0,
       0,
       {14, 50, 1920, 1440}},
      {"an area of no size", 0, {0, 0, 0, 0}, frame, 640, 480, 0, 0, {4, 30, 640, 480}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const WindowPlace place =
        PlaceWindow(c.scale, c.usable, c.frame, c.shapeWidth, c.shapeHeight, c.maxFactor, c.margin);
    EXPECT_EQ(place.x, c.expected.x);
    EXPECT_EQ(place.y, c.expected.y);
    EXPECT_EQ(place.width, c.expected.width);
    EXPECT_EQ(place.height, c.expected.height);
  }
}

TEST(WindowLayoutTest, WindowOpensAtTheChosenScaleOrTheLargestThatFitsTheUsableArea) {
  const struct {
    int scale, usableWidth, usableHeight, shapeWidth, shapeHeight;
    WindowSize expected;
  } cases[] = {
      {0, 1366, 768, 640, 480, {640, 480}},  // 2 x 480 is taller than 768
      {0, 1366, 740, 640, 480, {640, 480}},  // a panel takes some rows: still 1
      {0, 1920, 1050, 640, 480, {1280, 960}}, {0, 2560, 1600, 640, 480, {1920, 1440}},
      {0, 1919, 1440, 640, 480, {1280, 960}},  // one column short of 3
      {0, 600, 400, 640, 480, {533, 400}},     // smaller than 640 x 480: scaled down to fit
      {0, 0, 0, 640, 480, {640, 480}},         // the display cannot tell: the shape itself
      {2, 1366, 768, 640, 480, {1280, 960}},   // MIRAK_SCALE chooses, fitting or not
      {0, 1366, 768, 16, 12, {1024, 768}},     // a video's frame
      {5, 1366, 768, 16, 12, {80, 60}},        // mirak play --scale 5
      {0, 1366, 768, 14, 15, {714, 765}},      // a cursor
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "scale " << c.scale << ", " << c.shapeWidth << " x " << c.shapeHeight << " on "
                 << c.usableWidth << " x " << c.usableHeight);
    const WindowSize size =
        ChooseWindowSize(c.scale, c.usableWidth, c.usableHeight, c.shapeWidth, c.shapeHeight);
    EXPECT_EQ(size.width, c.expected.width);
    EXPECT_EQ(size.height, c.expected.height);
  }
}

TEST(WindowLayoutTest, WindowPositionsTurnIntoScreenPixelsAndBack) {
  // Scale 2 with a bar of 60 above: output rows 60 and 61 are screen row 0.
  EXPECT_EQ(OutputToImage(60, 60, 960, 480), 0);
  EXPECT_EQ(OutputToImage(61.9, 60, 960, 480), 0);
  EXPECT_EQ(OutputToImage(62, 60, 960, 480), 1);
  EXPECT_EQ(OutputToImage(1019, 60, 960, 480), 479);
  EXPECT_EQ(OutputToImage(59, 60, 960, 480), -1);  // in the bar: left for the caller to clamp
  // Text mode's 400 rows over the same 960 output rows.
  EXPECT_EQ(OutputToImage(959, 0, 960, 400), 399);
  EXPECT_EQ(OutputToImage(480, 0, 960, 400), 200);
  // The middle of a pixel maps back onto that pixel at every scale of 1 and more (below 1, some
  // pixels share an output pixel).
  for (const int size : {640, 1280, 1920}) {
    for (const int pixel : {0, 1, 319, 320, 630, 639}) {
      const double position = ImageToOutput(pixel, 7, size, 640);
      EXPECT_EQ(OutputToImage(static_cast<int>(position), 7, size, 640), pixel)
          << "size " << size << " pixel " << pixel;
    }
  }
}

}  // namespace
}  // namespace mirak::machine
