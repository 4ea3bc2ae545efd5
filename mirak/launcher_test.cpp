// Unit tests of the shell stand-in: the failure note and where the tools are found.
#include "mirak/launcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_folder.h"

namespace mirak::host {
namespace {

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
