// Tests of replacing a file whole: the name, mode and links kept; a failing rename and a file
// system that cannot swap; a file written anew with its own bytes left in place; the temporaries a
// killed run left removed by the next; and the owner and group kept, as users that are not root.
#include "machine/file_replacement.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "machine/dos_files.h"
#include "machine/host_calls.h"
#include "tests/support/dos_files_fixture.h"

namespace mirak::machine {
namespace {

using namespace mirak::test;
namespace fs = std::filesystem;

// Host calls whose renames fail with an error (EIO), or with EINVAL for a swap (a file system
// that cannot exchange), or that end the process at the swap, as a kill there would.
class FaultyRename : public HostCalls {
 public:
  enum class Fault { kNone, kFail, kNoExchange, kDie, kFolderTakesTheName };
  Fault fault = Fault::kNone;
  int renames = 0;
  int RenameAt2(int fromFolder, const char* from, int toFolder, const char* to,
                unsigned flags) override {
    ++renames;
    switch (fault) {
      case Fault::kFail:
        errno = EIO;
        return -1;
      case Fault::kNoExchange:
        if (flags == RENAME_EXCHANGE) {
          errno = EINVAL;
          return -1;
        }
        break;
      case Fault::kDie:
        _exit(9);
      case Fault::kFolderTakesTheName:
        // Another program puts a folder in the old file's place just before the first swap.
        if (flags == RENAME_EXCHANGE && renames == 1) {
          const fs::path target = fs::path("/proc/self/fd") / std::to_string(toFolder) / to;
          fs::remove(target);
          fs::create_directory(target);
          WriteHost(target / "DRIN", "bleibt");
        }
        break;
      case Fault::kNone:
        break;
    }
    return HostCalls::RenameAt2(fromFolder, from, toFolder, to, flags);
  }
};

class FileReplacementTest : public DosFilesFixture {};

// Text output and replacing write a plain file anew: the name as found on the host, its
// permission bits and the content of the other files stay; a file reached through a symbolic
// link or known under two names is emptied in place, so every name sees the new content.
TEST_F(FileReplacementTest, RewritingAFileKeepsItsNameModeAndLinks) {
  DosFileSystem files = Files();
  const fs::path plain = c() / "Mirak" / "Dos.pos";
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const auto mode = fs::status(plain).permissions();
  WriteHost(c() / "Ziel", "alt");
  fs::create_symlink("Ziel", c() / "VERWEIS");
  fs::create_hard_link(c() / "Ziel", c() / "ZWEIT");

  auto write = [&](const char* path, const std::string& text) {
    auto out = files.Open(path, OpenMode::kTextOutput);
    out->WriteAt(0, Bytes(text));
    out->Close();
  };
  write("C:\\MIRAK\\DOS.POS", "neu");
  EXPECT_EQ(ReadHost(plain), "neu");
  EXPECT_EQ(fs::status(plain).permissions(), mode);
  write("C:\\VERWEIS", "neu");
  EXPECT_TRUE(fs::is_symlink(c() / "VERWEIS"));
  EXPECT_EQ(ReadHost(c() / "Ziel"), "neu");
  write("C:\\ZWEIT", "beide");
  EXPECT_EQ(ReadHost(c() / "Ziel"), "beide");

  files.ReplaceFile("C:\\MIRAK\\DOS.POS", Bytes("ersetzt"));
  EXPECT_EQ(ReadHost(plain), "ersetzt");
  EXPECT_EQ(fs::status(plain).permissions(), mode);
  EXPECT_EQ(std::distance(fs::directory_iterator(c() / "Mirak"), fs::directory_iterator()), 3);

  // A read-only file stays (as user 65534: root may write it).
  AsNobody([&] {
    fs::permissions(plain, fs::perms::owner_read);
    DosFileSystem files = Files();
    EXPECT_EQ(FailureOf([&] { files.Open("C:\\MIRAK\\DOS.POS", OpenMode::kTextOutput); }),
              DosError::kPermissionDenied);
    EXPECT_EQ(FailureOf([&] { files.ReplaceFile("C:\\MIRAK\\DOS.POS", Bytes("x")); }),
              DosError::kPermissionDenied);
  });
  EXPECT_EQ(ReadHost(plain), "ersetzt");
}

// A rename that fails (EIO through the seam) leaves the old file whole under its name and no
// temporary beside it, for a whole-file replacement and for text output alike; a file system that
// cannot swap gets a plain rename over the old file.
TEST_F(FileReplacementTest, AFailingRenameKeepsTheOldFile) {
  FaultyRename calls;
  DosFileSystem files({{'C', c()}}, c(), calls);
  const fs::path pos = c() / "Mirak" / "Dos.pos";
  calls.fault = FaultyRename::Fault::kFail;
  EXPECT_EQ(FailureOf([&] { files.ReplaceFile("C:\\MIRAK\\DOS.POS", Bytes("neu")); }),
            DosError::kDeviceIoError);
  EXPECT_EQ(FailureOf([&] {
              auto file = files.Open("C:\\MIRAK\\DOS.POS", OpenMode::kTextOutput);
              file->WriteAt(0, Bytes("neu"));
              file->Close();
            }),
            DosError::kDeviceIoError);
  EXPECT_EQ(ReadHost(pos), "1,2\r\n");
  EXPECT_TRUE(Temporaries(c() / "Mirak").empty());
  EXPECT_GE(calls.renames, 2);

  calls.fault = FaultyRename::Fault::kNoExchange;
  files.ReplaceFile("C:\\MIRAK\\DOS.POS", Bytes("ersetzt"));
  EXPECT_EQ(ReadHost(pos), "ersetzt");
  auto file = files.Open("C:\\MIRAK\\DOS.POS", OpenMode::kTextOutput);
  // While it is written, the name holds the old file whole.
  file->WriteAt(0, Bytes("neu geschrieben"));
  EXPECT_EQ(ReadHost(pos), "ersetzt");
  file->Close();
  EXPECT_EQ(ReadHost(pos), "neu geschrieben");
  EXPECT_TRUE(Temporaries(c() / "Mirak").empty());
}

// A folder that takes the old file's name just before the swap keeps the name and its content,
// and the replacement fails as a rename over a folder fails, for a whole-file replacement and for
// text output alike; no temporary is left.
TEST_F(FileReplacementTest, AFolderTakingTheNameAtTheSwapKeepsIt) {
  const fs::path pos = c() / "Mirak" / "Dos.pos";
  const std::function<void(DosFileSystem&)> writes[] = {
      [](DosFileSystem& files) { files.ReplaceFile("C:\\MIRAK\\DOS.POS", Bytes("neu")); },
      [](DosFileSystem& files) {
        auto file = files.Open("C:\\MIRAK\\DOS.POS", OpenMode::kTextOutput);
        file->WriteAt(0, Bytes("neu"));
        file->Close();
      }};
  for (const auto& write : writes) {
    fs::remove_all(pos);
    WriteHost(pos, "alt");
    FaultyRename calls;
    calls.fault = FaultyRename::Fault::kFolderTakesTheName;
    DosFileSystem files({{'C', c()}}, c(), calls);
    EXPECT_EQ(FailureOf([&] { write(files); }), DosErrorFromErrno(EISDIR));
    ASSERT_TRUE(fs::is_directory(pos));
    EXPECT_EQ(ReadHost(pos / "DRIN"), "bleibt");
    EXPECT_TRUE(Temporaries(c() / "Mirak").empty());
  }
  fs::remove_all(pos);
}

// Text output that leaves a small plain file holding what it held keeps the old file (the same
// inode, no rename, no temporary), with its modification time set as a write sets it; any other
// content, or a file beyond the compared size, is swapped in as always.
TEST_F(FileReplacementTest, AFileWrittenAnewWithItsOwnBytesStaysInPlace) {
  const std::string large(5000, 'x');
  struct Case {
    std::string old, written;
    bool kept;
  } const cases[] = {
      {"1,2\r\n", "1,2\r\n", true}, {"", "", true},         {"1,2\r\n", "1,3\r\n", false},
      {"1,2\r\n", "1,2\r", false},  {"1,2\r\n", "", false}, {large, large, false},
  };
  const fs::path pos = c() / "Mirak" / "Dos.pos";
  for (const Case& k : cases) {
    SCOPED_TRACE(k.old.substr(0, 8) + " -> " + k.written.substr(0, 8));
    WriteHost(pos, k.old);
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(pos, past);
    struct stat before {};
    ASSERT_EQ(::stat(pos.c_str(), &before), 0);
    FaultyRename calls;
    DosFileSystem files({{'C', c()}}, c(), calls);
    auto file = files.Open("C:\\MIRAK\\DOS.POS", OpenMode::kTextOutput);
    if (!k.written.empty()) file->WriteAt(0, Bytes(k.written));
    EXPECT_EQ(ReadHost(pos), k.old) << "the old file stays until the close";
    file->Close();
    struct stat after {};
    ASSERT_EQ(::stat(pos.c_str(), &after), 0);
    EXPECT_EQ(ReadHost(pos), k.written);
    EXPECT_EQ(after.st_ino == before.st_ino, k.kept);
    EXPECT_EQ(calls.renames == 0, k.kept);
    EXPECT_GT(fs::last_write_time(pos), past + std::chrono::hours(1));
    EXPECT_TRUE(Temporaries(c() / "Mirak").empty());
  }
}

// A run that dies at the swap leaves the old file whole and its temporary beside it; the next
// replacement in that folder removes the temporary, but never one that a running replacement
// holds.
TEST_F(FileReplacementTest, TheNextRunRemovesWhatAKilledReplacementLeft) {
  const fs::path pos = c() / "Mirak" / "Dos.pos";
  for (const bool textOutput : {false, true}) {
    SCOPED_TRACE(textOutput ? "text output" : "replacement");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FaultyRename calls;
      calls.fault = FaultyRename::Fault::kDie;
      DosFileSystem files({{'C', c()}}, c(), calls);
      if (textOutput) {
        auto file = files.Open("C:\\MIRAK\\DOS.POS", OpenMode::kTextOutput);
        file->WriteAt(0, Bytes("halb"));
        file->Close();
      } else {
        files.ReplaceFile("C:\\MIRAK\\DOS.POS", Bytes("halb"));
      }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 9);
    EXPECT_EQ(ReadHost(pos), "1,2\r\n");
    const std::vector<std::string> left = Temporaries(c() / "Mirak");
    ASSERT_EQ(left.size(), 1u);

    // The next run's first replacement there removes it; its own temporary is held while its
    // file is open, and another run's replacement leaves that one alone.
    DosFileSystem going = Files();
    auto open = going.Open("C:\\MIRAK\\NEU.TXT", OpenMode::kTextOutput);
    const std::vector<std::string> held = Temporaries(c() / "Mirak");
    ASSERT_EQ(held.size(), 1u);
    EXPECT_NE(held, left);
    DosFileSystem next = Files();
    next.ReplaceFile("C:\\MIRAK\\DOS.POS", Bytes("1,2\r\n"));
    EXPECT_EQ(Temporaries(c() / "Mirak"), held);
    open->WriteAt(0, Bytes("neu"));
    open->Close();
    EXPECT_TRUE(Temporaries(c() / "Mirak").empty());
    EXPECT_EQ(ReadHost(c() / "Mirak" / "NEU.TXT"), "neu");
    fs::remove(c() / "Mirak" / "NEU.TXT");
  }
}

// A replacement keeps the file's owner and group. Where a new file of the run can have them (the
// run's own file, one whose group is among the run's, any file for root) the new file is swapped
// in as always; where it cannot (another user's file that the run's group may write, another
// user's file in a sticky folder) the old file is written in place. For text output of a small
// old file and of one beyond the compared size, and for a whole-file replacement.
TEST_F(FileReplacementTest, ReplacingAFileKeepsItsOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "files of other users are made as root";
  constexpr uid_t kOwner = 65533;
  constexpr gid_t kShared = 65532;
  struct Case {
    const char* what;
    uid_t owner;
    gid_t group;
    mode_t mode;
    bool sticky;
    Credentials writer;
    bool swapped;
  } const cases[] = {
      {"another user's file that the group may write",
       kOwner,
       kShared,
       0664,
       false,
       {kNobody, kNobody, {kShared}},
       false},
      {"another user's file in a sticky folder",
       kOwner,
       kOwner,
       0666,
       true,
       {kNobody, kNobody, {}},
       false},
      {"the user's own file of a group of its own",
       kNobody,
       kShared,
       0664,
       false,
       {kNobody, kNobody, {kShared}},
       true},
      {"the user's own file in a sticky folder",
       kNobody,
       kNobody,
       0640,
       true,
       {kNobody, kNobody, {}},
       true},
      {"another user's file written by root", kOwner, kShared, 0640, false, {0, 0, {}}, true},
  };
  enum class Way { kSmallTextOutput, kLargeTextOutput, kReplaceFile };
  fs::permissions(root_, fs::perms::owner_all | fs::perms::others_exec);
  const fs::path folder = c() / "W";
  const fs::path file = folder / "F.TXT";
  for (const Case& k : cases) {
    for (const Way way : {Way::kSmallTextOutput, Way::kLargeTextOutput, Way::kReplaceFile}) {
      SCOPED_TRACE(std::string(k.what) + ", way " + std::to_string(static_cast<int>(way)));
      fs::create_directory(folder);
      ASSERT_EQ(::chmod(folder.c_str(), k.sticky ? 01777 : 0777), 0);
      WriteHost(file, way == Way::kLargeTextOutput ? std::string(5000, 'a') : "alt");
      ASSERT_EQ(::chown(file.c_str(), k.owner, k.group), 0);
      ASSERT_EQ(::chmod(file.c_str(), k.mode), 0);
      struct stat before {};
      ASSERT_EQ(::stat(file.c_str(), &before), 0);
      const auto write = [&] {
        DosFileSystem files({{'C', c()}}, c());
        if (way == Way::kReplaceFile) {
          files.ReplaceFile("C:\\W\\F.TXT", Bytes("neu"));
        } else {
          auto out = files.Open("C:\\W\\F.TXT", OpenMode::kTextOutput);
          out->WriteAt(0, Bytes("neu"));
          out->Close();
        }
      };
      EXPECT_EQ(RunAs(k.writer, write), 0);
      struct stat after {};
      ASSERT_EQ(::stat(file.c_str(), &after), 0);
      EXPECT_EQ(ReadHost(file), "neu");
      EXPECT_EQ(after.st_uid, k.owner);
      EXPECT_EQ(after.st_gid, k.group);
      EXPECT_EQ(after.st_mode & 07777, k.mode);
      EXPECT_EQ(after.st_ino != before.st_ino, k.swapped);
      EXPECT_TRUE(Temporaries(folder).empty());
      fs::remove_all(folder);
    }
  }
}

}  // namespace
}  // namespace mirak::machine
