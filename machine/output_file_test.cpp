// Tests of host output files: the new file replaces the old one whole and only when complete, a
// failed write (a full disk, a name taken by a folder) or one never committed keeps the old file
// and leaves nothing beside it, and a new file gets the permissions the umask gives.
#include "machine/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "tests/support/core_test_support.h"
#include "tests/support/file_size_limit.h"

namespace mirak::machine {
namespace {

std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(OutputFile, ReplacesTheOldFileWholeWithTheUmasksPermissions) {
  test::TempFolder folder;
  std::ofstream(folder / "out.bin") << "old";
  std::filesystem::permissions(
      folder / "out.bin", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
    const mode_t saved = ::umask(mask);
    // More than the buffer holds, so that the bytes go out in several writes.
    const std::string text(200000, 'n');
    {
      OutputFile out(folder / "out.bin");
      out.Write(std::string_view(text).substr(0, 1000));
      EXPECT_EQ(Read(folder / "out.bin").substr(0, 3), mask == 022 ? "old" : "nnn");
      out.Write(std::string_view(text).substr(1000));
      out.Commit();
    }
    ::umask(saved);
    EXPECT_EQ(Read(folder / "out.bin"), text);
    struct stat st {};
    ASSERT_EQ(::stat((folder / "out.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"out.bin"});
  }
}

TEST(OutputFile, AFailedOrAbandonedWriteKeepsTheOldFileAndLeavesNothing) {
  test::TempFolder folder;
  std::ofstream(folder / "out.bin") << "old";
  {
    // A full disk: the file may not grow beyond 4 KiB.
    mirak::test::FileSizeLimit limit(4096);
    OutputFile out(folder / "out.bin");
    out.Write(std::string(100000, 'x'));
    EXPECT_TRUE(out.Failed());
    try {
      out.Commit();
      ADD_FAILURE() << "Commit reported no failure";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find("File too large"), std::string::npos)
          << error.what();
    }
  }
  EXPECT_EQ(Read(folder / "out.bin"), "old");
  EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"out.bin"});

  {
    OutputFile abandoned(folder / "out.bin");
    abandoned.Write(std::string_view("new"));
  }
  EXPECT_EQ(Read(folder / "out.bin"), "old");
  EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"out.bin"});

  // A folder of that name is not replaced.
  std::filesystem::create_directory(folder / "taken");
  OutputFile onFolder(folder / "taken");
  onFolder.Write(std::string_view("new"));
  EXPECT_THROW(onFolder.Commit(), std::runtime_error);
  EXPECT_TRUE(std::filesystem::is_directory(folder / "taken"));
  EXPECT_EQ(Names(folder.path()), (std::vector<std::string>{"out.bin", "taken"}));

  EXPECT_THROW(OutputFile(folder / "no" / "where.bin"), std::runtime_error);
}

}  // namespace
}  // namespace mirak::machine
