// Tests of DOS paths: the rule of DOS names (exactly the control codes and " * + , : ; < = > ? [ ]
// | are forbidden, both slashes separate); resolution like DOS's and the current drive and
// directory; folders missing on the way, also when they go while the files are in use; created
// names in upper case; links followed only inside the drive (with openat2 and with the walk); and
// the current directory as the working folder itself, with a working folder swapped as a run
// starts.
#include "machine/dos_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "machine/dos_files.h"
#include "tests/support/dos_files_fixture.h"

namespace mirak::machine {
namespace {

using namespace mirak::test;
namespace fs = std::filesystem;

TEST(DosNameRuleTest, ForbidsExactlyTheControlCodesAndTheReservedMarks) {
  constexpr std::string_view kReserved = "\"*+,:;<=>?[]|";
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    const bool forbidden = c < 32 || kReserved.find(static_cast<char>(c)) != std::string_view::npos;
    EXPECT_EQ(IsForbiddenInDosName(static_cast<unsigned char>(c)), forbidden);
  }
}

TEST(DosNameRuleTest, BothSlashesSeparate) {
  EXPECT_TRUE(IsDosSeparator('\\'));
  EXPECT_TRUE(IsDosSeparator('/'));
  for (char c : std::string_view(" .:-_A\x9A")) EXPECT_FALSE(IsDosSeparator(c)) << c;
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

class DosPathTest : public DosFilesFixture {};

TEST_F(DosPathTest, ResolvesPathsLikeDos) {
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

TEST_F(DosPathTest, HostPathStaysInsideTheDrive) {
  DosFileSystem files = Files();
  EXPECT_EQ(files.HostPath("C:\\..\\..\\outside"), c() / "OUTSIDE");
  EXPECT_EQ(FailureOf([&] { files.HostPath("C:\\..\\..\\outside\\x"); }), DosError::kPathNotFound);
}

TEST_F(DosPathTest, CurrentDriveAndDirectoryFollowTheWorkingDirectory) {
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
TEST_F(DosPathTest, MissingFoldersOnTheWayArePathNotFound) {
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

TEST_F(DosPathTest, CreatedFilesGetUpperCaseNames) {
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

// Every way of reaching a file, through links of each kind, with the kernel's confinement and
// with the walk: inside the drive they work, outside or dangling they fail as the table says,
// and the outside file stays as it was.
TEST_F(DosPathTest, LinksAreFollowedOnlyInsideTheDrive) {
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

// The current directory is the working folder itself. A working folder whose name is renamed
// and replaced by a link (out of the drives, or to another folder of the drive) just after the
// name was read is a WorkingFolderError, and nothing is made; without the swap the name gives the
// current drive and directory. A working folder outside every drive stays its own drive after its
// name has come to lead elsewhere. A removed working folder has no name.
TEST_F(DosPathTest, TheCurrentDirectoryIsTheWorkingFolderItself) {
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
