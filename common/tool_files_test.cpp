// Text input files read through the tool services: items, lines, their ends, a line of any length
// read in part, and numbers too large for their type; whole-number lines written.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "tests/support/tool_fixture.h"

namespace mirak {
namespace {

class TextInput : public test::ToolFixture {};

using Item = std::variant<double, std::string>;  // a number item or a text item

TEST_F(TextInput, ReadItemSequences) {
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
      // Lines of whole numbers as text output writes them, and their near forms.
      {" 7 \r\n 12 \r\n 0 \r\n", {7.0, 12.0, 0.0}},
      {" 7 \r 8 ,9\r\n\r\n 3", {7.0, 8.0, 9.0, 0.0, 3.0}},
      {" 7 \x1a 8", {7.0}},
      {" 7x \r\n 8", {std::string("7x "), 8.0}},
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

// Whole-number lines placed so that each of their bytes in turn is the first of the next 64 KiB
// the file is read in.
TEST_F(TextInput, WholeNumberLinesAcrossTheViewBoundary) {
  for (std::size_t shift = 1; shift <= 8; ++shift) {
    Put("LINES.TXT", std::string(65536 - shift, ' ') + " 7 \r\n 12 \r\n 3 \r\n5");
    ToolServices& tool = Tool();
    tool.OpenTextInput("LINES.TXT", 1);
    for (const float value : {7.0f, 12.0f, 3.0f, 5.0f}) {
      EXPECT_EQ(tool.ReadItemSingle(1), value) << shift;
    }
    EXPECT_TRUE(tool.AtEndOfFile(1)) << shift;
    tool.CloseFile(1);
  }
}

// The whole-number lines of text output, in the forms that the one- and two-digit numbers take
// without the general conversion and at the edges of those ranges.
TEST_F(TextInput, WholeNumberLinesWritten) {
  const std::vector<std::int32_t> values = {0, 9, 10, 15, 42, 99, 100, -1, -10, -99, 2147483647};
  ToolServices& tool = Tool();
  tool.OpenTextOutput("N.TXT", 1);
  for (const std::int32_t value : values) tool.WriteLine(1, value);
  tool.WriteLines(1, values);
  tool.CloseFile(1);
  const std::string lines =
      " 0 \r\n 9 \r\n 10 \r\n 15 \r\n 42 \r\n 99 \r\n 100 \r\n-1 \r\n-10 \r\n-99 \r\n"
      " 2147483647 \r\n";
  EXPECT_EQ(Get("N.TXT"), lines + lines);
}

// Every whole number's line, those near zero formed from a table, is its standard numeric form
// and CR LF, written alone and in a row.
TEST_F(TextInput, WholeNumberLinesAreTheStandardForm) {
  std::vector<std::int32_t> values;
  for (std::int32_t value = -130; value <= 130; ++value) values.push_back(value);
  values.insert(values.end(), {std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max(), -1000, 1000});
  std::string lines;
  for (const std::int32_t value : values) lines += StandardNumericForm(value) + "\r\n";
  ToolServices& tool = Tool();
  tool.OpenTextOutput("N.TXT", 1);
  for (const std::int32_t value : values) tool.WriteLine(1, value);
  tool.WriteLines(1, values);
  tool.CloseFile(1);
  EXPECT_EQ(Get("N.TXT"), lines + lines);
}

// Items read a row at a time are the items read one by one, whatever their forms and wherever the
// 64 KiB the file is read in end; a failing item fails the row as it fails alone.
TEST_F(TextInput, ItemsReadInARowAreTheItemsReadOneByOne) {
  const std::string items =
      " 7 \r\n 12 \r\n3,4 , 5\r\n-2.5E1\r\n1234567890123456\r\n 0 \r 9\r\n16777217\r\n\r\n 8 \r\n";
  constexpr std::size_t kCount = 12;
  for (std::size_t shift = 0; shift <= 40; ++shift) {
    Put("N.TXT", std::string(65536 - shift, ' ') + items + items);
    ToolServices& tool = Tool();
    tool.OpenTextInput("N.TXT", 1);
    std::vector<float> alone(2 * kCount);
    for (float& value : alone) value = tool.ReadItemSingle(1);
    tool.CloseFile(1);
    for (const std::size_t rowLength : {std::size_t{1}, std::size_t{8}, 2 * kCount}) {
      tool.OpenTextInput("N.TXT", 1);
      std::vector<float> inRows;
      for (std::vector<float> row(rowLength); inRows.size() < alone.size();) {
        tool.ReadItemsSingle(1, row);
        inRows.insert(inRows.end(), row.begin(), row.end());
      }
      EXPECT_EQ(inRows, alone) << shift << " " << rowLength;
      EXPECT_TRUE(tool.AtEndOfFile(1)) << shift << " " << rowLength;
      tool.CloseFile(1);
    }
  }
  struct Failing {
    std::string bytes;
    int exit;
  };
  for (const Failing& c : {Failing{" 1 \r\n 2 \r\n", 62}, Failing{" 1 \r\n1E39\r\n 3 \r\n", 6}}) {
    Put("N.TXT", c.bytes);
    ToolServices& tool = Tool();
    tool.OpenTextInput("N.TXT", 1);
    std::vector<float> row(3);
    EXPECT_EQ(EndOf([&] { tool.ReadItemsSingle(1, row); }), c.exit) << c.bytes;
  }
}

// The short whole-number lines that a row read matches at once, and the forms next to them, read
// in a row exactly as read one by one, sign of zero included, wherever the 64 KiB the file is
// read in end.
TEST_F(TextInput, ShortLinesReadInARowAreTheItemsReadOneByOne) {
  const std::vector<std::string> cases = {
      " 7 \r\n 12 \r\n-1 \r\n-0 \r\n 0 \r\n 99 \r\n 15 \r\n",
      " 7 \r 8 \r\n 7  \r\n-7  \r\n 12  \r\n",
      " 7 \n 8 \r\n 7\r\n 7 ,\r\n 7 \r\r\n",
      " / \r\n : \r\n 9: \r\n 1/ \r\n-/ \r\n-: \r\n",
      "+5 \r\n- 5 \r\n-12 \r\n 123 \r\n\t7 \r\n 1 2 \r\n",
      " 7x \r\n 1.5 \r\n 1E2 \r\n 12E \r\n 7 \r\n",
      " 7 \r\n 8 \x1a 9 \r\n",
  };
  const auto bits = [](float value) { return std::bit_cast<std::uint32_t>(value); };
  for (const std::string& items : cases) {
    for (const std::size_t shift : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{5},
                                    std::size_t{6}, std::size_t{8}}) {
      const std::string bytes =
          (shift == 0 ? std::string() : std::string(65536 - shift, ' ')) + items + items;
      const std::string where = testing::PrintToString(items) + " " + std::to_string(shift);
      Put("N.TXT", bytes);
      ToolServices& tool = Tool();
      tool.OpenTextInput("N.TXT", 1);
      std::vector<std::uint32_t> alone;
      while (!tool.AtEndOfFile(1)) alone.push_back(bits(tool.ReadItemSingle(1)));
      tool.CloseFile(1);
      tool.OpenTextInput("N.TXT", 1);
      std::vector<float> row(alone.size());
      tool.ReadItemsSingle(1, row);
      std::vector<std::uint32_t> inRow;
      for (const float value : row) inRow.push_back(bits(value));
      EXPECT_EQ(inRow, alone) << where;
      EXPECT_TRUE(tool.AtEndOfFile(1)) << where;
      tool.CloseFile(1);
    }
  }
  // The forms themselves: a digit or two after a blank, one after a minus, zero kept negative.
  Put("N.TXT", " 7 \r\n 12 \r\n-1 \r\n-0 \r\n 0 \r\n 99 \r\n 3 \r\n");
  ToolServices& tool = Tool();
  tool.OpenTextInput("N.TXT", 1);
  std::vector<float> row(7);
  tool.ReadItemsSingle(1, row);
  EXPECT_EQ(row, (std::vector<float>{7, 12, -1, 0, 0, 99, 3}));
  EXPECT_TRUE(std::signbit(row[3]));
  EXPECT_FALSE(std::signbit(row[4]));
}

TEST_F(TextInput, ReadItemWholeNumbersAndSinglePrecision) {
  Put("N.TXT", "2.5,3.5,-32768.5,40000,0.1");
  ToolServices& tool = Tool();
  tool.OpenTextInput("N.TXT", 1);
  EXPECT_EQ(tool.ReadItemInt16(1), 2);
  EXPECT_EQ(tool.ReadItemInt16(1), 4);
  EXPECT_EQ(tool.ReadItemInt16(1), -32768);
  EXPECT_EQ(EndOf([&] { tool.ReadItemInt16(1); }), 6);
}

TEST_F(TextInput, ReadLineSequences) {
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

// A line is read in part: only the first characters asked for are kept (NUL bytes dropped before
// they count, a CR after a LF inside the line kept), and the rest up to its end is passed over.
TEST_F(TextInput, ALineReadInPartKeepsItsStartAndPassesTheRest) {
  struct Case {
    std::string bytes;
    std::size_t keep;
    std::string first;
    std::string next;  // the whole line after it
  };
  const std::string longLine(3 * 64 * 1024 + 5, 'x');
  const std::vector<Case> cases = {
      {"abcdef\r\nnext", 3, "abc", "next"},
      {"abc\r\nnext", 3, "abc", "next"},
      {"ab\r\nnext", 3, "ab", "next"},
      {"abcdef\r\nnext", 0, "", "next"},
      {std::string("a\0b\0c\0d\r\nnext", 13), 3, "abc", "next"},
      {"a\n\rbc\r\nnext", 3, "a\n\r", "next"},
      {"a\n\rbc\r\nnext", 2, "a\n", "next"},
      {"\r\nnext", 5, "", "next"},
      {longLine + "\r\nnext", 74, longLine.substr(0, 74), "next"},
      {longLine + "\r\nnext", 0, "", "next"},
      {"abc\x1a"
       "def\r\nnext",
       2, "ab", ""},
  };
  for (const Case& c : cases) {
    Put("LINES.TXT", c.bytes);
    ToolServices& tool = Tool();
    tool.OpenTextInput("LINES.TXT", 1);
    EXPECT_EQ(tool.ReadLine(1, c.keep), c.first) << testing::PrintToString(c.bytes);
    if (c.next.empty()) {
      EXPECT_TRUE(tool.AtEndOfFile(1));
    } else {
      EXPECT_EQ(tool.ReadLine(1), c.next) << testing::PrintToString(c.bytes);
    }
  }
  Put("EMPTY.TXT", "");
  ToolServices& tool = Tool();
  tool.OpenTextInput("EMPTY.TXT", 1);
  EXPECT_EQ(EndOf([&] { tool.ReadLine(1, 0); }), 62);
}

// Every number item too large for the type it is read as is "Overflow" (6), however many digits
// it has; the largest that fit are read.
TEST_F(TextInput, NumbersTooLargeForTheirTypeAreOverflow) {
  const std::string nines308(308, '9'), nines309(309, '9'), nines400(400, '9');
  struct Case {
    std::string item;
    char type;  // 'd' ReadItemNumber, 's' ReadItemSingle, 'i' ReadItemInt16
    int exit;   // -1: read
  };
  const std::vector<Case> cases = {
      {nines308, 'd', -1},       {nines309, 'd', 6},  {"-" + nines400, 'd', 6}, {"1E309", 'd', 6},
      {"3.4028234E38", 's', -1}, {"3.5E38", 's', 6},  {"-1E39", 's', 6},        {nines309, 's', 6},
      {"32767", 'i', -1},        {"32768", 'i', 6},   {nines308, 'i', 6},       {nines309, 'i', 6},
      {"-" + nines309, 'i', 6},  {"1E-400", 's', -1},
  };
  for (const Case& c : cases) {
    Put("N.TXT", c.item + ",1\r\n");
    ToolServices& tool = Tool();
    tool.OpenTextInput("N.TXT", 1);
    const int exit = EndOf([&] {
      if (c.type == 'd') tool.ReadItemNumber(1);
      if (c.type == 's') tool.ReadItemSingle(1);
      if (c.type == 'i') tool.ReadItemInt16(1);
    });
    EXPECT_EQ(exit, c.exit) << c.type << " " << c.item.substr(0, 20) << " (" << c.item.size()
                            << " characters)";
  }
}

}  // namespace
}  // namespace mirak
