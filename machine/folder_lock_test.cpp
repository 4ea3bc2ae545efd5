// Tests of the folder lock: one run holds a folder at a time, and the lock leaves nothing in it.
#include "machine/folder_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <memory>

#include "machine/dos_files.h"
#include "tests/support/dos_files_fixture.h"

namespace mirak::machine {
namespace {

using namespace mirak::test;
namespace fs = std::filesystem;

class FolderLockTest : public DosFilesFixture {};

TEST_F(FolderLockTest, OneRunHoldsAFolderAtATime) {
  auto first = std::make_unique<DosFileSystem>(Files(c() / "Mirak"));
  EXPECT_TRUE(first->HoldCurrentFolder());
  EXPECT_TRUE(first->HoldCurrentFolder());
  DosFileSystem second = Files(c() / "Mirak");
  EXPECT_FALSE(second.HoldCurrentFolder());
  DosFileSystem elsewhere = Files(c() / "Mirak" / "daten");
  EXPECT_TRUE(elsewhere.HoldCurrentFolder());
  first.reset();
  EXPECT_TRUE(second.HoldCurrentFolder());
  // Nothing is left in the folder by the lock.
  EXPECT_EQ(std::distance(fs::directory_iterator(c() / "Mirak"), fs::directory_iterator()), 3);
}

}  // namespace
}  // namespace mirak::machine
