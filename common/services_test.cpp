// Tests of ToolServices on a headless machine in this process: reading items and lines, byte
// access, text output files, the command tail, drawing in pixels, and failures as their exit
// status (the failure report's text is tested end to end with the probe tool).
#include "common/services.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <variant>

#include "machine/machine.h"

namespace mirak {
namespace {
namespace fs = std::filesystem;

class Services : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The failure report's key wait reads standard input: let it find the input ended.
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    close(null);
  }

  Services() {
    std::string pattern = (fs::temp_directory_path() / "mirak-services-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    // The tool runs in drive C:'s folder, so that names without a drive are found there.
    previous_ = fs::current_path();
    fs::current_path(root_);
    machine::HostSettings settings;
    settings.drives['C'] = root_;
    settings.display = machine::DisplayKind::kNone;
    settings.linger = false;
    settings.consoleFont = machine::DefaultConsoleFontPath();
    machine_ = std::make_unique<machine::Machine>(settings, "TEST");
  }
  ~Services() override {
    tool_.reset();
    machine_.reset();
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  ToolServices& Tool(const std::string& tail = "") {
    tool_ = std::make_unique<ToolServices>("TEST", *machine_, tail);
    return *tool_;
  }
  void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(root_ / name, std::ios::binary) << bytes;
  }
  std::string Get(const std::string& name) {
    std::ifstream in(root_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The exit status that an operation ends the tool with, or -1 when it returns.
  static int EndOf(const std::function<void()>& operation) {
    try {
      operation();
    } catch (const ProgramEnd& end) {
      return end.exitCode;
    }
    return -1;
  }

  fs::path root_, previous_;
  std::unique_ptr<machine::Machine> machine_;
  std::unique_ptr<ToolServices> tool_;
};

using Item = std::variant<double, std::string>;  // a number item or a text item

TEST_F(Services, ReadItemSequences) {
  struct Case {
    std::string bytes;
    std::vector<Item> items;
  };
  const std::vector<Case> cases = {
      {"  12,7", {12.0, 7.0}},
      {"12\r\n7\r\n", {12.0, 7.0}},
      {"12  , 7 \r\n", {12.0, 7.0}},
      {"-1.5E2 3", {-150.0, 3.0}},
      {",5", {0.0, 5.0}},
      {"\"MIRAK\",3\r\n", {std::string("MIRAK"), 3.0}},
      {"\"a,b\"  ,c d ,e\r\nf",
       {std::string("a,b"), std::string("c d "), std::string("e"), std::string("f")}},
      {"  text\r\n\"q\"\r\n9", {std::string("text"), std::string("q"), 9.0}},
      {"1,2\r\n3\x1a"
       "4",
       {1.0, 2.0, 3.0}},
      {"-7,+3,0012,-0,1234567890123456\r\n", {-7.0, 3.0, 12.0, 0.0, 1234567890123456.0}},
      // A number across the boundary of the 64 KiB the file is read in.
      {std::string(65534, ' ') + "1234,5", {1234.0, 5.0}},
  };
  for (const Case& c : cases) {
    Put("ITEMS.TXT", c.bytes);
    ToolServices& tool = Tool();
    tool.OpenTextInput("items.txt", 1);
    for (const Item& item : c.items) {
      if (std::holds_alternative<double>(item)) {
        EXPECT_EQ(tool.ReadItemNumber(1), std::get<double>(item))
            << testing::PrintToString(c.bytes);
      } else {
        EXPECT_EQ(tool.ReadItemText(1), std::get<std::string>(item))
            << testing::PrintToString(c.bytes);
      }
    }
    EXPECT_TRUE(tool.AtEndOfFile(1)) << testing::PrintToString(c.bytes);
    EXPECT_EQ(EndOf([&] { tool.ReadItemNumber(1); }), 62);
  }
}

TEST_F(Services, ReadItemWholeNumbersAndSinglePrecision) {
  Put("N.TXT", "2.5,3.5,-32768.5,40000,0.1");
  ToolServices& tool = Tool();
  tool.OpenTextInput("N.TXT", 1);
  EXPECT_EQ(tool.ReadItemInt16(1), 2);
  EXPECT_EQ(tool.ReadItemInt16(1), 4);
  EXPECT_EQ(tool.ReadItemInt16(1), -32768);
  EXPECT_EQ(EndOf([&] { tool.ReadItemInt16(1); }), 6);
}

TEST_F(Services, ReadLineSequences) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"ab\r\ncd", {"ab", "cd"}},
      {"ab\r\ncd\r\n", {"ab", "cd"}},
      {"a\nb\r\n", {"a\nb"}},
      {"a\n\rb\rc", {"a\n\rb", "c"}},
      {std::string("a\0b\r\0", 5), {"ab", ""}},
      {"\r\n\r\n", {"", ""}},
      {"ab\r\r\n", {"ab", ""}},
      {"\n\r\n", {"\n\r\n"}},
      {"x\x1ay\r\n", {"x"}},
      {std::string(100000, 'a') + "\r\nb", {std::string(100000, 'a'), "b"}},
  };
  for (const Case& c : cases) {
    Put("LINES.TXT", c.bytes);
    ToolServices& tool = Tool();
    tool.OpenTextInput("LINES.TXT", 3);
    for (const std::string& line : c.lines) {
      EXPECT_FALSE(tool.AtEndOfFile(3));
      EXPECT_EQ(tool.ReadLine(3), line) << testing::PrintToString(c.bytes);
    }
    EXPECT_TRUE(tool.AtEndOfFile(3)) << testing::PrintToString(c.bytes);
    EXPECT_EQ(EndOf([&] { tool.ReadLine(3); }), 62);
  }
}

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

  tool.OpenByteAccess("SEVEN.BIN", 2);
  EXPECT_EQ(EndOf([&] { tool.ReadBytesAt(2, 0, 1); }), 63);
  tool.OpenByteAccess("SEVEN.BIN", 2);
  EXPECT_EQ(EndOf([&] { tool.WriteBytesAt(2, -1, Bytes{'a'}); }), 63);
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

TEST_F(Services, DrawingMapsToPixelsAndClips) {
  ToolServices& tool = Tool();
  const machine::Screen& screen = machine_->screen();
  EXPECT_EQ(EndOf([&] { tool.GetPixel(0, 0); }), 5);  // text mode
  tool.SetGraphicsMode();
  tool.SetLogicalWindow(0, 0, 640, 480);
  tool.SetPixel(320, 240, 14.4f);
  EXPECT_EQ(screen.GetPixel(319, 240), 14);
  EXPECT_EQ(tool.GetPixel(319, 239), 14);  // the merged neighbours
  EXPECT_EQ(tool.GetPixel(640.8f, 0), -1);
  EXPECT_EQ(tool.GetPixel(0, -1), -1);

  tool.FillBox(100, 100, 0, 0, 4);  // rows 479 - 100 * 479 / 480 ... 479, columns 0 ... 100
  EXPECT_EQ(screen.GetPixel(0, 479), 4);
  EXPECT_EQ(screen.GetPixel(100, 379), 4);
  EXPECT_EQ(screen.GetPixel(101, 379), 0);
  EXPECT_EQ(screen.GetPixel(100, 378), 0);

  tool.SetLogicalWindow(1, 1, 640, 480);
  tool.SetGraphicsMode();  // clears, and the window is gone: pixel coordinates
  tool.DrawBox(10, 20, 12, 23, 9);
  std::string box;
  for (int row = 19; row <= 24; ++row) {
    for (int column = 9; column <= 13; ++column) box += screen.GetPixel(column, row) ? '#' : '.';
    box += '/';
  }
  EXPECT_EQ(box, "...../.###./.#.#./.#.#./.###./...../");

  // A line far outside on both ends is drawn only where it crosses the screen, at once.
  tool.DrawLine(-1e9f, 5, 1e9f, 5, 2);
  EXPECT_EQ(screen.GetPixel(0, 5), 2);
  EXPECT_EQ(screen.GetPixel(639, 5), 2);
  tool.DrawLine(-1e9f, -1e9f, 1e9f, 1e9f, 3);
  EXPECT_EQ(screen.GetPixel(200, 200), 3);
  EXPECT_EQ(screen.GetPixel(479, 479), 3);

  // Bresenham's line from (0, 100) to (5, 102), both ends included, and the same backwards.
  for (bool backwards : {false, true}) {
    tool.SetGraphicsMode();
    if (backwards) {
      tool.DrawLine(5, 102, 0, 100, 7);
    } else {
      tool.DrawLine(0, 100, 5, 102, 7);
    }
    std::string line;
    for (int row = 100; row <= 102; ++row) {
      for (int column = 0; column <= 6; ++column) line += screen.GetPixel(column, row) ? '#' : '.';
      line += '/';
    }
    EXPECT_EQ(line, "##...../..##.../....##./");
  }
  EXPECT_EQ(EndOf([&] { tool.SetLogicalWindow(0, 0, 0, 480); }), 5);
}

TEST_F(Services, PrintWritesCellsAndMovesTheCursor) {
  ToolServices& tool = Tool();
  const machine::Screen& screen = machine_->screen();
  tool.PrintNumber(7.0f, false);
  tool.PrintNumber(-1.0f, true);
  std::string row;
  for (int column = 1; column <= 6; ++column)
    row += static_cast<char>(screen.Cell(1, column).character);
  EXPECT_EQ(row, " 7 -1 ");
  EXPECT_EQ(screen.CursorRow(), 2);
  EXPECT_EQ(screen.CursorColumn(), 1);
  tool.MoveCursor(25, 79);
  tool.PrintText("abc", false);  // the row is full at column 80: on at the next, which scrolls
  EXPECT_EQ(screen.Cell(24, 79).character, 'a');
  EXPECT_EQ(screen.Cell(25, 1).character, 'c');
  EXPECT_EQ(EndOf([&] { tool.MoveCursor(26, 1); }), 5);
}

}  // namespace
}  // namespace mirak
