// End-to-end tests of the mirak command: drive C: set up twice, each tool started the way the
// shell does (size requests answered and remembered), a file outside drive C: shown by the viewer,
// a PNG turned into a KZ7 picture and into a cursor, a video played back to frames, damage; outputs
// that replace the old ones whole (a full disk keeps them), through a link, into a FIFO, a device
// or standard output, refused where the user may not write; runs at once on one drive, signals
// passed on to the tool, the refusals of picture and play, pictures shown back as PNGs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include "common/dos_pos.h"
#include "common/services.h"
#include "common/shell_font_writer.h"
#include "machine/console_font.h"
#include "machine/png.h"
#include "tests/harness/harness.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/test_font.h"

extern char** environ;

namespace mirak {
namespace {

using test::Harness;
using test::ToolResult;
using test::ToolRun;

ToolResult Mirak(Harness& harness, std::vector<std::string> arguments, std::string input = {},
                 std::optional<std::string> mouse = std::nullopt, std::string folder = {}) {
  ToolRun run;
  run.tool = "mirak";
  run.arguments = std::move(arguments);
  run.standardInput = std::move(input);
  run.mouseScript = std::move(mouse);
  run.workingFolder = std::move(folder);
  return harness.Run(run);
}

machine::IndexedImage Pattern(int width, int height, int seed) {
  machine::IndexedImage image;
  image.width = width;
  image.height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.pixels.push_back(static_cast<std::uint8_t>((x * 3 + y * 5 + seed) % 16));
  return image;
}

TEST(MirakSetup, MakesDriveCOnceAndLeavesItAlone) {
  Harness harness;
  const ToolResult first = Mirak(harness, {"setup"});
  ASSERT_EQ(first.exitStatus, 0) << first.standardError;
  EXPECT_EQ(harness.ReadText("MIRAK/REGIS.SYS"), "1\r\n");
  EXPECT_TRUE(harness.Exists("MIRAK/DATEN/USER/U1"));
  EXPECT_EQ(harness.ReadFile("MIRAK/DATEN/SYSTEM/SCHRIFT.YMT"),
            mirak::ShellFontFromPsf(machine::DefaultConsoleFontPath()));

  harness.WriteFile("MIRAK/REGIS.SYS", std::string("7\r\n"));
  const ToolResult second = Mirak(harness, {"setup"});
  ASSERT_EQ(second.exitStatus, 0);
  EXPECT_EQ(second.standardOutput.find("made"), std::string::npos) << second.standardOutput;
  EXPECT_EQ(harness.ReadText("MIRAK/REGIS.SYS"), "7\r\n");
}

TEST(MirakSpeka, AnswersTheSizeRequestAndRemembersIt) {
  Harness harness;
  ASSERT_EQ(Mirak(harness, {"setup"}).exitStatus, 0);
  harness.WriteFile("MIRAK/DATEN/SYSTEM/SCHRIFT.YMT", test::TestShellFont());

  // The restart is a developer's note: said only with --verbose.
  const ToolResult first = Mirak(harness, {"speka", "--verbose"});
  ASSERT_EQ(first.exitStatus, 0) << first.standardError;
  EXPECT_EQ(first.standardError,
            "mirak speka: speka asked for a window of 260 x 60; starting it again\n");
  ASSERT_TRUE(first.screenshot);
  // The window 260 x 60 where mirak placed it; the second line's cells cover logical y
  // bottom + 1 to bottom + 16, starting at logical x left + 4 (left of x 320: one pixel a unit).
  std::istringstream items(harness.ReadText("MIRAK/DOS.POS"));
  int left = 0, bottom = 0;
  items >> left >> bottom;
  const LogicalWindow window(0, 0, 640, 480);
  const int column = static_cast<int>(window.Column(static_cast<float>(left + 4)));
  const int row = static_cast<int>(window.Row(static_cast<float>(bottom + 16)));
  EXPECT_EQ(test::ReadTestFontText(*first.screenshot, column, row, 11, 0, 7), "entspricht ");
  EXPECT_EQ(harness.ReadText("MIRAK/MIRAKWIN.TXT"), "speka 260 60\r\n");

  const ToolResult second = Mirak(harness, {"--verbose", "speka"});
  ASSERT_EQ(second.exitStatus, 0);
  EXPECT_EQ(second.standardError.find("asked for a window"), std::string::npos)
      << second.standardError;
  // Unasked, a first run says nothing on standard error; headless, the window's lines are the
  // answer on standard output.
  harness.WriteFile("MIRAK/MIRAKWIN.TXT", std::string());
  const ToolResult quiet = Mirak(harness, {"speka"});
  ASSERT_EQ(quiet.exitStatus, 0);
  EXPECT_EQ(quiet.standardError, "");
  EXPECT_EQ(quiet.standardOutput, "Freier unterer Speicher: 601712\nentspricht  588KB\n");
  // The second line as speka drew it.
  ASSERT_TRUE(quiet.screenshot);
  EXPECT_EQ(test::ReadTestFontText(*quiet.screenshot, column, row, 17, 0, 7), "entspricht  588KB");
  EXPECT_EQ(harness.ReadText("MIRAK/MIRAKWIN.TXT"), "speka 260 60\r\n");
  EXPECT_EQ(test::ReadTestFontText(*second.screenshot, column, row, 11, 0, 7), "entspricht ");
}

TEST(MirakType, ShowsAFileOutsideDriveC) {
  Harness harness;
  ASSERT_EQ(Mirak(harness, {"setup"}).exitStatus, 0);
  harness.WriteFile("MIRAK/DATEN/SYSTEM/SCHRIFT.YMT", test::TestShellFont());
  const auto elsewhere = harness.DriveC().parent_path() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  {
    std::ofstream notes(elsewhere / "notes.txt", std::ios::binary);
    notes << "first line\r\nsecond line\r\n";
  }
  // The first start asks for 600 x 270; the second shows the file, and the pointer then leaves.
  const ToolResult result =
      Mirak(harness, {"type", (elsewhere / "notes.txt").string()}, {}, std::string("=\n0 0\n"));
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  ASSERT_TRUE(result.screenshot);
  // Window 600 x 270 centred in (1,1)-(640,480): left 21, top 376. The name is drawn at
  // logical x 21 + 228 on rows T-24..T-9, line 1 at x 21 + 10 on rows T-45..T-30.
  const int top = 376;
  EXPECT_EQ(test::ReadTestFontText(*result.screenshot, 21 + 228 - 1, 480 - (top - 9), 12, 15, 7),
            "D:\\NOTES.TXT");
  EXPECT_EQ(test::ReadTestFontText(*result.screenshot, 21 + 10 - 1, 480 - (top - 30), 10, 0, 15),
            "first line");
  EXPECT_EQ(harness.ReadText("MIRAK/MIRAKWIN.TXT"), "type 600 270\r\n");
}

TEST(MirakPicture, PngBecomesKZ7AndZeikoTakesTheTopLeftCorner) {
  Harness harness;
  ASSERT_EQ(Mirak(harness, {"setup"}).exitStatus, 0);
  const machine::IndexedImage image = Pattern(20, 18, 1);
  machine::WriteIndexedPng(harness.DriveC() / "pic.png", image);
  const ToolResult picture = Mirak(harness, {"picture", "pic.png", "PIC.KZ7"});
  ASSERT_EQ(picture.exitStatus, 0) << picture.standardError;
  const ToolResult zeiko = Mirak(harness, {"zeiko", (harness.DriveC() / "PIC.KZ7").string()});
  ASSERT_EQ(zeiko.exitStatus, 0) << zeiko.standardError << zeiko.standardOutput;
  std::vector<std::uint8_t> expected;
  for (int y = 0; y < 15; ++y) {
    for (int x = 0; x < 14; ++x) expected.push_back(image.At(x, y));
    expected.push_back(16);
    expected.push_back(16);
  }
  EXPECT_EQ(harness.ReadFile("MIRAK/DATEN/USER/U1/CURSOR.CUR"), expected);
}

// What does not start with "KZ7" is refused by name before the user's cursor is touched; run
// directly, the cursor converter reads such a file as a picture all the same.
TEST(MirakZeiko, RefusesAFileThatIsNotAKZ7Picture) {
  Harness harness;
  ASSERT_EQ(Mirak(harness, {"setup"}).exitStatus, 0);
  const std::string cursor = "MIRAK/DATEN/USER/U1/CURSOR.CUR";
  harness.WriteFile(cursor, std::string("the user's cursor"));
  harness.WriteFile("BAD.KZ7", std::string("junk\n"));
  harness.WriteFile("SHORT.KZ7", std::string("KZ"));
  harness.WriteFile("EMPTY.KZ7", std::string());
  harness.MakeFolder("FOLDER.KZ7");
  ASSERT_EQ(mkfifo((harness.DriveC() / "FIFO.KZ7").c_str(), 0644), 0);
  for (const std::string name : {"BAD.KZ7", "SHORT.KZ7", "EMPTY.KZ7", "FOLDER.KZ7", "FIFO.KZ7"}) {
    const std::filesystem::path picture = harness.DriveC() / name;
    const ToolResult result = Mirak(harness, {"zeiko", picture.string()});
    EXPECT_EQ(result.exitStatus, 1) << name;
    const std::string reason = name == "FOLDER.KZ7" || name == "FIFO.KZ7"
                                   ? "not a regular file"
                                   : "not a KZ7 picture (it does not start with \"KZ7\")";
    EXPECT_EQ(result.standardError, "mirak zeiko: " + picture.string() + ": " + reason + "\n");
    EXPECT_EQ(harness.ReadText(cursor), "the user's cursor") << name;
  }
  // The magic alone is a picture of width 0: every run completes a row, one row here.
  harness.WriteFile("MAGIC.KZ7", std::string("KZ7"));
  EXPECT_EQ(Mirak(harness, {"zeiko", (harness.DriveC() / "MAGIC.KZ7").string()}).exitStatus, 0);
  EXPECT_EQ(harness.ReadText(cursor), "\x10\x10");

  harness.WriteFile(cursor, std::string("the user's cursor"));
  ToolRun direct;
  direct.tool = "zeiko";
  direct.arguments = {"BAD.KZ7"};
  EXPECT_EQ(harness.Run(direct).exitStatus, 0);
  EXPECT_NE(harness.ReadText(cursor), "the user's cursor");
}

TEST(MirakPicture, RefusesWhatKZ7CannotHold) {
  Harness harness;
  harness.WriteFile("not.png", std::string("this is no picture"));
  const ToolResult result = Mirak(harness, {"picture", "not.png", "OUT.KZ7"});
  EXPECT_NE(result.exitStatus, 0);
  EXPECT_NE(result.standardError.find("not.png"), std::string::npos) << result.standardError;
  EXPECT_FALSE(harness.Exists("OUT.KZ7"));
}

TEST(MirakPlay, NovarsVideoPlaysBackToThePictures) {
  Harness harness;
  ASSERT_EQ(Mirak(harness, {"setup"}).exitStatus, 0);
  // Pictures of 32 x 24 at (200, 200) stay left of logical x 320 and below y 240, so no two
  // positions share a pixel. Each has a non-black last column and row.
  std::vector<machine::IndexedImage> pictures;
  std::vector<std::string> arguments{"picture"};
  for (int k = 0; k < 3; ++k) {
    machine::IndexedImage image = Pattern(32, 24, k * 7);
    for (auto& p : image.pixels) p = p == 0 ? 4 : p;
    pictures.push_back(image);
    const std::string name = "in" + std::to_string(k) + ".png";
    machine::WriteIndexedPng(harness.DriveC() / name, image);
    arguments.push_back(name);
  }
  arguments.insert(arguments.end(), {"--series", "A"});
  ASSERT_EQ(Mirak(harness, arguments).exitStatus, 0);
  const ToolResult novar = Mirak(harness, {"novar"}, "clip\nA*.KZ7\n3\n");
  ASSERT_EQ(novar.exitStatus, 0) << novar.standardError;
  // The video, and novar's work files beside it, named as written.
  const std::string drive = harness.DriveC().string();
  EXPECT_NE(novar.standardOutput.find("\nwrote C:\\CLIP.ZRQ (" + drive +
                                      "/CLIP.ZRQ)\nwrote C:\\COL1 (" + drive + "/COL1)\n"),
            std::string::npos)
      << novar.standardOutput;
  const ToolResult play = Mirak(harness, {"play", (harness.DriveC() / "CLIP.ZRQ").string(),
                                          "--frames", (harness.DriveC() / "frames").string()});
  ASSERT_EQ(play.exitStatus, 0) << play.standardError;
  for (int k = 0; k < 3; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "frames/frame%04d.png", k + 1);
    const machine::IndexedImage frame = machine::ReadIndexedPng(harness.DriveC() / name);
    ASSERT_GE(frame.width, 32);
    ASSERT_GE(frame.height, 24);
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 32; ++x)
        ASSERT_EQ(frame.At(x, y), pictures[k].At(x, y))
            << "frame " << k + 1 << " at " << x << "," << y;
  }
  EXPECT_FALSE(harness.Exists("frames/frame0004.png"));
}

TEST(MirakPlay, DamagedVideoNamesTheBlockAndKeepsTheFramesBefore) {
  Harness harness;
  // Block 1 at offset 3 is sound; block 2 at offset 9 promises two changes and holds one.
  harness.WriteFile("BAD.ZRQ",
                    test::Bytes{'Q', 'M', ' ', 0, 1, 0x20, 0, 0, 3, 0, 2, 0x20, 1, 1, 5});
  const ToolResult result = Mirak(harness, {"play", (harness.DriveC() / "BAD.ZRQ").string(),
                                            "--frames", (harness.DriveC() / "f").string()});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.standardError.find("byte offset 9"), std::string::npos) << result.standardError;
  EXPECT_TRUE(harness.Exists("f/frame0001.png"));
  EXPECT_FALSE(harness.Exists("f/frame0002.png"));
}

TEST(MirakPlay, WithoutADisplayAsksForFramesOrAGif) {
  Harness harness;
  harness.WriteFile("ONE.ZRQ", test::Bytes{'Q', 'M', ' ', 0, 1, 0x20, 0, 0, 3});
  const ToolResult result = Mirak(harness, {"play", (harness.DriveC() / "ONE.ZRQ").string()});
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_NE(result.standardError.find("--frames"), std::string::npos) << result.standardError;
}

TEST(MirakCommand, RunsALineThroughTheInterpreter) {
  Harness harness;
  ASSERT_EQ(Mirak(harness, {"setup"}).exitStatus, 0);
  const ToolResult echo = Mirak(harness, {"command", "echo", "grüße", ">gruss.txt"});
  ASSERT_EQ(echo.exitStatus, 0);
  // As DOS does, the blank before the redirection stays in the echoed text.
  EXPECT_EQ(harness.ReadText("GRUSS.TXT"),
            "gr\x81\xE1"
            "e \r\n");
  const ToolResult unknown = Mirak(harness, {"command", "format", "c:"});
  EXPECT_EQ(unknown.standardOutput, "Befehl oder Dateiname nicht gefunden\n");
}

// A line whose command reported a failure ends with 1, its message on standard output as DOS
// shows it; a copy declined at its question is no failure.
TEST(MirakCommand, EndsWith1WhenTheInterpreterReportedAFailure) {
  Harness harness;
  ASSERT_EQ(Mirak(harness, {"setup"}).exitStatus, 0);
  harness.WriteFile("DA.TXT", std::string("da"));
  harness.MakeFolder("SUB");
  const std::tuple<std::vector<std::string>, std::string, int> cases[] = {
      {{"del", "fehlt.txt"}, "Datei nicht gefunden\n", 1},
      {{"echo x >fehlt\\x.txt"}, "Pfad nicht gefunden\n", 1},
      {{"del", "sub"}, "Zugriff verweigert\n", 1},
      {{"copy", "fehlt.txt", "x.txt"},
       "Datei nicht gefunden - fehlt.txt\n        0 Datei(en) kopiert\n",
       1},
      {{"echo n|copy da.txt da2.txt"}, "        1 Datei(en) kopiert\n", 0},
      {{"echo n|copy da.txt da2.txt"},
       "\xC3\x9C"
       "berschreiben von da2.txt (Ja/Nein/Alle)?n\n        0 Datei(en) kopiert\n",
       0},
      {{"del", "da2.txt"}, "", 0},
  };
  for (const auto& [line, output, status] : cases) {
    std::vector<std::string> arguments{"command"};
    arguments.insert(arguments.end(), line.begin(), line.end());
    const ToolResult result = Mirak(harness, arguments);
    EXPECT_EQ(result.exitStatus, status) << line[0];
    EXPECT_EQ(result.standardOutput, output) << line[0];
    EXPECT_EQ(result.standardError, "") << line[0];
  }
  EXPECT_EQ(harness.ReadText("DA.TXT"), "da");
}

// Standard output that takes nothing: mirak says so and fails; a tool says so and keeps its status.
TEST(MirakOutputs, AFailedWriteOfStandardOutputIsNoSuccess) {
  Harness harness;
  ASSERT_EQ(Mirak(harness, {"setup"}).exitStatus, 0);
  const std::tuple<std::vector<std::string>, std::string, std::string, int> cases[] = {
      {{"command", "mem", "/c"},
       "",
       "mirak command: standard output: No space left on device\n",
       1},
      {{"--help"}, "", "mirak: standard output: No space left on device\n", 1},
      {{"command", "del", "fehlt.txt"},
       "",
       "mirak command: standard output: No space left on device\n",
       1},
      // novar's output passes through mirak, which says it: an orderly end fails, the tool's
      // own status stays.
      {{"novar"}, "\n", "mirak novar: standard output: No space left on device\n", 1},
      {{"novar"},
       "clip\n",
       "novar: standard input ended while waiting for input\n"
       "mirak novar: standard output: No space left on device\n",
       3},
  };
  for (const auto& [arguments, input, error, status] : cases) {
    ToolRun run;
    run.tool = "mirak";
    run.arguments = arguments;
    run.standardInput = input;
    run.standardOutputFile = "/dev/full";
    const ToolResult result = harness.Run(run);
    EXPECT_EQ(result.exitStatus, status) << arguments[0];
    EXPECT_EQ(result.standardError, error) << arguments[0];
  }
  // The tool run directly says it in its own name and keeps its status (an empty video name
  // ends it in order).
  const std::tuple<std::string, std::string, int> direct[] = {
      {"\n", "novar: standard output: No space left on device\n", 0},
      {"clip\n",
       "novar: standard input ended while waiting for input\n"
       "novar: standard output: No space left on device\n",
       3},
  };
  for (const auto& [input, error, status] : direct) {
    ToolRun run;
    run.tool = "novar";
    run.standardInput = input;
    run.standardOutputFile = "/dev/full";
    const ToolResult result = harness.Run(run);
    EXPECT_EQ(result.exitStatus, status) << input;
    EXPECT_EQ(result.standardError, error) << input;
  }
  // Written in full, the same runs end well.
  EXPECT_EQ(Mirak(harness, {"command", "mem", "/c"}).exitStatus, 0);
  EXPECT_EQ(Mirak(harness, {"novar"}, "\n").exitStatus, 0);
}

}  // namespace
}  // namespace mirak

namespace mirak {
namespace {

using test::FileSizeLimit;
using test::Harness;
using test::ToolResult;

namespace fs = std::filesystem;

// mirak started in the background on the harness's drive, headless, its output into log, its
// standard input from input (a descriptor) or else empty.
pid_t StartMirak(Harness& harness, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& settings, const fs::path& log,
                 int input = -1, const fs::path& mirak = Harness::BinaryFolder() / "mirak") {
  std::map<std::string, std::string> variables{{"MIRAK_DRIVE_C", harness.DriveC().string()},
                                               {"MIRAK_DISPLAY", "none"},
                                               {"MIRAK_LINGER", "0"}};
  variables.insert(settings.begin(), settings.end());
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (text.rfind("MIRAK_", 0) != 0 && text.rfind("DISPLAY=", 0) != 0) environment.push_back(text);
  }
  for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);
  std::vector<std::string> args{mirak.string()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input >= 0)
    posix_spawn_file_actions_adddup2(&actions, input, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const std::string folder = harness.DriveC().parent_path().string();
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start mirak");
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ReadHost(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a folder holds besides the names given: temporary files left behind would show here.
std::vector<std::string> Others(const fs::path& folder, const std::vector<std::string>& known) {
  std::vector<std::string> others;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::find(known.begin(), known.end(), name) == known.end()) others.push_back(name);
  }
  return others;
}

TEST(MirakSetup, AFullDiskLeavesNoHalfFileThatTheNextSetupTakes) {
  Harness harness;
  {
    FileSizeLimit full(0);
    const ToolResult failed = Mirak(harness, {"setup"});
    EXPECT_NE(failed.exitStatus, 0);
    EXPECT_NE(failed.standardError.find("SCHRIFT.YMT"), std::string::npos) << failed.standardError;
  }
  EXPECT_FALSE(harness.Exists("MIRAK/DATEN/SYSTEM/SCHRIFT.YMT"));
  EXPECT_FALSE(harness.Exists("MIRAK/REGIS.SYS"));
  EXPECT_EQ(Others(harness.DriveC() / "MIRAK/DATEN/SYSTEM", {}), std::vector<std::string>{});
  const ToolResult again = Mirak(harness, {"setup"});
  ASSERT_EQ(again.exitStatus, 0) << again.standardError;
  EXPECT_EQ(harness.ReadFile("MIRAK/DATEN/SYSTEM/SCHRIFT.YMT").size(), 3999u);
  EXPECT_EQ(harness.ReadText("MIRAK/REGIS.SYS"), "1\r\n");
}

TEST(MirakSetup, TwoAtOnceBothEndWellWithOneCompleteDrive) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    Harness harness;
    fs::remove(harness.DriveC());
    const fs::path logs = harness.DriveC().parent_path();
    const pid_t first = StartMirak(harness, {"setup"}, {}, logs / "first.log");
    const pid_t second = StartMirak(harness, {"setup"}, {}, logs / "second.log");
    ASSERT_EQ(WaitFor(first), 0) << ReadHost(logs / "first.log");
    ASSERT_EQ(WaitFor(second), 0) << ReadHost(logs / "second.log");
    EXPECT_EQ(harness.ReadFile("MIRAK/DATEN/SYSTEM/SCHRIFT.YMT").size(), 3999u);
    EXPECT_EQ(harness.ReadText("MIRAK/REGIS.SYS"), "1\r\n");
    EXPECT_TRUE(harness.Exists("MIRAK/DATEN/USER/U1"));
    EXPECT_EQ(Others(harness.DriveC() / "MIRAK", {"DATEN", "REGIS.SYS"}),
              std::vector<std::string>{});
  }
}

TEST(MirakLaunch, TypeBesideSpekaBothEndWellAndRememberTheirSizes) {
  Harness harness;
  ASSERT_EQ(Mirak(harness, {"setup"}).exitStatus, 0);
  harness.WriteFile("MIRAK/DATEN/SYSTEM/SCHRIFT.YMT", test::TestShellFont());
  harness.WriteFile("notes.txt", std::string("first line\r\nsecond line\r\n"));
  harness.WriteFile("mouse.txt", std::string("=\n0 0\n"));
  const fs::path logs = harness.DriveC().parent_path();
  for (int attempt = 0; attempt < 8; ++attempt) {
    // Both start with the first size and ask for theirs, so each is started twice.
    fs::remove(harness.DriveC() / "MIRAK/MIRAKWIN.TXT");
    const pid_t speka = StartMirak(harness, {"speka"}, {}, logs / "speka.log");
    const pid_t type =
        StartMirak(harness, {"type", (harness.DriveC() / "notes.txt").string()},
                   {{"MIRAK_MOUSE", (harness.DriveC() / "mouse.txt").string()}}, logs / "type.log");
    ASSERT_EQ(WaitFor(speka), 0) << ReadHost(logs / "speka.log");
    ASSERT_EQ(WaitFor(type), 0) << ReadHost(logs / "type.log");
    EXPECT_EQ(harness.ReadText("MIRAK/MIRAKWIN.TXT"), "speka 260 60\r\ntype 600 270\r\n");
  }
}

// True once the process has ended: gone, or a zombie nobody has reaped yet.
bool HasEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const std::size_t name = text.rfind(')');
  return name == std::string::npos || (name + 2 < text.size() && text[name + 2] == 'Z');
}

bool EndsWithin(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!HasEnded(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    usleep(10000);
  }
  return true;
}

// The process named `name` that parent started, once it runs; 0 if none within five seconds.
pid_t ToolOf(pid_t parent, const std::string& name) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string pid = entry.path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string text;
      std::getline(stat, text);
      const std::size_t close = text.rfind(')');
      const std::size_t open = text.find('(');
      if (close == std::string::npos || open == std::string::npos) continue;
      std::istringstream rest(text.substr(close + 2));
      char state = 0;
      pid_t ppid = 0;
      rest >> state >> ppid;
      if (ppid == parent && text.substr(open + 1, close - open - 1) == name) return std::stoi(pid);
    }
    usleep(10000);
  }
  return 0;
}

TEST(MirakLaunch, ASignalEndsTheToolFirstAndMirakWith128PlusIt) {
  Harness harness;
  ASSERT_EQ(Mirak(harness, {"setup"}).exitStatus, 0);
  const fs::path log = harness.DriveC().parent_path() / "novar.log";
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(signalNumber);
    // novar waits at its first question: nothing is typed, and the input stays open.
    int keys[2];
    ASSERT_EQ(::pipe2(keys, O_CLOEXEC), 0);
    const pid_t mirak = StartMirak(harness, {"novar"}, {}, log, keys[0]);
    ::close(keys[0]);
    const pid_t novar = ToolOf(mirak, "novar");
    ASSERT_GT(novar, 0) << ReadHost(log);
    ::kill(mirak, signalNumber);
    EXPECT_EQ(WaitFor(mirak), 128 + signalNumber) << ReadHost(log);
    if (signalNumber == SIGKILL) {
      // mirak could do nothing: the tool ends with it all the same.
      EXPECT_TRUE(EndsWithin(novar, std::chrono::seconds(5)));
    } else {
      // mirak waited for the tool before it ended.
      EXPECT_TRUE(HasEnded(novar));
    }
    ::close(keys[1]);
  }
}

TEST(MirakLaunch, ASignalLeavesNothingOfWhatMirakMadeForTheTool) {
  Harness harness;
  ASSERT_EQ(Mirak(harness, {"setup"}).exitStatus, 0);
  const fs::path root = harness.DriveC().parent_path();
  // A mirak beside a stand-in viewer that says where it was handed its file, then waits.
  fs::create_directories(root / "bin");
  fs::create_directories(root / "tmp");
  fs::copy_file(Harness::BinaryFolder() / "mirak", root / "bin" / "mirak");
  {
    std::ofstream viewer(root / "bin" / "type");
    viewer << "#!/bin/sh\necho \"$$ $MIRAK_DRIVE_D\" > \"$0.tmp\"\nmv \"$0.tmp\" \"$0.started\"\n"
              "exec sleep 60\n";
  }
  fs::permissions(root / "bin" / "type", fs::perms::owner_all);
  // LF line ends: mirak hands over a converted copy in a private folder.
  {
    std::ofstream notes(root / "notes.txt");
    notes << "first\nsecond\n";
  }
  const fs::path started = root / "bin" / "type.started";
  // A tool that is not there cannot start, and says so.
  ToolRun missing;
  missing.tool = (root / "bin" / "mirak").string();
  missing.arguments = {"novar"};
  const ToolResult notStarted = harness.Run(missing);
  EXPECT_EQ(notStarted.exitStatus, 1);
  EXPECT_NE(notStarted.standardError.find("mirak novar: " + (root / "bin" / "novar").string() +
                                          ": No such file or directory"),
            std::string::npos)
      << notStarted.standardError;
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    fs::remove(started);
    const pid_t mirak = StartMirak(
        harness, {"type", (root / "notes.txt").string()},
        {{"TMPDIR", (root / "tmp").string()}, {"MIRAK_MOUSE", (root / "mouse.txt").string()}},
        root / "type.log", -1, root / "bin" / "mirak");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(started) && std::chrono::steady_clock::now() < deadline) usleep(10000);
    ASSERT_TRUE(fs::exists(started)) << ReadHost(root / "type.log");
    pid_t viewer = 0;
    std::string privateFolder;
    std::istringstream(ReadHost(started)) >> viewer >> privateFolder;
    ASSERT_EQ(fs::path(privateFolder).parent_path(), root / "tmp");
    EXPECT_TRUE(fs::exists(fs::path(privateFolder) / "notes.txt"));
    ::kill(mirak, signalNumber);
    EXPECT_EQ(WaitFor(mirak), 128 + signalNumber) << ReadHost(root / "type.log");
    EXPECT_TRUE(HasEnded(viewer));
    EXPECT_TRUE(fs::is_empty(root / "tmp")) << "the private folder stays behind";
    // The drive is free again: the next tool starts.
    EXPECT_EQ(Mirak(harness, {"command", "echo free"}).exitStatus, 0);
  }

  // A signal while mirak waits for the drive, its copy made: the wait ends, and the copy goes.
  const int held = ::open((harness.DriveC() / "MIRAK").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const pid_t waiting = StartMirak(
      harness, {"type", (root / "notes.txt").string()},
      {{"TMPDIR", (root / "tmp").string()}, {"MIRAK_MOUSE", (root / "mouse.txt").string()}},
      root / "type.log");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ReadHost(root / "type.log").find("waiting for another mirak") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    usleep(10000);
  EXPECT_FALSE(fs::is_empty(root / "tmp"));
  ::kill(waiting, SIGTERM);
  EXPECT_TRUE(EndsWithin(waiting, std::chrono::seconds(5)));
  ::close(held);
  EXPECT_EQ(WaitFor(waiting), 128 + SIGTERM) << ReadHost(root / "type.log");
  EXPECT_TRUE(fs::is_empty(root / "tmp"));
}

void WritePng(const fs::path& path, int width, int height, int seed) {
  machine::WriteIndexedPng(path, Pattern(width, height, seed));
}

TEST(MirakOutputs, AFailedWriteKeepsTheOldOutputAndNewOnesTakeTheUmask) {
  Harness harness;
  const fs::path c = harness.DriveC();
  WritePng(c / "pic.png", 64, 64, 3);
  harness.WriteFile("ONE.ZRQ", test::Bytes{'Q', 'M', ' ', 0, 1, 0x20, 40, 30, 3});
  const std::string psf = machine::DefaultConsoleFontPath();
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* output;
  };
  const std::vector<Case> cases = {
      {"picture", {"picture", "pic.png", "OUT.KZ7"}, "OUT.KZ7"},
      {"font", {"font", psf, "SCHRIFT.YMT"}, "SCHRIFT.YMT"},
      {"gif", {"play", (c / "ONE.ZRQ").string(), "--gif", (c / "out.gif").string()}, "out.gif"},
      {"show",
       {"show", (c / "OUT.KZ7").string(), "--png", (c / "shown.png").string()},
       "shown.png"},
  };
  const mode_t saved = ::umask(027);
  for (const Case& k : cases) {
    // Made once, then made again with a disk too full for it.
    const ToolResult made = Mirak(harness, k.arguments);
    ASSERT_EQ(made.exitStatus, 0) << k.name << ": " << made.standardError;
    struct stat st {};
    ASSERT_EQ(::stat((c / k.output).c_str(), &st), 0) << k.name;
    EXPECT_EQ(st.st_mode & 0777, 0640u) << k.name;
    const test::Bytes firstBytes = harness.ReadFile(k.output);
    {
      // The same bytes again need no room on the disk: the old file stays as it is.
      FileSizeLimit full(firstBytes.size() / 2);
      const ToolResult again = Mirak(harness, k.arguments);
      EXPECT_EQ(again.exitStatus, 0) << k.name << ": " << again.standardError;
    }
    EXPECT_EQ(harness.ReadFile(k.output), firstBytes) << k.name;
    // An old file that differs from what is written: its last byte changed.
    test::Bytes before = firstBytes;
    before.back() ^= 0xFF;
    harness.WriteFile(k.output, before);
    {
      FileSizeLimit full(before.size() / 2);
      const ToolResult failed = Mirak(harness, k.arguments);
      EXPECT_NE(failed.exitStatus, 0) << k.name;
      EXPECT_NE(failed.standardError.find("File too large"), std::string::npos)
          << k.name << ": " << failed.standardError;
    }
    EXPECT_EQ(harness.ReadFile(k.output), before) << k.name;
  }
  ::umask(saved);
  EXPECT_EQ(Others(c, {"pic.png", "ONE.ZRQ", "OUT.KZ7", "SCHRIFT.YMT", "out.gif", "shown.png"}),
            std::vector<std::string>{});
}

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

TEST(MirakOutputs, ALinkAFifoADeviceAndStandardOutputStayWhatTheyWere) {
  Harness harness;
  const fs::path c = harness.DriveC();
  WritePng(c / "pic.png", 16, 8, 2);
  ASSERT_EQ(Mirak(harness, {"picture", "pic.png", "PIC.KZ7"}).exitStatus, 0);
  harness.WriteFile("ONE.ZRQ", test::Bytes{'Q', 'M', ' ', 0, 1, 0x20, 40, 30, 3});
  // What the outputs hold when written to plain files.
  ASSERT_EQ(Mirak(harness, {"show", "PIC.KZ7", "--png", "plain.png"}).exitStatus, 0);
  ASSERT_EQ(Mirak(harness, {"play", "ONE.ZRQ", "--gif", "plain.gif"}).exitStatus, 0);
  const test::Bytes png = harness.ReadFile("plain.png");
  const test::Bytes gif = harness.ReadFile("plain.gif");

  // A link: the file it leads to is replaced and keeps its permissions; the link stays.
  harness.MakeFolder("real");
  harness.WriteFile("real/shown.png", std::string("old"));
  ::chmod((c / "real/shown.png").c_str(), 0600);
  fs::create_symlink("real/shown.png", c / "link.png");
  const ToolResult linked = Mirak(harness, {"show", "PIC.KZ7", "--png", "link.png"});
  EXPECT_EQ(linked.exitStatus, 0) << linked.standardError;
  EXPECT_TRUE(fs::is_symlink(c / "link.png"));
  EXPECT_EQ(harness.ReadFile("real/shown.png"), png);
  EXPECT_EQ(ModeOf(c / "real/shown.png") & 07777, 0600u);
  EXPECT_EQ(Others(c / "real", {"shown.png"}), std::vector<std::string>{});

  // "-": standard output holds the file's bytes and nothing else.
  const ToolResult shown = Mirak(harness, {"show", "PIC.KZ7", "--png", "-"});
  EXPECT_EQ(shown.exitStatus, 0) << shown.standardError;
  EXPECT_EQ(shown.standardOutput, std::string(png.begin(), png.end()));
  const ToolResult played = Mirak(harness, {"play", "ONE.ZRQ", "--gif", "-"});
  EXPECT_EQ(played.exitStatus, 0) << played.standardError;
  EXPECT_EQ(played.standardOutput, std::string(gif.begin(), gif.end()));
  EXPECT_FALSE(harness.Exists("-"));

  // A FIFO that nobody reads: refused at once, by name; it stays a FIFO.
  ASSERT_EQ(::mkfifo((c / "pipe").c_str(), 0600), 0);
  ToolRun toFifo;
  toFifo.tool = "mirak";
  toFifo.arguments = {"show", "PIC.KZ7", "--png", "pipe"};
  toFifo.timeout = std::chrono::seconds(10);
  const ToolResult unread = harness.Run(toFifo);
  EXPECT_EQ(unread.exitStatus, 1);
  EXPECT_NE(unread.standardError.find("pipe: no process reads the FIFO"), std::string::npos)
      << unread.standardError;
  ToolRun screenshot;
  screenshot.tool = "mirak";
  screenshot.arguments = {"speka"};
  screenshot.environment = {{"MIRAK_SCREENSHOT", (c / "pipe").string()}};
  screenshot.timeout = std::chrono::seconds(10);
  const ToolResult unreadShot = harness.Run(screenshot);
  EXPECT_EQ(unreadShot.exitStatus, 2);
  EXPECT_NE(unreadShot.standardError.find("MIRAK_SCREENSHOT: " + (c / "pipe").string() +
                                          ": no process reads the FIFO"),
            std::string::npos)
      << unreadShot.standardError;
  // With a reader, the bytes go through it (fewer than the FIFO holds).
  const int reader = ::open((c / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const ToolResult read = harness.Run(toFifo);
  std::string received(png.size() + 1, '\0');
  const ssize_t got = ::read(reader, received.data(), received.size());
  ::close(reader);
  received.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  EXPECT_EQ(read.exitStatus, 0) << read.standardError;
  EXPECT_EQ(received, std::string(png.begin(), png.end()));
  EXPECT_TRUE(S_ISFIFO(ModeOf(c / "pipe")));

  // A character device (a null device of the test's own, where the test may make one).
  if (::geteuid() == 0 && ::mknod((c / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    screenshot.environment = {{"MIRAK_SCREENSHOT", (c / "null").string()}};
    EXPECT_EQ(harness.Run(screenshot).exitStatus, 0);
    fs::create_symlink("null", c / "NULL.KZ7");
    EXPECT_EQ(Mirak(harness, {"picture", "pic.png", "NULL.KZ7"}).exitStatus, 0);
    EXPECT_TRUE(S_ISCHR(ModeOf(c / "null")));
    EXPECT_TRUE(fs::is_symlink(c / "NULL.KZ7"));
  }
}

// A run as an unprivileged user where the tests run as root, who may write every file.
ToolRun AsUser(ToolRun run) {
  if (::geteuid() != 0) return run;
  std::vector<std::string> arguments{"--reuid=65534", "--regid=65534", "--clear-groups",
                                     (Harness::BinaryFolder() / run.tool).string()};
  arguments.insert(arguments.end(), run.arguments.begin(), run.arguments.end());
  run.tool = "/usr/bin/setpriv";
  run.arguments = std::move(arguments);
  return run;
}

TEST(MirakOutputs, AFileTheUserMayNotWriteIsRefusedBeforeAnythingIsWritten) {
  Harness harness;
  const fs::path c = harness.DriveC();
  // A folder everyone may write in, holding files that are the user's but read-only: the user
  // could rename over them, and must not.
  fs::permissions(c.parent_path(), fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(c, fs::perms::all);
  WritePng(c / "a.png", 8, 8, 1);
  WritePng(c / "b.png", 8, 8, 2);
  ASSERT_EQ(Mirak(harness, {"picture", "a.png", "A.KZ7"}).exitStatus, 0);
  harness.MakeFolder("shared");
  fs::permissions(c / "shared", fs::perms::all);
  for (const char* name : {"S2.KZ7", "shot.png", "shown.png"}) {
    harness.WriteFile(std::string("shared/") + name, std::string("old"));
    ::chmod((c / "shared" / name).c_str(), 0444);
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown((c / "shared" / name).c_str(), 65534, 65534), 0);
    }
  }
  struct Case {
    std::string tool;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    std::string refused;  // the file named
    int status;
  };
  const Case cases[] = {
      {"mirak", {"picture", "a.png", "b.png", "--series", "shared/S"}, {}, "shared/S2.KZ7", 1},
      {"mirak", {"show", "A.KZ7", "--png", "shared/shown.png"}, {}, "shared/shown.png", 1},
      {"novar",
       {},
       {{"MIRAK_SCREENSHOT", (c / "shared/shot.png").string()}},
       (c / "shared/shot.png").string(),
       2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.refused);
    ToolRun run;
    run.tool = k.tool;
    run.arguments = k.arguments;
    run.environment = k.environment;
    run.screenshot = false;
    const ToolResult result = harness.Run(AsUser(run));
    EXPECT_EQ(result.exitStatus, k.status);
    EXPECT_NE(result.standardError.find(k.refused + ": Permission denied"), std::string::npos)
        << result.standardError;
  }
  // Nothing written: not the first picture of the series, not the read-only files.
  EXPECT_EQ(Others(c / "shared", {"S2.KZ7", "shot.png", "shown.png"}), std::vector<std::string>{});
  for (const char* name : {"S2.KZ7", "shot.png", "shown.png"}) {
    EXPECT_EQ(harness.ReadText(std::string("shared/") + name), "old") << name;
    EXPECT_EQ(ModeOf(c / "shared" / name) & 07777, 0444u) << name;
  }
}

TEST(MirakPicture, RemovesWhatEndedRunsLeftInItsFolder) {
  Harness harness;
  WritePng(harness.DriveC() / "a.png", 8, 8, 1);
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  const std::string leftOver = ".OUT.KZ7.~mirak-" + std::to_string(ended) + "-0.part";
  const std::string another = ".B.KZ7.~mirak-" + std::to_string(ended) + "-4.part";
  // One of a run that is still going (this test) stays.
  const std::string inUse = ".C.KZ7.~mirak-" + std::to_string(::getpid()) + "-1.part";
  for (const auto& name : {leftOver, another, inUse}) harness.WriteFile(name, std::string("half"));
  const ToolResult result = Mirak(harness, {"picture", "a.png", "OUT.KZ7"});
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(Others(harness.DriveC(), {"a.png", "OUT.KZ7"}), std::vector<std::string>{inUse});
}

TEST(MirakPicture, AKilledRunLeavesTheOldPictureAndNothingBeside) {
  Harness harness;
  // Large enough that the conversion is still going when the run is killed.
  WritePng(harness.DriveC() / "big.png", 3000, 3000, 4);
  harness.WriteFile("OUT.KZ7", std::string("old picture"));
  const fs::path log = harness.DriveC().parent_path() / "picture.log";
  for (const int afterMs : {5, 30, 80}) {
    const pid_t pid = StartMirak(harness,
                                 {"picture", (harness.DriveC() / "big.png").string(),
                                  (harness.DriveC() / "OUT.KZ7").string()},
                                 {}, log);
    usleep(static_cast<useconds_t>(afterMs) * 1000);
    kill(pid, SIGKILL);
    const int status = WaitFor(pid);
    const std::string out = harness.ReadText("OUT.KZ7");
    if (status == 128 + SIGKILL) {
      EXPECT_EQ(out, "old picture") << "killed after " << afterMs;
    } else {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(out.substr(0, 3), "KZ7");
    }
    // Killed between naming its finished temporary and renaming it in, a run leaves that
    // temporary, under its own process id; the next write to the folder removes it.
    for (const std::string& other : Others(harness.DriveC(), {"big.png", "OUT.KZ7"}))
      EXPECT_EQ(other.rfind(".OUT.KZ7.~mirak-" + std::to_string(pid) + "-", 0), 0u) << other;
  }
  WritePng(harness.DriveC() / "small.png", 4, 4, 1);
  ASSERT_EQ(Mirak(harness, {"picture", (harness.DriveC() / "small.png").string(),
                            (harness.DriveC() / "SMALL.KZ7").string()})
                .exitStatus,
            0);
  EXPECT_EQ(Others(harness.DriveC(), {"big.png", "OUT.KZ7", "small.png", "SMALL.KZ7"}),
            std::vector<std::string>{});
}

TEST(MirakPicture, RefusesToOverwriteAnImageBeforeWritingAnything) {
  Harness harness;
  WritePng(harness.DriveC() / "a.png", 8, 8, 1);
  WritePng(harness.DriveC() / "b.png", 8, 8, 2);
  const test::Bytes b = harness.ReadFile("b.png");
  const ToolResult result = Mirak(harness, {"picture", "a.png", "b.png"});
  EXPECT_NE(result.exitStatus, 0);
  EXPECT_NE(result.standardError.find(".KZ7"), std::string::npos) << result.standardError;
  EXPECT_EQ(harness.ReadFile("b.png"), b);
  // A series whose second picture would be its second image.
  fs::copy_file(harness.DriveC() / "b.png", harness.DriveC() / "S2.KZ7");
  const ToolResult series = Mirak(harness, {"picture", "a.png", "S2.KZ7", "--series", "S"});
  EXPECT_NE(series.exitStatus, 0);
  EXPECT_NE(series.standardError.find("would overwrite the image"), std::string::npos)
      << series.standardError;
  EXPECT_FALSE(harness.Exists("S1.KZ7"));
  EXPECT_EQ(harness.ReadFile("S2.KZ7"), b);
}

TEST(MirakPicture, WarnsOfWhatNovarCannotRecordAndDithersOnRequest) {
  Harness harness;
  // Each side novar cannot record is named, and only such a side.
  const struct {
    int width, height;
    const char* warning;
  } sizes[] = {
      {320, 4, "mirak picture: OUT.KZ7: warning: 320 wide; novar records at most 255\n"},
      {4, 256, "mirak picture: OUT.KZ7: warning: 256 high; novar records at most 255\n"},
      {300, 256,
       "mirak picture: OUT.KZ7: warning: 300 wide and 256 high; novar records at most 255\n"},
  };
  for (const auto& size : sizes) {
    WritePng(harness.DriveC() / "large.png", size.width, size.height, 0);
    const ToolResult large = Mirak(harness, {"picture", "large.png", "OUT.KZ7"});
    ASSERT_EQ(large.exitStatus, 0) << large.standardError;
    EXPECT_EQ(large.standardError, size.warning);
  }
  WritePng(harness.DriveC() / "fits.png", 255, 255, 0);
  const ToolResult fits = Mirak(harness, {"picture", "fits.png", "FITS.KZ7"});
  ASSERT_EQ(fits.exitStatus, 0);
  EXPECT_EQ(fits.standardError, "");

  // Grey 64 between black and dark grey: dithered, one pixel of four turns black.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 2;
  image.height = 2;
  image.format = PNG_FORMAT_RGB;
  const std::vector<std::uint8_t> grey(12, 64);
  ASSERT_TRUE(png_image_write_to_file(&image, (harness.DriveC() / "grey.png").c_str(), 0,
                                      grey.data(), 0, nullptr));
  ASSERT_EQ(Mirak(harness, {"picture", "grey.png", "GREY.KZ7", "--dither"}).exitStatus, 0);
  EXPECT_EQ(harness.ReadFile("GREY.KZ7"),
            (test::Bytes{'K', 'Z', '7', 0, 2, 0, 2, 0x82, 0x81, 0x01}));
  ASSERT_EQ(Mirak(harness, {"picture", "grey.png", "GREY.KZ7"}).exitStatus, 0);
  EXPECT_EQ(harness.ReadFile("GREY.KZ7"), (test::Bytes{'K', 'Z', '7', 0, 2, 0, 2, 0x82, 0x82}));
}

TEST(MirakPlay, FramesOfAnotherVideoAreKeptUnlessForced) {
  Harness harness;
  harness.WriteFile("TWO.ZRQ",
                    test::Bytes{'Q', 'M', ' ', 0, 1, 0x20, 0, 0, 3, 0, 1, 0x20, 0, 0, 5});
  harness.WriteFile("f/frame0009.png", std::string("older frame"));
  harness.WriteFile("f/notes.txt", std::string("mine"));
  const std::vector<std::string> play = {"play", (harness.DriveC() / "TWO.ZRQ").string(),
                                         "--frames", (harness.DriveC() / "f").string()};
  const ToolResult refused = Mirak(harness, play);
  EXPECT_NE(refused.exitStatus, 0);
  EXPECT_NE(refused.standardError.find("--force"), std::string::npos) << refused.standardError;
  EXPECT_EQ(harness.List("f"), (std::vector<std::string>{"frame0009.png", "notes.txt"}));

  std::vector<std::string> forced = play;
  forced.push_back("--force");
  const mode_t saved = ::umask(027);
  const ToolResult result = Mirak(harness, forced);
  ::umask(saved);
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  struct stat st {};
  ASSERT_EQ(::stat((harness.DriveC() / "f/frame0001.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(harness.List("f"),
            (std::vector<std::string>{"frame0001.png", "frame0002.png", "notes.txt"}));
  EXPECT_EQ(machine::ReadIndexedPng(harness.DriveC() / "f/frame0002.png").pixels,
            std::vector<std::uint8_t>{5});
}

TEST(MirakShow, PictureAndCursorComeBackAsThePixelsTheyHold) {
  Harness harness;
  ASSERT_EQ(Mirak(harness, {"setup"}).exitStatus, 0);
  const machine::IndexedImage image = Pattern(23, 17, 5);
  WritePng(harness.DriveC() / "pic.png", 23, 17, 5);
  ASSERT_EQ(Mirak(harness, {"picture", "pic.png", "PIC.KZ7"}).exitStatus, 0);
  const ToolResult shown = Mirak(harness, {"show", "PIC.KZ7", "--png", "back.png"});
  ASSERT_EQ(shown.exitStatus, 0) << shown.standardError;
  const machine::IndexedImage back = machine::ReadIndexedPng(harness.DriveC() / "back.png");
  EXPECT_EQ(back.width, 23);
  EXPECT_EQ(back.pixels, image.pixels);

  ASSERT_EQ(Mirak(harness, {"zeiko", (harness.DriveC() / "PIC.KZ7").string()}).exitStatus, 0);
  const ToolResult cursor =
      Mirak(harness, {"show", "MIRAK/DATEN/USER/U1/CURSOR.CUR", "--png", "cursor.png"});
  ASSERT_EQ(cursor.exitStatus, 0) << cursor.standardError;
  const machine::IndexedImage arrow = machine::ReadIndexedPng(harness.DriveC() / "cursor.png");
  ASSERT_EQ(arrow.width, 14);
  ASSERT_EQ(arrow.height, 15);
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 14; ++x) ASSERT_EQ(arrow.At(x, y), image.At(x, y)) << x << "," << y;

  // Without a colour: a picture that ends within its first row.
  harness.WriteFile("SHORT.KZ7", test::Bytes{'K', 'Z', '7', 0, 3, 0, 2, 0x52});
  ASSERT_EQ(Mirak(harness, {"show", "SHORT.KZ7", "--png", "short.png"}).exitStatus, 0);
  EXPECT_EQ(machine::ReadIndexedPng(harness.DriveC() / "short.png").pixels,
            (std::vector<std::uint8_t>{5, 5, 16, 16, 16, 16}));
}

// Every reader of a host file refuses at once, naming it, what is not a regular file: a FIFO
// without a writer (which would block an open or a read), a device that never ends, a folder.
TEST(MirakReaders, RefuseWhatIsNotARegularFileAtOnce) {
  Harness harness;
  ASSERT_EQ(Mirak(harness, {"setup"}).exitStatus, 0);
  const std::filesystem::path fifo = harness.DriveC().parent_path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::filesystem::path folder = harness.DriveC().parent_path() / "dir";
  std::filesystem::create_directories(folder);

  struct Reader {
    const char* name;
    std::vector<std::string> arguments;  // INPUT stands for the input
    std::string variable;                // or the setting that names it
    int status;                          // for a FIFO or a device
  };
  const Reader readers[] = {
      {"type", {"type", "INPUT"}, "", 1},
      {"show --png", {"show", "INPUT", "--png", "out.png"}, "", 1},
      {"play --gif", {"play", "INPUT", "--gif", "out.gif"}, "", 1},
      {"picture", {"picture", "INPUT", "OUT.KZ7"}, "", 1},
      {"font", {"font", "INPUT", "OUT.YMT"}, "", 1},
      {"MIRAK_MOUSE", {"speka"}, "MIRAK_MOUSE", 2},
      {"MIRAK_CONSOLE_FONT", {"speka"}, "MIRAK_CONSOLE_FONT", 2},
  };
  struct Input {
    std::string path;
    std::string says;
  };
  const Input inputs[] = {{fifo.string(), "is a FIFO, not a regular file"},
                          {"/dev/zero", "is a character device, not a regular file"},
                          {folder.string(), "Is a directory"}};
  for (const Reader& reader : readers) {
    for (const Input& input : inputs) {
      SCOPED_TRACE(std::string(reader.name) + " of " + input.path);
      ToolRun run;
      run.tool = "mirak";
      for (const std::string& argument : reader.arguments)
        run.arguments.push_back(argument == "INPUT" ? input.path : argument);
      if (!reader.variable.empty()) run.environment[reader.variable] = input.path;
      run.timeout = std::chrono::seconds(10);
      const ToolResult result = harness.Run(run);
      EXPECT_NE(result.standardError.find(input.path), std::string::npos) << result.standardError;
      EXPECT_EQ(result.exitStatus, reader.status);
      EXPECT_NE(result.standardError.find(input.says), std::string::npos) << result.standardError;
      EXPECT_EQ(std::count(result.standardError.begin(), result.standardError.end(), '\n'), 1)
          << result.standardError;
    }
  }
  for (const char* output : {"out.png", "out.gif", "OUT.KZ7", "OUT.YMT"})
    EXPECT_FALSE(harness.Exists(output)) << output;
}

}  // namespace
}  // namespace mirak
