// End-to-end tests of the mirak command: drive C: set up twice, each tool started the way the
// shell does (size requests answered and remembered), a file outside drive C: shown by the viewer,
// a PNG turned into a KZ7 picture and into a cursor, a video played back to frames, damage; outputs
// that replace the old ones whole (a full disk keeps them), runs at once on one drive, the
// refusals of picture and play, pictures shown back as PNGs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "common/services.h"
#include "machine/console_font.h"
#include "machine/png.h"
#include "mirak/shell_files.h"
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
            host::ShellFontFromPsf(machine::DefaultConsoleFontPath()));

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

  const ToolResult first = Mirak(harness, {"speka"});
  ASSERT_EQ(first.exitStatus, 0) << first.standardError;
  EXPECT_NE(first.standardError.find("asked for a window of 260 x 60"), std::string::npos);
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

  const ToolResult second = Mirak(harness, {"speka"});
  ASSERT_EQ(second.exitStatus, 0);
  EXPECT_EQ(second.standardError.find("asked for a window"), std::string::npos)
      << second.standardError;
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

}  // namespace
}  // namespace mirak

namespace mirak {
namespace {

using test::FileSizeLimit;
using test::Harness;
using test::ToolResult;

namespace fs = std::filesystem;

// mirak started in the background on the harness's drive, headless, its output into log.
pid_t StartMirak(Harness& harness, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& settings, const fs::path& log) {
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
  std::vector<std::string> args{(Harness::BinaryFolder() / "mirak").string()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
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
    const test::Bytes before = harness.ReadFile(k.output);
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
    EXPECT_EQ(Others(harness.DriveC(), {"big.png", "OUT.KZ7"}), std::vector<std::string>{});
  }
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
  WritePng(harness.DriveC() / "wide.png", 256, 4, 0);
  WritePng(harness.DriveC() / "fits.png", 255, 255, 0);
  const ToolResult wide = Mirak(harness, {"picture", "wide.png", "WIDE.KZ7"});
  ASSERT_EQ(wide.exitStatus, 0) << wide.standardError;
  EXPECT_NE(wide.standardError.find("256 x 4, larger than the 255 x 255 that novar can record"),
            std::string::npos)
      << wide.standardError;
  EXPECT_NE(wide.standardError.find("top-left 14 x 15"), std::string::npos);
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
                          {folder.string(), "is a folder"}};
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
      if (input.path == folder.string() && reader.arguments[0] == "play") {
        // play's command line takes a folder for its video as a usage error, before it opens it.
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_NE(result.standardError.find("directory"), std::string::npos);
        continue;
      }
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
