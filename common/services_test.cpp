// Tests of the ToolServices façade on a headless machine in this process: byte access, text output
// files, the failures of files, the command tail, as their results and exit statuses (the failure
// report's text is tested end to end with the probe tool).
#include "common/services.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <span>
#include <variant>
#include <vector>

#include "machine/machine.h"
#include "tests/support/tool_fixture.h"

namespace mirak {
namespace {
namespace fs = std::filesystem;

class Services : public test::ToolFixture {};

TEST_F(Services, ByteAccess) {
  Put("SEVEN.BIN", "1234567");
  ToolServices& tool = Tool();
  tool.OpenByteAccess("seven.bin", 2);
  EXPECT_EQ(tool.FileLength(2), 7);
  EXPECT_EQ(tool.ReadBytesAt(2, 6, 4), (Bytes{'6', '7', 0, 0}));
  EXPECT_EQ(tool.ReadBytesAt(2, 1, 2), (Bytes{'1', '2'}));
  tool.WriteBytes(2, Bytes{'x', 'y'});  // where the read ended
  tool.WriteBytesAt(2, 9, Bytes{'z'});  // past the end: the file grows
  tool.WriteBytes(2, Bytes{'!'});
  EXPECT_EQ(tool.FileLength(2), 10);
  tool.CloseFile(2);
  EXPECT_EQ(Get("SEVEN.BIN"), std::string("12xy567\0z!", 10));
  tool.CloseFile(2);  // not open: passed over

  // One-byte reads see every write before them, made in any way, and the length grows with
  // them; a read past the 64 KiB block and back.
  tool.OpenByteAccess("SEVEN.BIN", 2);
  EXPECT_EQ(tool.ReadByteAt(2, 3), 'x');
  tool.WriteBytesAt(2, 3, Bytes{'a'});
  EXPECT_EQ(tool.ReadByteAt(2, 3), 'a');
  EXPECT_EQ(tool.ReadByteAt(2, 4), 'y');
  tool.WriteBytes(2, Bytes{'b', 'c'});  // where the read ended, by the writable view
  EXPECT_EQ(tool.ReadByteAt(2, 5), 'b');
  EXPECT_EQ(tool.ReadByteAt(2, 6), 'c');
  EXPECT_EQ(tool.FileLength(2), 10);
  tool.WriteBytes(2, Bytes{'d', 'e', 'f', 'g', 'h'});
  EXPECT_EQ(tool.FileLength(2), 11);
  EXPECT_EQ(tool.ReadByteAt(2, 11), 'h');
  tool.WriteBytesAt(2, 70000, Bytes{'w'});
  EXPECT_EQ(tool.ReadByteAt(2, 70000), 'w');
  EXPECT_EQ(tool.ReadByteAt(2, 11), 'h');
  EXPECT_EQ(tool.FileLength(2), 70000);
  // The last byte of the first block read, then a write where that read ended (the next block
  // buffered in its place), the write handed over: the first block's byte is read again whole.
  EXPECT_EQ(tool.ReadByteAt(2, 65536), 0);
  tool.WriteBytes(2, Bytes{'v'});
  EXPECT_EQ(tool.FileLength(2), 70000);
  EXPECT_EQ(tool.ReadByteAt(2, 65536), 0);
  EXPECT_EQ(tool.ReadByteAt(2, 65537), 'v');
  tool.CloseFile(2);

  tool.OpenByteAccess("SEVEN.BIN", 2);
  EXPECT_EQ(EndOf([&] { tool.ReadBytesAt(2, 0, 1); }), 63);
  tool.OpenByteAccess("SEVEN.BIN", 2);
  EXPECT_EQ(EndOf([&] { tool.WriteBytesAt(2, -1, Bytes{'a'}); }), 63);
}

// Records written one after another, as a video's changes are: across the file's 64 KiB block,
// read back between them (the reads see every record before them), with a write elsewhere in
// between, and the length counting them all.
TEST_F(Services, ByteRecordsInARowAcrossTheBlockReadBackBetween) {
  ToolServices& tool = Tool();
  tool.OpenByteAccess("RECORDS.BIN", 1);
  tool.WriteBytesAt(1, 1, Bytes{'Q', 'M', ' '});
  std::string expected = "QM ";
  for (int k = 0; k < 30000; ++k) {
    const Bytes record = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k >> 8), 7};
    tool.WriteBytes(1, record);
    expected.append(record.begin(), record.end());
    if (k % 7001 == 1) {
      EXPECT_EQ(tool.FileLength(1), static_cast<std::int32_t>(expected.size()));
    }
    if (k % 9999 == 0) {
      const auto at = static_cast<std::int64_t>(expected.size()) - 1;  // the record's second byte
      EXPECT_EQ(tool.ReadByteAt(1, at), static_cast<std::uint8_t>(k >> 8));
      EXPECT_EQ(tool.ReadBytesAt(1, at, 2), (Bytes{static_cast<std::uint8_t>(k >> 8), 7}));
      // The read left the position behind it: the end, where the next record goes.
      EXPECT_EQ(tool.FileLength(1), static_cast<std::int32_t>(expected.size()));
    }
  }
  tool.WriteBytesAt(1, 2, Bytes{'m'});
  expected[1] = 'm';
  tool.WriteBytes(1, Bytes{'!'});  // where that write ended, over the record there
  expected[2] = '!';
  EXPECT_EQ(tool.ReadByteAt(1, static_cast<std::int64_t>(expected.size()) + 5), 0);
  EXPECT_EQ(tool.FileLength(1), static_cast<std::int32_t>(expected.size()));
  tool.CloseFile(1);
  EXPECT_EQ(Get("RECORDS.BIN"), expected);
}

TEST_F(Services, AMissingFileOpenedForBytesAndOnlyReadIsEmptyAndLeavesNothing) {
  ToolServices& tool = Tool();
  tool.OpenByteAccess("NEW.BIN", 1);
  EXPECT_EQ(tool.FileLength(1), 0);
  EXPECT_EQ(tool.ReadBytesAt(1, 1, 3), (Bytes{0, 0, 0}));
  tool.CloseFile(1);
  EXPECT_FALSE(fs::exists(root_ / "NEW.BIN"));
  tool.OpenByteAccess("CURSOR.CUR", 1);
  tool.WriteBytesAt(1, 1, Bytes{5});
  tool.CloseFile(1);
  EXPECT_EQ(Get("CURSOR.CUR"), "\x05");
}

TEST_F(Services, TextOutputLinesAndNumbers) {
  Put("OUT.TXT", "old contents that go");
  ToolServices& tool = Tool();
  const int file = tool.FreeFileNumber();
  EXPECT_EQ(file, 1);
  tool.OpenTextOutput("out.txt", file);
  EXPECT_EQ(tool.FreeFileNumber(), 2);
  EXPECT_EQ(tool.FileLength(file), 0);
  tool.WriteLine(file, "Hello");
  tool.WriteLine(file, 7.0f);
  tool.WriteLine(file, -1.0f);
  tool.WriteLine(file, std::int32_t{16777216});
  EXPECT_EQ(tool.FileLength(file), 29);
  tool.WriteLine(file, std::int32_t{0});
  tool.WriteLine(file, std::int32_t{-1});
  tool.WriteLine(file, std::numeric_limits<std::int32_t>::min());
  tool.CloseFile(file);
  EXPECT_EQ(Get("OUT.TXT"), "Hello\r\n 7 \r\n-1 \r\n 16777216 \r\n 0 \r\n-1 \r\n-2147483648 \r\n");
}

// Lines reach the file whole and in order however they fall against the blocks in which they are
// handed to it, a line longer than a block included, and also when a failure ends the tool.
TEST_F(Services, TextOutputAcrossBlocks) {
  ToolServices& tool = Tool();
  tool.OpenTextOutput("BIG.TXT", 255);
  std::string expected;
  for (std::int32_t i = 0; i < 20000; ++i) {
    tool.WriteLine(255, i);
    expected += " " + std::to_string(i) + " \r\n";
  }
  EXPECT_EQ(tool.FileLength(255), static_cast<std::int32_t>(expected.size()));
  const std::string longLine(100000, 'x');
  tool.WriteLine(255, longLine);
  tool.WriteLine(255, "end");
  expected += longLine + "\r\n" + "end\r\n";
  tool.CloseFile(255);
  EXPECT_EQ(Get("BIG.TXT"), expected);

  ToolServices& failing = Tool();
  failing.OpenTextOutput("LAST.TXT", 1);
  failing.WriteLine(1, "written before the failure");
  EXPECT_EQ(EndOf([&] { failing.Fail(DosError::kIllegalFunctionCall); }), 5);
  EXPECT_EQ(Get("LAST.TXT"), "written before the failure\r\n");
}

// Whole numbers written a row at a time give the lines that writing each gives, wherever the
// blocks end, rows of one, of a few and of thousands of lines alike.
TEST_F(Services, WholeNumberLinesInARowAreTheLinesWrittenOneByOne) {
  std::vector<std::int32_t> values;
  for (std::int32_t i = 0; i < 30000; ++i) {
    values.push_back(i % 7 == 0 ? -i : i % 3 == 0 ? i * 70001 : i % 16);
  }
  values.push_back(std::numeric_limits<std::int32_t>::min());
  ToolServices& tool = Tool();
  tool.OpenTextOutput("ONE.TXT", 1);
  for (const std::int32_t value : values) tool.WriteLine(1, value);
  tool.CloseFile(1);
  for (const std::size_t rowLength :
       {std::size_t{1}, std::size_t{3}, std::size_t{257}, values.size()}) {
    tool.OpenTextOutput("ROWS.TXT", 1);
    tool.WriteLine(1, "x");  // lines start off the blocks' bounds of the other file
    for (std::size_t k = 0; k < values.size(); k += rowLength) {
      tool.WriteLines(1, std::span(values).subspan(k, std::min(rowLength, values.size() - k)));
    }
    tool.CloseFile(1);
    EXPECT_EQ(Get("ROWS.TXT"), "x\r\n" + Get("ONE.TXT")) << rowLength;
  }
}

TEST_F(Services, FileFailures) {
  fs::create_directory(root_ / "SUB");
  struct Case {
    std::function<void(ToolServices&)> operation;
    int status;
  };
  const Case cases[] = {
      {[](ToolServices& t) { t.OpenTextInput("MISSING.TXT", 1); }, 53},
      {[](ToolServices& t) { t.OpenTextInput("NOFOLDER\\A.TXT", 1); }, 76},
      {[](ToolServices& t) { t.OpenTextOutput("NOFOLDER\\A.TXT", 1); }, 76},
      {[](ToolServices& t) { t.OpenByteAccess("NOFOLDER\\A.TXT", 1); }, 76},
      {[](ToolServices& t) { t.FileLength(4); }, 52},
      {[](ToolServices& t) { t.OpenTextOutput("A.TXT", 0); }, 52},
      {[](ToolServices& t) { t.OpenTextOutput("A.TXT", 256); }, 52},
      {[](ToolServices& t) {
         t.CloseFile(256);
         t.FileLength(-1);
       },
       52},
      {[](ToolServices& t) { t.ReadLine(4); }, 52},
      {[](ToolServices& t) {
         t.OpenTextOutput("A.TXT", 1);
         t.OpenTextOutput("B.TXT", 1);
       },
       52},
      {[](ToolServices& t) { t.ToInt16(32767.5); }, 6},
      {[](ToolServices& t) { t.ToInt16(-40000); }, 6},
  };
  for (const Case& c : cases) {
    ToolServices& tool = Tool();
    EXPECT_EQ(EndOf([&] { c.operation(tool); }), c.status);
  }
  ToolServices& tool = Tool();
  EXPECT_EQ(tool.ToInt16(32767.4), 32767);
  EXPECT_EQ(tool.ToInt16(-32768.5), -32768);
  EXPECT_EQ(tool.ToInt16(2.5), 2);
}

TEST_F(Services, CommandTail) {
  const std::pair<std::string, std::string> cases[] = {
      {"  readme.txt  ", "README.TXT  "},
      {"   ", ""},
      {"", ""},
      {"a.txt\rrest", "A.TXT"},
      {std::string("x\0y", 3), "X"},
      {"\t\x84z", "\t\x84Z"},  // only blanks are skipped; other bytes stay as they are
  };
  for (const auto& [line, tail] : cases) {
    EXPECT_EQ(Tool(line).GetCommandTail(), tail) << testing::PrintToString(line);
  }
}

}  // namespace
}  // namespace mirak
