// The window display on a real X server: run under with_xvfb.sh, with xdotool typing, moving and
// clicking the real pointer, and Xlib asking the window to close as a window manager does.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "machine/console_font.h"
#include "machine/display.h"
#include "machine/host_stop.h"
#include "machine/machine.h"
#include "machine/mouse_driver.h"
#include "machine/png.h"
#include "machine/screen.h"
#include "machine/window/tool_display.h"
#include "tests/support/temp_folder.h"
#include "tests/window/desktop.h"

namespace mirak::machine {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kTitle = "MIRAKTEST";

using test::CommandResult;
using test::RunCommand;
using test::ShellValue;

// The test display's window, or nothing while none is mapped.
std::optional<std::string> FindWindow() { return test::FindWindow(kTitle); }

double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class WindowDisplayTest : public ::testing::Test {
 protected:
  WindowDisplayTest() : screen_(font_) {
    display_ = MakeWindowDisplay(DisplayContext{screen_, keyboard_, kTitle, 2});
  }

  // Keeps pumping until the condition holds; false after the timeout.
  bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 3s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      display_->Wait(5);
      if (condition()) return true;
    }
    return false;
  }

  // Runs an xdotool command while the display keeps pumping, as a tool's loop would: xdotool maps
  // characters the keymap lacks to a spare key only while it types them.
  void RunWhilePumping(const std::string& command) {
    auto done = std::async(std::launch::async, [&] { return RunCommand(command); });
    while (done.wait_for(0s) != std::future_status::ready) display_->Wait(5);
    done.get();
  }

  // Draws something, lets the window open and gives it the keyboard focus.
  std::string OpenWindow() {
    screen_.SetGraphicsMode();
    screen_.SetPixel(10, 10, 14);
    display_->ScreenChanged();
    std::optional<std::string> window;
    EXPECT_TRUE(PumpUntil([&] { return (window = FindWindow()).has_value(); }));
    if (!window) return "";
    RunCommand("xdotool windowfocus --sync " + *window);
    display_->Wait(20);
    return *window;
  }

  // The screen pixel (x, y) in root-window coordinates, at scale 2 in graphics mode.
  void MovePointerTo(const std::string& window, int x, int y) {
    RunCommand("xdotool mousemove --sync --window " + window + " " + std::to_string(2 * x + 1) +
               " " + std::to_string(2 * y + 1));
  }

  // Reads the mouse until the sample satisfies the condition (each read yields when idle).
  std::optional<MouseSample> ReadUntil(const std::function<bool(const MouseSample&)>& condition) {
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < end) {
      const MouseSample sample = display_->Mouse()->Read(MouseSample{});
      if (condition(sample)) return sample;
    }
    return std::nullopt;
  }

  ConsoleFont font_;
  Screen screen_;
  Keyboard keyboard_;
  std::unique_ptr<Display> display_;
};

TEST_F(WindowDisplayTest, OpensOnTheFirstChangeAtTheScaleWithTheToolsName) {
  display_->Pump();
  display_->Wait(50);
  EXPECT_FALSE(FindWindow()) << "a window opened before anything was drawn";

  const std::string window = OpenWindow();
  ASSERT_FALSE(window.empty());
  const CommandResult geometry = RunCommand("xdotool getwindowgeometry --shell " + window);
  EXPECT_EQ(ShellValue(geometry.output, "WIDTH"), 1280);
  EXPECT_EQ(ShellValue(geometry.output, "HEIGHT"), 960);
  // The tools see the host's clock in the window, not the headless virtual one.
  EXPECT_NE(dynamic_cast<HostClock*>(&display_->ToolClock()), nullptr);
  EXPECT_NE(display_->Mouse(), nullptr);
}

TEST_F(WindowDisplayTest, TypedKeysArriveAsBiosKeys) {
  const std::string window = OpenWindow();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(test::BindKeysym("eacute"));
  RunWhilePumping("xdotool type --delay 30 'a\xC3\xA9Z'");
  RunWhilePumping(
      "xdotool key --delay 30 Return BackSpace Escape Tab Up Down Left Right Home End Prior Next "
      "Insert Delete F1 F10 F12 shift+F1 ctrl+Left ctrl+a KP_Enter");
  const std::vector<std::string> expected = {
      "a",        "\x82",        "Z",        "\r",       "\b",       "\x1b",
      "\t",       {"\0H", 2},    {"\0P", 2}, {"\0K", 2}, {"\0M", 2}, {"\0G", 2},
      {"\0O", 2}, {"\0I", 2},    {"\0Q", 2}, {"\0R", 2}, {"\0S", 2}, {"\0;", 2},
      {"\0D", 2}, {"\0\x86", 2}, {"\0T", 2}, {"\0s", 2}, "\x01",     "\r",
  };
  std::vector<std::string> keys;
  PumpUntil([&] {
    while (std::optional<std::string> key = keyboard_.TakeKey()) keys.push_back(*key);
    return keys.size() >= expected.size();
  });
  EXPECT_EQ(keys, expected);
}

TEST_F(WindowDisplayTest, PointerGivesScreenPixelsAndClicksBetweenReadsAreLatched) {
  const std::string window = OpenWindow();
  ASSERT_FALSE(window.empty());
  MovePointerTo(window, 100, 60);
  const auto moved = ReadUntil([](const MouseSample& s) { return s.x == 100 && s.y == 60; });
  ASSERT_TRUE(moved);
  EXPECT_FALSE(moved->left || moved->right);

  // Press and release before the next read: that read reports the button down, the one after not.
  RunCommand("xdotool click 1");
  display_->Wait(50);  // the release has surely arrived before the read
  EXPECT_TRUE(display_->Mouse()->Read(MouseSample{}).left);
  EXPECT_FALSE(display_->Mouse()->Read(MouseSample{}).left);

  RunCommand("xdotool click 3");
  display_->Wait(50);
  const MouseSample right = display_->Mouse()->Read(MouseSample{});
  EXPECT_TRUE(right.right);
  EXPECT_FALSE(right.left);

  // A button held down stays down from read to read until it is let go.
  RunCommand("xdotool mousedown 1");
  ASSERT_TRUE(ReadUntil([](const MouseSample& s) { return s.left; }));
  EXPECT_TRUE(display_->Mouse()->Read(MouseSample{}).left);
  RunCommand("xdotool mouseup 1");
  EXPECT_TRUE(ReadUntil([](const MouseSample& s) { return !s.left; }));

  // Outside the window the pointer stands at the screen's edge.
  RunCommand("xdotool mousemove --sync 1279 1023");
  EXPECT_TRUE(ReadUntil([](const MouseSample& s) { return s.x == 639 && s.y == 479; }));
}

TEST_F(WindowDisplayTest, TextModeStretchesItsFourHundredRowsOverTheWindow) {
  const std::string window = OpenWindow();
  ASSERT_FALSE(window.empty());
  screen_.SetTextMode();
  screen_.PutCharacter('A');
  display_->ScreenChanged();
  // Window row 959 is the last of the 4:3 picture, which shows text mode's row 399.
  RunCommand("xdotool mousemove --sync --window " + window + " 640 959");
  EXPECT_TRUE(ReadUntil([](const MouseSample& s) { return s.x == 320 && s.y == 399; }));
  RunCommand("xdotool mousemove --sync --window " + window + " 640 480");
  EXPECT_TRUE(ReadUntil([](const MouseSample& s) { return s.x == 320 && s.y == 200; }));
}

TEST_F(WindowDisplayTest, PlacingThePointerMovesTheHostPointer) {
  const std::string window = OpenWindow();
  ASSERT_FALSE(window.empty());
  display_->Mouse()->Placed(300, 200);
  const MouseSample read = display_->Mouse()->Read(MouseSample{});
  EXPECT_EQ(read.x, 300);
  EXPECT_EQ(read.y, 200);
  const CommandResult geometry = RunCommand("xdotool getwindowgeometry --shell " + window);
  const CommandResult pointer = RunCommand("xdotool getmouselocation --shell");
  EXPECT_EQ(ShellValue(pointer.output, "X") - ShellValue(geometry.output, "X"), 601);
  EXPECT_EQ(ShellValue(pointer.output, "Y") - ShellValue(geometry.output, "Y"), 401);
  // Once the host pointer's own motion has come in, the read still gives the placed pixel.
  display_->Wait(50);
  const MouseSample later = display_->Mouse()->Read(MouseSample{});
  EXPECT_EQ(later.x, 300);
  EXPECT_EQ(later.y, 200);
}

TEST_F(WindowDisplayTest, DriversPointerIsDrawnOverTheScreenWhileShown) {
  const std::string window = OpenWindow();
  ASSERT_FALSE(window.empty());
  for (int row = 230; row < 270; ++row) screen_.SetSpan(300, 340, row, 1);
  display_->ScreenChanged();
  MouseDriver driver(display_->Mouse());
  display_->AttachMouseDriver(&driver);
  MouseRegisters call{0, 0, 0, 0};
  driver.Interrupt(call);  // reset: hidden, at the centre (320, 240)
  // At scale 2: the hot spot's outline at window (640, 480), the white inside at screen
  // (321, 242), and the blue screen beside the arrow at (325, 240).
  const auto shows = [&](int x, int y) { return test::WindowPixel(window, x, y); };
  display_->Wait(30);
  EXPECT_EQ(shows(642, 484), 0x0000AAu) << "the pointer shows before the driver's show";

  call = MouseRegisters{1, 0, 0, 0};
  driver.Interrupt(call);
  display_->Wait(30);
  EXPECT_EQ(shows(640, 480), 0x000000u);
  EXPECT_EQ(shows(642, 484), 0xFFFFFFu);
  EXPECT_EQ(shows(650, 480), 0x0000AAu);
  EXPECT_EQ(screen_.GetPixel(321, 242), 1) << "the pointer was drawn into the screen";

  call = MouseRegisters{2, 0, 0, 0};
  driver.Interrupt(call);
  display_->Wait(30);
  EXPECT_EQ(shows(642, 484), 0x0000AAu) << "the pointer stays after the driver's hide";
  display_->AttachMouseDriver(nullptr);
}

TEST_F(WindowDisplayTest, ClosingTheWindowStopsWithStatusFourWhereverTheToolAsks) {
  const std::string window = OpenWindow();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(test::RequestWindowClose(window));
  int status = 0;
  try {
    PumpUntil([] { return false; });
  } catch (const HostStop& stop) {
    status = stop.exitStatus();
  }
  EXPECT_EQ(status, kExitWindowClosed);
  EXPECT_FALSE(FindWindow()) << "the window stayed after closing";
  EXPECT_THROW(display_->Pump(), HostStop);
  EXPECT_THROW(display_->Mouse()->Read(MouseSample{}), HostStop);
  // Drawing after the close opens no new window; the end does not wait.
  display_->ScreenChanged();
  display_->Finish(true, 0);
  EXPECT_FALSE(FindWindow());
}

// The desktop driver on a window that has gone: each step fails and the run goes on to report
// it, where Xlib's own handler would end this whole process with status 1.
TEST_F(WindowDisplayTest, DesktopStepsOnAWindowThatWentAwayFailWithoutEndingTheRun) {
  const std::string window = OpenWindow();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(test::WindowPixel(window, 20, 20));
  display_->Finish(false, 0);
  ASSERT_FALSE(FindWindow());
  EXPECT_FALSE(test::WindowPixel(window, 20, 20));
  EXPECT_FALSE(test::CaptureWindow(window));
  EXPECT_FALSE(test::RequestWindowClose(window));
}

TEST_F(WindowDisplayTest, CtrlF5SavesTheScreenUnderTheNextFreeNumberAndSaysWhere) {
  const test::TempFolder folder("mirak-window");
  const fs::path before = fs::current_path();
  fs::current_path(folder.path());
  std::ofstream(folder / "mirak0001.png") << "taken";

  const std::string window = OpenWindow();
  screen_.SetPixel(639, 479, 9);
  screen_.SetSpan(0, 100, 200, 4);
  display_->ScreenChanged();
  testing::internal::CaptureStderr();
  RunCommand("xdotool key ctrl+F5");
  const bool written = PumpUntil([&] { return fs::exists(folder / "mirak0002.png"); });
  const std::string said = testing::internal::GetCapturedStderr();
  fs::current_path(before);
  ASSERT_TRUE(written);
  EXPECT_NE(said.find("screenshot written to " + fs::canonical(folder / "mirak0002.png").string()),
            std::string::npos)
      << said;
  EXPECT_EQ(fs::file_size(folder / "mirak0001.png"), 5u) << "an existing file was overwritten";
  const IndexedImage image = ReadIndexedPng(folder / "mirak0002.png");
  std::vector<std::uint8_t> indices;
  int width = 0, height = 0;
  screen_.Render(indices, width, height);
  EXPECT_EQ(image.width, 640);
  EXPECT_EQ(image.height, 480);
  EXPECT_EQ(image.pixels, indices);
  EXPECT_FALSE(keyboard_.HasKey()) << "Ctrl+F5 reached the tool as a key";
}

TEST_F(WindowDisplayTest, IdleMouseReadsWaitForTheNextEventAndCostNothing) {
  ASSERT_FALSE(OpenWindow().empty());
  const auto start = std::chrono::steady_clock::now();
  const double processorStart = ProcessorSeconds();
  for (int i = 0; i < 6; ++i) display_->Mouse()->Read(MouseSample{});
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double processor = ProcessorSeconds() - processorStart;
  EXPECT_GT(wall, 1.0) << "six idle reads did not wait for an event";
  EXPECT_LT(processor, wall * 0.01) << "idle reads burnt " << processor << " s in " << wall << " s";
}

TEST_F(WindowDisplayTest, AKeyWaitWakesAtOnceForStandardInput) {
  ASSERT_FALSE(OpenWindow().empty());
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    StdinKeySource keys(fds[0]);
    std::thread typist([&] {
      std::this_thread::sleep_for(150ms);
      ASSERT_EQ(::write(fds[1], "k", 1), 1);
    });
    const auto start = std::chrono::steady_clock::now();
    while (!keyboard_.HasKey() && std::chrono::steady_clock::now() - start < 3s) {
      keys.Pump(keyboard_);
      if (!keyboard_.HasKey()) display_->AwaitKeys(keys);
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    typist.join();
    EXPECT_EQ(keyboard_.TakeKey(), std::optional<std::string>("k"));
    EXPECT_LT(waited, 400ms) << "the key from standard input waited for the window's timeout";
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST_F(WindowDisplayTest, CtrlF9EndsTheToolAsClosingTheWindowDoes) {
  const std::string window = OpenWindow();
  ASSERT_FALSE(window.empty());
  RunCommand("xdotool key ctrl+F9");
  int status = 0;
  try {
    PumpUntil([] { return false; });
  } catch (const HostStop& stop) {
    status = stop.exitStatus();
  }
  EXPECT_EQ(status, kExitWindowClosed);
  EXPECT_FALSE(FindWindow()) << "the window stayed after Ctrl+F9";
  EXPECT_FALSE(keyboard_.HasKey()) << "Ctrl+F9 reached the tool as a key";
}

TEST_F(WindowDisplayTest, APromptShowsTheBlinkingCursorWhereTypingGoes) {
  // Text mode at scale 2: a cell is 16 pixels wide and 38.4 rows high; its last two scan lines
  // (14 and 15 of 16) are window rows 34 to 38.
  for (const char c : std::string("A>")) screen_.PutCharacter(static_cast<std::uint8_t>(c));
  display_->ScreenChanged();
  std::optional<std::string> found;
  ASSERT_TRUE(PumpUntil([&] { return (found = FindWindow()).has_value(); }));
  const std::string window = *found;
  const auto colourAt = [&](int column) {
    return test::WindowPixel(window, (column - 1) * 16 + 8, 37).value_or(0x123456);
  };
  constexpr std::uint32_t kGrey = 0xAAAAAA;  // colour 7, the cells' own
  const auto watch = [&](int column, std::chrono::milliseconds time) {
    std::set<std::uint32_t> seen;
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
      display_->Wait(10);
      seen.insert(colourAt(column));
    }
    return seen;
  };
  EXPECT_EQ(watch(3, 300ms), std::set<std::uint32_t>{0}) << "a cursor without a prompt";

  display_->ShowPromptCursor(true);
  EXPECT_EQ(watch(3, 700ms), (std::set<std::uint32_t>{0, kGrey})) << "no blinking at column 3";
  // The echo moves it: on at once at the next column.
  screen_.PutCharacter('x');
  display_->ScreenChanged();
  display_->Wait(1);
  EXPECT_EQ(colourAt(4), kGrey);
  EXPECT_EQ(watch(3, 300ms).count(kGrey), 0u) << "the cursor stayed behind";

  display_->ShowPromptCursor(false);
  EXPECT_EQ(watch(4, 300ms), std::set<std::uint32_t>{0}) << "the cursor stayed after the prompt";
}

TEST_F(WindowDisplayTest, FinishWaitsForAClickWhenTheScreenShowsSomething) {
  const std::string window = OpenWindow();
  ASSERT_FALSE(window.empty());
  std::thread clicker([&] {
    std::this_thread::sleep_for(400ms);
    RunCommand("xdotool mousemove --sync --window " + window + " 100 100 click 1");
  });
  const auto start = std::chrono::steady_clock::now();
  display_->Finish(true, 0);
  const auto waited = std::chrono::steady_clock::now() - start;
  clicker.join();
  EXPECT_GE(waited, 350ms);
  EXPECT_FALSE(FindWindow());
}

TEST_F(WindowDisplayTest, FinishEndsAtOnceOnABlankScreenOrWithoutLinger) {
  display_.reset();  // one display at a time, as in a tool
  for (const bool blank : {true, false}) {
    SCOPED_TRACE(blank ? "blank screen, linger on" : "drawn screen, linger off");
    auto display = MakeWindowDisplay(DisplayContext{screen_, keyboard_, kTitle, 2});
    screen_.SetGraphicsMode();
    if (!blank) screen_.SetPixel(5, 5, 15);
    display->ScreenChanged();
    display->Wait(50);
    ASSERT_TRUE(FindWindow());
    // Should the display linger after all, a key ends it after three seconds.
    std::promise<void> done;
    std::thread rescue([&, finished = done.get_future()] {
      if (finished.wait_for(3s) != std::future_status::ready) RunCommand("xdotool key Escape");
    });
    const auto start = std::chrono::steady_clock::now();
    display->Finish(blank, 0);
    const auto took = std::chrono::steady_clock::now() - start;
    done.set_value();
    rescue.join();
    EXPECT_LT(took, 1s);
    EXPECT_FALSE(FindWindow());
  }
}

// Without a display a person can see, the window cannot be used: a setting error at the start
// (exit status 2), not a tool waiting in an invisible window.
TEST(WindowDisplaySettingsTest, NoReachableDisplayIsASettingError) {
  const std::string display = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
  ConsoleFont font;
  Screen screen(font);
  Keyboard keyboard;
  const auto make = [&] { MakeWindowDisplay(DisplayContext{screen, keyboard, kTitle, 2}); };
  setenv("DISPLAY", ":999", 1);  // no server there
  EXPECT_THROW(make(), SettingError);
  unsetenv("DISPLAY");
  EXPECT_THROW(make(), SettingError);
  setenv("DISPLAY", display.c_str(), 1);
  EXPECT_NO_THROW(make());
}

}  // namespace
}  // namespace mirak::machine
