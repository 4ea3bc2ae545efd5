// Tests of the KZ7 reader on short pictures: the header fields, the runs with and without the
// escape, the row rule and the end of the data.
#include "common/kz7_picture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "machine/host_settings.h"
#include "machine/machine.h"
#include "tests/support/temp_folder.h"

namespace mirak {
namespace {

namespace fs = std::filesystem;

// One run as the reader gave it, with the result of EndRun for it. The defaulted comparison lets
// whole lists of runs be compared in one expectation.
struct DecodedRun {
  int colour;
  int count;
  bool rowComplete;
  bool operator==(const DecodedRun&) const = default;
};

// A picture file and what reading it must give. The cases fill the fields by position, so a new
// field or another order changes the meaning of each entry.
struct ReaderCase {
  std::string name;
  Bytes file;
  bool withEscape;
  std::string magic;
  int width;
  int height;
  std::vector<DecodedRun> runs;  // every run read until the data ends
  int column;                    // after the last run
  int row;
};

// The height's high byte is fixed at 0, so heights run from 0 to 255; the width takes both bytes
// because the cases need its extremes, 7F FF for 32767 and 80 00 for -32768.
Bytes Header(std::uint8_t widthHigh, std::uint8_t widthLow, std::uint8_t height = 1) {
  return {'K', 'Z', '7', widthHigh, widthLow, 0, height};
}

Bytes Concat(Bytes head, const Bytes& tail) {
  for (std::uint8_t b : tail) head.push_back(b);
  return head;
}

// Width 32767: 2184 runs of 15 bring the column to 32760, and an escape of 255 pixels takes it
// past the width, which completes the row rather than wrapping the column below 0.
ReaderCase WidestRowCase() {
  // The file starts as the bare header with no expected runs; the steps below add each run to
  // both, so the two stay in step.
  ReaderCase c{"the largest width does not wrap the column",
               Header(0x7F, 0xFF),
               true,
               "KZ7",
               32767,
               1,
               {},
               0,
               1};
  for (int i = 0; i < 2184; ++i) {
    c.file.push_back(0xFF);
    c.runs.push_back({15, 15, false});
  }
  // 32760 + 255 is 33015, more than a signed 16-bit column could hold.
  c.file.push_back(0x10);
  c.file.push_back(0xFF);
  c.runs.push_back({16, 255, true});
  return c;
}

// A drive C: in a fresh temporary folder and the tool services of a headless run over it.
class KZ7ReaderTest : public ::testing::Test {
 protected:
  KZ7ReaderTest() {
    const fs::path driveC = folder_.path();
    // The settings come from this lookup instead of the process environment: a name other than
    // these three counts as unset, so the result does not depend on the shell that starts the
    // test.
    settings_ = machine::ReadHostSettings([driveC](const std::string& name) {
      if (name == "MIRAK_DRIVE_C") return std::optional<std::string>(driveC.string());
      if (name == "MIRAK_DISPLAY") return std::optional<std::string>("none");
      if (name == "MIRAK_LINGER") return std::optional<std::string>("0");
      return std::optional<std::string>();
    });
  }

  void WritePicture(const Bytes& bytes) {
    // Opening the stream empties an earlier case's file, so a shorter picture keeps no old bytes
    // at its end. The stream closes on return, before the reader takes the file's length.
    std::ofstream out(folder_ / "PIC.KZ7", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

  test::TempFolder folder_{"mirak-kz7-reader"};
  machine::HostSettings settings_;
};

TEST_F(KZ7ReaderTest, DecodesRunsByTheRowRule) {
  // The row rule compares the column with the width after each run. At width 16, 4Fh brings the
  // column to 15 and 12h to 17, which completes the row; the column then restarts at 0, not at 1.
  // With a width of 0 or less even an empty run completes a row.
  const ReaderCase cases[] = {
      {"a 7-byte file reads one empty run past its end",
       Header(0, 3),
       true,
       "KZ7",
       3,
       1,
       {{0, 0, false}},
       0,
       0},
      {"a file of 3 bytes has width 0, so its one run completes a row",
       {'K', 'Z', '7'},
       false,
       "KZ7",
       0,
       0,
       {{0, 0, true}},
       0,
       1},
      {"pixels past the width stay in their row",
       Concat(Header(0, 16), {0x4F, 0x12}),
       false,
       "KZ7",
       16,
       1,
       {{4, 15, false}, {1, 2, true}},
       0,
       1},
      {"a run of no pixels; the last row left incomplete",
       Concat(Header(0, 8, 2), {0x38, 0x00, 0x24}),
       false,
       "KZ7",
       8,
       2,
       {{3, 8, true}, {0, 0, false}, {2, 4, false}},
       4,
       1},
      {"the escape gives NoColor pixels",
       Concat(Header(0, 8), {0x10, 0x05}),
       true,
       "KZ7",
       8,
       1,
       {{16, 5, false}},
       5,
       0},
      {"without the escape 10h is colour 1, no pixels",
       Concat(Header(0, 8), {0x10, 0x05}),
       false,
       "KZ7",
       8,
       1,
       {{1, 0, false}, {0, 5, false}},
       5,
       0},
      {"the escape as the last byte counts 0",
       Concat(Header(0, 8), {0x24, 0x10}),
       true,
       "KZ7",
       8,
       1,
       {{2, 4, false}, {16, 0, false}},
       4,
       0},
      {"an escape count beyond 15 completes the row",
       Concat(Header(0, 200), {0x10, 0xC8}),
       true,
       "KZ7",
       200,
       1,
       {{16, 200, true}},
       0,
       1},
      {"width field 80h 00h is -32768: every run completes a row",
       Concat(Header(0x80, 0x00, 0xFF), {0x11, 0x00}),
       false,
       "KZ7",
       -32768,
       255,
       {{1, 1, true}, {0, 0, true}},
       0,
       2},
      WidestRowCase(),
      {"any magic is read",
       Concat({'A', 'B', 'C', 0, 2, 0xFF, 0xFE}, {0x52}),
       false,
       "ABC",
       2,
       -2,
       {{5, 2, true}},
       0,
       1},
  };
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    WritePicture(c.file);
    // Each case gets its own machine and services, so no open file or other state passes from one
    // case to the next.
    machine::Machine machine(settings_, "TEST");
    ToolServices services("TEST", machine, "");
    // Opening comes first, since it sets the file number the header is read through and the length
    // that ends the loop below.
    KZ7Reader reader = OpenKZ7(services, "C:\\PIC.KZ7", 1);
    EXPECT_EQ(reader.length, c.file.size());
    EXPECT_EQ(ReadKZ7Header(services, reader), c.magic);
    EXPECT_EQ(reader.width, c.width);
    EXPECT_EQ(reader.height, c.height);
    EXPECT_EQ(reader.next, 7u);
    std::vector<DecodedRun> runs;
    // The first run is read before the length is checked, so a file of only a header still gives
    // one run, {0, 0}, from the zero byte past its end. An escape as the last byte works the same
    // way: its count reads as 0 and next ends one past the length.
    do {
      const ColorRun run = NextColorRun(services, reader, c.withEscape);
      // EndRun moves the reader's column and row as well as giving the flag, so it must be called
      // exactly once for each run.
      runs.push_back({run.colour, run.count, EndRun(reader, run)});
    } while (MoreRunBytes(reader) && runs.size() <= c.runs.size());
    EXPECT_EQ(runs, c.runs);
    // The final position shows an unfinished row: after 38h, 00h and 24h at width 8 the column is
    // 4 in row 1.
    EXPECT_EQ(reader.column, c.column);
    EXPECT_EQ(reader.row, c.row);
    services.CloseFile(1);
  }
}

}  // namespace
}  // namespace mirak
