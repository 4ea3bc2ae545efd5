// End-to-end tests of the DOS files on the host, with the built tools run headless through the
// harness: links that lead outside their drive or nowhere, for each way the tools reach a file,
// with the kernel's confinement and with the walk that takes its place where openat2 is refused;
// FIFOs and folders named as files; reading what may only be read; replacements under a failing
// rename and under kill -9; two runs of novar in one folder; a working folder swapped for a link as
// a run starts; replacements that keep who owns a file, and del of a file that may not be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

#include "common/dos_pos.h"
#include "common/kz7_writer.h"
#include "tests/harness/harness.h"
#include "tests/support/test_font.h"

namespace mirak::test {
namespace {

namespace fs = std::filesystem;

// How the drive's paths are resolved in a run: by the kernel's openat2, or by the walk, with
// openat2 refused (ENOSYS) as an old kernel or a sandbox refuses it.
enum class Resolution { kKernel, kWalk };

std::string Name(Resolution resolution) {
  return resolution == Resolution::kKernel ? "openat2" : "walk";
}

// Runs a tool through hostfault with the given faults before its own arguments.
ToolResult RunUnder(Harness& harness, std::vector<std::string> faults, const std::string& tool,
                    std::vector<std::string> arguments, const std::string& input = "",
                    std::optional<std::string> mouse = std::nullopt) {
  ToolRun run;
  run.tool = "hostfault";
  run.arguments = std::move(faults);
  run.arguments.push_back(tool);
  run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
  run.standardInput = input;
  run.mouseScript = std::move(mouse);
  run.screenshot = false;
  run.timeout = std::chrono::seconds(20);
  return harness.Run(run);
}

std::vector<std::string> Faults(Resolution resolution) {
  if (resolution == Resolution::kWalk) return {"--refuse-openat2"};
  return {};
}

std::string ReadHost(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteHost(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A 14 x 16 picture: its top-left 14 x 15 pixels become a cursor of colour `colour`.
Bytes CursorPicture(std::uint8_t colour) {
  machine::IndexedImage image{14, 16, std::vector<std::uint8_t>(14 * 16, colour)};
  return mirak::EncodeKZ7(image);
}

// The cursor of such a picture: 15 rows of 14 pixels, each row closed by two values 16.
std::string CursorBytes(std::uint8_t colour) {
  std::string cursor;
  for (int row = 0; row < 15; ++row) cursor += std::string(14, char(colour)) + "\x10\x10";
  return cursor;
}

const std::string kCursor = "MIRAK/DATEN/USER/U1/CURSOR.CUR";

// Drive C: as zeiko needs it: user 1, its folder, and the picture P.KZ7 of colour 5.
void PrepareZeiko(Harness& harness) {
  harness.WriteFile("MIRAK/REGIS.SYS", "1\r\n");
  harness.MakeFolder("MIRAK/DATEN/USER/U1");
  harness.WriteFile("P.KZ7", CursorPicture(5));
}

// Drive C: as type needs it, with the file NOTES.TXT; the mouse leaves the window at once.
const std::string kLeave = "5 5\n";
void PrepareType(Harness& harness) {
  harness.WriteFile("MIRAK/DATEN/SYSTEM/SCHRIFT.YMT", TestShellFont());
  harness.WriteFile("MIRAK/DOS.POS", mirak::DosPosText({.left = 20,
                                                        .bottom = 100,
                                                        .width = 600,
                                                        .height = 270,
                                                        .pointerX = 300,
                                                        .pointerY = 200}));
  harness.WriteFile("NOTES.TXT", "line 1\r\nline 2\r\n");
}

// Two pictures A1.KZ7, A2.KZ7 and novar's dialogue for them.
const std::string kTwoPictures = "clip\nA*.KZ7\n2\n";
void PrepareNovar(Harness& harness) {
  harness.WriteFile("A1.KZ7", mirak::KZ7FromRunBytes(2, 1, Bytes{0x52}));
  harness.WriteFile("A2.KZ7", mirak::KZ7FromRunBytes(2, 1, Bytes{0x32}));
}

std::string FailureLine(const std::string& message, const std::string& tool) {
  std::string module = tool;
  for (char& c : module) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  module.resize(8, ' ');
  return message + " in module " + module + " at address ";
}

// ---- A drive holds its paths ------------------------------------------------------------------

// Where a link in the drive points. The outside folder beside the drive holds SECRET.
enum class Target {
  kOutsideFile,
  kOutsideFileAbsolute,
  kOutsideFolder,
  kMissingOutside,
  kMissingInside,
  kItself
};
struct LinkTarget {
  std::string what;
  Target target;
};
const LinkTarget kBadTargets[] = {
    {"an outside file", Target::kOutsideFile},
    {"an outside file by its absolute path", Target::kOutsideFileAbsolute},
    {"the outside folder", Target::kOutsideFolder},
    {"a missing outside file", Target::kMissingOutside},
    {"nothing inside the drive", Target::kMissingInside},
    {"itself", Target::kItself},
};

// The text of a link at `link` to the target (relative unless the target is absolute).
std::string LinkText(Target target, const fs::path& link, const fs::path& driveC,
                     const fs::path& outside) {
  const fs::path folder = link.parent_path();
  switch (target) {
    case Target::kOutsideFile:
      return fs::relative(outside / "SECRET", folder).string();
    case Target::kOutsideFileAbsolute:
      return (outside / "SECRET").string();
    case Target::kOutsideFolder:
      return fs::relative(outside, folder).string();
    case Target::kMissingOutside:
      return fs::relative(outside / "NEW", folder).string();
    case Target::kMissingInside:
      return fs::relative(driveC / "MISSING", folder).string();
    case Target::kItself:
      return link.filename().string();
  }
  return {};
}

// A way a tool reaches a file that is a link, and the failure it must end with.
struct LinkUse {
  std::string what;
  std::string link;  // relative to drive C:'s folder; made a link to the target
  std::string tool;
  std::vector<std::string> arguments;
  std::string input;
  int status;
  std::string message;  // the failure report's message; empty: the tool's own output below
  std::string output;   // for the command interpreter's runs: a line it must print
};

const LinkUse kLinkUses[] = {
    {"zeiko writing the cursor", kCursor, "zeiko", {"P.KZ7"}, "", 70, "Permission denied", ""},
    {"zeiko reading the user", "MIRAK/REGIS.SYS", "zeiko", {"P.KZ7"}, "", 53, "File not found", ""},
    {"zeiko reading the picture", "P.KZ7", "zeiko", {"P.KZ7"}, "", 53, "File not found", ""},
    {"zeiko's user folder on the way",
     "MIRAK/DATEN/USER/U1",
     "zeiko",
     {"P.KZ7"},
     "",
     76,
     "Path not found",
     ""},
    {"novar making the video", "CLIP.ZRQ", "novar", {}, kTwoPictures, 70, "Permission denied", ""},
    {"novar writing COL1", "COL1", "novar", {}, kTwoPictures, 70, "Permission denied", ""},
    {"novar reading a picture", "A1.KZ7", "novar", {}, kTwoPictures, 53, "File not found", ""},
    {"type reading its file", "NOTES.TXT", "type", {"NOTES.TXT"}, "", 53, "File not found", ""},
    {"redirection >>",
     "OUT.TXT",
     "toolprobe",
     {"RUN echo x >>OUT.TXT"},
     "",
     0,
     "",
     "Zugriff verweigert"},
    {"redirection >",
     "OUT.TXT",
     "toolprobe",
     {"RUN echo x >OUT.TXT"},
     "",
     0,
     "",
     "Zugriff verweigert"},
    {"copy onto it",
     "OUT.TXT",
     "toolprobe",
     {"RUN copy NOTES.TXT OUT.TXT"},
     "",
     0,
     "",
     "Zugriff verweigert"},
    {"copy from it",
     "OUT.TXT",
     "toolprobe",
     {"RUN copy OUT.TXT COPY.TXT"},
     "",
     0,
     "",
     "Datei nicht gefunden - OUT.TXT"},
    {"del", "OUT.TXT", "toolprobe", {"RUN del OUT.TXT"}, "", 0, "", "Datei nicht gefunden"},
};

TEST(DriveHoldsItsPaths, LinksLeadingOutsideOrNowhereFailAtOnceAndTouchNothing) {
  for (const Resolution resolution : {Resolution::kKernel, Resolution::kWalk}) {
    for (const LinkUse& use : kLinkUses) {
      for (const LinkTarget& target : kBadTargets) {
        SCOPED_TRACE(Name(resolution) + ": " + use.what + " through a link to " + target.what);
        Harness harness;
        const fs::path outside = harness.DriveC().parent_path() / "outside";
        fs::create_directories(outside);
        WriteHost(outside / "SECRET", "secret\r\n");
        PrepareZeiko(harness);
        PrepareType(harness);
        PrepareNovar(harness);
        const fs::path link = harness.DriveC() / use.link;
        fs::remove_all(link);
        fs::create_symlink(LinkText(target.target, link, harness.DriveC(), outside), link);

        const ToolResult result =
            RunUnder(harness, Faults(resolution), use.tool, use.arguments, use.input);
        EXPECT_EQ(result.exitStatus, use.status) << result.standardOutput << result.standardError;
        if (!use.message.empty()) {
          EXPECT_NE(result.standardOutput.find(FailureLine(use.message, use.tool)),
                    std::string::npos)
              << result.standardOutput;
        } else {
          EXPECT_NE(result.standardOutput.find(use.output), std::string::npos)
              << result.standardOutput;
        }
        // Nothing outside changed, nothing was made through the link.
        EXPECT_EQ(ReadHost(outside / "SECRET"), "secret\r\n");
        EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
        EXPECT_FALSE(fs::exists(harness.DriveC() / "MISSING"));
        EXPECT_TRUE(fs::is_symlink(link));
      }
    }
  }
}

// Links that stay inside the drive work as before, and so does a drive reached through a link.
TEST(DriveHoldsItsPaths, LinksInsideTheDriveAndALinkedDriveWork) {
  for (const Resolution resolution : {Resolution::kKernel, Resolution::kWalk}) {
    SCOPED_TRACE(Name(resolution));
    Harness harness;
    PrepareZeiko(harness);
    // The user folder and the picture are links into other folders of the drive.
    harness.MakeFolder("MIRAK/DATEN/USER/REAL");
    fs::remove_all(harness.DriveC() / "MIRAK/DATEN/USER/U1");
    fs::create_symlink("REAL", harness.DriveC() / "MIRAK/DATEN/USER/U1");
    harness.WriteFile("PICS/REAL.KZ7", CursorPicture(9));
    fs::remove(harness.DriveC() / "P.KZ7");
    fs::create_symlink("PICS/../PICS/REAL.KZ7", harness.DriveC() / "P.KZ7");
    ToolResult result = RunUnder(harness, Faults(resolution), "zeiko", {"p.kz7"});
    EXPECT_EQ(result.exitStatus, 0) << result.standardOutput << result.standardError;
    EXPECT_EQ(Text(harness.ReadFile("MIRAK/DATEN/USER/REAL/CURSOR.CUR")), CursorBytes(9));

    // The drive's folder named through a link.
    const fs::path linked = harness.DriveC().parent_path() / "linked_c";
    fs::create_symlink(harness.DriveC(), linked);
    harness.WriteFile("PICS/REAL.KZ7", CursorPicture(3));
    ToolRun run;
    run.tool = "hostfault";
    run.arguments = Faults(resolution);
    run.arguments.insert(run.arguments.end(), {"zeiko", "P.KZ7"});
    run.environment["MIRAK_DRIVE_C"] = linked.string();
    run.screenshot = false;
    result = harness.Run(run);
    EXPECT_EQ(result.exitStatus, 0) << result.standardOutput << result.standardError;
    EXPECT_EQ(Text(harness.ReadFile("MIRAK/DATEN/USER/REAL/CURSOR.CUR")), CursorBytes(3));
  }
}

// A FIFO or a folder where a tool reads or writes a file: a DOS failure at once, never a wait
// for a writer that never comes.
TEST(DriveHoldsItsPaths, FifosAndFoldersNamedAsFilesFailAtOnce) {
  struct Case {
    std::string what;
    std::string name;
    std::string tool;
    std::vector<std::string> arguments;
    std::string input;
  };
  const Case cases[] = {
      {"type's file", "NOTES.TXT", "type", {"NOTES.TXT"}, ""},
      {"zeiko's picture", "P.KZ7", "zeiko", {"P.KZ7"}, ""},
      {"zeiko's user file", "MIRAK/REGIS.SYS", "zeiko", {"P.KZ7"}, ""},
      {"zeiko's cursor", kCursor, "zeiko", {"P.KZ7"}, ""},
      {"novar's picture", "A1.KZ7", "novar", {}, kTwoPictures},
      {"novar's frame file", "COL1", "novar", {}, kTwoPictures},
  };
  for (const Resolution resolution : {Resolution::kKernel, Resolution::kWalk}) {
    for (const Case& c : cases) {
      for (const bool fifo : {true, false}) {
        SCOPED_TRACE(Name(resolution) + ": " + c.what + (fifo ? " as a FIFO" : " as a folder"));
        Harness harness;
        PrepareZeiko(harness);
        PrepareType(harness);
        PrepareNovar(harness);
        const fs::path path = harness.DriveC() / c.name;
        fs::remove(path);
        if (fifo) {
          ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
        } else {
          fs::create_directory(path);
        }
        const auto start = std::chrono::steady_clock::now();
        const ToolResult result =
            RunUnder(harness, Faults(resolution), c.tool, c.arguments, c.input);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(result.exitStatus, 75) << result.standardOutput << result.standardError;
        EXPECT_NE(result.standardOutput.find(FailureLine("Path/File access error", c.tool)),
                  std::string::npos)
            << result.standardOutput;
      }
    }
  }
}

// ---- Reading needs only read permission ------------------------------------------------------

// Run as user 65534 when the test runs as root, so root's rights cannot make it pass: files of
// another user that may only be read are read by byte access; only a write through one fails.
TEST(ReadPermission, FilesThatMayOnlyBeReadAreReadAndOnlyAWriteFails) {
  Harness harness;
  fs::permissions(harness.DriveC().parent_path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  PrepareZeiko(harness);
  PrepareType(harness);
  PrepareNovar(harness);
  harness.WriteFile(kCursor, CursorBytes(1));
  // Everything read-only for the tool; the drive's root and the user folder writable by it.
  for (const auto& entry : fs::recursive_directory_iterator(harness.DriveC())) {
    fs::permissions(entry.path(),
                    entry.is_directory()
                        ? fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec
                        : fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  fs::permissions(harness.DriveC(), fs::perms::all);
  fs::permissions(harness.DriveC() / "MIRAK/DATEN/USER/U1", fs::perms::all);
  const std::vector<std::string> nobody = {"--as-nobody"};

  // type reads its file and the shell font (both by byte access) and ends as the mouse leaves.
  ToolResult result = RunUnder(harness, nobody, "type", {"NOTES.TXT"}, "", kLeave);
  EXPECT_EQ(result.exitStatus, 0) << result.standardOutput << result.standardError;
  // novar reads its read-only pictures and writes its own files beside them.
  result = RunUnder(harness, nobody, "novar", {}, kTwoPictures);
  EXPECT_EQ(result.exitStatus, 0) << result.standardOutput << result.standardError;
  EXPECT_EQ(harness.ReadFile("CLIP.ZRQ").size(), 3u + 3 + 9 + 3 + 9);
  // zeiko may read its picture but not replace a cursor it may only read.
  result = RunUnder(harness, nobody, "zeiko", {"P.KZ7"});
  EXPECT_EQ(result.exitStatus, 70) << result.standardOutput << result.standardError;
  EXPECT_NE(result.standardOutput.find(FailureLine("Permission denied", "zeiko")),
            std::string::npos);
  EXPECT_EQ(Text(harness.ReadFile(kCursor)), CursorBytes(1));
}

// ---- Replacing a file never loses the old one ------------------------------------------------

bool HasTemporaries(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(".~mirak-")) return true;
  }
  return false;
}

// Every rename of the host failing (EIO): the cursor replacement fails with "Device I/O error",
// the old cursor stays whole, no temporary is left, and a later run replaces it.
TEST(Replacement, AFailingRenameKeepsTheOldCursor) {
  Harness harness;
  PrepareZeiko(harness);
  harness.WriteFile(kCursor, CursorBytes(1));
  const fs::path folder = harness.DriveC() / "MIRAK/DATEN/USER/U1";
  ToolResult result = RunUnder(harness, {"--fail-rename", std::to_string(EIO)}, "zeiko", {"P.KZ7"});
  EXPECT_EQ(result.exitStatus, 57) << result.standardOutput << result.standardError;
  EXPECT_NE(result.standardOutput.find(FailureLine("Device I/O error", "zeiko")),
            std::string::npos);
  EXPECT_EQ(Text(harness.ReadFile(kCursor)), CursorBytes(1));
  EXPECT_FALSE(HasTemporaries(folder));
  result = RunUnder(harness, {}, "zeiko", {"P.KZ7"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(Text(harness.ReadFile(kCursor)), CursorBytes(5));
}

// Whether a frame file holds whole lines, as many as a frame of a w x h picture has positions
// (or the lines that novar's first frame file has).
bool IsWholeFrameFile(const std::string& text, int w, int h) {
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  const bool ended = text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0;
  return ended && (lines == std::size_t((w + 1) * (h + 1)) || lines == std::size_t(w * h + 1000));
}

// novar killed at random moments of a long run, again and again: COL1 always holds a whole frame
// file (after the first run that made one), and a later run makes the right video and leaves no
// temporary behind.
TEST(Replacement, KilledRunsLeaveWholeFilesAndNoTemporaries) {
  Harness harness;
  constexpr int kPictures = 40;
  for (int i = 1; i <= kPictures; ++i) {
    harness.WriteFile(
        "A" + std::to_string(i) + ".KZ7",
        mirak::KZ7FromRunBytes(16, 16, Bytes(64, std::uint8_t(0x13 + 0x10 * (i % 7)))));
  }
  const std::string dialogue = "clip\nA*.KZ7\n" + std::to_string(kPictures) + "\n";
  ToolResult result = RunUnder(harness, {}, "novar", {}, dialogue);
  ASSERT_EQ(result.exitStatus, 0) << result.standardOutput;
  const Bytes video = harness.ReadFile("CLIP.ZRQ");
  // How long a whole run takes, to kill the next ones somewhere inside it.
  const auto start = std::chrono::steady_clock::now();
  RunUnder(harness, {}, "novar", {}, dialogue);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
  std::mt19937 random(20261223);
  int killed = 0;
  for (int run = 0; run < 12; ++run) {
    const long after = std::uniform_int_distribution<long>(whole / 10, whole)(random);
    result = RunUnder(harness, {"--kill-after-us", std::to_string(after)}, "novar", {}, dialogue);
    killed += result.exitStatus == 128 + SIGKILL;
    ASSERT_TRUE(harness.Exists("COL1")) << "run " << run;
    EXPECT_TRUE(IsWholeFrameFile(harness.ReadText("COL1"), 16, 16)) << "run " << run;
  }
  EXPECT_GT(killed, 0);
  result = RunUnder(harness, {}, "novar", {}, dialogue);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(harness.ReadFile("CLIP.ZRQ"), video);
  EXPECT_FALSE(HasTemporaries(harness.DriveC()));
}

// zeiko killed at random moments: the cursor is always the old one or the new one, whole.
TEST(Replacement, KilledCursorReplacementsKeepAWholeCursor) {
  Harness harness;
  PrepareZeiko(harness);
  harness.WriteFile(kCursor, CursorBytes(1));
  std::mt19937 random(11);
  for (int run = 0; run < 20; ++run) {
    const long after = std::uniform_int_distribution<long>(0, 20000)(random);
    RunUnder(harness, {"--kill-after-us", std::to_string(after)}, "zeiko", {"P.KZ7"});
    const std::string cursor = Text(harness.ReadFile(kCursor));
    EXPECT_TRUE(cursor == CursorBytes(1) || cursor == CursorBytes(5)) << "run " << run;
  }
  harness.WriteFile("P.KZ7", CursorPicture(7));
  EXPECT_EQ(RunUnder(harness, {}, "zeiko", {"P.KZ7"}).exitStatus, 0);
  EXPECT_EQ(Text(harness.ReadFile(kCursor)), CursorBytes(7));
  EXPECT_FALSE(HasTemporaries(harness.DriveC() / "MIRAK/DATEN/USER/U1"));
}

// ---- Two runs never share work files ---------------------------------------------------------

// A run of a tool started beside the harness's runs, in drive C:'s folder, headless, with its
// standard input from a file; Wait gives its exit status.
class Beside {
 public:
  Beside(Harness& harness, const std::string& tool, const std::string& input) {
    const fs::path inputFile = harness.DriveC().parent_path() / "beside-input.txt";
    WriteHost(inputFile, input);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (std::string_view(*entry).starts_with("MIRAK_")) continue;
      environment.emplace_back(*entry);
    }
    environment.push_back("MIRAK_DRIVE_C=" + harness.DriveC().string());
    environment.push_back("MIRAK_DISPLAY=none");
    environment.push_back("MIRAK_LINGER=0");
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string program = (Harness::BinaryFolder() / tool).string();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inputFile.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, harness.DriveC().c_str());
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Beside() { Wait(); }
  int Wait() {
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      pid_ = -1;
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// A run that would share the work files of a run already going in its folder refuses at once,
// before it touches anything: the failure "Permission denied" (as for a file another program has
// locked), with a line on standard error that says why.
TEST(RunLock, ARunRefusesTheWorkFilesOfARunGoingInItsFolder) {
  Harness harness;
  PrepareNovar(harness);
  harness.WriteFile("COL1", "old\r\n");
  {
    // Held as a run holds it.
    const int folder = ::open(harness.DriveC().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, LOCK_EX), 0);
    for (const std::string tool : {"novar", "speka"}) {
      SCOPED_TRACE(tool);
      const ToolResult result = RunUnder(harness, {}, tool, {}, kTwoPictures);
      EXPECT_EQ(result.exitStatus, 70);
      EXPECT_NE(result.standardOutput.find(FailureLine("Permission denied", tool)),
                std::string::npos)
          << result.standardOutput;
      EXPECT_NE(result.standardError.find("another run is using the work files of this folder"),
                std::string::npos)
          << result.standardError;
    }
    EXPECT_EQ(harness.List(), (std::vector<std::string>{"A1.KZ7", "A2.KZ7", "COL1"}));
    EXPECT_EQ(harness.ReadText("COL1"), "old\r\n");
    ::close(folder);
  }
  EXPECT_EQ(RunUnder(harness, {}, "novar", {}, kTwoPictures).exitStatus, 0);
  EXPECT_EQ(harness.ReadFile("CLIP.ZRQ").size(), 27u);
}

// mirak holds its lock on C:\MIRAK while speka runs there and hands it down: speka started by
// mirak in C:\MIRAK runs, while a speka of its own beside it refuses.
TEST(RunLock, ToolsStartedByMirakInItsFolderTakeItsLock) {
  Harness harness;
  ToolRun setup;
  setup.tool = "mirak";
  setup.arguments = {"setup"};
  ASSERT_EQ(harness.Run(setup).exitStatus, 0);
  harness.WriteFile("MIRAK/DATEN/SYSTEM/SCHRIFT.YMT", TestShellFont());
  ToolRun run;
  run.tool = "mirak";
  run.arguments = {"speka"};
  run.workingFolder = "MIRAK";
  const ToolResult result = harness.Run(run);
  EXPECT_EQ(result.exitStatus, 0) << result.standardOutput << result.standardError;
  EXPECT_EQ(result.standardError.find("another run"), std::string::npos) << result.standardError;
  EXPECT_FALSE(harness.Exists("MIRAK/Z.ZZ"));

  // The lock as mirak holds it, not handed to this run: refused.
  const int folder =
      ::open((harness.DriveC() / "MIRAK").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(::flock(folder, LOCK_EX), 0);
  run.tool = "speka";
  run.arguments = {};
  EXPECT_EQ(harness.Run(run).exitStatus, 70);
  ::close(folder);
}

// Two novar runs in one folder at once: the second refuses while the first goes on to its right
// video; never an orderly end with a wrong one.
TEST(RunLock, TwoNovarRunsInOneFolderNeverMixTheirFrames) {
  Harness harness;
  constexpr int kPictures = 300;
  for (int i = 1; i <= kPictures; ++i) {
    harness.WriteFile(
        "A" + std::to_string(i) + ".KZ7",
        mirak::KZ7FromRunBytes(24, 24, Bytes(80, std::uint8_t(0x15 + 0x10 * (i % 9)))));
  }
  const std::string first = "first\nA*.KZ7\n" + std::to_string(kPictures) + "\n";
  ASSERT_EQ(RunUnder(harness, {}, "novar", {}, first).exitStatus, 0);
  const Bytes video = harness.ReadFile("FIRST.ZRQ");
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    fs::remove(harness.DriveC() / "FIRST.ZRQ");
    fs::remove(harness.DriveC() / "SECOND.ZRQ");
    Beside going(harness, "novar", first);
    // Once the first run has made its video it holds the folder until its end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!harness.Exists("FIRST.ZRQ") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const ToolResult second = RunUnder(harness, {}, "novar", {}, "second\nA*.KZ7\n5\n");
    const int firstStatus = going.Wait();
    EXPECT_EQ(firstStatus, 0);
    EXPECT_EQ(harness.ReadFile("FIRST.ZRQ"), video);
    EXPECT_EQ(second.exitStatus, 70) << second.standardOutput;
    EXPECT_FALSE(harness.Exists("SECOND.ZRQ"));
  }
}

// ---- A run's files go where its working folder is --------------------------------------------

// The name of the working folder WORK renamed and replaced by a link just after the run read it,
// leading out of the drive or to another folder of it: novar, and mirak's interpreter, end at once
// with a line that names the folder (status 2, a setting that cannot be used; mirak's 1), and
// write nothing, neither where the link leads nor in WORK.
TEST(WorkingFolder, ANameSwappedAsARunStartsTakesNoFileElsewhere) {
  struct Case {
    std::vector<std::string> run;
    std::string input;
    int status;
    std::string says;
  } const cases[] = {
      {{"novar"}, kTwoPictures, 2, "novar: "},
      {{"mirak", "command", "echo neu>NEU.TXT"}, "", 1, "mirak command: "},
  };
  for (const Case& c : cases) {
    for (const bool outsideTheDrive : {true, false}) {
      SCOPED_TRACE(c.run[0] + (outsideTheDrive ? ", outside the drive" : ", in the drive"));
      Harness harness;
      ToolRun setup;
      setup.tool = "mirak";
      setup.arguments = {"setup"};
      ASSERT_EQ(harness.Run(setup).exitStatus, 0);
      harness.WriteFile("WORK/A1.KZ7", mirak::KZ7FromRunBytes(2, 1, Bytes{0x52}));
      harness.WriteFile("WORK/A2.KZ7", mirak::KZ7FromRunBytes(2, 1, Bytes{0x32}));
      const fs::path target =
          outsideTheDrive ? harness.DriveC().parent_path() / "outside" : harness.DriveC() / "OTHER";
      fs::create_directories(target);
      ToolRun run;
      run.tool = "hostfault";
      run.arguments = {"--swap-working-folder", target.string()};
      run.arguments.insert(run.arguments.end(), c.run.begin(), c.run.end());
      run.standardInput = c.input;
      run.workingFolder = "WORK";
      run.screenshot = false;
      run.timeout = std::chrono::seconds(20);
      const ToolResult result = harness.Run(run);
      EXPECT_EQ(result.exitStatus, c.status) << result.standardOutput << result.standardError;
      EXPECT_EQ(result.standardError,
                c.says + (fs::canonical(harness.DriveC()) / "WORK").string() +
                    ": the working folder was renamed or replaced as the run started\n");
      EXPECT_TRUE(fs::is_symlink(harness.DriveC() / "WORK")) << "the swap was made";
      EXPECT_TRUE(fs::is_empty(target));
      EXPECT_EQ(harness.List("WORK.moved"), (std::vector<std::string>{"A1.KZ7", "A2.KZ7"}));
    }
  }
}

// ---- Replacing a file keeps who owns it; a read-only file is not deleted ---------------------

// A run as user 65534 with the further groups given ("" none), started by setpriv, in folder WORK.
ToolResult RunAsNobody(Harness& harness, const std::string& groups, const std::string& tool,
                       std::vector<std::string> arguments, const std::string& input = "") {
  ToolRun run;
  run.tool = "/usr/bin/setpriv";
  run.arguments = {"--reuid=65534", "--regid=65534",
                   groups.empty() ? "--clear-groups" : "--groups=" + groups,
                   (Harness::BinaryFolder() / tool).string()};
  run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
  run.standardInput = input;
  run.workingFolder = "WORK";
  run.screenshot = false;
  return harness.Run(run);
}

void Own(const fs::path& path, uid_t owner, gid_t group, mode_t mode) {
  ASSERT_EQ(::chown(path.c_str(), owner, group), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// Who owns a file, and its permission bits.
struct Ownership {
  uid_t owner;
  gid_t group;
  mode_t mode;
  bool operator==(const Ownership&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Ownership& o) {
    return out << o.owner << ":" << o.group << " " << std::oct << o.mode << std::dec;
  }
};
Ownership OwnershipOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

constexpr gid_t kSharedGroup = 65532;
constexpr uid_t kOtherUser = 65533;

// A member of a file's group writes it through the interpreter (">" and copy), into a folder of
// its own and into a sticky folder where another user's file may be written by all: the content is
// new, the owner, group and mode are the old ones, and nothing is refused. del of a file the user
// may not write says "Zugriff verweigert" and the file stays.
TEST(Ownership, TheInterpreterKeepsWhoOwnsAFileAndDeletesNoReadOnlyOne) {
  if (geteuid() != 0) GTEST_SKIP() << "files of other users are made as root";
  Harness harness;
  ToolRun setup;
  setup.tool = "mirak";
  setup.arguments = {"setup"};
  ASSERT_EQ(harness.Run(setup).exitStatus, 0);
  fs::permissions(harness.DriveC().parent_path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  harness.WriteFile("WORK/GRUPPE.TXT", "alt\r\n");
  harness.WriteFile("STICKY/ANDERE.TXT", "alt\r\n");
  harness.WriteFile("WORK/NUR.TXT", "bleibt\r\n");
  Own(harness.DriveC() / "WORK", 0, 0, 0777);
  Own(harness.DriveC() / "STICKY", 0, 0, 01777);
  Own(harness.DriveC() / "WORK/GRUPPE.TXT", 0, kSharedGroup, 0664);
  Own(harness.DriveC() / "STICKY/ANDERE.TXT", kOtherUser, kOtherUser, 0666);
  Own(harness.DriveC() / "WORK/NUR.TXT", kOtherUser, kOtherUser, 0644);
  const std::string group = std::to_string(kSharedGroup);
  struct Case {
    std::string line;
    std::string file;
    std::string content;
    Ownership ownership;
  } const cases[] = {
      {"echo neu>GRUPPE.TXT", "WORK/GRUPPE.TXT", "neu\r\n", {0, kSharedGroup, 0664}},
      {"echo neu>..\\STICKY\\ANDERE.TXT",
       "STICKY/ANDERE.TXT",
       "neu\r\n",
       {kOtherUser, kOtherUser, 0666}},
      {"copy /y ..\\WORK\\NUR.TXT GRUPPE.TXT",
       "WORK/GRUPPE.TXT",
       "bleibt\r\n",
       {0, kSharedGroup, 0664}},
      {"copy /y NUR.TXT ..\\STICKY\\ANDERE.TXT",
       "STICKY/ANDERE.TXT",
       "bleibt\r\n",
       {kOtherUser, kOtherUser, 0666}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ToolResult result = RunAsNobody(harness, group, "mirak", {"command", c.line});
    EXPECT_EQ(result.standardOutput.find("Zugriff verweigert"), std::string::npos)
        << result.standardOutput;
    EXPECT_EQ(harness.ReadText(c.file), c.content);
    EXPECT_EQ(OwnershipOf(harness.DriveC() / c.file), c.ownership);
    EXPECT_FALSE(HasTemporaries((harness.DriveC() / c.file).parent_path()));
  }
  const ToolResult result = RunAsNobody(harness, group, "mirak", {"command", "del NUR.TXT"});
  EXPECT_EQ(result.standardOutput, "Zugriff verweigert\n");
  EXPECT_EQ(harness.ReadText("WORK/NUR.TXT"), "bleibt\r\n");
}

// novar run by a member of the group of its work files and video, which another user owns:
// they are written, and stay that user's and that group's.
TEST(Ownership, AToolsOutputsKeepTheirOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "files of other users are made as root";
  Harness harness;
  fs::permissions(harness.DriveC().parent_path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  harness.WriteFile("WORK/A1.KZ7", mirak::KZ7FromRunBytes(2, 1, Bytes{0x52}));
  harness.WriteFile("WORK/A2.KZ7", mirak::KZ7FromRunBytes(2, 1, Bytes{0x32}));
  Own(harness.DriveC() / "WORK", 0, 0, 0777);
  for (const std::string name : {"CLIP.ZRQ", "COL1", "COL2"}) {
    harness.WriteFile("WORK/" + name, "alt\r\n");
    Own(harness.DriveC() / "WORK" / name, kOtherUser, kSharedGroup, 0664);
  }
  const ToolResult result =
      RunAsNobody(harness, std::to_string(kSharedGroup), "novar", {}, kTwoPictures);
  EXPECT_EQ(result.exitStatus, 0) << result.standardOutput << result.standardError;
  EXPECT_EQ(harness.ReadFile("WORK/CLIP.ZRQ").size(), 3u + 3 + 9 + 3 + 9);
  for (const std::string name : {"CLIP.ZRQ", "COL1", "COL2"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(harness.ReadText("WORK/" + name), "alt\r\n");
    EXPECT_EQ(OwnershipOf(harness.DriveC() / "WORK" / name),
              (Ownership{kOtherUser, kSharedGroup, 0664}));
  }
  EXPECT_FALSE(HasTemporaries(harness.DriveC() / "WORK"));
}

}  // namespace
}  // namespace mirak::test
