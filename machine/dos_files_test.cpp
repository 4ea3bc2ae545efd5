// Tests of the DOS file system's operations: open failures as DOS failures, no permission as
// "Permission denied" (as a user that is not root), at most fifteen open files, removing files
// (never one that may not be written), only regular files opened as files, and making folders.
#include "machine/dos_files.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/dos_files_fixture.h"

namespace mirak::machine {
namespace {

using namespace mirak::test;
namespace fs = std::filesystem;

class DosFilesTest : public DosFilesFixture {};

TEST_F(DosFilesTest, OpenFailuresAreDosFailures) {
  DosFileSystem files = Files();
  struct Case {
    std::string path;
    OpenMode mode;
    DosError failure;
  };
  const Case cases[] = {
      {"C:\\FEHLT.TXT", OpenMode::kTextInput, DosError::kFileNotFound},
      {"C:\\FEHLT\\X.TXT", OpenMode::kTextInput, DosError::kPathNotFound},
      {"C:\\FEHLT\\X.TXT", OpenMode::kTextOutput, DosError::kPathNotFound},
      {"C:\\FEHLT\\X.TXT", OpenMode::kByteAccess, DosError::kPathNotFound},
      {"C:\\MIRAK", OpenMode::kTextInput, DosError::kPathFileAccessError},
      {"C:\\MIRAK\\DATEN", OpenMode::kByteAccess, DosError::kPathFileAccessError},
      {"C:\\", OpenMode::kTextOutput, DosError::kPathFileAccessError},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.path);
    EXPECT_EQ(FailureOf([&] { files.Open(test.path, test.mode); }), test.failure);
  }
}

// As user 65534 (root may write anywhere).
TEST_F(DosFilesTest, NoPermissionIsPermissionDenied) {
  AsNobody([&] {
    fs::permissions(c(), fs::perms::owner_read | fs::perms::owner_exec);
    DosFileSystem files = Files();
    EXPECT_EQ(FailureOf([&] { files.Open("C:\\NEU", OpenMode::kByteAccess); }),
              DosError::kPermissionDenied);
    EXPECT_EQ(FailureOf([&] { files.Open("C:\\NEU", OpenMode::kTextOutput); }),
              DosError::kPermissionDenied);
    fs::permissions(c() / "Mirak", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(FailureOf([&] { files.ReplaceFile("C:\\MIRAK\\DOS.POS", Bytes("neu")); }),
              DosError::kPermissionDenied);
    EXPECT_EQ(ReadHost(c() / "Mirak" / "Dos.pos"), "1,2\r\n");
    // Text output of a file that may be written, in a folder where no temporary can be
    // made, writes it in place.
    for (const std::string text : {"1,2\r\n", "neu\r\n"}) {
      auto out = files.Open("C:\\MIRAK\\DOS.POS", OpenMode::kTextOutput);
      out->WriteAt(0, Bytes(text));
      out->Close();
      EXPECT_EQ(ReadHost(c() / "Mirak" / "Dos.pos"), text);
    }
    fs::permissions(c() / "Mirak", fs::perms::owner_all);
  });
}

TEST_F(DosFilesTest, AtMostFifteenFilesAreOpen) {
  DosFileSystem files = Files();
  std::vector<std::unique_ptr<DosFile>> open;
  for (int i = 0; i < DosFileSystem::kMaxOpenFiles; ++i) {
    open.push_back(files.Open("C:\\F" + std::to_string(i), OpenMode::kTextOutput));
  }
  EXPECT_EQ(FailureOf([&] { files.Open("C:\\MIRAK\\DOS.POS", OpenMode::kTextInput); }),
            DosError::kTooManyFiles);
  open.back()->Close();
  EXPECT_NO_THROW(files.Open("C:\\MIRAK\\DOS.POS", OpenMode::kTextInput));
}

TEST_F(DosFilesTest, DeleteRemovesFilesOnly) {
  DosFileSystem files = Files();
  files.Delete("c:\\mirak\\dos.pos");
  EXPECT_FALSE(fs::exists(c() / "Mirak" / "Dos.pos"));
  EXPECT_EQ(FailureOf([&] { files.Delete("C:\\MIRAK\\DOS.POS"); }), DosError::kFileNotFound);
  EXPECT_EQ(FailureOf([&] { files.Delete("C:\\MIRAK\\DATEN"); }), DosError::kPathFileAccessError);
  EXPECT_EQ(FailureOf([&] { files.Delete("C:\\FEHLT\\X"); }), DosError::kPathNotFound);
  EXPECT_TRUE(fs::is_directory(c() / "Mirak" / "daten"));
}

// DOS removes no read-only file: del of a file that the run may not write is "Permission denied"
// and the file stays, though its folder would let the name go, also through a link; a file that
// may be written goes. As user 65534 (root may write every file).
TEST_F(DosFilesTest, DeleteRefusesAFileThatMayNotBeWritten) {
  WriteHost(c() / "NUR.TXT", "bleibt");
  WriteHost(c() / "FREI.TXT", "geht");
  fs::create_symlink("NUR.TXT", c() / "VERWEIS");
  AsNobody([&] {
    fs::permissions(c() / "NUR.TXT", fs::perms::owner_read | fs::perms::others_read);
    DosFileSystem files = Files();
    EXPECT_EQ(FailureOf([&] { files.Delete("C:\\NUR.TXT"); }), DosError::kPermissionDenied);
    EXPECT_EQ(FailureOf([&] { files.Delete("c:\\verweis"); }), DosError::kPermissionDenied);
    files.Delete("C:\\FREI.TXT");
  });
  EXPECT_EQ(ReadHost(c() / "NUR.TXT"), "bleibt");
  EXPECT_TRUE(fs::is_symlink(c() / "VERWEIS"));
  EXPECT_FALSE(fs::exists(c() / "FREI.TXT"));
}

// A FIFO, a device or a folder named as a file is "Path/File access error" at once for every way
// of opening and for replacing; nothing waits for the other end of the FIFO.
TEST_F(DosFilesTest, OnlyRegularFilesOpenAsFiles) {
  ASSERT_EQ(mkfifo((c() / "ROHR").c_str(), 0666), 0);
  fs::create_symlink("ROHR", c() / "ZUMROHR");
  std::vector<std::string> names = {"C:\\ROHR", "C:\\ZUMROHR", "C:\\MIRAK"};
  if (geteuid() == 0 && mknod((c() / "NULL").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    names.push_back("C:\\NULL");
  }
  NoOpenat2 walking;
  for (HostCalls* calls : {&SystemHostCalls(), static_cast<HostCalls*>(&walking)}) {
    DosFileSystem files({{'C', c()}}, c(), *calls);
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      for (OpenMode mode : {OpenMode::kTextInput, OpenMode::kTextOutput, OpenMode::kByteAccess}) {
        EXPECT_EQ(FailureOf([&] { files.Open(name, mode); }), DosError::kPathFileAccessError);
      }
      EXPECT_EQ(FailureOf([&] { files.ReplaceFile(name, Bytes("x")); }),
                DosError::kPathFileAccessError);
    }
  }
  EXPECT_TRUE(fs::is_fifo(c() / "ROHR"));
}

TEST_F(DosFilesTest, MakeFolderMakesOneInsideTheDrive) {
  DosFileSystem files = Files();
  files.MakeFolder("C:\\MIRAK\\neu");
  EXPECT_TRUE(fs::is_directory(c() / "Mirak" / "NEU"));
  files.MakeFolder("c:\\mirak\\NEU");
  files.MakeFolder("C:\\MIRAK\\DATEN");
  EXPECT_EQ(FailureOf([&] { files.MakeFolder("C:\\MIRAK\\DOS.POS"); }),
            DosError::kPathFileAccessError);
  EXPECT_EQ(FailureOf([&] { files.MakeFolder("C:\\FEHLT\\NEU"); }), DosError::kPathNotFound);
  fs::create_symlink("../outside", c() / "RAUS");
  EXPECT_EQ(FailureOf([&] { files.MakeFolder("C:\\RAUS\\NEU"); }), DosError::kPathNotFound);
  EXPECT_FALSE(fs::exists(root_ / "outside" / "NEU"));
}

// A small file opened for writing on a volume that may not be written fails at its open, not
// later at its close; only the answer that a folder's volume may be written is kept, so the same
// folder made writable opens then. As root, in a mount namespace of its own (a tmpfs mounted over
// a folder of drive C:).
TEST_F(DosFilesTest, ASmallFileOnAReadOnlyVolumeFailsAtItsOpen) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  constexpr int kNoNamespace = 77;
  const fs::path volume = c() / "Mirak" / "daten";
  const int ended = RunAs({0, 0, {}}, [&] {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=64k") != 0) {
      _exit(kNoNamespace);
    }
    WriteHost(volume / "MSG.O", "alt");
    ASSERT_EQ(::mount(nullptr, volume.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    DosFileSystem files = Files();
    // The drive's own folder may be written: its answer kept does not stand for the volume.
    files.Open("C:\\MIRAK\\DOS.POS", OpenMode::kTextOutput)->Close();
    for (int look = 0; look < 2; ++look) {
      EXPECT_EQ(FailureOf([&] { files.Open("C:\\MIRAK\\DATEN\\MSG.O", OpenMode::kTextOutput); }),
                DosError::kPermissionDenied);
    }
    ASSERT_EQ(::mount(nullptr, volume.c_str(), nullptr, MS_REMOUNT, nullptr), 0);
    auto file = files.Open("C:\\MIRAK\\DATEN\\MSG.O", OpenMode::kTextOutput);
    file->WriteAt(0, Bytes("neu"));
    file->Close();
    EXPECT_EQ(ReadHost(volume / "MSG.O"), "neu");
  });
  if (ended == kNoNamespace) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(ended, 0);
}

}  // namespace
}  // namespace mirak::machine
