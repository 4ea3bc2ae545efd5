// Unit tests of the shell stand-in: where a tool's window goes, DOS-safe names, the failure note
// and where the tools are found.
#include "mirak/launcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_folder.h"

namespace mirak::host {
namespace {

// A shell font file in which every code's record has the same row byte in all 16 rows.
std::vector<std::uint8_t> UniformFont(std::uint8_t row) {
  return std::vector<std::uint8_t>(16 * 256, row);
}

TEST(PlaceWindow, NearestTheCentreWhereNoInkIsLost) {
  struct Case {
    const char* name;
    const char* tool;
    WindowSize size;
    std::uint8_t row;
    int left, bottom;
  };
  const Case cases[] = {
      // No ink: the centre.
      {"speka, font without ink", "speka", {260, 60}, 0x00, 190, 210},
      // Ink in columns 0-6 of every cell and every row: column 319 (logical x 319 and 320)
      // keeps clear of ink only where x 319 is the blank last column of the first line's last
      // cell (" 601712" ends it at left + 251: left 68) or the first line starts beyond x 320
      // (left 317); 68 is nearer. Row 240 (logical y 239 and 240) only between the two lines
      // (bottom 220-222) or beyond them: bottom 202 is nearer.
      {"speka, ink in seven columns", "speka", {260, 60}, 0x7F, 68, 202},
      // type's logical window maps one unit to one pixel: nothing is lost, the centre.
      {"type", "type", {600, 270}, 0x7F, 21, 106},
      {"type, first size", "type", {320, 200}, 0xFF, 161, 141},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto font = UniformFont(c.row);
    const WindowOrigin placed = PlaceWindow(c.tool, c.size, font);
    EXPECT_EQ(placed.left, c.left);
    EXPECT_EQ(placed.bottom, c.bottom);
  }
}

TEST(DosSafeName, ReplacesWhatDosCannotSpell) {
  const std::pair<std::string, std::string> cases[] = {
      {"notes.txt", "notes.txt"},
      {"my notes+[1];x.txt", "my_notes__1__x.txt"},
      {"\xD0\xB6\xD1\x83\xD0\xBA.txt", "___.txt"},  // three Cyrillic letters
      {"a\"b*c?d<e>f|g,h=i:j", "a_b_c_d_e_f_g_h_i_j"},
      {"...", "FILE"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(DosSafeName(in), out) << in;
}

TEST(FailureNote, OnlyForDosFailures) {
  EXPECT_EQ(FailureNote("zeiko", 53), "mirak zeiko: the tool ended with \"File not found\" (53)");
  EXPECT_EQ(FailureNote("type", 62),
            "mirak type: the tool ended with \"Input past end of file\" (62)");
  // An orderly end, mirak's own failure, an unusable setting, ended input, a closed window, a
  // signal: no note.
  for (int status : {0, 1, 2, 3, 4, 8, 130}) EXPECT_FALSE(FailureNote("speka", status)) << status;
}

TEST(FindToolFolder, InstalledTreeOrBuildTree) {
  namespace fs = std::filesystem;
  const test::TempFolder root("mirak-tools");
  fs::create_directories(root / "bin");
  EXPECT_EQ(FindToolFolder(root / "bin", "../libexec/mirak"), root / "bin");
  fs::create_directories(root / "libexec" / "mirak");
  std::ofstream(root / "libexec" / "mirak" / "speka") << "";
  EXPECT_EQ(FindToolFolder(root / "bin", "../libexec/mirak"), root / "libexec" / "mirak");
}

}  // namespace
}  // namespace mirak::host
