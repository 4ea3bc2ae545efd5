// The window protocol run as a tool runs it, in this process: the items read from dos.pos (six or
// nine, on one line or one per line) with the failures of a short file and a pointer out of range,
// and the size requests of both tools to the byte.
#include "common/window_protocol.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/dos_pos.h"
#include "tests/harness/harness.h"
#include "tests/support/case_printer.h"
#include "tests/support/in_process.h"

namespace mirak::test {
namespace {

constexpr const char* kDosPos = "MIRAK/DOS.POS";

// ReadWindowPlacement run by a tool in this process: the items printed separated by "|".
ToolResult ReadPlacement(Harness& harness, int count) {
  return RunInProcess(harness, "SPEKA", [count](ToolServices& services) {
    const WindowPlacement p = ReadWindowPlacement(services, count);
    services.PrintText(NumberToText(p.left) + "|" + NumberToText(p.bottom) + "|" +
                           NumberToText(p.width) + "|" + NumberToText(p.height) + "|" +
                           NumberToText(p.value5) + "|" + NumberToText(p.value6) + "|" + p.text7 +
                           "|" + NumberToText(std::int32_t{p.pointerX}) + "|" +
                           NumberToText(std::int32_t{p.pointerY}),
                       true);
  });
}

// The size request of a tool ("TYPE" or "SPEKA"), written as that tool writes it.
ToolResult RequestSize(Harness& harness, const std::string& tool) {
  return RunInProcess(harness, "SPEKA", [&tool](ToolServices& services) {
    if (tool == "TYPE") RequestWindowSize(services, 600, 270, kTypeRequestHeader);
    RequestWindowSize(services, 260, 60, kSpekaRequestHeader);
  });
}

mirak::WindowPlacement SampleItems() {
  mirak::WindowPlacement items;
  items.left = 20.5;
  items.bottom = 300;
  items.width = 600;
  items.height = 270;
  items.value5 = -2;
  items.value6 = 7;
  items.text7 = "C:\\MIRAK, 1";
  items.pointerX = 320;
  items.pointerY = -100;
  return items;
}

struct PlacementCase {
  const char* name;
  std::string dosPos;
  int count;
  int exitStatus;
  std::string output;  // the items as the probe prints them, or the failure report's message
};

// Test names carry the case; gtest prints only its name.
using mirak::test::PrintTo;

class ReadWindowPlacementTest : public testing::TestWithParam<PlacementCase> {};

TEST_P(ReadWindowPlacementTest, ReadsTheItemsInFileOrder) {
  const PlacementCase& c = GetParam();
  Harness harness;
  harness.WriteFile(kDosPos, c.dosPos);
  const ToolResult result = ReadPlacement(harness, c.count);
  EXPECT_EQ(result.exitStatus, c.exitStatus) << result.standardError;
  if (c.exitStatus == 0) {
    EXPECT_EQ(result.standardOutput, c.output);
  } else {
    EXPECT_NE(result.standardOutput.find(c.output), std::string::npos) << result.standardOutput;
  }
  // Reading leaves the file as it was.
  EXPECT_EQ(harness.ReadText(kDosPos), c.dosPos);
}

// The sample with its pointer's x written as the given item text.
std::string WithPointerX(const std::string& x) {
  std::string text = mirak::DosPosText(SampleItems());
  return text.replace(text.find("\r\n320\r\n") + 2, 3, x);
}

const std::string kNineItems = " 20.5| 300| 600| 270|-2| 7|C:\\MIRAK, 1| 320|-100\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadWindowPlacementTest,
    testing::Values(
        PlacementCase{"NineOnePerLine", mirak::DosPosText(SampleItems()), 9, 0, kNineItems},
        PlacementCase{"NineOnOneLine", mirak::DosPosText(SampleItems(), true), 9, 0, kNineItems},
        PlacementCase{"BlanksBeforeItems",
                      "  20.5,   300\r\n 600 , 270,-2,7, \"C:\\MIRAK, 1\",  320,-100\r\n", 9, 0,
                      kNineItems},
        PlacementCase{"SixItemsForSix", mirak::DosPosText(SampleItems(), true, 6), 6, 0,
                      " 20.5| 300| 600| 270|-2| 7|| 0| 0\n"},
        PlacementCase{"SixItemsForNine", mirak::DosPosText(SampleItems(), false, 6), 9, 62,
                      "Input past end of file in module SPEKA"},
        PlacementCase{"PointerOutOfRange", WithPointerX("32768"), 9, 6, "Overflow in module SPEKA"},
        PlacementCase{
            "PointerOfThreeHundredAndNineNines",
            mirak::DosPosText(SampleItems())
                .replace(mirak::DosPosText(SampleItems()).find("320"), 3, std::string(309, '9')),
            9, 6, "Overflow in module SPEKA"},
        PlacementCase{"PointerAtTheRangeEnd", WithPointerX("-32768"), 9, 0,
                      " 20.5| 300| 600| 270|-2| 7|C:\\MIRAK, 1|-32768|-100\n"},
        PlacementCase{"NotQuiteTheMarker", "1010.5\r\n1\r\n2\r\n3\r\n4\r\n5\r\n", 6, 0,
                      " 1010.5| 1| 2| 3| 4| 5|| 0| 0\n"}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return info.param.name; });

struct RequestCase {
  const char* tool;
  Bytes request;
};

// Test names carry the case; gtest prints only its name.
void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.tool; }

class RequestWindowSizeTest : public testing::TestWithParam<RequestCase> {};

TEST_P(RequestWindowSizeTest, ReplacesDosPosWithTheTwoRequestLines) {
  Harness harness;
  harness.WriteFile(kDosPos, mirak::DosPosText(SampleItems()));
  const ToolResult result = RequestSize(harness, GetParam().tool);
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(harness.ReadFile(kDosPos), GetParam().request);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, RequestWindowSizeTest,
    testing::Values(
        RequestCase{"TYPE", {0x5B, 0x46, 0x67, 0x72, 0x94, 0xE1, 0x65, 0x5D, 0x0D, 0x0A, 0x36,
                             0x30, 0x30, 0x2C, 0x32, 0x37, 0x30, 0x2C, 0x2D, 0x31, 0x0D, 0x0A}},
        RequestCase{"SPEKA", {0x5B, 0x46, 0x47, 0x72, 0x94, 0xE1, 0x65, 0x5D, 0x0D, 0x0A, 0x32,
                              0x36, 0x30, 0x2C, 0x36, 0x30, 0x2C, 0x2D, 0x31, 0x0D, 0x0A}}),
    [](const testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.tool); });

}  // namespace
}  // namespace mirak::test
