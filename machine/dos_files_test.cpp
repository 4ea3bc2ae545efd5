// Tests of the DOS files: path resolution and the current directory, the three ways of opening,
// the buffered file, replacing and removing files, host failures as DOS failures, links followed
// only inside the drive (with openat2 and with the walk), the host-call seam with failing and
// dying renames and a working folder swapped as a run starts, the folder lock, and permissions and
// owners as users that are not root.
#include "machine/dos_files.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

namespace mirak::machine {
namespace {

namespace fs = std::filesystem;

void WriteHost(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadHost(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::optional<DosError> FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const DosFailure& failure) {
    return failure.error();
  }
  return std::nullopt;
}

// Who a child process runs as: user, group and further groups.
struct Credentials {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;
};
constexpr uid_t kNobody = 65534;

// Runs the action in a child process as that user (when this process is root; otherwise as it
// is), and gives back how it ended: 0, the number of a DOS failure that escaped it, 255 when one
// of its expectations failed (the child reports each as it fails), -1 when it did not end.
int RunAs(const Credentials& who, const std::function<void()>& action) {
  const ::testing::TestResult& result =
      *::testing::UnitTest::GetInstance()->current_test_info()->result();
  const int earlier = result.total_part_count();
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (geteuid() == 0 &&
        (setgroups(who.groups.size(), who.groups.data()) != 0 ||
         setresgid(who.gid, who.gid, who.gid) != 0 || setresuid(who.uid, who.uid, who.uid) != 0)) {
      std::perror("cannot change the user");
      _exit(254);
    }
    try {
      action();
    } catch (const DosFailure& failure) {
      std::fflush(stdout);
      _exit(static_cast<int>(failure.error()));
    }
    std::fflush(stdout);
    for (int part = earlier; part < result.total_part_count(); ++part) {
      if (result.GetTestPartResult(part).failed()) _exit(255);
    }
    _exit(0);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Host calls whose getcwd, once it has read the working folder's name, renames the folder to
// NAME.moved and puts a link to the target in its place, as another process may in between.
class SwapAtGetcwd : public HostCalls {
 public:
  explicit SwapAtGetcwd(std::filesystem::path target) : target_(std::move(target)) {}
  char* GetCwd(char* buffer, std::size_t size) override {
    char* name = HostCalls::GetCwd(buffer, size);
    if (name != nullptr && !target_.empty()) {
      std::filesystem::rename(name, std::string(name) + ".moved");
      std::filesystem::create_directory_symlink(target_, name);
      target_.clear();
    }
    return name;
  }

 private:
  std::filesystem::path target_;
};

// Drive C: with C:\Mirak\Dos.pos, C:\Mirak\daten and C:\Mirak\Bücher, drive D: empty, and a folder
// outside every drive.
class DosFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/mirak-dos-XXXXXX";
    root_ = mkdtemp(pattern);
    fs::create_directories(c() / "Mirak" / "daten");
    fs::create_directories(c() / "Mirak" /
                           "B\xC3\xBC"
                           "cher");
    fs::create_directories(root_ / "d");
    fs::create_directories(root_ / "outside");
    WriteHost(c() / "Mirak" / "Dos.pos", "1,2\r\n");
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(c(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }
  fs::path c() const { return root_ / "c"; }
  DosFileSystem Files(const fs::path& cwd) const {
    return DosFileSystem({{'C', c()}, {'D', root_ / "d"}}, cwd);
  }
  DosFileSystem Files() const { return Files(c()); }
  // Runs the action as user 65534, to whom the fixture's files then belong, where this process is
  // root (so that root's rights cannot make a permission test pass); see RunAs.
  void AsNobody(const std::function<void()>& action) const {
    if (geteuid() == 0) {
      EXPECT_EQ(::lchown(root_.c_str(), kNobody, kNobody), 0);
      for (const auto& entry : fs::recursive_directory_iterator(root_)) {
        EXPECT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
      }
    }
    EXPECT_EQ(RunAs({kNobody, kNobody, {}}, action), 0) << "as user " << kNobody;
  }

  fs::path root_;
};

TEST_F(DosFilesTest, ResolvesPathsLikeDos) {
  struct Case {
    std::string path;
    std::string canonical;  // empty: the failure below
    DosError failure;
  };
  const Case cases[] = {
      {"C:\\MIRAK\\DOS.POS", "C:\\Mirak\\Dos.pos", {}},
      {"c:/mirak/dos.pos", "C:\\Mirak\\Dos.pos", {}},
      {".\\mirak\\.\\DOS.pos", "C:\\Mirak\\Dos.pos", {}},
      {"\\mirak\\daten\\..\\dos.pos", "C:\\Mirak\\Dos.pos", {}},
      {"C:\\..\\..\\mirak\\..\\..\\MIRAK", "C:\\Mirak", {}},
      {"C:\\mirak\\", "C:\\Mirak", {}},
      {"C:\\", "C:\\", {}},
      {"mirak\\neu.txt", "C:\\Mirak\\NEU.TXT", {}},
      {"C:\\MIRAK\\B\x9A"
       "CHER",
       "C:\\Mirak\\B\x81"
       "cher",
       {}},  // Ü matches ü
      {"C:\\mirak\\b\x81"
       "cher\\neu\x84",
       "C:\\Mirak\\B\x81"
       "cher\\NEU\x8E",
       {}},  // ä -> Ä
      {"C:\\ein langer Name.text", "C:\\EIN LANGER NAME.TEXT", {}},
      {"d:x.txt", "D:\\X.TXT", {}},
      {"C:\\mirak\\dos.pos  ", "C:\\Mirak\\Dos.pos", {}},  // blanks at a name's end
      {"C:\\mirak  \\dos.pos", "C:\\Mirak\\Dos.pos", {}},
      {"C:\\   \\dos.pos", "", DosError::kBadFileName},
      {"", "", DosError::kBadFileName},
      {"E:\\X", "", DosError::kPathNotFound},
      {"C:\\FEHLT\\X", "", DosError::kPathNotFound},
      {"C:\\MIRAK\\DOS.POS\\X", "", DosError::kPathNotFound},
      {"C:\\MIRAK\\DOS.POS\\", "", DosError::kPathNotFound},
      {"C:\\NEU\\", "", DosError::kPathNotFound},
      {"1:\\X", "", DosError::kBadFileName},
      {"x:y", "", DosError::kPathNotFound},  // drive X:
      {"ab:c", "", DosError::kBadFileName},
      {"a\x1F"
       "b",
       "", DosError::kBadFileName},
  };
  DosFileSystem files = Files();
  for (const Case& test : cases) {
    SCOPED_TRACE(test.path);
    if (test.canonical.empty()) {
      EXPECT_EQ(FailureOf([&] { files.Canonical(test.path); }), test.failure);
    } else {
      EXPECT_EQ(files.Canonical(test.path), test.canonical);
    }
  }
  for (char forbidden : std::string("\"*+,:;<=>?[]|")) {
    std::string path = std::string("C:\\a") + forbidden + "b";
    SCOPED_TRACE(path);
    EXPECT_EQ(FailureOf([&] { files.HostPath(path); }), DosError::kBadFileName);
  }
}

TEST_F(DosFilesTest, HostPathStaysInsideTheDrive) {
  DosFileSystem files = Files();
  EXPECT_EQ(files.HostPath("C:\\..\\..\\outside"), c() / "OUTSIDE");
  EXPECT_EQ(FailureOf([&] { files.HostPath("C:\\..\\..\\outside\\x"); }), DosError::kPathNotFound);
}

TEST_F(DosFilesTest, CurrentDriveAndDirectoryFollowTheWorkingDirectory) {
  struct Case {
    fs::path cwd;
    char drive;
    std::string directory;
    std::string relative;  // resolved from the current directory
    std::string canonical;
  };
  const Case cases[] = {
      {c(), 'C', "\\", "mirak", "C:\\Mirak"},
      {c() / "Mirak" / "daten", 'C', "\\Mirak\\daten", "..\\dos.pos", "C:\\Mirak\\Dos.pos"},
      {c() / "Mirak" / "daten", 'C', "\\Mirak\\daten", "neu", "C:\\Mirak\\daten\\NEU"},
      {c() / "Mirak" / "daten", 'C', "\\Mirak\\daten", "\\mirak", "C:\\Mirak"},
      {c() / "Mirak" / "daten", 'C', "\\Mirak\\daten", "d:neu", "D:\\NEU"},
      {root_ / "d", 'D', "\\", "neu", "D:\\NEU"},
      {root_ / "outside", 'E', "\\", "..\\neu", "E:\\NEU"},
      {root_ / "outside", 'E', "\\", "C:mirak", "C:\\Mirak"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.cwd.string() + " " + test.relative);
    DosFileSystem files = Files(test.cwd);
    EXPECT_EQ(files.CurrentDrive(), test.drive);
    EXPECT_EQ(files.CurrentDirectory(), test.directory);
    EXPECT_EQ(files.Canonical(test.relative), test.canonical);
  }
  EXPECT_EQ(Files(root_ / "outside").HostPath("E:\\x"), root_ / "outside" / "X");
}

// A drive's folder or a folder of the current directory that is missing, or is a file, is "Path
// not found" for every path through it, also when it goes away while the files are in use.
TEST_F(DosFilesTest, MissingFoldersOnTheWayArePathNotFound) {
  WriteHost(root_ / "file", "x");
  DosFileSystem files({{'C', c()}, {'D', root_ / "gone"}, {'F', root_ / "file"}},
                      c() / "Mirak" / "daten");
  for (const std::string path : {"D:\\", "D:\\X", "D:\\X\\Y", "F:\\", "F:\\X"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(FailureOf([&] { files.Canonical(path); }), DosError::kPathNotFound);
    EXPECT_EQ(FailureOf([&] { files.Open(path, OpenMode::kTextOutput); }), DosError::kPathNotFound);
  }
  EXPECT_EQ(files.Canonical("neu"), "C:\\Mirak\\daten\\NEU");
  fs::remove(c() / "Mirak" / "daten");
  EXPECT_EQ(FailureOf([&] { files.Canonical("neu"); }), DosError::kPathNotFound);
  EXPECT_EQ(FailureOf([&] { files.Open("neu", OpenMode::kTextOutput); }), DosError::kPathNotFound);
  EXPECT_FALSE(files.Exists("neu"));
  EXPECT_FALSE(files.IsFolder("."));
  EXPECT_EQ(files.Canonical("..\\dos.pos"), "C:\\Mirak\\Dos.pos");
  WriteHost(c() / "Mirak" / "daten", "now a file");
  EXPECT_EQ(FailureOf([&] { files.Canonical("neu"); }), DosError::kPathNotFound);
  EXPECT_EQ(FailureOf([&] { files.Open("neu", OpenMode::kByteAccess); }), DosError::kPathNotFound);
  EXPECT_TRUE(files.Exists("."));
  EXPECT_FALSE(files.IsFolder("."));
  fs::remove(c() / "Mirak" / "daten");
  fs::remove_all(c());
  EXPECT_EQ(FailureOf([&] { files.Canonical("\\x"); }), DosError::kPathNotFound);
  EXPECT_EQ(FailureOf([&] { files.Canonical("C:\\"); }), DosError::kPathNotFound);
}

TEST_F(DosFilesTest, CreatedFilesGetUpperCaseNames) {
  DosFileSystem files = Files();
  files.Open("mirak\\daten\\neu.txt", OpenMode::kTextOutput)->Close();
  files.ReplaceFile(
      "C:\\mirak\\b\x81"
      "cher\\gr\x94\xE1"
      "e",
      Bytes("x"));
  EXPECT_TRUE(fs::exists(c() / "Mirak" / "daten" / "NEU.TXT"));
  EXPECT_TRUE(fs::exists(c() / "Mirak" /
                         "B\xC3\xBC"
                         "cher" /
                         "GR\xC3\x96\xC3\x9F"
                         "E"));
  // An existing name keeps its case when it is written again.
  files.ReplaceFile("C:\\MIRAK\\DOS.POS", Bytes("neu"));
  EXPECT_EQ(ReadHost(c() / "Mirak" / "Dos.pos"), "neu");
  EXPECT_EQ(std::distance(fs::directory_iterator(c() / "Mirak"), fs::directory_iterator()), 3);
}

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

TEST_F(DosFilesTest, TextOutputEmptiesAndTextInputReadsFromTheStart) {
  DosFileSystem files = Files();
  auto out = files.Open("C:\\MIRAK\\DOS.POS", OpenMode::kTextOutput);
  EXPECT_EQ(out->Length(), 0u);
  out->WriteAt(0, Bytes("abc"));
  out->Close();
  auto in = files.Open("c:\\mirak\\dos.pos", OpenMode::kTextInput);
  std::uint8_t buffer[8] = {};
  EXPECT_EQ(in->ReadAt(0, buffer), 3u);
  EXPECT_EQ(std::string(buffer, buffer + 3), "abc");
  EXPECT_EQ(FailureOf([&] { in->WriteAt(0, Bytes("x")); }), DosError::kPathFileAccessError);
}

// Text output and replacing write a plain file anew: the name as found on the host, its
// permission bits and the content of the other files stay; a file reached through a symbolic
// link or known under two names is emptied in place, so every name sees the new content.
TEST_F(DosFilesTest, RewritingAFileKeepsItsNameModeAndLinks) {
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

TEST_F(DosFilesTest, ByteAccessReadsPastTheEndAndNeverShortens) {
  WriteHost(c() / "SEVEN", "1234567");
  DosFileSystem files = Files();
  auto file = files.Open("C:\\seven", OpenMode::kByteAccess);
  std::uint8_t buffer[4] = {9, 9, 9, 9};
  EXPECT_EQ(file->ReadAt(5, buffer), 2u);
  EXPECT_EQ(std::string(buffer, buffer + 2), "67");
  EXPECT_EQ(file->ReadAt(7, buffer), 0u);
  file->WriteAt(0, Bytes("ab"));
  file->Close();
  EXPECT_EQ(ReadHost(c() / "SEVEN"), "ab34567");

  // Writing past the end grows the file, with zeros in the gap.
  file = files.Open("C:\\SEVEN", OpenMode::kByteAccess);
  file->WriteAt(9, Bytes("z"));
  EXPECT_EQ(file->Length(), 10u);
  std::uint8_t gap[4] = {9, 9, 9, 9};
  EXPECT_EQ(file->ReadAt(6, gap), 4u);
  EXPECT_EQ(std::string(gap, gap + 4), std::string("7\0\0z", 4));
  file.reset();  // the destructor writes out what is buffered
  EXPECT_EQ(ReadHost(c() / "SEVEN"), std::string("ab34567\0\0z", 10));

  // Gaps in a later block, left by writes in either order, read as 0 before and after the block
  // goes out to the host.
  file = files.Open("C:\\FAR", OpenMode::kByteAccess);
  file->WriteAt(70000, Bytes("y"));
  file->WriteAt(69990, Bytes("x"));
  std::string model(70001, '\0');
  model[69990] = 'x';
  model[70000] = 'y';
  std::string read(model.size(), '?');
  auto readAll = [&] {
    return file->ReadAt(0, {reinterpret_cast<std::uint8_t*>(read.data()), read.size()});
  };
  EXPECT_EQ(readAll(), model.size());
  EXPECT_EQ(read, model);
  file->WriteAt(140000, Bytes("w"));  // another block: the first goes out to the host
  model.resize(140001, '\0');
  model[140000] = 'w';
  read.assign(model.size(), '?');
  EXPECT_EQ(readAll(), model.size());
  EXPECT_EQ(read, model);
  file->Close();
  EXPECT_EQ(ReadHost(c() / "FAR"), model);
}

// Peek shows the file's own buffered bytes from an offset to the end of their block: what was
// written is there before it reaches the host, the view ends at the file's end, and nothing lies
// beyond it.
TEST_F(DosFilesTest, PeekViewsTheBufferedBytes) {
  std::string text(70000, 'a');
  text[65535] = 'b';
  text[65536] = 'c';
  WriteHost(c() / "BIG", text);
  DosFileSystem files = Files();
  auto in = files.Open("C:\\BIG", OpenMode::kTextInput);
  auto view = [](std::span<const std::uint8_t> bytes) {
    return std::string(bytes.begin(), bytes.end());
  };
  EXPECT_EQ(in->Peek(65530).size(), 6u);  // up to the end of the first block
  EXPECT_EQ(view(in->Peek(65534)), "ab");
  EXPECT_EQ(in->Peek(65536).size(), 70000u - 65536u);
  EXPECT_EQ(view(in->Peek(65536).first(2)), "ca");
  EXPECT_TRUE(in->Peek(70000).empty());
  EXPECT_TRUE(in->Peek(std::uint64_t{1} << 40).empty());
  in->Close();
  EXPECT_EQ(FailureOf([&] { in->Peek(0); }), DosError::kBadFileNameOrNumber);

  auto file = files.Open("C:\\NEU", OpenMode::kByteAccess);
  EXPECT_TRUE(file->Peek(0).empty());
  file->WriteAt(0, Bytes("xyz"));
  file->WriteAt(3, Bytes("!"));
  EXPECT_EQ(view(file->Peek(1)), "yz!");
  EXPECT_EQ(fs::file_size(c() / "NEU"), 0u);  // still only in the buffer
  file->Close();
  EXPECT_EQ(ReadHost(c() / "NEU"), "xyz!");

  // Written in place: the view runs to the block's end, and only what Wrote names is the file's.
  auto out = files.Open("C:\\OUT", OpenMode::kTextOutput);
  std::span<std::uint8_t> place = out->WritableView(65530);
  EXPECT_EQ(place.size(), 6u);
  place[0] = 'p';
  place[1] = 'q';
  EXPECT_EQ(out->Length(), 0u);
  out->Wrote(65530, 1);
  EXPECT_EQ(out->Length(), 65531u);
  EXPECT_EQ(view(out->Peek(65529)), std::string("\0p", 2));  // the gap before it reads as 0
  out->Close();
  EXPECT_EQ(ReadHost(c() / "OUT"), std::string(65530, '\0') + "p");
  auto in2 = files.Open("C:\\BIG", OpenMode::kTextInput);
  EXPECT_EQ(FailureOf([&] { in2->WritableView(0); }), DosError::kPathFileAccessError);
}

TEST_F(DosFilesTest, ByteAccessLeavesNothingBehindUnlessWritten) {
  DosFileSystem files = Files();
  auto file = files.Open("C:\\LEER", OpenMode::kByteAccess);
  EXPECT_TRUE(fs::exists(c() / "LEER"));
  EXPECT_EQ(file->Length(), 0u);
  std::uint8_t buffer[4];
  EXPECT_EQ(file->ReadAt(0, buffer), 0u);
  file->Close();
  EXPECT_FALSE(fs::exists(c() / "LEER"));

  file = files.Open("C:\\VOLL", OpenMode::kByteAccess);
  file->WriteAt(0, Bytes("x"));
  file->Close();
  EXPECT_EQ(ReadHost(c() / "VOLL"), "x");

  // An empty file that was there before stays, even when only read.
  files.Open("C:\\VOLL", OpenMode::kTextOutput)->Close();
  files.Open("C:\\VOLL", OpenMode::kByteAccess)->Close();
  EXPECT_TRUE(fs::exists(c() / "VOLL"));
}

TEST_F(DosFilesTest, BufferStaysCoherentAcrossBlocks) {
  // Writes of many sizes at many places, the last few hundred kilobytes wide, read back through
  // the same file and compared with the host file after closing.
  DosFileSystem files = Files();
  auto file = files.Open("C:\\GROSS", OpenMode::kByteAccess);
  std::string model;
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
  for (int step = 0; step < 400; ++step) {
    std::size_t offset = next() % 300000;
    std::string bytes(next() % 100000 + 1, static_cast<char>('a' + step % 26));
    file->WriteAt(offset, Bytes(bytes));
    if (model.size() < offset + bytes.size()) model.resize(offset + bytes.size(), '\0');
    model.replace(offset, bytes.size(), bytes);
    std::size_t readAt = next() % (model.size() + 10);
    std::string read(next() % 70000, '?');
    std::size_t got =
        file->ReadAt(readAt, {reinterpret_cast<std::uint8_t*>(read.data()), read.size()});
    std::size_t want = readAt >= model.size() ? 0 : std::min(read.size(), model.size() - readAt);
    ASSERT_EQ(got, want);
    ASSERT_EQ(read.substr(0, got), model.substr(readAt, got)) << "step " << step;
  }
  EXPECT_EQ(file->Length(), model.size());
  file->Close();
  EXPECT_EQ(ReadHost(c() / "GROSS"), model);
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

// Under a small file-size limit the host refuses to write further (EFBIG), as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

TEST_F(DosFilesTest, FullDiskIsDiskFullAndReplaceKeepsTheOldFile) {
  DosFileSystem files = Files();
  const std::string big(300000, 'x');
  FileSizeLimit limit(100000);
  EXPECT_EQ(FailureOf([&] {
              auto file = files.Open("C:\\GROSS", OpenMode::kTextOutput);
              file->WriteAt(0, Bytes(big));
              file->Close();
            }),
            DosError::kDiskFull);
  EXPECT_EQ(FailureOf([&] {
              auto file = files.Open("C:\\KLEIN", OpenMode::kTextOutput);
              file->WriteAt(0, Bytes(std::string(100001, 'y')));  // held in the buffer
              file->Close();
            }),
            DosError::kDiskFull);

  EXPECT_EQ(FailureOf([&] { files.ReplaceFile("C:\\MIRAK\\DOS.POS", Bytes(big)); }),
            DosError::kDiskFull);
  EXPECT_EQ(ReadHost(c() / "Mirak" / "Dos.pos"), "1,2\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(c() / "Mirak"), fs::directory_iterator()), 3);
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

// ---- Confinement, the host-call seam, replacement and the folder lock ------------------------

// Host calls whose openat2 the kernel refuses, so that the file system walks component by
// component.
class NoOpenat2 : public HostCalls {
 public:
  int OpenAt2(int, const char*, int, mode_t, std::uint64_t) override {
    errno = ENOSYS;
    return -1;
  }
};

// Host calls whose renames fail with an error (EIO), or with EINVAL for a swap (a file system
// that cannot exchange), or that end the process at the swap, as a kill there would.
class FaultyRename : public HostCalls {
 public:
  enum class Fault { kNone, kFail, kNoExchange, kDie };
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
      case Fault::kNone:
        break;
    }
    return HostCalls::RenameAt2(fromFolder, from, toFolder, to, flags);
  }
};

std::vector<std::string> Temporaries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".~mirak-")) names.push_back(name);
  }
  return names;
}

// Every way of reaching a file, through links of each kind, with the kernel's confinement and
// with the walk: inside the drive they work, outside or dangling they fail as the table says,
// and the outside file stays as it was.
TEST_F(DosFilesTest, LinksAreFollowedOnlyInsideTheDrive) {
  WriteHost(root_ / "outside" / "secret", "secret");
  WriteHost(c() / "Mirak" / "ziel.txt", "inside");
  const struct {
    const char* name;
    std::string target;
  } links[] = {
      {"INNEN", "Mirak/ziel.txt"},
      {"KREUZ", "Mirak/daten/../ziel.txt"},
      {"ORDNER", "Mirak"},
      {"AUSSEN", "../outside/secret"},
      {"ABSOLUT", (c() / "Mirak" / "ziel.txt").string()},
      {"HINAUF", "Mirak/../../c/Mirak/ziel.txt"},
      {"RAUS", "../outside"},
      {"LEER", "fehlt"},
      {"KREIS", "KREIS"},
  };
  for (const auto& link : links) fs::create_symlink(link.target, c() / link.name);

  struct Case {
    std::string path;
    std::optional<DosError> read, write, replace;  // nullopt: works
  };
  constexpr auto kNotFound = DosError::kFileNotFound;
  constexpr auto kDenied = DosError::kPermissionDenied;
  constexpr auto kNoPath = DosError::kPathNotFound;
  const Case cases[] = {
      {"C:\\INNEN", {}, {}, {}},
      {"C:\\KREUZ", {}, {}, {}},
      {"C:\\ORDNER\\ZIEL.TXT", {}, {}, {}},
      {"C:\\AUSSEN", kNotFound, kDenied, kDenied},
      // An absolute link, and one that climbs above the drive on its way, are refused as the
      // kernel's confinement refuses them, even where they come back inside.
      {"C:\\ABSOLUT", kNotFound, kDenied, kDenied},
      {"C:\\HINAUF", kNotFound, kDenied, kDenied},
      {"C:\\RAUS", kNotFound, kDenied, kDenied},
      {"C:\\RAUS\\SECRET", kNoPath, kNoPath, kNoPath},
      {"C:\\RAUS\\NEU", kNoPath, kNoPath, kNoPath},
      {"C:\\LEER", kNotFound, kDenied, kDenied},
      {"C:\\KREIS", kNotFound, kDenied, kDenied},
      {"C:\\KREIS\\X", kNoPath, kNoPath, kNoPath},
  };
  NoOpenat2 walking;
  for (HostCalls* calls : {&SystemHostCalls(), static_cast<HostCalls*>(&walking)}) {
    DosFileSystem files({{'C', c()}}, c(), *calls);
    for (const Case& test : cases) {
      SCOPED_TRACE(test.path + (calls == &walking ? " (walk)" : " (openat2)"));
      auto read = [&](OpenMode mode) {
        auto file = files.Open(test.path, mode);
        std::uint8_t buffer[6] = {};
        file->ReadAt(0, buffer);
        EXPECT_EQ(std::string(buffer, buffer + 6), "inside");
      };
      EXPECT_EQ(FailureOf([&] { read(OpenMode::kTextInput); }), test.read);
      EXPECT_EQ(FailureOf([&] { read(OpenMode::kByteAccess); }), test.read);
      EXPECT_EQ(FailureOf([&] { files.ReadWholeFile(test.path); }), test.read);
      EXPECT_EQ(files.Exists(test.path), !test.read);
      EXPECT_EQ(FailureOf([&] {
                  auto file = files.Open(test.path, OpenMode::kTextOutput);
                  file->WriteAt(0, Bytes("inside"));
                  file->Close();
                }),
                test.write);
      EXPECT_EQ(FailureOf([&] { files.ReplaceFile(test.path, Bytes("inside")); }), test.replace);
      if (test.read) {
        EXPECT_EQ(FailureOf([&] { files.Delete(test.path); }),
                  *test.read == kNoPath ? kNoPath : kNotFound);
        EXPECT_EQ(FailureOf([&] { files.MakeFolder(test.path); }),
                  *test.write == kNoPath ? kNoPath : kDenied);
      }
      EXPECT_EQ(ReadHost(root_ / "outside" / "secret"), "secret");
      EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "outside"), fs::directory_iterator()),
                1);
      EXPECT_FALSE(fs::exists(c() / "fehlt"));
      EXPECT_FALSE(fs::exists(c() / "FEHLT"));
    }
    // Replacing through a link inside the drive put a plain file in the link's place.
    for (const char* name : {"INNEN", "KREUZ"}) {
      EXPECT_FALSE(fs::is_symlink(c() / name));
      fs::remove(c() / name);
      fs::create_symlink(
          name == std::string("INNEN") ? "Mirak/ziel.txt" : "Mirak/daten/../ziel.txt", c() / name);
    }
  }
}

// The walk refuses what the kernel refuses, on its own: ".." above the folder, absolute targets,
// chains of more than 40 links; and follows a chain of links that stays inside.
TEST_F(DosFilesTest, TheWalkConfinesAsTheKernelDoes) {
  fs::create_symlink("Mirak", c() / "L0");
  for (int i = 1; i <= 41; ++i) {
    fs::create_symlink("L" + std::to_string(i - 1), c() / ("L" + std::to_string(i)));
  }
  NoOpenat2 walking;
  for (HostCalls* calls : {&SystemHostCalls(), static_cast<HostCalls*>(&walking)}) {
    SCOPED_TRACE(calls == &walking ? "walk" : "openat2");
    ConfinedFolder folder(*calls, UniqueFd(::open(c().c_str(), O_PATH | O_DIRECTORY)));
    EXPECT_EQ(folder.UsesKernel(), calls != &walking);
    auto opens = [&](const char* path) {
      int fd = folder.Open(path, O_RDONLY);
      const int error = fd < 0 ? errno : 0;
      if (fd >= 0) ::close(fd);
      return error;
    };
    EXPECT_EQ(opens("L39/Dos.pos"), 0);
    EXPECT_EQ(opens("Mirak/daten/../Dos.pos"), 0);
    EXPECT_EQ(opens(""), 0);
    EXPECT_EQ(opens("L41/Dos.pos"), ELOOP);
    EXPECT_EQ(opens(".."), EXDEV);
    EXPECT_EQ(opens("Mirak/../../c/Mirak/Dos.pos"), EXDEV);
    EXPECT_EQ(opens("Mirak/Dos.pos/x"), ENOTDIR);
    EXPECT_EQ(opens("Mirak/fehlt"), ENOENT);
  }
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

// Byte access of a file that may only be read opens it for reading; a write through it is
// "Permission denied" and leaves it as it was. As user 65534 (root may write anywhere).
TEST_F(DosFilesTest, ByteAccessOfAReadOnlyFileReads) {
  AsNobody([&] {
    fs::permissions(c() / "Mirak" / "Dos.pos", fs::perms::owner_read);
    DosFileSystem files = Files();
    auto file = files.Open("C:\\MIRAK\\DOS.POS", OpenMode::kByteAccess);
    std::uint8_t buffer[5] = {};
    EXPECT_EQ(file->ReadAt(0, buffer), 5u);
    EXPECT_EQ(std::string(buffer, buffer + 5), "1,2\r\n");
    EXPECT_EQ(FailureOf([&] { file->WriteAt(0, Bytes("x")); }), DosError::kPermissionDenied);
    file->Close();
  });
  EXPECT_EQ(ReadHost(c() / "Mirak" / "Dos.pos"), "1,2\r\n");
}

// A rename that fails (EIO through the seam) leaves the old file whole under its name and no
// temporary beside it, for a whole-file replacement and for text output alike; a file system that
// cannot swap gets a plain rename over the old file.
TEST_F(DosFilesTest, AFailingRenameKeepsTheOldFile) {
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

// Text output that leaves a small plain file holding what it held keeps the old file (the same
// inode, no rename, no temporary), with its modification time set as a write sets it; any other
// content, or a file beyond the compared size, is swapped in as always.
TEST_F(DosFilesTest, AFileWrittenAnewWithItsOwnBytesStaysInPlace) {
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
TEST_F(DosFilesTest, TheNextRunRemovesWhatAKilledReplacementLeft) {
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

TEST_F(DosFilesTest, OneRunHoldsAFolderAtATime) {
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

// A replacement keeps the file's owner and group. Where a new file of the run can have them (the
// run's own file, one whose group is among the run's, any file for root) the new file is swapped
// in as always; where it cannot (another user's file that the run's group may write, another
// user's file in a sticky folder) the old file is written in place. For text output of a small
// old file and of one beyond the compared size, and for a whole-file replacement.
TEST_F(DosFilesTest, ReplacingAFileKeepsItsOwnerAndGroup) {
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

// The current directory is the working folder itself. A working folder whose name is renamed
// and replaced by a link (out of the drives, or to another folder of the drive) just after the
// name was read is a WorkingFolderError, and nothing is made; without the swap the name gives the
// current drive and directory. A working folder outside every drive stays its own drive after its
// name has come to lead elsewhere. A removed working folder has no name.
TEST_F(DosFilesTest, TheCurrentDirectoryIsTheWorkingFolderItself) {
  struct Restore {
    fs::path to = fs::current_path();
    ~Restore() { fs::current_path(to); }
  } restore;
  auto failure = [](const std::function<void()>& start) -> std::string {
    try {
      start();
    } catch (const WorkingFolderError& error) {
      return error.what();
    }
    return "no failure";
  };
  const std::map<char, fs::path> drives{{'C', c()}};
  const fs::path daten = c() / "Mirak" / "daten";
  fs::current_path(daten);
  DosFileSystem files = DosFileSystem::InWorkingFolder(drives);
  EXPECT_EQ(files.CurrentDrive(), 'C');
  EXPECT_EQ(files.CurrentDirectory(), "\\Mirak\\daten");
  files.ReplaceFile("NEU", Bytes("x"));
  EXPECT_TRUE(fs::exists(daten / "NEU"));

  for (const fs::path& target : {root_ / "outside", c() / "Mirak" /
                                                        "B\xC3\xBC"
                                                        "cher"}) {
    SCOPED_TRACE(target.string());
    SwapAtGetcwd calls(target);
    EXPECT_EQ(failure([&] { DosFileSystem::InWorkingFolder(drives, calls); }),
              daten.string() + ": the working folder was renamed or replaced as the run started");
    EXPECT_TRUE(fs::is_empty(target));
    fs::remove(daten);
    fs::rename(daten.string() + ".moved", daten);
  }

  const fs::path outside = root_ / "outside";
  fs::current_path(outside);
  DosFileSystem own = DosFileSystem::InWorkingFolder(drives);
  EXPECT_EQ(own.CurrentDrive(), 'D');
  fs::rename(outside, root_ / "moved");
  fs::create_directory_symlink(c() / "Mirak", outside);
  own.ReplaceFile("NEU.TXT", Bytes("x"));
  EXPECT_TRUE(fs::exists(root_ / "moved" / "NEU.TXT"));
  EXPECT_FALSE(fs::exists(c() / "Mirak" / "NEU.TXT"));

  fs::create_directory(root_ / "gone");
  fs::current_path(root_ / "gone");
  fs::remove(root_ / "gone");
  EXPECT_EQ(failure([&] { DosFileSystem::InWorkingFolder(drives); }),
            "working folder: No such file or directory");
}

}  // namespace
}  // namespace mirak::machine
