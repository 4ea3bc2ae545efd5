// The window as a person meets it on a screen of a given size (with_xvfb.sh --screen): the tools'
// window and mirak's player opening at the largest whole scale that fits, or at the scale chosen;
// the title of a window that lingers at the end; the player's keys (Space pauses, Ctrl+F5 a
// screenshot named on standard error, q closes); mirak show's cursor scaled to fit, its pixels read
// back from the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "machine/png.h"
#include "machine/screen.h"
#include "tests/harness/harness.h"
#include "tests/support/novar_pictures.h"
#include "tests/window/desktop.h"

namespace mirak::test {
namespace {

using namespace std::chrono_literals;

// The order, by width and then by height, lets a size be the key of the std::map tables that
// ForThisScreen looks up. Equality serves the EXPECT_EQ checks on window sizes.
struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
  bool operator<(const Size& other) const {
    return width != other.width ? width < other.width : height < other.height;
  }
};

// GoogleTest prints a Size through this when a comparison fails, and ForThisScreen uses it to name
// the screen it has no figure for.
std::ostream& operator<<(std::ostream& out, const Size& size) {
  return out << size.width << " x " << size.height;
}

// Reads the two numbers xdotool prints, such as "1366 768". Output that does not parse leaves 0 x
// 0, which no table here holds, so a test that looks its figures up fails instead of passing on a
// wrong size.
Size ScreenSize() {
  const CommandResult geometry = RunCommand("xdotool getdisplaygeometry");
  Size size;
  std::sscanf(geometry.output.c_str(), "%d %d", &size.width, &size.height);
  return size;
}

// The defaults stand for a window that was never found: -1 fails the checks that the position is
// at least 0, and the size 0 x 0 equals no size expected of an open window.
struct Geometry {
  int x = -1, y = -1;
  Size size;
};

// With --shell, xdotool prints lines of the form NAME=value, from which the four values are picked
// by name.
Geometry GeometryOf(const std::string& window) {
  const CommandResult shell = RunCommand("xdotool getwindowgeometry --shell " + window);
  return Geometry{ShellValue(shell.output, "X"), ShellValue(shell.output, "Y"),
                  Size{ShellValue(shell.output, "WIDTH"), ShellValue(shell.output, "HEIGHT")}};
}

// What a test expects on the screen sizes it runs on; a screen it has no figure for fails.
template <typename T>
std::optional<T> ForThisScreen(const std::map<Size, T>& table) {
  const auto found = table.find(ScreenSize());
  if (found == table.end()) {
    // ADD_FAILURE records the failure but does not leave the function, and an ASSERT cannot stand
    // in a function that returns a value. The caller therefore gets nothing back and must stop its
    // test with ASSERT_TRUE before it uses the figure.
    ADD_FAILURE() << "no expectation for a screen of " << ScreenSize();
    return std::nullopt;
  }
  return found->second;
}

// The environment of a run that opens a real window. With linger set, the window stays open after
// the program has ended until a key or a click; without it, the run ends with the program.
std::map<std::string, std::string> WindowEnvironment(bool linger) {
  const char* display = std::getenv("DISPLAY");
  // An unset DISPLAY becomes an empty string, since a std::string must not be built from a null
  // pointer.
  return {{"MIRAK_DISPLAY", "window"},
          {"DISPLAY", display != nullptr ? display : ""},
          {"MIRAK_LINGER", linger ? "1" : "0"}};
}

// Plays the person at the window while the tool runs. Run returns when the tool has ended, so the
// user's part has to start before it on a thread of its own and wait there for the window. The
// join before the return means that the locals a test's lambda captured by reference are written
// completely before the test reads them, and outlive the thread.
ToolResult RunWithUser(Harness& harness, const ToolRun& run, const std::function<void()>& user) {
  std::thread acting(user);
  ToolResult result = harness.Run(run);
  acting.join();
  return result;
}

// Ending of a window's title once its program has finished. Waiting for a title with it tells a
// finished program from one still at work, so the final picture can be read.
constexpr const char* kLingering = " (a key or a click closes the window)";

// The colour index the window shows as 0xRRGGBB, or -1 for a colour outside the 16.
int IndexOf(std::uint32_t rgb) {
  const auto& palette = machine::VgaPalette8();
  // Packs each palette entry as 0xRRGGBB and compares; if two entries had the same colour, the
  // lower index would be returned.
  for (int i = 0; i < 16; ++i) {
    const auto& c = palette[static_cast<std::size_t>(i)];
    if (rgb == ((std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b)) return i;
  }
  return -1;
}

// ---- The tools' window --------------------------------------------------------------------

TEST(WindowScreenTest, ToolWindowFitsTheScreenAtTheLargestWholeScaleUnlessMirakScaleChooses) {
  const std::optional<Size> fitting = ForThisScreen<Size>({
      {{1366, 768}, {640, 480}},     // 2 x 480 is taller than the screen
      {{1280, 1024}, {1280, 960}},   // scale 2
      {{2560, 1600}, {1920, 1440}},  // scale 3; 4 x 640 would fit the width, not the height
  });
  ASSERT_TRUE(fitting);
  struct Case {
    const char* scale;  // MIRAK_SCALE, or "" for unset
    Size expected;
  };
  // The chosen scale 2 is expected to give 1280 x 960 even on a screen 768 rows high, where it
  // does not fit. That is why the position on the screen is checked just for the run without
  // MIRAK_SCALE.
  for (const Case& c : {Case{"", *fitting}, Case{"2", Size{1280, 960}}}) {
    SCOPED_TRACE(std::string("MIRAK_SCALE=") + c.scale);
    Harness harness;
    ToolRun run;
    run.tool = "novar";
    run.environment = WindowEnvironment(false);
    // Set just for a real value, so that the first case tests the variable being absent and not an
    // empty one.
    if (*c.scale != '\0') run.environment["MIRAK_SCALE"] = c.scale;
    run.timeout = 60s;
    Geometry geometry;
    const ToolResult result = RunWithUser(harness, run, [&] {
      const std::optional<std::string> window = AwaitWindow("NOVAR", 20s);
      if (!window) return;
      std::this_thread::sleep_for(200ms);
      geometry = GeometryOf(*window);
      RequestWindowClose(*window);
    });
    // novar gets no input here and is closed before its work is done, which is expected to give
    // status 4. A lingering window closed after the program's end gives 0, as the next test
    // checks.
    EXPECT_EQ(result.exitStatus, 4) << result.standardError;
    EXPECT_EQ(geometry.size, c.expected);
    if (*c.scale == '\0') {
      // The whole window is on the screen, novar's prompts at its top included.
      const Size screen = ScreenSize();
      EXPECT_GE(geometry.x, 0);
      EXPECT_GE(geometry.y, 0);
      EXPECT_LE(geometry.x + geometry.size.width, screen.width);
      EXPECT_LE(geometry.y + geometry.size.height, screen.height);
    }
  }
}

TEST(WindowScreenTest, LingeringToolWindowSaysAKeyOrAClickClosesIt) {
  Harness harness;
  WriteTwoNovarPictures(harness);
  ToolRun run;
  run.tool = "novar";
  // The answers to novar's prompts, one a line. With them it ends by itself, which is what brings
  // the window into its lingering state.
  run.standardInput = "clip\nA*.KZ7\n2\n";
  run.environment = WindowEnvironment(true);
  run.timeout = 60s;
  bool lingered = false;
  const ToolResult result = RunWithUser(harness, run, [&] {
    const std::string title = std::string("NOVAR") + kLingering;
    const std::optional<std::string> window = AwaitWindow(title, 30s);
    if (!window) return;
    lingered = true;
    std::this_thread::sleep_for(300ms);
    // A second look after 300 ms: the title alone could also be that of a window about to vanish.
    EXPECT_TRUE(FindWindow(title)) << "the window did not stay for a key or a click";
    RunCommand("xdotool mousemove --sync --window " + *window + " 20 20 click 1");
  });
  EXPECT_TRUE(lingered) << "no window titled to say how it closes";
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_TRUE(harness.Exists("CLIP.ZRQ"));
  EXPECT_FALSE(FindWindow(std::string("NOVAR") + kLingering));
  // Standard error says it too, for a screen without a title bar.
  EXPECT_NE(result.standardError.find(
                "novar ended (status 0); a key or a click in the window closes it\n"),
            std::string::npos)
      << result.standardError;
}

TEST(WindowScreenTest, AFinishedWindowLeavesDriveCFreeWhileItLingers) {
  Harness harness;
  ToolRun run;
  run.tool = "mirak";
  run.arguments = {"speka"};
  run.environment = WindowEnvironment(true);
  run.timeout = 60s;
  CommandResult other;
  std::chrono::steady_clock::duration otherTook{};
  const ToolResult result = RunWithUser(harness, run, [&] {
    const std::optional<std::string> window = AwaitWindow(std::string("SPEKA") + kLingering, 30s);
    if (!window) return;
    // Another mirak on the same drive and in the same folder, headless, while the window waits
    // for a key.
    const auto start = std::chrono::steady_clock::now();
    // The second mirak runs while the first still shows its window. "timeout 20" ends it if it
    // blocks, which gives a status other than 0, and 2>&1 puts its standard error into the output
    // that is searched below for the waiting message.
    other =
        RunCommand("cd '" + harness.DriveC().string() + "' && MIRAK_DRIVE_C='" +
                   harness.DriveC().string() + "' MIRAK_DISPLAY=none MIRAK_LINGER=0 timeout 20 '" +
                   (Harness::BinaryFolder() / "mirak").string() + "' speka 2>&1");
    otherTook = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(FindWindow(std::string("SPEKA") + kLingering)) << "the window did not linger";
    RunCommand("xdotool mousemove --sync --window " + *window + " 20 20 click 1");
  });
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(other.status, 0) << other.output;
  EXPECT_EQ(other.output.find("waiting for another mirak"), std::string::npos) << other.output;
  // Half of the 20 seconds the command may take, so a run that waited a while for the drive and
  // then succeeded fails here too.
  EXPECT_LT(otherTook, 10s);
  // Both left the size speka asks for.
  EXPECT_EQ(harness.ReadText("MIRAK/MIRAKWIN.TXT"), "speka 260 60\r\n");
}

// ---- mirak play ---------------------------------------------------------------------------

constexpr int kFrameWidth = 16, kFrameHeight = 12;

// Frame k is all of colour FrameColour(k).
int FrameColour(int k) { return 1 + k % 15; }

// Builds a video of 16 x 12 frames: three bytes to open the file, then for each frame a three-byte
// head and 192 pixels of three bytes (column, row, colour). A frame takes 3 + 576 = 579 bytes, so
// two frames make a file of 3 + 1158 = 1161. FrameColour runs from 1 to 15 and starts again, so no
// frame is black and neighbouring frames differ.
Bytes PlainVideo(int frames) {
  // Written a byte at a time: GCC 12 at -O3 takes the vector's growth by a list for a write out
  // of bounds.
  Bytes bytes{'Q', 'M', ' '};
  auto add = [&bytes](std::initializer_list<int> values) {
    for (int value : values) bytes.push_back(static_cast<std::uint8_t>(value));
  };
  constexpr int kCount = kFrameWidth * kFrameHeight;
  for (int k = 0; k < frames; ++k) {
    // The pixel count is split in base 255, not 256: 192 becomes 0 and 192, while 300 would become
    // 1 and 45.
    add({kCount / 255, kCount % 255, 0x20});
    for (int dy = 0; dy < kFrameHeight; ++dy) {
      for (int dx = 0; dx < kFrameWidth; ++dx) add({dx, dy, FrameColour(k)});
    }
  }
  return bytes;
}

// Writes the video to the harness's drive C and prepares a lingering run of the player on it. The
// options follow the file name, and callers may add more arguments or environment to the returned
// run before they start it.
ToolRun Play(Harness& harness, int frames, std::vector<std::string> options) {
  harness.WriteFile("V.ZRQ", PlainVideo(frames));
  ToolRun run;
  run.tool = "mirak";
  run.arguments = {"play", (harness.DriveC() / "V.ZRQ").string()};
  run.arguments.insert(run.arguments.end(), options.begin(), options.end());
  run.environment = WindowEnvironment(true);
  run.screenshot = false;
  run.timeout = 60s;
  return run;
}

TEST(WindowScreenTest, PlayerWindowFitsTheScreenOrIsScaleTimesTheFrame) {
  // 16 x 12 at most 16 times, with the grey frame of a small picture around it; a chosen scale is
  // the window's size exactly.
  const std::optional<Size> fitting = ForThisScreen<Size>({
      {{1366, 768}, {258, 194}},
      {{1280, 1024}, {258, 194}},
      {{2560, 1600}, {258, 194}},
  });
  ASSERT_TRUE(fitting);
  struct Case {
    std::vector<std::string> options;
    Size expected;
  };
  for (const Case& c : {Case{{}, *fitting}, Case{{"--scale", "5"}, Size{80, 60}}}) {
    SCOPED_TRACE(c.options.empty() ? "no --scale" : "--scale 5");
    Harness harness;
    ToolRun run = Play(harness, 2, c.options);
    // One frame a second keeps the two-frame video playing for about two seconds, so that the
    // window can be found under its title without the lingering text.
    run.arguments.push_back("--rate=1");
    Geometry geometry;
    const ToolResult result = RunWithUser(harness, run, [&] {
      const std::optional<std::string> window = AwaitWindow("mirak play V.ZRQ", 20s);
      if (!window) return;
      geometry = GeometryOf(*window);
      RequestWindowClose(*window);
    });
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(geometry.size, c.expected);
  }
}

TEST(WindowScreenTest, PlayerPausesOnSpaceSavesAFrameOnCtrlF5AndClosesOnQ) {
  Harness harness;
  constexpr int kFrames = 50;  // ten seconds at 5 a second
  const ToolRun run = Play(harness, kFrames, {"--scale", "8", "--rate", "5"});
  // The value -2 means that no pixel was read, as distinct from the -1 of IndexOf for a colour
  // outside the palette. Both fail the checks that a colour is at least 1.
  struct Seen {
    bool window = false;
    bool pausedTitle = false;
    int pausedColour = -2, pausedLater = -2, goneOn = -2;
    // The pause sign's black outline (left of its first bar) while paused and after.
    std::optional<std::uint32_t> signPaused, signGoneOn;
  } seen;
  const auto colourAt = [](const std::string& window) {
    // At scale 8 the window is 128 x 96, so this is its middle. A frame has a single colour, so
    // one pixel tells which frame is shown.
    const std::optional<std::uint32_t> rgb = WindowPixel(window, 64, 48);
    return rgb ? IndexOf(*rgb) : -2;
  };
  const auto start = std::chrono::steady_clock::now();
  const ToolResult result = RunWithUser(harness, run, [&] {
    const std::optional<std::string> window = AwaitWindow("mirak play V.ZRQ", 20s);
    if (!window) return;
    seen.window = true;
    // "xdotool key" without a window sends the key to whatever has the focus, so the player must
    // have it before the first Space.
    RunCommand("xdotool windowfocus --sync " + *window);
    std::this_thread::sleep_for(300ms);
    RunCommand("xdotool key space");
    seen.pausedTitle = AwaitWindow("mirak play V.ZRQ (paused: Space goes on)", 5s).has_value();
    std::this_thread::sleep_for(100ms);
    seen.pausedColour = colourAt(*window);
    seen.signPaused = WindowPixel(*window, 3, 10);
    // A player that ignored the pause would be four or five frames further on by now. Colours
    // repeat after 15 frames, so it could not show the same colour by chance.
    std::this_thread::sleep_for(900ms);  // four and a half frames' time
    seen.pausedLater = colourAt(*window);
    // Pressed while paused, so that the frame saved is known: its colour must be pausedColour.
    RunCommand("xdotool key ctrl+F5");
    std::this_thread::sleep_for(300ms);
    RunCommand("xdotool key space");
    // About three and a half frames' time, enough for the colour to change and too short for the
    // 15 colours to come round again.
    std::this_thread::sleep_for(700ms);
    seen.goneOn = colourAt(*window);
    seen.signGoneOn = WindowPixel(*window, 3, 10);
    RunCommand("xdotool key q");
  });
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  ASSERT_TRUE(seen.window);
  // The video alone lasts ten seconds and the window would then linger, so a run shorter than nine
  // was ended by the key.
  EXPECT_LT(took, 9s) << "q did not close the player before the video's end";
  EXPECT_TRUE(seen.pausedTitle);
  EXPECT_GE(seen.pausedColour, 1);
  EXPECT_EQ(seen.pausedLater, seen.pausedColour) << "frames went on while paused";
  EXPECT_GE(seen.goneOn, 1);
  EXPECT_NE(seen.goneOn, seen.pausedColour) << "frames did not go on after the second Space";
  // The sign stands on the picture (whose frames are never black) only while paused.
  EXPECT_EQ(seen.signPaused, std::optional<std::uint32_t>(0)) << "no pause sign on the picture";
  ASSERT_TRUE(seen.signGoneOn);
  EXPECT_EQ(IndexOf(*seen.signGoneOn), seen.goneOn) << "the pause sign stayed";

  // The screenshot is the paused frame at its own size, and standard error says where it went.
  const std::filesystem::path shot = std::filesystem::canonical(harness.DriveC()) / "mirak0001.png";
  EXPECT_NE(result.standardError.find("screenshot written to " + shot.string()), std::string::npos)
      << result.standardError;
  ASSERT_TRUE(std::filesystem::exists(shot));
  const machine::IndexedImage image = machine::ReadIndexedPng(shot);
  EXPECT_EQ(image.width, kFrameWidth);
  EXPECT_EQ(image.height, kFrameHeight);
  // All 192 pixels have the frame's colour: the saved picture is neither scaled up nor marked with
  // the pause sign seen in the window.
  EXPECT_EQ(image.pixels, std::vector<std::uint8_t>(kFrameWidth * kFrameHeight,
                                                    static_cast<std::uint8_t>(seen.pausedColour)));
}

TEST(WindowScreenTest, PlayerLingersOnTheLastFrameUntilAKey) {
  Harness harness;
  // Three frames at 20 a second are over after about 150 ms. Their colours are 1, 2 and 3, so 3 in
  // the lingering window means that the last frame stayed.
  const ToolRun run = Play(harness, 3, {"--scale", "4", "--rate", "20"});
  int lastColour = -2;
  const ToolResult result = RunWithUser(harness, run, [&] {
    const std::optional<std::string> window =
        AwaitWindow(std::string("mirak play V.ZRQ") + kLingering, 20s);
    if (!window) return;
    const std::optional<std::uint32_t> rgb = WindowPixel(*window, 30, 20);
    if (rgb) lastColour = IndexOf(*rgb);
    RunCommand("xdotool windowfocus --sync " + *window + " key x");
  });
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(lastColour, FrameColour(2));
}

// ---- Pictures -----------------------------------------------------------------------------

// A cursor as zeiko writes it: 14 x 15, colour 16 where the picture had none.
std::vector<std::uint8_t> CursorIndices() {
  // The part right of the diagonal is transparent: x = 5, y = 3 gives 16. The rest runs through
  // the colours: x = 2, y = 3 gives 8, and x = 2, y = 7 gives 16 % 16 = 0. The pattern differs
  // along rows and columns, so a shifted or mirrored picture would not pass for the right one.
  std::vector<std::uint8_t> indices;
  for (int y = 0; y < 15; ++y) {
    for (int x = 0; x < 14; ++x) {
      indices.push_back(x > y ? 16 : static_cast<std::uint8_t>((x + 2 * y) % 16));
    }
  }
  return indices;
}

// The cursor file: each row's 14 values and the two values 16 that close it.
Bytes CursorFile(const std::vector<std::uint8_t>& indices) {
  // The file has no header: 15 rows of 14 + 2 bytes make 240. Row 1, for example, is taken from
  // indices 14 to 27.
  Bytes bytes;
  for (int y = 0; y < 15; ++y) {
    bytes.insert(bytes.end(), indices.begin() + y * 14, indices.begin() + (y + 1) * 14);
    bytes.insert(bytes.end(), {16, 16});
  }
  return bytes;
}

TEST(WindowScreenTest, ShowDrawsACursorScaledToFitWithItsTransparentPixelsAsAChequer) {
  // At most 16 times, in a one-pixel grey frame: the cursor is smaller than a quarter of every
  // screen.
  const std::optional<int> scale = ForThisScreen<int>({
      {{1366, 768}, 16},
      {{1280, 1024}, 16},
      {{2560, 1600}, 16},
  });
  ASSERT_TRUE(scale);
  const std::vector<std::uint8_t> cursor = CursorIndices();
  Harness harness;
  harness.WriteFile("CURSOR.CUR", CursorFile(cursor));
  ToolRun run;
  run.tool = "mirak";
  run.arguments = {"show", "CURSOR.CUR"};
  run.environment = WindowEnvironment(true);
  run.screenshot = false;
  run.timeout = 60s;
  std::optional<WindowCapture> capture;
  bool lingering = false;
  const ToolResult result = RunWithUser(harness, run, [&] {
    const std::optional<std::string> window =
        AwaitWindow(std::string("mirak show CURSOR.CUR") + kLingering, 20s);
    if (!window) return;
    lingering = true;
    std::this_thread::sleep_for(300ms);
    // Taken before the click, which closes the window and leaves nothing to read.
    capture = CaptureWindow(*window);
    RunCommand("xdotool windowfocus --sync " + *window + " key ctrl+F5");
    // Gives the screenshot time to be written before the click ends the program.
    std::this_thread::sleep_for(300ms);
    RunCommand("xdotool mousemove --sync --window " + *window + " 5 5 click 1");
  });
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  ASSERT_TRUE(lingering) << "no window titled to say how it closes";
  ASSERT_TRUE(capture);
  // At scale 16 this is 226 x 242. The size is asserted first because the loop below derives the
  // expected colours from it.
  ASSERT_EQ(capture->width, 14 * *scale + 2);
  ASSERT_EQ(capture->height, 15 * *scale + 2);
  int wrong = 0;
  for (int wy = 0; wy < capture->height; ++wy) {
    for (int wx = 0; wx < capture->width; ++wx) {
      const int x = wx - 1, y = wy - 1;  // in the picture, inside its frame
      const bool frame = x < 0 || y < 0 || x >= 14 * *scale || y >= 15 * *scale;
      // Maps a window pixel back to the cursor pixel it enlarges. At scale 16, window pixel 40,50
      // is picture position 39,49, which is column 2 of row 3, index 3 * 14 + 2 = 44. The grey
      // frame must not be looked up, since the row below the picture would lie past the end of the
      // vector; its 0 is a filler that is not used.
      const std::uint8_t index =
          frame ? 0 : cursor[static_cast<std::size_t>(y / *scale) * 14 + x / *scale];
      std::uint32_t expected = 0;
      if (frame) {
        expected = 0x808080u;
      } else if (index == 16) {
        // The chequer's squares are 8 window pixels wide whatever the scale, counted from the
        // picture's corner. At scale 16 a transparent cursor pixel shows two by two of them, the
        // upper left one dark.
        expected = (x / 8 + y / 8) % 2 == 0 ? 0x666666u : 0x999999u;
      } else {
        const auto& c = machine::VgaPalette8()[index];
        expected = (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
      }
      // The counter goes up just for a wrong pixel, because && evaluates its right side after a
      // mismatch alone. The first five are described and the rest merely counted, which keeps a
      // wholly wrong picture from flooding the log.
      if (capture->At(wx, wy) != expected && ++wrong <= 5) {
        ADD_FAILURE() << "window pixel " << wx << "," << wy << " shows " << std::hex
                      << capture->At(wx, wy) << ", not " << expected;
      }
    }
  }
  EXPECT_EQ(wrong, 0);

  // Ctrl+F5 saves the picture as it is, its pixels without a colour transparent.
  ASSERT_TRUE(harness.Exists("mirak0001.png")) << result.standardError;
  const machine::IndexedImage shot = machine::ReadIndexedPng(harness.DriveC() / "mirak0001.png");
  EXPECT_EQ(shot.width, 14);
  EXPECT_EQ(shot.height, 15);
  // The transparent pixels must come back as index 16, not as the greys of the chequer that the
  // window draws for them.
  EXPECT_EQ(shot.pixels, cursor);
}

// A KZ7 picture of 64 x 48 pixels, all bright white.
Bytes WhitePicture() {
  // A row of 64 pixels is 8 runs, so 48 rows take 384 bytes after the 7 of the header. The vector
  // is first filled with the run byte throughout, and the header is then copied over its start.
  Bytes bytes(7 + 8 * 48, 0xF8);  // runs of 8 pixels of colour 15 after the header
  const std::uint8_t header[] = {'K', 'Z', '7', 0, 64, 0, 48};
  std::copy(std::begin(header), std::end(header), bytes.begin());
  return bytes;
}

TEST(WindowScreenTest, ShowFitsFullScreenOnAltEnterAndBack) {
  // Where the 64 x 48 picture, 16 times (the most a picture is shown at), stands in full screen:
  // its first and last column in the middle row. On the large screen it has its grey frame.
  struct Expected {
    int first, last;
    Size window;
  };
  // The picture is 1024 columns wide and centred: (1366 - 1024) / 2 = 171, and its last column is
  // 171 + 1023 = 1194. On a screen 768 rows high the picture fills the height, leaving no room for
  // the grey frame; the larger one has room, hence 1026 x 770.
  const std::optional<Expected> expected = ForThisScreen<Expected>({
      {{1366, 768}, {171, 1194, {1024, 768}}},
      {{2560, 1600}, {768, 1791, {1026, 770}}},
  });
  ASSERT_TRUE(expected);
  Harness harness;
  harness.WriteFile("P.KZ7", WhitePicture());
  ToolRun run;
  run.tool = "mirak";
  run.arguments = {"show", "P.KZ7"};
  run.environment = WindowEnvironment(true);
  run.screenshot = false;
  run.timeout = 60s;
  Geometry opened, full, back;
  int first = -1, last = -1;
  const ToolResult result = RunWithUser(harness, run, [&] {
    const std::optional<std::string> window =
        AwaitWindow(std::string("mirak show P.KZ7") + kLingering, 20s);
    if (!window) return;
    opened = GeometryOf(*window);
    RunCommand("xdotool windowfocus --sync " + *window + " key alt+Return");
    std::this_thread::sleep_for(700ms);
    full = GeometryOf(*window);
    if (const std::optional<WindowCapture> capture = CaptureWindow(*window)) {
      const int y = capture->height / 2;
      for (int x = 0; x < capture->width; ++x) {
        // Black bars and the grey frame are passed over. The first white column is kept and the
        // last one overwritten until the row ends; without any white both stay -1 and the checks
        // fail.
        if (capture->At(x, y) != 0xFFFFFFu) continue;
        if (first < 0) first = x;
        last = x;
      }
    }
    RunCommand("xdotool windowfocus --sync " + *window + " key alt+Return");
    std::this_thread::sleep_for(700ms);
    back = GeometryOf(*window);
    RunCommand("xdotool mousemove --sync --window " + *window + " 5 5 click 1");
  });
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(opened.size, expected->window);
  EXPECT_EQ(full.size, ScreenSize());
  EXPECT_EQ(first, expected->first);
  EXPECT_EQ(last, expected->last);
  EXPECT_EQ(back.size, expected->window);
}

// The numbers after "=" in a line of xprop or xwininfo output ("... = 1, 1, 20, 5").
std::vector<int> NumbersAfter(const std::string& text, const std::string& label) {
  std::vector<int> numbers;
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return numbers;
  // If the line is the last and has no newline, find gives npos; the length is then huge and
  // substr cuts it at the end of the text.
  const std::string line = text.substr(at + label.size(), text.find('\n', at) - at - label.size());
  for (std::size_t i = 0; i < line.size();) {
    if (std::isdigit(static_cast<unsigned char>(line[i])) != 0) {
      std::size_t used = 0;
      // stoi reports how many characters it took, so the scan goes on behind the number: "1, 1,
      // 20, 5" gives 1, 1, 20 and 5, not the single digits.
      numbers.push_back(std::stoi(line.substr(i), &used));
      i += used;
    } else {
      ++i;
    }
  }
  return numbers;
}

TEST(WindowScreenTest, UnderAWindowManagerTheWindowWithItsFrameStaysOnTheScreenCentred) {
  // A window manager that follows the EWMH convention sets this property on the root window.
  // Without one there is no title bar or border to measure, so the test is skipped and does not
  // fail.
  if (RunCommand("xprop -root _NET_SUPPORTING_WM_CHECK").output.find("window id") ==
      std::string::npos) {
    GTEST_SKIP() << "no window manager on this X server (with_xvfb.sh --window-manager)";
  }
  const Size screen = ScreenSize();
  struct Case {
    const char* what;
    std::string title;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {"a picture of 64 x 48", std::string("mirak show P.KZ7") + kLingering, {"show", "P.KZ7"}},
      {"the tools' screen", "NOVAR", {"novar"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness harness;
    harness.WriteFile("P.KZ7", WhitePicture());
    ToolRun run;
    run.tool = "mirak";
    run.arguments = c.arguments;
    run.environment = WindowEnvironment(true);
    run.screenshot = false;
    run.timeout = 60s;
    std::vector<int> frame, place;
    const ToolResult result = RunWithUser(harness, run, [&] {
      const std::optional<std::string> window = AwaitWindow(c.title, 20s);
      if (!window) return;
      std::this_thread::sleep_for(500ms);
      // If the window has no such property, the output has no "=" and the vector stays empty,
      // which the size check below reports.
      frame = NumbersAfter(RunCommand("xprop -id " + *window + " _NET_FRAME_EXTENTS").output, "=");
      const std::string info = RunCommand("xwininfo -id " + *window).output;
      for (const char* label :
           {"Absolute upper-left X:", "Absolute upper-left Y:", "Width:", "Height:"}) {
        const std::vector<int> value = NumbersAfter(info, label);
        // A label that is not found still adds an entry, so the four values keep their places for
        // the indexing below.
        place.push_back(value.empty() ? -1 : value[0]);
      }
      RequestWindowClose(*window);
    });
    ASSERT_EQ(frame.size(), 4u) << "no frame extents";
    ASSERT_EQ(place.size(), 4u);
    // _NET_FRAME_EXTENTS lists left, right, top and bottom, in that order.
    const int left = frame[0], right = frame[1], top = frame[2], bottom = frame[3];
    const int x = place[0], y = place[1], width = place[2], height = place[3];
    // The position is that of the window's contents, so the frame's outer edge lies further out by
    // the border's width.
    EXPECT_GE(x - left, 0);
    EXPECT_GE(y - top, 0);
    const int rightGap = screen.width - (x + width + right);
    const int bottomGap = screen.height - (y + height + bottom);
    EXPECT_GE(rightGap, 0) << "the frame's right edge is off the screen";
    EXPECT_GE(bottomGap, 0) << "the frame's bottom edge is off the screen";
    // When the space left over is odd, it cannot be shared equally and the two gaps differ by one
    // pixel.
    EXPECT_LE(std::abs((x - left) - rightGap), 1) << "not centred across";
    EXPECT_LE(std::abs((y - top) - bottomGap), 1) << "not centred down";
    if (c.arguments[0] == "show") {
      // The largest whole scale at which the picture and the frame fit, at most 16.
      const int factor =
          std::min({16, (screen.width - left - right) / 64, (screen.height - top - bottom) / 48});
      EXPECT_EQ(width, 64 * factor);
      EXPECT_EQ(height, 48 * factor);
    }
    (void)result;
  }
}

// The scales 9, 0, x and 12 must be refused with status 2 before a window opens. The 12 also shows
// that the whole value is read, not just its first digit.
TEST(WindowScreenTest, ShowAndPlayTakeMirakScaleAndRefuseAnUnusableOne) {
  struct Case {
    const char* command;  // "show" or "play"
    const char* scale;
    int status;
    Size window;  // for a usable scale
  };
  const Case cases[] = {
      {"show", "1", 0, {14, 15}}, {"show", "3", 0, {42, 45}}, {"play", "2", 0, {32, 24}},
      {"show", "9", 2, {}},       {"show", "0", 2, {}},       {"play", "x", 2, {}},
      {"play", "12", 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " with MIRAK_SCALE=" + c.scale);
    Harness harness;
    ToolRun run;
    std::string title;
    if (std::string(c.command) == "show") {
      harness.WriteFile("CURSOR.CUR", CursorFile(CursorIndices()));
      run.tool = "mirak";
      run.arguments = {"show", "CURSOR.CUR"};
      run.environment = WindowEnvironment(true);
      run.screenshot = false;
      run.timeout = 60s;
      title = std::string("mirak show CURSOR.CUR") + kLingering;
    } else {
      run = Play(harness, 1, {});
      title = std::string("mirak play V.ZRQ") + kLingering;
    }
    // Added last, because both branches above replace the run's environment.
    run.environment["MIRAK_SCALE"] = c.scale;
    Geometry geometry;
    const ToolResult result = RunWithUser(harness, run, [&] {
      // A refused scale opens no window, so waiting for one would just cost the full 20 seconds.
      if (c.status != 0) return;
      const std::optional<std::string> window = AwaitWindow(title, 20s);
      if (!window) return;
      geometry = GeometryOf(*window);
      // The click goes to 1,1 because the smallest window here is 14 x 15; the 20,20 used in other
      // tests would miss it.
      RunCommand("xdotool mousemove --sync --window " + *window + " 1 1 click 1");
    });
    EXPECT_EQ(result.exitStatus, c.status) << result.standardError;
    if (c.status == 0) {
      EXPECT_EQ(geometry.size, c.window);
    } else {
      // Compares the whole of standard error, so a further message beside this one would fail the
      // test.
      EXPECT_EQ(result.standardError, std::string("mirak ") + c.command +
                                          ": MIRAK_SCALE=" + c.scale +
                                          ": the scale must be a whole number from 1 to 8\n");
    }
  }
}

TEST(WindowScreenTest, ShowWithoutADisplayAsksForAPng) {
  Harness harness;
  harness.WriteFile("CURSOR.CUR", CursorFile(CursorIndices()));
  ToolRun run;
  run.tool = "mirak";
  run.arguments = {"show", "CURSOR.CUR"};
  // Both display variables are emptied, so that neither X nor Wayland offers a screen. No window
  // can appear, so the harness runs the tool directly, without a user's thread.
  run.environment = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
  run.screenshot = false;
  const ToolResult result = harness.Run(run);
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_NE(result.standardError.find("--png"), std::string::npos) << result.standardError;
}

}  // namespace
}  // namespace mirak::test
