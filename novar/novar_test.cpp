// End-to-end tests of the video maker: the dialogue, the pictures drawn and read back, the bytes of
// the video and of the frame files, the limits that stop it, run headless through the harness.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/kz7_writer.h"
#include "tests/harness/harness.h"
#include "tests/support/case_printer.h"

namespace mirak::novar {
namespace {

using test::Bytes;
using test::Harness;
using test::ToolResult;
using test::ToolRun;

constexpr std::string_view kHelp =
    "Um ein Video erstellen zu können, müssen die KZ7 Bilder mit gleichem Namen\n"
    "und fortlaufender Nummer benannt sein. z.B: A1.KZ7, A2.KZ7, A3.KZ7, A4.KZ7\n"
    "Setzen Sie für die Nummer ein * ein. In diesem Fall A*.KZ7\n";

const Bytes kHeader = {0x51, 0x4D, 0x20};
const Bytes kEmptyLine = {0x0D, 0x0A};

struct Change {
  int dx, dy, colour;
};

// A picture block of fewer than 255 changes: the count record, then the change records.
Bytes Block(const std::vector<Change>& changes) {
  EXPECT_LT(changes.size(), 255u);
  Bytes block = {0x00, static_cast<std::uint8_t>(changes.size()), 0x20};
  for (const Change& change : changes) {
    block.insert(block.end(),
                 {static_cast<std::uint8_t>(change.dx), static_cast<std::uint8_t>(change.dy),
                  static_cast<std::uint8_t>(change.colour)});
  }
  return block;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes Picture(int width, int height, const Bytes& runBytes) {
  return mirak::KZ7FromRunBytes(width, height, runBytes);
}

// A picture of one colour, optionally with its pixel at column 0 of row 0 black.
Bytes UniformPicture(int width, int height, std::uint8_t colour, bool firstBlack = false) {
  machine::IndexedImage image{width, height,
                              std::vector<std::uint8_t>(std::size_t(width) * height, colour)};
  if (firstBlack) image.pixels[0] = 0;
  return mirak::EncodeKZ7(image);
}

// Frame file text: one line per colour, in the standard numeric form.
std::string FrameLines(const std::vector<int>& colours) {
  std::string text;
  for (int colour : colours)
    text += (colour < 0 ? "-" : " ") + std::to_string(std::abs(colour)) + " \r\n";
  return text;
}

ToolResult RunNovar(Harness& harness, const std::string& input) {
  ToolRun run;
  run.tool = "novar";
  run.standardInput = input;
  return harness.Run(run);
}

void WritePictures(Harness& harness, const std::vector<Bytes>& pictures) {
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    harness.WriteFile("A" + std::to_string(i + 1) + ".KZ7", pictures[i]);
  }
}

std::vector<std::string> Names(std::initializer_list<std::string> names) { return names; }

// The colours of the screenshot's pixels in the rectangle [x0, x1) x [y0, y1).
std::set<int> Colours(const machine::IndexedImage& image, int x0, int y0, int x1, int y1) {
  std::set<int> colours;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) colours.insert(image.At(x, y));
  return colours;
}

std::string FailureLine(std::string_view message) {
  return std::string(message) + " in module NOVAR    at address ";
}

TEST(NovarTest, MakesTheVideoOfThreePicturesAsAConsoleProgram) {
  Harness harness;
  WritePictures(harness, {Picture(2, 2, {0x32, 0x32}), Picture(2, 2, {0x12, 0x32}),
                          Picture(2, 2, {0x12, 0x32})});
  const ToolResult result = RunNovar(harness, "clip\nA*.KZ7\n3\n");

  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardOutput,
            std::string("KLU Zelvo\nVideoname:clip\n") + std::string(kHelp) +
                "Bildername:A*.KZ7\nBilderanzahl:3\n"
                "Videoname:clip.ZRQ\n"
                "Aktuelles Bild: 1 \nAktuelles Bild: 2 \nAktuelles Bild: 3 \n"
                "Länge des Videos: 39 \nAnzahl der Bilder: 3 \n");
  EXPECT_EQ(harness.List(), Names({"A1.KZ7", "A2.KZ7", "A3.KZ7", "CLIP.ZRQ", "COL1", "COL2"}));
  EXPECT_EQ(
      harness.ReadFile("CLIP.ZRQ"),
      Concat({kHeader, Block({{0, 0, 3}, {1, 0, 3}, {2, 0, 3}, {0, 1, 3}, {1, 1, 3}, {2, 1, 3}}),
              Block({{0, 0, 1}, {1, 0, 1}, {2, 0, 1}}), Block({})}));
  const std::string lastFrame = FrameLines({1, 1, 1, 3, 3, 3, 0, 0, 0});
  EXPECT_EQ(harness.ReadText("COL2"), lastFrame);
  EXPECT_EQ(harness.ReadText("COL1"), lastFrame);
  ASSERT_TRUE(result.screenshot.has_value());
  EXPECT_EQ(result.screenshot->height, 400);  // the report is in text mode
}

// Pictures drawn one after the other, and the blocks they add to the video after its header.
struct DrawingCase {
  const char* name;
  std::vector<Bytes> pictures;
  Bytes blocks;
};

// Test names carry the case; gtest prints only this.
using mirak::test::PrintTo;

class NovarDrawingTest : public testing::TestWithParam<DrawingCase> {};

TEST_P(NovarDrawingTest, RecordsWhatWasDrawn) {
  const DrawingCase& param = GetParam();
  Harness harness;
  WritePictures(harness, param.pictures);
  const ToolResult result =
      RunNovar(harness, "v\nA*.KZ7\n" + std::to_string(param.pictures.size()) + "\n");
  EXPECT_EQ(result.exitStatus, 0) << result.standardOutput;
  EXPECT_EQ(harness.ReadFile("V.ZRQ"), Concat({kHeader, param.blocks}));
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, NovarDrawingTest,
    testing::Values(
        // Colour 5 over logical x 200 to 202, the end point of the line included.
        DrawingCase{
            "WorkedExample", {Picture(2, 1, {0x52})}, Block({{0, 0, 5}, {1, 0, 5}, {2, 0, 5}})},
        DrawingCase{"SamePictureTwice",
                    {Picture(2, 1, {0x52}), Picture(2, 1, {0x52})},
                    Concat({Block({{0, 0, 5}, {1, 0, 5}, {2, 0, 5}}), Block({})})},
        // 10h paints one point of colour 1 and does not advance; it is no escape.
        DrawingCase{"RunByte10hIsColour1Count0",
                    {Picture(3, 1, {0x52, 0x10})},
                    Block({{0, 0, 5}, {1, 0, 5}, {2, 0, 1}})},
        // The run of 5 from column 2 is drawn past the edge and not carried; the row limit
        // stops before the last byte.
        DrawingCase{"RunPastTheRowEndAndRowLimit",
                    {Picture(3, 2, {0x22, 0x35, 0x13, 0xFF})},
                    Block({{0, 0, 2},
                           {1, 0, 2},
                           {2, 0, 3},
                           {3, 0, 3},
                           {0, 1, 1},
                           {1, 1, 1},
                           {2, 1, 1},
                           {3, 1, 1}})},
        DrawingCase{"NoRunBytes", {Picture(2, 1, {})}, Block({})},
        // Rows the second picture does not reach keep the first picture's colours.
        DrawingCase{
            "UnreachedRowsKeepTheirColours",
            {Picture(2, 2, {0x32, 0x32}), Picture(2, 2, {0x52})},
            Concat({Block({{0, 0, 3}, {1, 0, 3}, {2, 0, 3}, {0, 1, 3}, {1, 1, 3}, {2, 1, 3}}),
                    Block({{0, 0, 5}, {1, 0, 5}, {2, 0, 5}})})},
        // Logical x 319 (column 119) and 320 (column 120) share one pixel: column 119 reads
        // back the colour 4 painted there last, not its own colour 2.
        DrawingCase{"Columns319And320ShareAPixel",
                    {Picture(130, 1, {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0E, 0x21, 0x4A})},
                    Block({{119, 0, 4},
                           {120, 0, 4},
                           {121, 0, 4},
                           {122, 0, 4},
                           {123, 0, 4},
                           {124, 0, 4},
                           {125, 0, 4},
                           {126, 0, 4},
                           {127, 0, 4},
                           {128, 0, 4},
                           {129, 0, 4},
                           {130, 0, 4}})}),
    [](const testing::TestParamInfo<DrawingCase>& info) { return info.param.name; });

TEST(NovarTest, WorkedExampleLeavesTheFrameInStandardNumericForm) {
  Harness harness;
  WritePictures(harness, {Picture(2, 1, {0x52})});
  ASSERT_EQ(RunNovar(harness, "v\nA*.KZ7\n1\n").exitStatus, 0);
  EXPECT_EQ(harness.ReadFile("V.ZRQ"), (Bytes{0x51, 0x4D, 0x20, 0x00, 0x03, 0x20, 0x00, 0x00, 0x05,
                                              0x01, 0x00, 0x05, 0x02, 0x00, 0x05}));
  EXPECT_EQ(harness.ReadText("COL2"), " 5 \r\n 5 \r\n 5 \r\n 0 \r\n 0 \r\n 0 \r\n");
  EXPECT_EQ(harness.ReadText("COL1"), harness.ReadText("COL2"));
}

TEST(NovarTest, KeyWhileDrawingEndsBeforeTheFirstRun) {
  // A key waiting when the first picture is drawn ends the run before its first run: the video
  // keeps only its header, col1 is the initial frame and no col2 is written.
  Harness harness;
  WritePictures(harness, {Picture(2, 3, {0x52, 0x52, 0x52})});
  const ToolResult result = RunNovar(harness, "clip\nA*.KZ7\n3\nx");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(result.standardOutput.ends_with("Videoname:clip.ZRQ\nAktuelles Bild: 1 \n"))
      << result.standardOutput;
  EXPECT_EQ(harness.ReadFile("CLIP.ZRQ"), kHeader);
  std::string zeros;
  for (int i = 0; i < 2 * 3 + 1000; ++i) zeros += "0\r\n";
  EXPECT_EQ(harness.ReadText("COL1"), zeros);
  EXPECT_EQ(harness.List(), Names({"A1.KZ7", "CLIP.ZRQ", "COL1"}));
  ASSERT_TRUE(result.screenshot.has_value());
  EXPECT_EQ(result.screenshot->At(200, 279), 0);  // nothing of the picture was drawn
}

// The video name entered, the file it makes on the host, and the name shown in graphics mode.
struct NameCase {
  const char* entry;
  const char* hostName;
  const char* shownName;
};

// Test names carry the case; gtest prints only this.
void PrintTo(const NameCase& c, std::ostream* out) { *out << c.entry; }

class NovarNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(NovarNameTest, NamesAndReplacesTheVideo) {
  const NameCase& param = GetParam();
  Harness harness;
  harness.WriteFile(param.hostName, std::string("an older video of the same name"));
  const ToolResult result = RunNovar(harness, std::string(param.entry) + "\nA*.KZ7\n0\n");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.standardOutput.find(std::string("\nVideoname:") + param.shownName + "\n"),
            std::string::npos)
      << result.standardOutput;
  EXPECT_EQ(harness.List(), Names({param.hostName}));
  EXPECT_EQ(harness.ReadFile(param.hostName), kEmptyLine);
}

INSTANTIATE_TEST_SUITE_P(Names, NovarNameTest,
                         testing::Values(NameCase{"clip", "CLIP.ZRQ", "clip.ZRQ"},
                                         NameCase{"clip.v", "CLIP.V", "clip.v"}));

TEST(NovarTest, EmptyVideoNameEndsTheDialogueAndCreatesNothing) {
  Harness harness;
  WritePictures(harness, {Picture(2, 1, {0x52})});
  const ToolResult result = RunNovar(harness, "\nA*.KZ7\n1\n");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardOutput, "KLU Zelvo\nVideoname:\n");
  EXPECT_EQ(harness.List(), Names({"A1.KZ7"}));
}

// The picture count entered, and what the run processes and reports.
struct CountCase {
  const char* name;
  const char* entry;
  int pictures;
  std::int32_t videoLength;
};

// Test names carry the case; gtest prints only this.

class NovarCountTest : public testing::TestWithParam<CountCase> {};

TEST_P(NovarCountTest, ProcessesPicturesWhileTheirNumberIsAtMostTheCount) {
  const CountCase& param = GetParam();
  Harness harness;
  WritePictures(harness, {Picture(2, 1, {0x52}), Picture(2, 1, {0x32}), Picture(2, 1, {0x12})});
  const ToolResult result = RunNovar(harness, std::string("clip\nA*.KZ7\n") + param.entry + "\n");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(result.standardOutput.ends_with(
      "Länge des Videos: " + std::to_string(param.videoLength) +
      " \nAnzahl der Bilder: " + std::to_string(param.pictures) + " \n"))
      << result.standardOutput;
  const Bytes video = harness.ReadFile("CLIP.ZRQ");
  EXPECT_EQ(static_cast<std::int32_t>(video.size()), param.videoLength);
  if (param.pictures == 0) {
    EXPECT_EQ(video, kEmptyLine);
    EXPECT_EQ(harness.List(), Names({"A1.KZ7", "A2.KZ7", "A3.KZ7", "CLIP.ZRQ"}));
  } else {
    EXPECT_EQ(harness.ReadText("COL1"), FrameLines({3, 3, 3, 0, 0, 0}));
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, NovarCountTest,
                         testing::Values(CountCase{"Zero", "0", 0, 2},
                                         CountCase{"Negative", "-1", 0, 2},
                                         // header, 3 changes to colour 5, 3 changes to colour 3
                                         CountCase{"Fraction", "2.5", 2, 3 + 12 + 12},
                                         // Too large for a number: asked again.
                                         CountCase{"TooLargeAskedAgain", "1e309\n2", 2, 27}),
                         [](const testing::TestParamInfo<CountCase>& info) {
                           return info.param.name;
                         });

// The peak resident memory of a running process, in KiB, from /proc.
long PeakKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Endless keys (/dev/zero: NUL bytes, which an entry passes over) keep the video maker at its
// first prompt without its memory growing: standard input waits on the host until keys are taken.
TEST(NovarTest, EndlessInputAtAPromptTakesBoundedMemory) {
  Harness harness;
  const std::string program = (Harness::BinaryFolder() / "novar").string();
  const std::string drive = "MIRAK_DRIVE_C=" + harness.DriveC().string();
  std::string display = "MIRAK_DISPLAY=none";
  // Under AddressSanitizer, freed memory held in quarantine would count as resident.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string sanitizer = std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                          (asan != nullptr && *asan != '\0' ? ":" : "") + "quarantine_size_mb=0";
  std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
  std::vector<char*> envp{const_cast<char*>(drive.c_str()), display.data(), sanitizer.data(),
                          nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/zero", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const std::string folder = harness.DriveC().string();
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const long peak = PeakKiB(pid);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "novar ended by itself";
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, 64 * 1024) << "KiB at its peak";
}

// A width field of 8000h or more is a negative width: every run completes a row and the picture
// has no positions, so each picture adds an empty block and col2 is empty. The first col1 has
// width * height + 1000 lines while that is positive.
TEST(NovarTest, NegativeWidthsGiveEmptyBlocks) {
  struct Case {
    std::uint16_t width, height;
    std::size_t firstLines;
  };
  const Case cases[] = {
      {0x8000, 0, 1000},  {0x8000, 1, 0},   {0xFFFE, 0x7FFF, 0},
      {0xFFFE, 256, 488}, {0xFFFF, 3, 997}, {0x8000, 0xFFFF, 33768},  // a negative height too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.width << " x " << c.height);
    const Bytes picture = {'K',
                           'Z',
                           '7',
                           std::uint8_t(c.width >> 8),
                           std::uint8_t(c.width),
                           std::uint8_t(c.height >> 8),
                           std::uint8_t(c.height),
                           0x52,
                           0x3F,
                           0x14};
    Harness harness;
    WritePictures(harness, {picture, picture});
    const ToolResult result = RunNovar(harness, "clip\nA*.KZ7\n2\n");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError, "");
    EXPECT_TRUE(result.standardOutput.ends_with("Länge des Videos: 9 \nAnzahl der Bilder: 2 \n"))
        << result.standardOutput;
    EXPECT_EQ(harness.ReadFile("CLIP.ZRQ"), Concat({kHeader, Block({}), Block({})}));
    EXPECT_EQ(harness.ReadText("COL2"), "");
    EXPECT_EQ(harness.ReadText("COL1"), "");  // copied from col2

    // A key while the first picture is drawn leaves col1 as the first picture made it.
    Harness stopped;
    WritePictures(stopped, {picture});
    ASSERT_EQ(RunNovar(stopped, "clip\nA*.KZ7\n1\nx").exitStatus, 0);
    std::string zeros;
    for (std::size_t line = 0; line < c.firstLines; ++line) zeros += "0\r\n";
    EXPECT_EQ(stopped.ReadText("COL1"), zeros);
  }
}

TEST(NovarTest, PatternWithoutStarIsAskedAgain) {
  Harness harness;
  harness.WriteFile("1", Picture(2, 1, {0x52}));
  const ToolResult result = RunNovar(harness, "clip\nA1.KZ7\n*\n1\n");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(result.standardOutput.starts_with(
      std::string("KLU Zelvo\nVideoname:clip\n") + std::string(kHelp) + "Bildername:A1.KZ7\n" +
      std::string(kHelp) + "Bildername:*\nBilderanzahl:1\nVideoname:clip.ZRQ\n"))
      << result.standardOutput;
  // The pattern "*" names the pictures 1, 2, ...
  EXPECT_EQ(harness.ReadFile("CLIP.ZRQ"),
            Concat({kHeader, Block({{0, 0, 5}, {1, 0, 5}, {2, 0, 5}})}));
}

TEST(NovarTest, DialogueColours) {
  // The input ends at the count prompt, so the dialogue stays on the text screen.
  Harness harness;
  const ToolResult result = RunNovar(harness, "clip\nA*.KZ7\n");
  EXPECT_EQ(result.exitStatus, 3);
  ASSERT_TRUE(result.screenshot.has_value());
  ASSERT_EQ(result.screenshot->height, 400);
  // Text row and its one colour: title and video name 10, help 15, the later prompts 7.
  const std::array<std::pair<int, int>, 8> rows = {
      {{1, 10}, {2, 10}, {3, 15}, {4, 15}, {5, 15}, {6, 7}, {7, 7}, {8, 0}}};
  for (const auto& [row, colour] : rows) {
    std::set<int> expected = {0};
    if (colour != 0) expected.insert(colour);
    EXPECT_EQ(Colours(*result.screenshot, 0, 16 * (row - 1), 640, 16 * row), expected)
        << "text row " << row;
  }
  EXPECT_EQ(harness.ReadFile("CLIP.ZRQ"), kEmptyLine);
}

// A picture whose header is not "KZ7" (a missing file reads as empty) ends the run at once.
struct StopCase {
  const char* name;
  std::vector<Bytes> pictures;
  Bytes video;
  std::vector<std::string> files;
  int lastPicture;
};

// Test names carry the case; gtest prints only this.

class NovarStopTest : public testing::TestWithParam<StopCase> {};

TEST_P(NovarStopTest, EndsWithoutReportAndLeavesNoEmptyPicture) {
  const StopCase& param = GetParam();
  Harness harness;
  WritePictures(harness, param.pictures);
  const ToolResult result = RunNovar(harness, "clip\nA*.KZ7\n3\n");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(result.standardOutput.ends_with(
      "Videoname:clip.ZRQ\n" + std::string(param.lastPicture == 2 ? "Aktuelles Bild: 1 \n" : "") +
      "Aktuelles Bild: " + std::to_string(param.lastPicture) + " \n"))
      << result.standardOutput;
  EXPECT_EQ(harness.ReadFile("CLIP.ZRQ"), param.video);
  EXPECT_EQ(harness.List(), param.files);
  // The progress line in colour 10 from column 1, the video name in colour 11 from column 50.
  ASSERT_TRUE(result.screenshot.has_value());
  ASSERT_EQ(result.screenshot->height, 480);
  EXPECT_EQ(Colours(*result.screenshot, 0, 0, 8 * 18, 16), (std::set<int>{0, 10}));
  EXPECT_EQ(Colours(*result.screenshot, 8 * 18, 0, 8 * 49, 16), (std::set<int>{0}));
  EXPECT_EQ(Colours(*result.screenshot, 8 * 49, 0, 8 * 67, 16), (std::set<int>{0, 11}));
}

INSTANTIATE_TEST_SUITE_P(
    Stops, NovarStopTest,
    testing::Values(StopCase{"FirstMissing", {}, kEmptyLine, {"CLIP.ZRQ"}, 1},
                    StopCase{"FirstNotKZ7",
                             {Bytes{'K', 'Z', '8', 0, 2, 0, 1, 0x52}},
                             kEmptyLine,
                             {"A1.KZ7", "CLIP.ZRQ"},
                             1},
                    StopCase{"SecondMissing",
                             {Picture(2, 1, {0x52})},
                             Concat({kHeader, Block({{0, 0, 5}, {1, 0, 5}, {2, 0, 5}})}),
                             {"A1.KZ7", "CLIP.ZRQ", "COL1", "COL2", "ZELVOTMP.O"},
                             2}),
    [](const testing::TestParamInfo<StopCase>& info) { return info.param.name; });

// A first picture of one colour 1 (optionally with its first pixel black): every drawn position
// is a change, the extra row is not; the count record and all records in scan order.
struct CountRecordCase {
  int width;
  int height;
  bool firstBlack;
  Bytes countRecord;
};

// Test names carry the case; gtest prints only this.
void PrintTo(const CountRecordCase& c, std::ostream* out) {
  *out << c.width << "x" << c.height << (c.firstBlack ? "FirstBlack" : "");
}

class NovarCountRecordTest : public testing::TestWithParam<CountRecordCase> {};

TEST_P(NovarCountRecordTest, CountsInBase255) {
  const CountRecordCase& param = GetParam();
  Harness harness;
  WritePictures(harness, {UniformPicture(param.width, param.height, 1, param.firstBlack)});
  ASSERT_EQ(RunNovar(harness, "v\nA*.KZ7\n1\n").exitStatus, 0);
  Bytes expected = Concat({kHeader, param.countRecord});
  for (int dy = 0; dy < param.height; ++dy) {
    for (int dx = 0; dx <= param.width; ++dx) {
      if (param.firstBlack && dx == 0 && dy == 0) continue;
      expected.insert(expected.end(),
                      {static_cast<std::uint8_t>(dx), static_cast<std::uint8_t>(dy), 1});
    }
  }
  EXPECT_EQ(harness.ReadFile("V.ZRQ"), expected);
}

INSTANTIATE_TEST_SUITE_P(Counts, NovarCountRecordTest,
                         testing::Values(CountRecordCase{253, 1, false, {0x00, 0xFE, 0x20}},
                                         CountRecordCase{254, 1, false, {0x01, 0x00, 0x20}},
                                         // the extra column dx = 255 is still stored
                                         CountRecordCase{255, 1, false, {0x01, 0x01, 0x20}},
                                         CountRecordCase{255, 255, true, {0xFF, 0xFE, 0x20}}),
                         [](const testing::TestParamInfo<CountRecordCase>& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height) +
                                  (info.param.firstBlack ? "FirstBlack" : "");
                         });

// Limits that end the run with the standard failure report; the video and col2 keep what was
// written before the failing write and nothing after it.
struct FailureCase {
  const char* name;
  std::vector<Bytes> pictures;
  int exitStatus;
  const char* message;
  Bytes video;
  std::optional<std::vector<int>> col2;  // its colours; none: it was never written
};

// Test names carry the case; gtest prints only this.

class NovarFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(NovarFailureTest, StopsWithTheFailureReport) {
  const FailureCase& param = GetParam();
  Harness harness;
  WritePictures(harness, param.pictures);
  const ToolResult result =
      RunNovar(harness, "v\nA*.KZ7\n" + std::to_string(param.pictures.size()) + "\n");
  EXPECT_EQ(result.exitStatus, param.exitStatus);
  EXPECT_NE(result.standardOutput.find("\n" + FailureLine(param.message)), std::string::npos)
      << result.standardOutput;
  EXPECT_TRUE(result.standardOutput.ends_with("\nHit any key to return to system\n"))
      << result.standardOutput;
  EXPECT_EQ(harness.ReadFile("V.ZRQ"), param.video);
  ASSERT_EQ(harness.Exists("COL2"), param.col2.has_value());
  if (param.col2) {
    EXPECT_EQ(harness.ReadText("COL2"), FrameLines(*param.col2));
  }
}

Bytes Width256Video() {
  // 257 changes counted; the records up to dx = 255 are written, dx = 256 cannot be.
  Bytes video = Concat({kHeader, {0x01, 0x02, 0x20}});
  for (int dx = 0; dx <= 255; ++dx) video.insert(video.end(), {std::uint8_t(dx), 0, 1});
  return video;
}

INSTANTIATE_TEST_SUITE_P(
    Limits, NovarFailureTest,
    testing::Values(FailureCase{"ChangeInColumn256",
                                {UniformPicture(256, 1, 1)},
                                5,
                                "Illegal function call",
                                Width256Video(),
                                std::vector<int>(256, 1)},
                    // 255 rows of 256 changes: 65280, one more than the count record holds.
                    FailureCase{"TooManyChanges",
                                {UniformPicture(255, 255, 1)},
                                5,
                                "Illegal function call",
                                kHeader,
                                std::nullopt},
                    // 1001 positions against 1000 lines of the first frame file.
                    FailureCase{"FirstFrameTooShort",
                                {Picture(1000, 0, {})},
                                62,
                                "Input past end of file",
                                kHeader,
                                std::nullopt},
                    FailureCase{"LargerSecondPicture",
                                {Picture(2, 1, {0x52}), Picture(3, 1, {0x53})},
                                62,
                                "Input past end of file",
                                Concat({kHeader, Block({{0, 0, 5}, {1, 0, 5}, {2, 0, 5}})}),
                                std::vector<int>{5, 5, 5, 0, 0, 0}}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

}  // namespace
}  // namespace mirak::novar
