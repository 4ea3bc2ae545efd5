// End-to-end tests of the text viewer: the built tool runs headless in a fresh drive C: with the
// test shell font, a dos.pos and a mouse script; the page is read back out of its screenshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/dos_pos.h"
#include "tests/harness/harness.h"
#include "tests/support/case_printer.h"
#include "tests/support/test_font.h"

namespace mirak::test {
namespace {

// The window every test gives the viewer, in logical units (y up): left, bottom, width, height.
constexpr int kL = 20;
constexpr int kB = 100;
constexpr int kW = 600;
constexpr int kH = 270;
constexpr int kT = kB + kH;

// A point of the screen in the driver's pixels (y down) for a logical point of the window.
struct Point {
  int x;
  int y;
};
constexpr Point Logical(int x, int y) { return {x, 480 - y}; }

constexpr Point kOnZurueck = Logical(kL + 45, kT - 15);
constexpr Point kOnWeiter = Logical(kL + 125, kT - 15);
constexpr Point kInTextArea = Logical(kL + 300, kB + 100);
constexpr Point kOutside = {5, 5};

std::string At(Point p, std::string_view buttons = "") {
  std::string line = std::to_string(p.x) + " " + std::to_string(p.y);
  if (!buttons.empty()) line += " " + std::string(buttons);
  return line + "\n";
}

// A left click: the loop's read sees the button down, HandleClick's read sees it up again.
std::string Click(Point p) { return At(p, "L") + At(p); }
std::string Leave() { return At(kOutside); }

// "line 1" CR LF ... "line n" CR LF.
std::string NumberedLines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

// The fifteen rows a page should show: lines first..last, then empty rows.
std::vector<std::string> Rows(int first, int last) {
  std::vector<std::string> rows;
  for (int i = first; i <= last; ++i) rows.push_back("line " + std::to_string(i));
  rows.resize(15);
  return rows;
}

// Screenshot pixel of a logical point of the viewer's coordinates.
int PixelAt(const machine::IndexedImage& image, int x, int y) { return image.At(x - 1, 480 - y); }

std::string TrimNul(std::string text) {
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// The fifteen text rows of the page: 74 cells each from logical x L + 10, black on white.
std::vector<std::string> PageRows(const machine::IndexedImage& image, int left = kL,
                                  int windowTop = kT) {
  std::vector<std::string> rows;
  for (int j = 1; j <= 15; ++j) {
    const int top = 480 - (windowTop - 14 - 16 * j);
    rows.push_back(TrimNul(ReadTestFontText(image, left + 9, top, 74, 0, 15)));
  }
  return rows;
}

struct ViewerRun {
  std::string file = NumberedLines(3);
  std::optional<std::string> mouse{};
  mirak::WindowPlacement placement{.left = kL,
                                   .bottom = kB,
                                   .width = kW,
                                   .height = kH,
                                   .text7 = std::string(mirak::kShellText7),
                                   .pointerX = 300,
                                   .pointerY = 200};
  std::vector<std::string> arguments = {"notes.txt"};
  std::chrono::seconds timeout{30};
};

class TypeTest : public ::testing::Test {
 protected:
  // Writes the font, dos.pos and NOTES.TXT.
  void Prepare(const ViewerRun& run) {
    harness_.WriteFile("MIRAK/DATEN/SYSTEM/SCHRIFT.YMT", TestShellFont());
    harness_.WriteFile("MIRAK/DOS.POS", mirak::DosPosText(run.placement));
    harness_.WriteFile("NOTES.TXT", run.file);
  }
  ToolResult Start(const ViewerRun& run) {
    ToolRun tool;
    tool.tool = "type";
    tool.arguments = run.arguments;
    tool.mouseScript = run.mouse;
    tool.timeout = run.timeout;
    return harness_.Run(tool);
  }
  ToolResult Run(const ViewerRun& run) {
    Prepare(run);
    return Start(run);
  }
  // Runs and expects an orderly end with a graphics screenshot.
  machine::IndexedImage RunToEnd(const ViewerRun& run) {
    const ToolResult result = Run(run);
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_TRUE(result.screenshot.has_value());
    if (!result.screenshot) return {};
    EXPECT_EQ(result.screenshot->width, 640);
    EXPECT_EQ(result.screenshot->height, 480);
    return *result.screenshot;
  }

  Harness harness_;
};

TEST_F(TypeTest, DrawsTheWindowItsButtonsAndCaptions) {
  const machine::IndexedImage image = RunToEnd({.mouse = Leave()});
  ASSERT_EQ(image.width, 640);

  struct Pixel {
    int x, y, colour;
    const char* what;
  };
  const Pixel pixels[] = {
      {kL, kB, 15, "text area, lower-left corner"},
      {kL + kW, kB, 15, "text area, lower-right corner"},
      {kL + 1, kT - 30, 7, "bar's lowest row, beside the cleared area"},
      {kL + 2, kT - 30, 15, "bar's lowest row, cleared by the page"},
      {kL + kW - 2, kT - 30, 15, "bar's lowest row, last cleared column"},
      {kL + kW - 1, kT - 30, 7, "bar's lowest row, right of the cleared area"},
      {kL, kT - 29, 8, "bar frame, lower-left"},
      {kL + kW, kT, 8, "bar frame, upper-right"},
      {kL + 300, kT, 8, "bar frame, top"},
      {kL + 300, kT - 29, 8, "bar frame, bottom"},
      {kL + 300, kT - 15, 7, "bar"},
      {kL + 20, kT - 5, 15, "Zurueck frame, upper-left"},
      {kL + 45, kT - 5, 15, "Zurueck frame, top"},
      {kL + 20, kT - 15, 15, "Zurueck frame, left"},
      {kL + 20, kT - 25, 0, "Zurueck lower edge over the frame"},
      {kL + 70, kT - 5, 0, "Zurueck right edge over the frame"},
      {kL + 70, kT - 25, 0, "Zurueck lower-right"},
      {kL + 45, kT - 7, 7, "Zurueck inside, above the caption"},
      {kL + 100, kT - 5, 15, "Weiter frame, upper-left"},
      {kL + 100, kT - 25, 0, "Weiter lower edge"},
      {kL + 150, kT - 5, 0, "Weiter right edge"},
      {kL + 125, kT - 7, 7, "Weiter inside"},
      {kL + 85, kT - 15, 7, "between the buttons"},
      {kL - 1, kB, 0, "left of the window"},
      {kL + kW + 1, kT, 0, "right of the window"},
      {kL, kT + 1, 0, "above the window"},
  };
  for (const Pixel& p : pixels) EXPECT_EQ(PixelAt(image, p.x, p.y), p.colour) << p.what;

  const int captionTop = 480 - (kT - 9);
  EXPECT_EQ(ReadTestFontText(image, kL + 20, captionTop, 6, 0, 7),
            "Zur\x81"
            "ck");
  EXPECT_EQ(ReadTestFontText(image, kL + 100, captionTop, 6, 0, 7), "Weiter");
  EXPECT_EQ(ReadTestFontText(image, kL + 177, captionTop, 6, 0, 7), "Datei:");
  EXPECT_EQ(ReadTestFontText(image, kL + 227, captionTop, 9, 15, 7), "NOTES.TXT");
  EXPECT_EQ(PageRows(image), (std::vector<std::string>{"line 1", "line 2", "line 3", "", "", "", "",
                                                       "", "", "", "", "", "", "", ""}));
}

// Paging through files with clicks on the buttons: W is a click on "Weiter", Z on "Zurück".
struct PagingCase {
  const char* name;
  std::string file;
  std::string clicks;
  std::vector<std::string> rows;
};

// Test names carry the case; gtest prints only this.
using mirak::test::PrintTo;

class TypePaging : public TypeTest, public ::testing::WithParamInterface<PagingCase> {};

TEST_P(TypePaging, ShowsThePage) {
  std::string script;
  for (char c : GetParam().clicks) script += Click(c == 'W' ? kOnWeiter : kOnZurueck);
  script += Leave();
  const machine::IndexedImage image = RunToEnd({.file = GetParam().file, .mouse = script});
  EXPECT_EQ(PageRows(image), GetParam().rows);
}

std::vector<std::string> RowsOf(std::vector<std::string> rows) {
  rows.resize(15);
  return rows;
}

INSTANTIATE_TEST_SUITE_P(
    Files, TypePaging,
    ::testing::Values(
        PagingCase{"Lines16", NumberedLines(16), "", Rows(1, 15)},
        PagingCase{"Lines16Weiter", NumberedLines(16), "W", Rows(1, 15)},
        PagingCase{"Lines17Weiter", NumberedLines(17), "W", Rows(16, 17)},
        PagingCase{"Lines40Weiter", NumberedLines(40), "W", Rows(16, 30)},
        PagingCase{"Lines40WeiterZurueck", NumberedLines(40), "WZ", Rows(1, 15)},
        PagingCase{"Lines40WeiterTwice", NumberedLines(40), "WW", Rows(31, 40)},
        PagingCase{"Lines40WeiterThrice", NumberedLines(40), "WWW", Rows(31, 40)},
        PagingCase{"Lines40ZurueckOnFirstPage", NumberedLines(40), "Z", Rows(1, 15)},
        // "Zurück" on the first page draws it again from line 0, so "Weiter" goes on to 16.
        PagingCase{"Lines40ZurueckTwiceThenWeiter", NumberedLines(40), "WZZW", Rows(16, 30)},
        PagingCase{"LastLineWithoutCr", "first\r\nsecond", "W", RowsOf({"first"})},
        PagingCase{"OnlyLineWithoutCr", "alone", "", RowsOf({})},
        PagingCase{"EmptyLinesStayWhite", "a\r\n\r\nc\r\n", "", RowsOf({"a", "", "c"})},
        PagingCase{"TabIsTheGlyphOfCode9", "\tx\r\n", "", RowsOf({"\tx"})},
        // A bare LF stays in the line as a character; only CR ends a line.
        PagingCase{"BareLineFeedStaysInTheLine", "a\nb\r\nc\r\n", "", RowsOf({"a\nb", "c"})}),
    [](const auto& info) { return std::string(info.param.name); });

// Presses beside and on the buttons while page 2 of 40 lines is shown: the loop's read (press,
// with buttons) decides whether HandleClick runs, HandleClick's own read (at) where it acts.
struct PressCase {
  const char* name;
  Point press;
  std::string buttons;
  Point at;
  int firstLine;  // of the page shown afterwards
};

// Test names carry the case; gtest prints only this.

class TypePress : public TypeTest, public ::testing::WithParamInterface<PressCase> {};

TEST_P(TypePress, ActsOnlyOnTheButtons) {
  const PressCase& c = GetParam();
  const std::string script = Click(kOnWeiter) + At(c.press, c.buttons) + At(c.at) + Leave();
  const machine::IndexedImage image = RunToEnd({.file = NumberedLines(40), .mouse = script});
  EXPECT_EQ(PageRows(image), Rows(c.firstLine, std::min(c.firstLine + 14, 40)));
}

PressCase Press(const char* name, Point p, int firstLine, std::string buttons = "L") {
  return {name, p, buttons, p, firstLine};
}

INSTANTIATE_TEST_SUITE_P(
    Positions, TypePress,
    ::testing::Values(Press("BetweenTheButtons", Logical(kL + 85, kT - 15), 16),
                      Press("LeftOfZurueck", Logical(kL + 19, kT - 15), 16),
                      Press("RightOfZurueck", Logical(kL + 71, kT - 15), 16),
                      Press("AboveZurueck", Logical(kL + 45, kT - 4), 16),
                      Press("BelowZurueck", Logical(kL + 45, kT - 26), 16),
                      Press("RightOfWeiter", Logical(kL + 151, kT - 15), 16),
                      Press("InTheTextArea", kInTextArea, 16),
                      Press("RightButtonOnWeiter", kOnWeiter, 16, "R"),
                      Press("RightButtonOnZurueck", kOnZurueck, 16, "R"),
                      Press("ZurueckLowerLeftCorner", Logical(kL + 20, kT - 25), 1),
                      Press("ZurueckUpperRightCorner", Logical(kL + 70, kT - 5), 1),
                      Press("WeiterUpperLeftCorner", Logical(kL + 100, kT - 5), 31),
                      Press("WeiterLowerRightCorner", Logical(kL + 150, kT - 25), 31),
                      Press("BothButtonsOnWeiter", kOnWeiter, 31, "LR"),
                      PressCase{"PressedOnWeiterReadBesideIt", kOnWeiter, "L", kInTextArea, 16},
                      PressCase{"PressedBesideReadOnWeiter", kInTextArea, "L", kOnWeiter, 31}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the pointer is at the first read: on the window's edge the viewer goes on (a click on
// "Weiter" then shows page 2); one unit further out it ends at once, showing page 1.
struct EdgeCase {
  const char* name;
  int pointerX, pointerY;  // handed over in dos.pos, y counted upwards
  std::string firstRead;
  bool goesOn;
};

// Test names carry the case; gtest prints only this.

class TypeEdge : public TypeTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(TypeEdge, EndsOnlyOutsideTheWindow) {
  const EdgeCase& c = GetParam();
  ViewerRun run{.file = NumberedLines(40), .mouse = c.firstRead + Click(kOnWeiter) + Leave()};
  run.placement.pointerX = c.pointerX;
  run.placement.pointerY = c.pointerY;
  const machine::IndexedImage image = RunToEnd(run);
  EXPECT_EQ(PageRows(image), c.goesOn ? Rows(16, 30) : Rows(1, 15));
}

EdgeCase Edge(const char* name, int x, int y, bool goesOn) {
  return {name, 300, 200, At({x, y}), goesOn};
}
EdgeCase HandedOver(const char* name, int x, int y, bool goesOn) {
  return {name, x, y, "=\n", goesOn};
}

INSTANTIATE_TEST_SUITE_P(
    Pointer, TypeEdge,
    ::testing::Values(
        Edge("OnLeftEdge", kL, 200, true), Edge("LeftOfIt", kL - 1, 200, false),
        Edge("OnRightEdge", kL + kW, 200, true), Edge("RightOfIt", kL + kW + 1, 200, false),
        Edge("OnBottomEdge", 300, 480 - kB, true), Edge("BelowIt", 300, 480 - kB + 1, false),
        Edge("OnTopEdge", 300, 480 - kT, true), Edge("AboveIt", 300, 480 - kT - 1, false),
        // Handed over with y counted upwards: 105 is inside, 380 above the window.
        HandedOver("HandedOverInside", 300, 105, true),
        HandedOver("HandedOverAbove", 300, 380, false),
        HandedOver("HandedOverLeft", 10, 200, false)),
    [](const auto& info) { return std::string(info.param.name); });

// The pointer is confined to columns 0-630 and rows 0-478: a window whose right edge is column
// 630, or whose bottom edge is row 478, cannot be left that way.
TEST_F(TypeTest, ConfinesThePointer) {
  struct Case {
    int left, bottom;
    Point pushed;  // where the script pushes the pointer
  };
  for (const Case c : {Case{30, 100, {639, 200}}, Case{20, 2, {300, 479}}}) {
    SCOPED_TRACE(c.left);
    ViewerRun run{.file = NumberedLines(40)};
    run.placement.left = c.left;
    run.placement.bottom = c.bottom;
    const Point weiter = Logical(c.left + 125, c.bottom + kH - 15);
    run.mouse = At(c.pushed) + Click(weiter) + Leave();
    EXPECT_EQ(PageRows(RunToEnd(run), c.left, c.bottom + kH), Rows(16, 30));
  }
}

// Long lines are cut to 74 characters; the 75th cell, beyond the window, stays black.
TEST_F(TypeTest, CutsLinesTo74Characters) {
  std::string alphabet;
  for (int i = 0; i < 200; ++i) alphabet += static_cast<char>('A' + i % 26);
  for (const std::size_t length : {73u, 74u, 75u, 200u}) {
    SCOPED_TRACE(length);
    const std::string line = alphabet.substr(0, length);
    const machine::IndexedImage image = RunToEnd({.file = line + "\r\n", .mouse = Leave()});
    ASSERT_EQ(image.width, 640);
    EXPECT_EQ(PageRows(image)[0], line.substr(0, 74));
    const int top = 480 - (kT - 30);
    for (int row = top; row < top + 16; ++row) {
      for (int column = kL + 601; column < kL + 609; ++column) {
        ASSERT_EQ(image.At(column, row), 0) << "column " << column << " row " << row;
      }
    }
  }
}

// Holding the left button on "Weiter" (100 lines): one page at the press, the next after 0.5 s
// (50 reads of 10 ms), then one every 0.25 s (25 reads). The line after the held ones is the
// release, which HandleClick may still read at the button.
struct HoldCase {
  int heldReads;
  int firstLine;
};

// Test names carry the case; gtest prints only this.
void PrintTo(const HoldCase& c, std::ostream* out) {
  *out << c.heldReads << "HeldReadsLine" << c.firstLine;
}

class TypeHold : public TypeTest, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(TypeHold, RepeatsAtTheReadersPace) {
  std::string script;
  for (int i = 0; i < GetParam().heldReads; ++i) script += At(kOnWeiter, "L");
  script += At(kOnWeiter) + Leave();
  const machine::IndexedImage image = RunToEnd({.file = NumberedLines(100), .mouse = script});
  const int first = GetParam().firstLine;
  EXPECT_EQ(PageRows(image), Rows(first, first + 14));
}

INSTANTIATE_TEST_SUITE_P(Reads, TypeHold,
                         ::testing::Values(HoldCase{1, 16}, HoldCase{3, 16}, HoldCase{50, 16},
                                           HoldCase{51, 31}, HoldCase{75, 31}, HoldCase{76, 46},
                                           HoldCase{100, 46}, HoldCase{101, 61}));

// A file longer than 16,777,216 bytes is counted to its end: line 17 lies beyond that.
TEST_F(TypeTest, CountsAFileLongerThan16MiB) {
  std::string file = NumberedLines(15);
  file += std::string(16'777'216, 'x') + "\r\nend\r\n";
  const machine::IndexedImage image = RunToEnd({.file = file, .mouse = Click(kOnWeiter) + Leave()});
  EXPECT_EQ(PageRows(image), RowsOf({std::string(74, 'x'), "end"}));
}

// Paging goes on past line 32,760: holding "Weiter" reaches the last page of 32,775 lines, and
// "Zurück" steps back from there.
TEST_F(TypeTest, PagesPastLine32760) {
  std::string script;
  for (int i = 0; i < 56'000; ++i) script += At(kOnWeiter, "L");
  script += At(kOnWeiter);
  // Back from the line after the last page, 32,775, to the page before it.
  ViewerRun run{.file = NumberedLines(32'775), .mouse = script + Click(kOnZurueck) + Leave()};
  run.timeout = std::chrono::seconds(230);
  EXPECT_EQ(PageRows(RunToEnd(run)), Rows(32'746, 32'760));
}

// Ends that draw nothing: the screen stays black and no file is left behind.
struct SilentCase {
  const char* name;
  std::vector<std::string> arguments;
};

// Test names carry the case; gtest prints only this.

class TypeSilent : public TypeTest, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(TypeSilent, EndsWithoutDrawing) {
  const ViewerRun run{.mouse = Leave(), .arguments = GetParam().arguments};
  Prepare(run);
  harness_.WriteFile("EMPTY.TXT", std::string());
  const auto before = harness_.List();
  const ToolResult result = Start(run);
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(result.standardOutput, "");
  ASSERT_TRUE(result.screenshot.has_value());
  for (std::uint8_t pixel : result.screenshot->pixels) ASSERT_EQ(pixel, 0);
  EXPECT_EQ(harness_.List(), before);
  EXPECT_EQ(harness_.ReadFile("EMPTY.TXT").size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Tails, TypeSilent,
                         ::testing::Values(SilentCase{"NoFileName", {}},
                                           SilentCase{"MissingFile", {"missing.txt"}},
                                           SilentCase{"EmptyFile", {"empty.txt"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TypeTest, MissingFolderIsPathNotFound) {
  const ToolResult result = Run({.mouse = Leave(), .arguments = {"nofolder\\notes.txt"}});
  EXPECT_EQ(result.exitStatus, 76);
  EXPECT_NE(result.standardOutput.find("Path not found in module TYPE"), std::string::npos)
      << result.standardOutput;
}

// Without a mouse the viewer stops before it reads dos.pos (there is none here).
TEST_F(TypeTest, MouseNotFound) {
  harness_.WriteFile("NOTES.TXT", NumberedLines(3));
  const ToolResult result = Start({.mouse = std::nullopt});
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(result.standardOutput, "Mouse not found\n");
  EXPECT_FALSE(harness_.Exists("MIRAK/DOS.POS"));
}

// Only the height is checked: a wrong one is answered with the size request and nothing is drawn.
TEST_F(TypeTest, RequestsTheHeightItNeeds) {
  const Bytes request = {0x5B, 0x46, 0x67, 0x72, 0x94, 0xE1, 0x65, 0x5D, 0x0D, 0x0A, 0x36,
                         0x30, 0x30, 0x2C, 0x32, 0x37, 0x30, 0x2C, 0x2D, 0x31, 0x0D, 0x0A};
  for (const int height : {200, 271}) {
    SCOPED_TRACE(height);
    ViewerRun run{.mouse = Leave()};
    run.placement.height = height;
    const ToolResult result = Run(run);
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(harness_.ReadFile("MIRAK/DOS.POS"), request);
    ASSERT_TRUE(result.screenshot.has_value());
    for (std::uint8_t pixel : result.screenshot->pixels) ASSERT_EQ(pixel, 0);
  }
  ViewerRun narrow{.mouse = Leave()};
  narrow.placement.width = 500;
  const std::string dosPos = mirak::DosPosText(narrow.placement);
  const machine::IndexedImage image = RunToEnd(narrow);
  EXPECT_EQ(harness_.ReadText("MIRAK/DOS.POS"), dosPos);
  EXPECT_EQ(PageRows(image), Rows(1, 3));
}

}  // namespace
}  // namespace mirak::test
