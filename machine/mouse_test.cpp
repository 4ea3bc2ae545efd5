// Tests of the interrupt-33h mouse driver over a scripted input, of the mouse script's parsing
// and playback, and of the headless display that offers it.
#include <gtest/gtest.h>

#include <stdexcept>

#include "machine/host_stop.h"
#include "machine/machine.h"
#include "machine/mouse_driver.h"
#include "machine/mouse_script.h"
#include "tests/support/core_test_support.h"

namespace mirak::machine {
namespace {

// An input that hands out the samples it is given and remembers what the driver told it.
class FakeInput final : public MouseInput {
 public:
  std::vector<MouseSample> samples;
  // Shows what the driver passed into a read, which is its position before the sample is applied.
  std::vector<MouseSample> currents;  // the driver's position at each read
  std::vector<std::pair<int, int>> placed;

  MouseSample Read(const MouseSample& current) override {
    currents.push_back(current);
    // at() throws when a test reads more often than it has samples, so a surplus read cannot pass
    // unnoticed.
    MouseSample next = samples.at(reads_++);
    return next;
  }
  void Placed(int x, int y) override { placed.emplace_back(x, y); }

 private:
  std::size_t reads_ = 0;
};

// Works on its own copy of the registers and returns them as the driver left them, so a test can
// compare what went in with what came out.
MouseRegisters Call(MouseDriver& driver, std::int16_t ax, std::int16_t bx = 0, std::int16_t cx = 0,
                    std::int16_t dx = 0) {
  MouseRegisters r{ax, bx, cx, dx};
  driver.Interrupt(r);
  return r;
}

void ExpectRegisters(const MouseRegisters& r, std::int16_t ax, std::int16_t bx, std::int16_t cx,
                     std::int16_t dx) {
  EXPECT_EQ(r.ax, ax);
  EXPECT_EQ(r.bx, bx);
  EXPECT_EQ(r.cx, cx);
  EXPECT_EQ(r.dx, dx);
}

TEST(MouseDriverTest, WithoutInputResetAnswersZeroAndNothingChanges) {
  MouseDriver driver(nullptr);
  // AX is 0 both as the function number and as the answer, so the other three registers show that
  // nothing was touched.
  ExpectRegisters(Call(driver, 0, 7, 8, 9), 0, 7, 8, 9);
  ExpectRegisters(Call(driver, 3, 7, 8, 9), 3, 7, 8, 9);
  ExpectRegisters(Call(driver, 4, 0, 10, 10), 4, 0, 10, 10);
  // With a driver present one show would lift the hide counter from -1 to 0; here the call returns
  // before the switch and the pointer stays hidden.
  Call(driver, 1);
  EXPECT_FALSE(driver.PointerVisible());
}

TEST(MouseDriverTest, ResetCentresHidesAndWidensTheLimits) {
  FakeInput input;
  // Lies outside the screen on both axes, so the read after the reset lands exactly on the limits
  // then in force.
  input.samples = {{700, 900, true, true}};
  MouseDriver driver(&input);
  // Narrow limits and a visible pointer first, so that the reset has something to undo.
  Call(driver, 7, 0, 10, 20);
  Call(driver, 8, 0, 30, 40);
  Call(driver, 1);
  // The reset answers in AX and BX; CX and DX come back as 6 and 7.
  ExpectRegisters(Call(driver, 0, 5, 6, 7), -1, 2, 6, 7);
  EXPECT_FALSE(driver.PointerVisible());
  EXPECT_EQ(driver.X(), 320);
  EXPECT_EQ(driver.Y(), 240);
  EXPECT_EQ(input.placed.back(), (std::pair{320, 240}));
  EXPECT_EQ((std::array{driver.MinX(), driver.MaxX(), driver.MinY(), driver.MaxY()}),
            (std::array{0, 639, 0, 479}));
  // With the old limits the sample would have ended at 20, 40. BX is 3 for left (1) plus right
  // (2).
  ExpectRegisters(Call(driver, 3), 3, 3, 639, 479);  // whole screen again
  // One show is enough after a reset, since it sets the counter to -1 whatever it was before.
  Call(driver, 1);
  EXPECT_TRUE(driver.PointerVisible());
}

TEST(MouseDriverTest, HidesAreCountedAndShowsStopAtVisible) {
  FakeInput input;
  MouseDriver driver(&input);
  Call(driver, 0);
  struct Step {
    std::int16_t function;
    bool visible;
  };
  // The counter starts at -1 and goes 0, 0, -1, -2, -1, 0, -1, 0. The second show must not raise
  // it above 0, or the hide after it would leave the pointer visible; after two hides a single
  // show is not enough.
  const Step steps[] = {{1, true},  {1, true}, {2, false}, {2, false},
                        {1, false}, {1, true}, {2, false}, {1, true}};
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    Call(driver, steps[i].function);
    EXPECT_EQ(driver.PointerVisible(), steps[i].visible) << "step " << i;
  }
}

TEST(MouseDriverTest, ReadReportsButtonsAndPositionInsideTheLimits) {
  FakeInput input;
  // One sample for each function 3 call below, in order: no button, left, right, then both and
  // none with positions beyond the limits.
  input.samples = {{100, 200, false, false},
                   {5, 6, true, false},
                   {7, 8, false, true},
                   {900, 900, true, true},
                   {-4, -4, false, false}};
  MouseDriver driver(&input);
  Call(driver, 0);
  ExpectRegisters(Call(driver, 3), 3, 0, 100, 200);
  EXPECT_EQ(input.currents.back().x, 320);  // the read starts from the centred pointer
  ExpectRegisters(Call(driver, 3), 3, 1, 5, 6);
  // The position the previous read ended at is what the next one is given.
  EXPECT_EQ(input.currents.back().x, 100);
  ExpectRegisters(Call(driver, 3), 3, 2, 7, 8);
  // Set while the pointer is at 7, 8, which is inside both ranges, so it does not move.
  Call(driver, 7, 0, 0, 630);
  Call(driver, 8, 0, 0, 478);
  ExpectRegisters(Call(driver, 3), 3, 3, 630, 478);  // neither the last 9 columns nor row 479
  // Negative samples are pulled up to the lower limits, here 0 and 0.
  ExpectRegisters(Call(driver, 3), 3, 0, 0, 0);
}

TEST(MouseDriverTest, PlaceIsKeptInsideTheLimitsAndPassedOn) {
  FakeInput input;
  MouseDriver driver(&input);
  Call(driver, 0);
  // The smaller of CX and DX becomes the lower limit, so 50 and 10 give 10 to 50.
  Call(driver, 7, 0, 50, 10);  // given the wrong way round
  Call(driver, 8, 0, 300, 20);
  EXPECT_EQ((std::array{driver.MinX(), driver.MaxX(), driver.MinY(), driver.MaxY()}),
            (std::array{10, 50, 20, 300}));
  // Setting the horizontal limits moved x from 320 to 50; y was already within 20 to 300 and stays
  // 240. The input is told because the pointer moved, which lets a window follow it.
  EXPECT_EQ(driver.X(), 50);  // the centred pointer was pulled inside
  EXPECT_EQ(driver.Y(), 240);
  EXPECT_EQ(input.placed.back(), (std::pair{50, 240}));
  struct Case {
    std::int16_t x, y;
    int placedX, placedY;
  };
  // One point inside the limits, one below both lower limits and one above both upper ones.
  for (const Case& c : {Case{30, 40, 30, 40}, Case{0, 0, 10, 20}, Case{600, 470, 50, 300}}) {
    // Function 4 leaves the registers as they were: they hold the position asked for, not the
    // clamped one.
    ExpectRegisters(Call(driver, 4, 0, c.x, c.y), 4, 0, c.x, c.y);
    EXPECT_EQ(driver.X(), c.placedX);
    EXPECT_EQ(driver.Y(), c.placedY);
    EXPECT_EQ(input.placed.back(), (std::pair{c.placedX, c.placedY}));
  }
}

TEST(MouseDriverTest, LimitsAreClampedToTheScreen) {
  FakeInput input;
  MouseDriver driver(&input);
  Call(driver, 0);
  // Both ends are cut to the screen: -20 becomes 0 and 1000 becomes 639. The vertical pair below
  // is also reversed and uses the extremes of a 16-bit register, giving 0 to 479.
  Call(driver, 7, 0, -20, 1000);
  Call(driver, 8, 0, 32767, -32768);
  EXPECT_EQ((std::array{driver.MinX(), driver.MaxX(), driver.MinY(), driver.MaxY()}),
            (std::array{0, 639, 0, 479}));
}

TEST(MouseDriverTest, UnknownFunctionsLeaveTheRegistersAlone) {
  FakeInput input;
  MouseDriver driver(&input);
  // Includes numbers next to the handled ones and a negative one. No reset comes first, so a
  // placement seen by the input could only stem from these calls.
  for (std::int16_t function : {5, 6, 9, 33, -1}) {
    ExpectRegisters(Call(driver, function, 11, 12, 13), function, 11, 12, 13);
  }
  EXPECT_TRUE(input.placed.empty());
}

TEST(MouseScriptTest, ParsesPositionsKeepAndButtons) {
  // Seven lines, of which the comment and the blank one give no entry. The others mix a CR LF end,
  // leading blanks, a negative number and "=" with and without a button.
  auto lines = ParseMouseScript("# a comment\n\n10 20\r\n  = L\n-5 7 R\n3 4 LR\n=\n");
  ASSERT_EQ(lines.size(), 5u);
  struct Expected {
    bool keep;
    int x, y;
    bool left, right;
  };
  const Expected expected[] = {{false, 10, 20, false, false},
                               {true, 0, 0, true, false},
                               {false, -5, 7, false, true},
                               {false, 3, 4, true, true},
                               {true, 0, 0, false, false}};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].keepPosition, expected[i].keep) << i;
    // The position of a "=" line has no meaning, so it is not compared.
    if (!expected[i].keep) {
      EXPECT_EQ(lines[i].x, expected[i].x) << i;
      EXPECT_EQ(lines[i].y, expected[i].y) << i;
    }
    EXPECT_EQ(lines[i].left, expected[i].left) << i;
    EXPECT_EQ(lines[i].right, expected[i].right) << i;
  }
}

TEST(MouseScriptTest, BadLinesAreRefusedByNumber) {
  // Covers too few fields, trailing characters, a fraction, unknown or lower-case buttons, too
  // many fields, a number after "=" and one too large for an int.
  const char* bad[] = {"10",  "10 x",  "1.5 2",   "10 20 M", "10 20 L R",
                       "= 5", "= L R", "10 20 l", "x y",     "99999999999 1"};
  for (const char* line : bad) {
    try {
      ParseMouseScript(std::string("1 1\n# fine\n") + line + "\n");
      ADD_FAILURE() << "accepted: " << line;
    } catch (const std::runtime_error& e) {
      // rfind from position 0 tests that the message begins with this text.
      EXPECT_EQ(std::string(e.what()).rfind("line 3:", 0), 0u) << e.what();
    }
  }
}

TEST(MouseScriptTest, EveryReadTakesALineAndTenMilliseconds) {
  VirtualClock clock;
  MouseScript script(ParseMouseScript("10 20 L\n= R\n"), clock);
  // The current position 1, 2 must be ignored, as the line brings its own.
  MouseSample first = script.Read({1, 2, false, false});
  EXPECT_EQ((std::array{first.x, first.y}), (std::array{10, 20}));
  EXPECT_TRUE(first.left);
  EXPECT_FALSE(first.right);
  EXPECT_EQ(clock.NowMs(), 10u);
  // The position comes from the argument and the buttons from the line: left goes in as held and
  // comes out released.
  MouseSample kept = script.Read({33, 44, true, false});
  EXPECT_EQ((std::array{kept.x, kept.y}), (std::array{33, 44}));
  EXPECT_FALSE(kept.left);
  EXPECT_TRUE(kept.right);
  EXPECT_EQ(clock.NowMs(), 20u);
  try {
    script.Read({});
    ADD_FAILURE() << "a read after the last line went on";
  } catch (const HostStop& stop) {
    EXPECT_EQ(stop.exitStatus(), kExitInputEnded);
    EXPECT_FALSE(stop.message().empty());
  }
}

TEST(MouseScriptTest, CheckFileNamesTheFileAndTheLine) {
  test::TempFolder folder;
  test::WriteText(folder / "good.txt", "1 2\n3 4 L\n");
  EXPECT_EQ(MouseScript::CheckFile((folder / "good.txt").string()), 2u);
  test::WriteText(folder / "bad.txt", "1 2\nnonsense\n");
  for (const std::string name : {"bad.txt", "missing.txt", ""}) {
    try {
      MouseScript::CheckFile((folder / name).string());
      ADD_FAILURE() << name << " was accepted";
    } catch (const std::runtime_error& e) {
      // Whatever the reason for the refusal, the message has to contain the path.
      EXPECT_NE(std::string(e.what()).find((folder / name).string()), std::string::npos)
          << e.what();
    }
  }
}

// A script file is read as the reads come, its lines split across the reader's blocks: the same
// lines as the text parsed whole. A line longer than the reader holds is refused by its number,
// and a line that no longer parses when it is reached (the file changed) ends the tool as a
// setting that cannot be used.
TEST(MouseScriptTest, AScriptFileIsReadAsItIsUsed) {
  test::TempFolder folder;
  std::string text;
  // Every third line is a comment ending in CR LF and the rest are reads; i = 650 gives "10 170".
  // The text is longer than one 64 KiB block, so the reader has to refill in the middle of the
  // script.
  for (int i = 0; i < 12000; ++i)
    text += i % 3 == 0
                ? "# comment " + std::to_string(i) + "\r\n"
                : std::to_string(i % 640) + " " + std::to_string(i % 480) + (i % 2 ? " L\n" : "\n");
  text += "= R";  // the last line without a line end
  test::WriteText(folder / "long.txt", text);
  const std::vector<MouseScriptLine> lines = ParseMouseScript(text);
  VirtualClock clock;
  MouseScript script((folder / "long.txt").string(), clock);
  MouseSample current;
  for (const MouseScriptLine& line : lines) {
    const MouseSample sample = script.Read(current);
    ASSERT_EQ(sample.x, line.keepPosition ? current.x : line.x);
    ASSERT_EQ(sample.y, line.keepPosition ? current.y : line.y);
    ASSERT_EQ(sample.left, line.left);
    ASSERT_EQ(sample.right, line.right);
    // Fed back as the driver would do it, so the closing "= R" has a real position to keep: 479,
    // 479 from i = 11999.
    current = sample;
  }
  try {
    script.Read(current);
    ADD_FAILURE() << "a read after the last line went on";
  } catch (const HostStop& stop) {
    EXPECT_EQ(stop.exitStatus(), kExitInputEnded);
  }

  // One byte over the limit. Parsed, these blanks would merely be skipped, so the refusal shows
  // that the length is checked before the parsing.
  test::WriteText(folder / "wide.txt", "1 2\n" + std::string(kMaxMouseScriptLine + 1, ' ') + "\n");
  try {
    MouseScript::CheckFile((folder / "wide.txt").string());
    ADD_FAILURE() << "a line longer than the reader holds was taken";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("line 2: longer than"), std::string::npos) << e.what();
  }

  test::WriteText(folder / "changed.txt", "1 2\n3 4\n");
  // The constructor checks the file while both lines are good, then rewinds it.
  MouseScript changed((folder / "changed.txt").string(), clock);
  test::WriteText(folder / "changed.txt", "1 2\nbad\n");
  // The first line is the same in both contents. The second read must see the new text, so the
  // block filled during the check may not be reused.
  changed.Read({});
  try {
    changed.Read({});
    ADD_FAILURE() << "a line that no longer parses was taken";
  } catch (const HostStop& stop) {
    EXPECT_EQ(stop.exitStatus(), kExitSettingUnusable);
    EXPECT_NE(stop.message().find("line 2"), std::string::npos) << stop.message();
  }
}

TEST(HeadlessDisplayTest, OffersTheScriptAsMouseOnItsVirtualClock) {
  test::TempFolder folder;
  HostSettings settings;
  // Without a script there is no mouse to offer, yet the clock is already the virtual one.
  auto plain = MakeHeadlessDisplay(settings);
  EXPECT_NE(dynamic_cast<VirtualClock*>(&plain->ToolClock()), nullptr);
  EXPECT_EQ(plain->Mouse(), nullptr);

  test::WriteText(folder / "mouse.txt", "600 470 L\n");
  settings.mouseScript = folder / "mouse.txt";
  auto display = MakeHeadlessDisplay(settings);
  ASSERT_NE(display->Mouse(), nullptr);
  MouseDriver driver(display->Mouse());
  EXPECT_EQ(Call(driver, 0).ax, -1);
  Call(driver, 7, 0, 0, 630);
  // Reset and limits take no line from the script, so no time has passed.
  EXPECT_EQ(display->ToolClock().NowMs(), 0u);
  ExpectRegisters(Call(driver, 3), 3, 1, 600, 470);
  EXPECT_EQ(display->ToolClock().NowMs(), 10u);
  // The script's single line was used by the read above.
  EXPECT_THROW(Call(driver, 3), HostStop);

  test::WriteText(folder / "mouse.txt", "bad\n");
  // A bad script is refused when the display is made, as a setting error, before any program can
  // read the mouse.
  EXPECT_THROW(MakeHeadlessDisplay(settings), SettingError);
}

}  // namespace
}  // namespace mirak::machine
