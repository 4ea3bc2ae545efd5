// Unit tests of host files as the tools reach them: the drive a file is mapped to, and the names
// DOS can spell.
#include "mirak/host_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "tests/support/temp_folder.h"

namespace mirak::host {
namespace {

TEST(MapHostFile, InsideDriveCStaysOnCOtherwiseAFreeLetter) {
  const test::TempFolder root("mirak-map");
  std::filesystem::create_directories(root / "drive" / "Texte");
  std::filesystem::create_directories(root / "elsewhere");
  std::ofstream(root / "drive" / "Texte" / "a.txt") << "x";
  std::ofstream(root / "elsewhere" / "b.txt") << "y";
  const auto inside = MapHostFile(root / "drive" / "Texte" / "a.txt", root / "drive", {});
  EXPECT_EQ(inside.dosPath, "C:\\Texte\\a.txt");
  EXPECT_TRUE(inside.environment.empty());
  const auto outside =
      MapHostFile(root / "elsewhere" / "b.txt", root / "drive", {{"MIRAK_DRIVE_D", "/x"}});
  EXPECT_EQ(outside.dosPath, "E:\\b.txt");
  EXPECT_EQ(outside.environment.at("MIRAK_DRIVE_E"),
            std::filesystem::weakly_canonical(root / "elsewhere").string());
}

TEST(DosSafeName, ReplacesWhatDosCannotSpell) {
  const std::pair<std::string, std::string> cases[] = {
      {"notes.txt", "notes.txt"},
      {"my notes+[1];x.txt", "my_notes__1__x.txt"},
      {"\xD0\xB6\xD1\x83\xD0\xBA.txt", "___.txt"},  // three Cyrillic letters
      {"a\"b*c?d<e>f|g,h=i:j", "a_b_c_d_e_f_g_h_i_j"},
      {"back\\slash.txt", "back_slash.txt"},  // a path separator is no character of a name
      {"...", "FILE"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(DosSafeName(in), out) << in;
}

}  // namespace
}  // namespace mirak::host
