// Tests of the old data kept for a name's next replacement: written over only where nothing else
// has it, every byte the new file's, the name's mode and owner given to it, and nothing left when
// the run ends, a signal included.
#include "machine/parked_temporaries.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "machine/dos_files.h"
#include "tests/support/dos_files_fixture.h"

namespace mirak::machine {
namespace {

using namespace mirak::test;
namespace fs = std::filesystem;

// Whether the host grants a write lease on a file of the folder, without which no old data is
// kept (and only the new files' bytes can be checked).
bool LeasesGranted(const fs::path& folder) {
  const fs::path probe = folder / "LEASE.TST";
  WriteHost(probe, "x");
  const UniqueFd fd(::open(probe.c_str(), O_RDWR));
  const bool granted = ::fcntl(fd.Get(), F_SETLEASE, F_WRLCK) == 0;
  fs::remove(probe);
  return granted;
}

enum class Way { kReplaceFile, kTextOutput };

void Write(DosFileSystem& files, Way way, const char* path, const std::string& bytes) {
  if (way == Way::kReplaceFile) {
    files.ReplaceFile(path, Bytes(bytes));
    return;
  }
  auto out = files.Open(path, OpenMode::kTextOutput);
  out->WriteAt(0, Bytes(bytes));
  out->Close();
}

class ParkedTemporariesTest : public DosFilesFixture {
 protected:
  fs::path Pos() const { return c() / "Mirak" / "Dos.pos"; }
};

// A name replaced again has the old data of its last replacement written over: longer, shorter and
// empty contents come out whole, the name's mode as it is at each replacement, one hidden
// temporary at most while the run goes, none once it is over.
TEST_F(ParkedTemporariesTest, ANameReplacedAgainTakesItsOldDataAndLeavesNothing) {
  for (const Way way : {Way::kReplaceFile, Way::kTextOutput}) {
    SCOPED_TRACE(way == Way::kReplaceFile ? "replacement" : "text output");
    // Beyond the size whose bytes text output compares with the old file's.
    WriteHost(Pos(), std::string(10000, '0'));
    ASSERT_EQ(::chown(Pos().c_str(), geteuid(), getegid()), 0);
    ASSERT_EQ(::chmod(Pos().c_str(), 0644), 0);
    const mode_t mode = 0644;
    const bool root = geteuid() == 0;
    {
      DosFileSystem files = Files();
      const std::string contents[] = {std::string(30000, 'a'), std::string(50000, 'b'),
                                      std::string(9000, 'c'),  "",
                                      std::string(20000, 'd'), std::string(8000, 'e')};
      std::vector<ino_t> inodes;
      for (std::size_t i = 0; i < std::size(contents); ++i) {
        SCOPED_TRACE(i);
        // The bits changed before the fifth; as root, before the last, the owner (whose change
        // clears a set-user bit, which the file must get back) and the bits.
        if (i == 4) {
          ASSERT_EQ(::chmod(Pos().c_str(), 0600), 0);
        }
        const bool owned = i == 5 && root;
        if (owned) {
          ASSERT_EQ(::chown(Pos().c_str(), kNobody, kNobody), 0);
          ASSERT_EQ(::chmod(Pos().c_str(), 04744), 0);
        }
        Write(files, way, "C:\\MIRAK\\DOS.POS", contents[i]);
        EXPECT_EQ(ReadHost(Pos()), contents[i]);
        EXPECT_LE(Temporaries(c() / "Mirak").size(), 1u);
        struct stat st {};
        ASSERT_EQ(::stat(Pos().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, owned ? 04744u : i >= 4 ? 0600u : mode);
        EXPECT_EQ(st.st_uid, owned ? kNobody : geteuid());
        inodes.push_back(st.st_ino);
      }
      // From the third replacement on, the file is the one the name held two replacements before.
      if (LeasesGranted(c())) {
        EXPECT_EQ(inodes[2], inodes[0]);
        EXPECT_EQ(inodes[3], inodes[1]);
        EXPECT_EQ(Temporaries(c() / "Mirak").size(), 1u);
      }
    }
    EXPECT_TRUE(Temporaries(c() / "Mirak").empty());
  }
}

// Old data that something else still has is never written over: a program reading the old file
// through a descriptor it opened before the swap, a file of the run's own opened before, another
// name linked to the kept file. Each keeps the bytes it had, and the name gets the new ones.
TEST_F(ParkedTemporariesTest, OldDataThatSomethingElseHasIsNeverWrittenOver) {
  if (!LeasesGranted(c())) GTEST_SKIP() << "the host grants no write leases: nothing is kept";
  enum class Holder { kHostReader, kDosReader, kHardLink };
  for (const Holder holder : {Holder::kHostReader, Holder::kDosReader, Holder::kHardLink}) {
    SCOPED_TRACE(static_cast<int>(holder));
    for (const Way way : {Way::kReplaceFile, Way::kTextOutput}) {
      WriteHost(Pos(), std::string(20000, '0'));
      DosFileSystem files = Files();
      const std::string first(20000, '1');
      Write(files, way, "C:\\MIRAK\\DOS.POS", first);
      UniqueFd reader;
      std::unique_ptr<DosFile> dosReader;
      if (holder == Holder::kHostReader) reader = UniqueFd(::open(Pos().c_str(), O_RDONLY));
      if (holder == Holder::kDosReader) {
        dosReader = files.Open("C:\\MIRAK\\DOS.POS", OpenMode::kTextInput);
      }
      // The data of the first replacement is kept here.
      Write(files, way, "C:\\MIRAK\\DOS.POS", std::string(20000, '2'));
      const std::vector<std::string> kept = Temporaries(c() / "Mirak");
      ASSERT_EQ(kept.size(), 1u);
      if (holder == Holder::kHardLink) {
        fs::create_hard_link(c() / "Mirak" / kept[0], c() / "Mirak" / "BEHALTEN");
      }
      Write(files, way, "C:\\MIRAK\\DOS.POS", std::string(20000, '3'));
      EXPECT_EQ(ReadHost(Pos()), std::string(20000, '3'));
      std::string held(first.size(), '\0');
      switch (holder) {
        case Holder::kHostReader:
          ASSERT_EQ(::pread(reader.Get(), held.data(), held.size(), 0),
                    static_cast<ssize_t>(held.size()));
          break;
        case Holder::kDosReader:
          ASSERT_EQ(
              dosReader->ReadAt(0, {reinterpret_cast<std::uint8_t*>(held.data()), held.size()}),
              held.size());
          dosReader->Close();
          break;
        case Holder::kHardLink:
          held = ReadHost(c() / "Mirak" / "BEHALTEN");
          fs::remove(c() / "Mirak" / "BEHALTEN");
          break;
      }
      EXPECT_EQ(held, first);
      Write(files, way, "C:\\MIRAK\\DOS.POS", std::string(20000, '4'));
      EXPECT_EQ(ReadHost(Pos()), std::string(20000, '4'));
    }
    EXPECT_TRUE(Temporaries(c() / "Mirak").empty());
  }
}

// Text output over kept old data reads, and comes out, as it does over a new file: bytes that the
// writes skip are zero, the old bytes beyond the new end gone.
TEST_F(ParkedTemporariesTest, BytesThatTextOutputSkipsOverOldDataAreZero) {
  if (!LeasesGranted(c())) GTEST_SKIP() << "the host grants no write leases: nothing is kept";
  struct Piece {
    std::uint64_t at;
    std::string bytes;
  };
  const std::vector<std::vector<Piece>> patterns = {
      {{70000, "x"}},
      {{0, "abc"}, {140000, "z"}},
      {{10, "mitten"}},
      {{65530, std::string(20, 'q')}, {3, "v"}},
      {{100, std::string(100, 'k')}, {0, "anfang"}},
      {},
  };
  const auto write = [](DosFileSystem& files, const char* path, const std::vector<Piece>& pieces,
                        std::string& seen) {
    auto out = files.Open(path, OpenMode::kTextOutput);
    for (const Piece& piece : pieces) out->WriteAt(piece.at, Bytes(piece.bytes));
    seen.assign(out->Length(), '\0');
    out->ReadAt(0, {reinterpret_cast<std::uint8_t*>(seen.data()), seen.size()});
    out->Close();
  };
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    SCOPED_TRACE(i);
    // As over a new file.
    std::string expected;
    {
      DosFileSystem files = Files();
      WriteHost(c() / "NEU.TXT", std::string(6000, 'n'));
      std::string seen;
      write(files, "C:\\NEU.TXT", patterns[i], seen);
      expected = ReadHost(c() / "NEU.TXT");
      EXPECT_EQ(seen, expected);
    }
    WriteHost(Pos(), std::string(150000, '0'));
    DosFileSystem files = Files();
    Write(files, Way::kTextOutput, "C:\\MIRAK\\DOS.POS", std::string(150000, 'A'));
    Write(files, Way::kTextOutput, "C:\\MIRAK\\DOS.POS", std::string(150000, 'B'));
    ASSERT_EQ(Temporaries(c() / "Mirak").size(), 1u);
    std::string seen;
    write(files, "C:\\MIRAK\\DOS.POS", patterns[i], seen);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(ReadHost(Pos()), expected);
  }
}

// SIGINT, SIGTERM or SIGHUP ending a run removes its temporaries: old data kept, a new file being
// written beside a new name, kept old data being written over; the signal ends the run as before,
// the names holding what they held. A run killed outright leaves them to the next run's first
// replacement in the folder.
TEST_F(ParkedTemporariesTest, ASignalThatEndsTheRunRemovesItsTemporaries) {
  const bool kept = LeasesGranted(c());
  for (const bool writing : {false, true}) {
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
      SCOPED_TRACE(std::to_string(signalNumber) + (writing ? ", while writing" : ""));
      WriteHost(Pos(), "1,2\r\n");
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        DosFileSystem files = Files();
        for (const char* text : {"eins", "zwei", "drei"}) {
          files.ReplaceFile("C:\\MIRAK\\DOS.POS", Bytes(std::string(20000, text[0])));
        }
        std::unique_ptr<DosFile> made;
        std::unique_ptr<DosFile> over;
        if (writing) {
          made = files.Open("C:\\MIRAK\\NEU.TXT", OpenMode::kTextOutput);
          made->WriteAt(0, Bytes(std::string(70000, 'n')));
          over = files.Open("C:\\MIRAK\\DOS.POS", OpenMode::kTextOutput);
          over->WriteAt(0, Bytes(std::string(70000, 'u')));
        }
        ::raise(signalNumber);
        _exit(4);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), signalNumber);
      EXPECT_EQ(ReadHost(Pos()), std::string(20000, 'd'));
      EXPECT_FALSE(fs::exists(c() / "Mirak" / "NEU.TXT"));
      if (signalNumber == SIGKILL) {
        // Written: the new file's temporary and the kept data taken for the other.
        EXPECT_EQ(Temporaries(c() / "Mirak").size(), writing ? 2u : kept ? 1u : 0u);
        DosFileSystem next = Files();
        next.ReplaceFile("C:\\MIRAK\\DOS.POS", Bytes("1,2\r\n"));
      }
      EXPECT_TRUE(Temporaries(c() / "Mirak").empty());
    }
  }
}

}  // namespace
}  // namespace mirak::machine
