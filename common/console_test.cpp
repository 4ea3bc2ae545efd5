// The console: text written at the cursor, rows ended and the cursor moved, through the tool
// services on a headless machine.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "tests/support/tool_fixture.h"

namespace mirak {
namespace {

class Console : public test::ToolFixture {};

TEST_F(Console, PrintWritesCellsAndMovesTheCursor) {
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
