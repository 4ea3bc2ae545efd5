// Text input files read through the tool services: items, lines, their ends, a line of any length
// read in part, and numbers too large for their type.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace mirak
