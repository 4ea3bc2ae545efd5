// End-to-end tests of what the mirak command says and does around a tool's start: its command
// line (version, usage errors, help, one form for every failure), the files it names as written,
// DOS paths on drive C:, its answers without a display, a tool's DOS failure named, the viewer's
// file refused, converted or reached under another name, and speka's window placed where all its
// ink shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "common/services.h"
#include "machine/png.h"
#include "tests/harness/harness.h"
#include "tests/support/test_font.h"

namespace mirak {
namespace {

namespace fs = std::filesystem;
using test::Harness;
using test::ToolResult;
using test::ToolRun;

ToolResult Mirak(Harness& harness, std::vector<std::string> arguments,
                 std::optional<std::string> mouse = std::nullopt,
                 std::map<std::string, std::string> environment = {}) {
  ToolRun run;
  run.tool = "mirak";
  run.arguments = std::move(arguments);
  run.mouseScript = std::move(mouse);
  run.environment = std::move(environment);
  return harness.Run(run);
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

void WriteHostFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

TEST(MirakCommandLine, VersionUsageErrorsAndHelp) {
  Harness harness;
  const ToolResult version = Mirak(harness, {"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  const std::string& printed = version.standardOutput;
  EXPECT_EQ(printed.rfind("mirak ", 0), 0u) << printed;
  EXPECT_GT(printed.size(), 7u);
  EXPECT_EQ(printed.find_first_not_of("0123456789.", 6), printed.size() - 1) << printed;
  EXPECT_EQ(printed.back(), '\n');

  struct Case {
    std::vector<std::string> arguments;
    std::string says;   // what was wrong
    std::string where;  // where to look
  };
  const Case cases[] = {
      {{}, "subcommand is required", "mirak --help"},
      {{"frob"}, "no subcommand 'frob'", "mirak --help"},
      {{"type"}, "FILE is required", "mirak type --help"},
      {{"zeiko"}, "PICTURE is required", "mirak zeiko --help"},
      {{"speka", "--wide"}, "--wide", "mirak speka --help"},
      {{"help", "frob"}, "no subcommand 'frob'", "mirak --help"},
      {{"font", "only.psf"}, "OUT is required", "mirak font --help"},
  };
  for (const Case& c : cases) {
    const ToolResult result = Mirak(harness, c.arguments);
    SCOPED_TRACE(c.says);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_TRUE(Has(result.standardError, c.says)) << result.standardError;
    EXPECT_TRUE(Has(result.standardError, c.where)) << result.standardError;
    EXPECT_EQ(result.standardOutput, "");
  }
  EXPECT_FALSE(harness.Exists("MIRAK"));  // nothing was started

  const ToolResult help = Mirak(harness, {"help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_EQ(help.standardOutput, Mirak(harness, {"--help"}).standardOutput);
  for (const std::string sub : {"type", "play", "command"}) {
    const ToolResult subHelp = Mirak(harness, {"help", sub});
    EXPECT_EQ(subHelp.exitStatus, 0);
    EXPECT_EQ(subHelp.standardOutput, Mirak(harness, {sub, "--help"}).standardOutput);
    EXPECT_TRUE(Has(subHelp.standardOutput, "mirak " + sub)) << subHelp.standardOutput;
  }
}

// --help and the manual page name the same settings, the drives, the mouse script's form and the
// interpreter's commands, and the manual names every subcommand.
TEST(MirakCommandLine, HelpAndManualNameTheSettings) {
  Harness harness;
  const std::string help = Mirak(harness, {"--help"}).standardOutput;
  std::ifstream in(fs::path(MIRAK_SOURCE_DIR) / "docs" / "mirak.1");
  ASSERT_TRUE(in);
  std::stringstream roff;
  roff << in.rdbuf();
  // The manual page escapes '-' and '\' (as \- and \e); compare its text without the escapes.
  std::string manual;
  const std::string source = roff.str();
  for (std::size_t i = 0; i < source.size(); ++i) {
    const bool escape = source[i] == '\\' && i + 1 < source.size() &&
                        (source[i + 1] == '-' || source[i + 1] == 'e');
    manual += escape ? (source[++i] == '-' ? '-' : '\\') : source[i];
  }

  const std::set<std::string> settings{
      "MIRAK_DRIVE_C", "MIRAK_DRIVE_D", "MIRAK_DRIVE_Z", "MIRAK_DISPLAY",      "MIRAK_SCREENSHOT",
      "MIRAK_MOUSE",   "MIRAK_SCALE",   "MIRAK_LINGER",  "MIRAK_CONSOLE_FONT", "MIRAK_VERBOSE"};
  std::set<std::string> named;
  for (std::size_t at = help.find("MIRAK_"); at != std::string::npos;
       at = help.find("MIRAK_", at + 1)) {
    const std::size_t end = help.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_", at);
    named.insert(help.substr(at, end - at));
  }
  EXPECT_EQ(named, settings);
  for (const auto& name : settings) EXPECT_TRUE(Has(manual, name)) << name;
  for (const std::string& text : {help, manual}) {
    for (const std::string word : {"echo", "copy", "del", "mem /c", "X Y", "LR", "D:"})
      EXPECT_TRUE(Has(text, word)) << word;
  }
  for (const std::string sub : {"setup", "novar", "type", "speka", "zeiko", "command", "font",
                                "picture", "play", "show", "help"}) {
    EXPECT_TRUE(Has(manual, ".B " + sub) || Has(manual, ".BI " + sub) || Has(manual, ".BR " + sub))
        << sub;
    EXPECT_TRUE(Has(help, "  " + sub) || Has(help, "mirak " + sub)) << sub;
  }
}

TEST(MirakCommandLine, CommandTheInterpreterLacksEndsNonZero) {
  Harness harness;
  const ToolResult unknown = Mirak(harness, {"command", "format", "c:"});
  EXPECT_NE(unknown.exitStatus, 0);
  EXPECT_EQ(unknown.standardOutput, "Befehl oder Dateiname nicht gefunden\n");
  EXPECT_TRUE(Has(unknown.standardError, "echo, copy, del, mem /c")) << unknown.standardError;
  // Unknown in a later stage of a pipe, too.
  EXPECT_NE(Mirak(harness, {"command", "echo j|frob"}).exitStatus, 0);
  EXPECT_EQ(Mirak(harness, {"command", "echo", "ja"}).exitStatus, 0);
}

TEST(MirakLaunch, ToolsDosFailureIsNamedAndPassedOn) {
  Harness harness;
  ASSERT_EQ(Mirak(harness, {"setup"}).exitStatus, 0);
  const ToolResult zeiko = Mirak(harness, {"zeiko", (harness.DriveC() / "NONE.KZ7").string()});
  EXPECT_EQ(zeiko.exitStatus, 53);
  EXPECT_TRUE(
      Has(zeiko.standardError, "mirak zeiko: the tool ended with \"File not found\" (53)\n"))
      << zeiko.standardError;
  // An orderly end adds nothing.
  const ToolResult speka = Mirak(harness, {"speka"});
  EXPECT_EQ(speka.exitStatus, 0);
  EXPECT_FALSE(Has(speka.standardError, "ended with")) << speka.standardError;
}

TEST(MirakLaunch, FileThatCannotBeShownStartsNothing) {
  Harness harness;
  const fs::path outside = harness.DriveC().parent_path() / "outside";
  fs::create_directories(outside / "folder");
  WriteHostFile(outside / "secret.txt", "hidden\r\n");
  fs::permissions(outside / "secret.txt", fs::perms::none);
  fs::permissions(outside, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(outside.parent_path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);

  struct Case {
    std::string tool;
    fs::path file;
    std::string says;
  };
  const Case cases[] = {
      {"type", outside / "missing.txt", "missing.txt: No such file or directory\n"},
      {"type", outside / "gone" / "a.txt", "gone/a.txt: No such file or directory\n"},
      {"type", outside / "folder", "folder: Is a directory\n"},
      {"type", outside / "secret.txt", (outside / "secret.txt").string() + ": Permission denied\n"},
      {"zeiko", outside / "gone" / "A.KZ7",
       (outside / "gone/A.KZ7").string() + ": its folder does not exist\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    ToolRun run;
    run.tool = "mirak";
    run.arguments = {c.tool, c.file.string()};
    if (geteuid() == 0) {
      // As root every file is readable: run as nobody, so the refusal is the file's own.
      run.tool = "/usr/bin/setpriv";
      run.arguments = {"--reuid=65534",  "--regid=65534",
                       "--clear-groups", (Harness::BinaryFolder() / "mirak").string(),
                       c.tool,           c.file.string()};
    }
    const ToolResult result = harness.Run(run);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(Has(result.standardError, "mirak " + c.tool + ": ")) << result.standardError;
    EXPECT_TRUE(Has(result.standardError, c.says)) << result.standardError;
    EXPECT_FALSE(result.screenshot);
    EXPECT_FALSE(harness.Exists("MIRAK")) << "drive C: was set up";
  }
  fs::permissions(outside / "secret.txt", fs::perms::owner_all);
}

// Window 600 x 270 centred in (1,1)-(640,480): left 21, top 376; the name at logical x 21 + 228
// on rows T-24..T-9, line 1 at x 21 + 10 on rows T-45..T-30.
constexpr int kTypeTop = 376;
std::string ShownName(const machine::IndexedImage& image, int length) {
  return test::ReadTestFontText(image, 21 + 228 - 1, 480 - (kTypeTop - 9), length, 15, 7);
}
std::string ShownLine(const machine::IndexedImage& image, int line, int length) {
  return test::ReadTestFontText(image, 21 + 10 - 1, 480 - (kTypeTop - 30) + 16 * (line - 1), length,
                                0, 15);
}

TEST(MirakType, ShowsAHostTextFileAsAPersonExpects) {
  Harness harness;
  ASSERT_EQ(Mirak(harness, {"setup"}).exitStatus, 0);
  harness.WriteFile("MIRAK/DATEN/SYSTEM/SCHRIFT.YMT", test::TestShellFont());
  harness.WriteFile("MIRAK/MIRAKWIN.TXT", std::string("type 600 270\r\n"));
  const fs::path outside = harness.DriveC().parent_path() / "outside";
  const fs::path temporary = harness.DriveC().parent_path() / "tmp";
  fs::create_directories(outside);
  fs::create_directories(temporary);
  const std::map<std::string, std::string> environment{{"TMPDIR", temporary.string()}};
  const std::string leave = "=\n0 0\n";

  // UTF-8 with LF line ends, under a name DOS cannot spell: a converted copy under a safe name.
  WriteHostFile(outside / "my notes+[1];\xC3\xA4.txt",
                "gr\xC3\xBC\xC3\x9F"
                "e\nzweite Zeile\n");
  const ToolResult converted = Mirak(
      harness, {"type", (outside / "my notes+[1];\xC3\xA4.txt").string()}, leave, environment);
  ASSERT_EQ(converted.exitStatus, 0) << converted.standardError;
  EXPECT_TRUE(Has(converted.standardError,
                  "mirak type: " + (outside / "my notes+[1];\xC3\xA4.txt").string() +
                      ": read as UTF-8, LF line ends made CR LF; type "
                      "shows a converted copy"))
      << converted.standardError;
  EXPECT_TRUE(Has(converted.standardError, "reaches it as D:\\my_notes__1___.txt"))
      << converted.standardError;
  ASSERT_TRUE(converted.screenshot);
  EXPECT_EQ(ShownName(*converted.screenshot, 21), "D:\\MY_NOTES__1___.TXT");
  EXPECT_EQ(ShownLine(*converted.screenshot, 1, 5),
            "gr\x81\xE1"
            "e");
  EXPECT_EQ(ShownLine(*converted.screenshot, 2, 12), "zweite Zeile");
  EXPECT_TRUE(fs::is_empty(temporary)) << "the private folder stays behind";

  // A DOS text file under a name DOS cannot spell: the file itself, linked or copied.
  WriteHostFile(outside / "a b.txt", "eins\r\n");
  const ToolResult alias =
      Mirak(harness, {"type", (outside / "a b.txt").string()}, leave, environment);
  ASSERT_EQ(alias.exitStatus, 0) << alias.standardError;
  EXPECT_FALSE(Has(alias.standardError, "copy")) << alias.standardError;
  EXPECT_EQ(ShownName(*alias.screenshot, 10), "D:\\A_B.TXT");
  EXPECT_EQ(ShownLine(*alias.screenshot, 1, 4), "eins");
  EXPECT_TRUE(fs::is_empty(temporary));
  // A relative link to it from another folder: the alias is made for the file it leads to.
  const fs::path links = harness.DriveC().parent_path() / "links";
  fs::create_directories(links);
  fs::create_symlink("../outside/a b.txt", links / "link.txt");
  const ToolResult linked =
      Mirak(harness, {"type", (links / "link.txt").string()}, leave, environment);
  ASSERT_EQ(linked.exitStatus, 0) << linked.standardError;
  EXPECT_EQ(ShownName(*linked.screenshot, 10), "D:\\A_B.TXT");
  EXPECT_EQ(ShownLine(*linked.screenshot, 1, 4), "eins");
  EXPECT_TRUE(fs::is_empty(temporary));

  // --raw: the bytes as they are (UTF-8 bytes as code page 850 glyphs; no conversion said).
  WriteHostFile(outside / "raw.txt", "gr\xC3\xBC\r\n");
  const ToolResult raw =
      Mirak(harness, {"type", "--raw", (outside / "raw.txt").string()}, leave, environment);
  ASSERT_EQ(raw.exitStatus, 0) << raw.standardError;
  EXPECT_EQ(raw.standardError, "");
  EXPECT_EQ(ShownName(*raw.screenshot, 10), "D:\\RAW.TXT");
  EXPECT_EQ(ShownLine(*raw.screenshot, 1, 4), "gr\xC3\xBC");
}

// A converted file shows on the screen exactly as the same content does written as DOS text:
// both are D:\NOTES.TXT, one in a folder of its own, so that every pixel can be compared.
TEST(MirakType, AConvertedFileShowsAsItsPlainDosForm) {
  Harness harness;
  ASSERT_EQ(Mirak(harness, {"setup"}).exitStatus, 0);
  harness.WriteFile("MIRAK/DATEN/SYSTEM/SCHRIFT.YMT", test::TestShellFont());
  harness.WriteFile("MIRAK/MIRAKWIN.TXT", std::string("type 600 270\r\n"));
  const fs::path converted = harness.DriveC().parent_path() / "converted";
  const fs::path plain = harness.DriveC().parent_path() / "plain";
  fs::create_directories(converted);
  fs::create_directories(plain);
  const std::string leave = "=\n0 0\n";

  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> options;
    std::string dos;   // the same text as DOS text: CR LF line ends, code page 850
    std::string says;  // on standard error
  };
  const Case cases[] = {
      {"a tab and no last line end",
       "Zeile\tmit Tab\nende ohne",
       {},
       "Zeile   mit Tab\r\nende ohne\r\n",
       "LF line ends made CR LF, tabs expanded"},
      {"a one-line file without a line end",
       "nur eine Zeile",
       {},
       "nur eine Zeile\r\n",
       "last line ended"},
      {"byte-order mark and transliteration",
       "\xEF\xBB\xBF\xE2\x80\x9EGr\xC3\xBC\xC3\x9F"
       "e\xE2\x80\x9C \xE2\x80\x93 5 \xE2\x82\xAC "
       "\xE2\x80\xA6\r\n",
       {},
       ",,Gr\x81\xE1"
       "e\" - 5 EUR ...\r\n",
       "read as UTF-8, byte-order mark dropped, 5 characters"},
      {"Latin-1, not UTF-8: its bytes kept",
       "Gr\xF6\xDF"
       "e\n",
       {},
       "Gr\xF6\xDF"
       "e\r\n",
       "not UTF-8, its bytes kept as code page 850"},
      {"Latin-1 asked for",
       "Gr\xF6\xDF"
       "e\n",
       {"--encoding", "latin1"},
       "Gr\x94\xE1"
       "e\r\n",
       "read as latin1"},
      {"UTF-16 asked for",
       std::string("\xFF\xFEG\0r\0\xFC\0\t\0x\0", 12),
       {"--encoding", "utf-16"},
       "Gr\x81     x\r\n",
       "read as utf-16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteHostFile(converted / "NOTES.TXT", c.bytes);
    WriteHostFile(plain / "NOTES.TXT", c.dos);
    std::vector<std::string> arguments{"type"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back((converted / "NOTES.TXT").string());
    const ToolResult shown = Mirak(harness, arguments, leave);
    ASSERT_EQ(shown.exitStatus, 0) << shown.standardError;
    EXPECT_TRUE(Has(shown.standardError, c.says)) << shown.standardError;
    const ToolResult dos = Mirak(harness, {"type", (plain / "NOTES.TXT").string()}, leave);
    ASSERT_EQ(dos.exitStatus, 0) << dos.standardError;
    EXPECT_EQ(dos.standardError, "");  // DOS text is handed over as it is
    ASSERT_TRUE(shown.screenshot && dos.screenshot);
    EXPECT_EQ(shown.screenshot->pixels, dos.screenshot->pixels);
    EXPECT_EQ(ShownLine(*shown.screenshot, 1, 1), std::string(1, c.dos[0]));
  }
}

TEST(MirakType, AFileThatIsNotTextIsNamedBeforeTypeStarts) {
  Harness harness;
  const fs::path outside = harness.DriveC().parent_path() / "outside";
  fs::create_directories(outside);
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> options;
    std::string says;
    int status;
  };
  const Case cases[] = {
      {"an escape", "rot: \x1B[31m\r\n", {}, "not a text file (control code 1Bh at byte 5)", 1},
      {"a NUL in CR LF text",
       std::string("a\0b\r\n", 5),
       {},
       "not a text file (control code 00h",
       1},
      {"a NUL in UTF-16",
       std::string("a\0\0\0", 4),
       {"--encoding", "UTF-16LE"},
       "not a text file (control code 00h",
       1},
      {"not valid in its encoding",
       "a\xFF\n",
       {"--encoding", "UTF-8"},
       "not valid UTF-8 text (at byte 1)",
       1},
      {"an encoding iconv does not know",
       "a\n",
       {"--encoding", "klingon"},
       "--encoding klingon: iconv knows no such encoding",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteHostFile(outside / "data.bin", c.bytes);
    std::vector<std::string> arguments{"type"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back((outside / "data.bin").string());
    const ToolResult result = Mirak(harness, arguments, "=\n0 0\n");
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_TRUE(Has(result.standardError, c.says)) << result.standardError;
    if (c.status == 1) {
      EXPECT_TRUE(
          Has(result.standardError, "mirak type: " + (outside / "data.bin").string() + ": "))
          << result.standardError;
    }
    EXPECT_FALSE(result.screenshot);
    EXPECT_FALSE(harness.Exists("MIRAK")) << "drive C: was set up";
  }
  // --raw hands the bytes over as they are: the viewer drops the NUL.
  WriteHostFile(outside / "data.bin", std::string("a\0b\r\n", 5));
  ASSERT_EQ(Mirak(harness, {"setup"}).exitStatus, 0);
  harness.WriteFile("MIRAK/DATEN/SYSTEM/SCHRIFT.YMT", test::TestShellFont());
  harness.WriteFile("MIRAK/MIRAKWIN.TXT", std::string("type 600 270\r\n"));
  const ToolResult raw =
      Mirak(harness, {"type", "--raw", (outside / "data.bin").string()}, "=\n0 0\n");
  ASSERT_EQ(raw.exitStatus, 0) << raw.standardError;
  ASSERT_TRUE(raw.screenshot);
  EXPECT_EQ(ShownLine(*raw.screenshot, 1, 2), "ab");
}

// The report speka draws with the console font's shell font: every ink pixel of its two lines
// has a screen pixel of its own, in the ink colour.
TEST(MirakSpeka, EveryInkPixelOfItsTextIsOnTheScreen) {
  Harness harness;
  ASSERT_EQ(Mirak(harness, {"setup"}).exitStatus, 0);
  const ToolResult result = Mirak(harness, {"speka"});
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  ASSERT_TRUE(result.screenshot);
  std::istringstream items(harness.ReadText("MIRAK/DOS.POS"));
  int left = 0, bottom = 0, width = 0, height = 0;
  items >> left >> bottom >> width >> height;
  ASSERT_EQ(width, 260);
  ASSERT_EQ(height, 60);
  const auto font = harness.ReadFile("MIRAK/DATEN/SYSTEM/SCHRIFT.YMT");
  const LogicalWindow window(0, 0, 640, 480);

  // The screen pixels of the ink of both lines, and how many ink pixels DrawFontText draws.
  const auto inkPixels = [&](int atLeft, int atBottom, std::size_t& count) {
    std::set<std::pair<std::int64_t, std::int64_t>> pixels;
    count = 0;
    const std::pair<std::string, int> lines[] = {{"Freier unterer Speicher: 601712", 20},
                                                 {"entspricht  588KB", 0}};
    for (const auto& [text, dy] : lines) {
      for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t record = 16 * static_cast<unsigned char>(text[i]) - 97;
        for (int r = 0; r < 16; ++r)
          for (int b = 0; b < 8; ++b)
            if (font.at(record + r) & (1 << b)) {
              ++count;
              pixels.insert({window.Column(static_cast<float>(atLeft - 4 + 8 * (i + 1) + b)),
                             window.Row(static_cast<float>(atBottom + dy + r + 1))});
            }
      }
    }
    return pixels;
  };
  std::size_t inkCount = 0;
  // Centred, the console font's letters would lose ink: the placement had work to do.
  ASSERT_LT(inkPixels(190, 210, inkCount).size(), inkCount);
  const auto pixels = inkPixels(left, bottom, inkCount);
  EXPECT_EQ(pixels.size(), inkCount);
  for (const auto& [column, row] : pixels)
    ASSERT_EQ(result.screenshot->At(static_cast<int>(column), static_cast<int>(row)), 0)
        << column << "," << row;
  // And no other black pixel inside the window.
  std::size_t black = 0;
  for (std::int64_t row = window.Row(static_cast<float>(bottom + height));
       row <= window.Row(static_cast<float>(bottom)); ++row)
    for (std::int64_t column = window.Column(static_cast<float>(left));
         column <= window.Column(static_cast<float>(left + width)); ++column)
      black += result.screenshot->At(static_cast<int>(column), static_cast<int>(row)) == 0;
  EXPECT_EQ(black, inkCount);
}

// One line on standard error in the one form for each failure, and the status of its kind: 1 for
// a file that cannot be read, 2 for a usage error or a setting that cannot be used.
TEST(MirakMessages, EveryFailureIsOneLineOfTheOneForm) {
  Harness harness;
  harness.WriteFile("bad.psf", std::string("not a font at all"));
  harness.WriteFile("notes.txt", std::string("hello\r\n"));
  harness.WriteFile("A.ZRQ", std::string("QM "));
  harness.WriteFile("ONE.ZRQ", std::string("QM \x00\x01\x20\x00\x00\x05", 9));
  struct Case {
    std::vector<std::string> arguments;
    std::string line;  // the whole line, or its start where it ends with "..."
    int status;
  };
  const Case cases[] = {
      {{"--frobnicate"}, "mirak: unknown option '--frobnicate'; see 'mirak --help'", 2},
      {{"plya"}, "mirak: there is no subcommand 'plya'; did you mean 'play'?", 2},
      {{"help", "shwo"}, "mirak: there is no subcommand 'shwo'; did you mean 'show'?", 2},
      {{"zzzzzz"}, "mirak: there is no subcommand 'zzzzzz'; see 'mirak --help'", 2},
      {{"speka", "--wide"}, "mirak speka: unknown option '--wide'; see 'mirak speka --help'", 2},
      {{"speka", "extra"},
       "mirak speka: one argument too many: 'extra'; see 'mirak speka --help'",
       2},
      {{"play"}, "mirak play: VIDEO is required; see 'mirak play --help'", 2},
      {{"play", "A.ZRQ", "--rate", "0"}, "mirak play: --rate: ...", 2},
      {{"picture", "a.png"}, "mirak picture: give IMAGE OUT.KZ7, or IMAGE... --series NAME", 2},
      {{"command"}, "mirak command: give the command line to run", 2},
      {{"type", "notes.txt"},
       "mirak type: the viewer needs a display or a mouse script (MIRAK_MOUSE)",
       2},
      {{"play", "missing.zrq"}, "mirak play: missing.zrq: No such file or directory", 1},
      {{"play", "C:\\NO\\A.ZRQ"}, "mirak play: C:\\NO\\A.ZRQ: Path not found", 1},
      {{"play", "ONE.ZRQ", "--frames", "notes.txt/frames"},
       "mirak play: notes.txt/frames: Not a directory",
       1},
      {{"show", "missing.kz7", "--png", "o.png"},
       "mirak show: missing.kz7: No such file or directory",
       1},
      {{"show", "MIRAK", "--png", "o.png"}, "mirak show: MIRAK: Is a directory", 1},
      {{"font", "missing.psf", "OUT.YMT"}, "mirak font: missing.psf: No such file or directory", 1},
      {{"font", "bad.psf", "OUT.YMT"}, "mirak font: bad.psf: the font ...", 1},
      {{"picture", "missing.png", "OUT.KZ7"}, "mirak picture: missing.png: ...", 1},
      {{"type", "missing.txt"}, "mirak type: missing.txt: No such file or directory", 1},
  };
  harness.MakeFolder("MIRAK");
  for (const Case& c : cases) {
    const ToolResult result = Mirak(harness, c.arguments);
    SCOPED_TRACE(c.line);
    EXPECT_EQ(result.exitStatus, c.status);
    const std::string& said = result.standardError;
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;  // one line
    if (c.line.size() > 3 && c.line.compare(c.line.size() - 3, 3, "...") == 0)
      EXPECT_EQ(said.rfind(c.line.substr(0, c.line.size() - 3), 0), 0u) << said;
    else
      EXPECT_EQ(said, c.line + "\n");
    EXPECT_EQ(result.standardOutput, "");
  }
  EXPECT_FALSE(harness.Exists("OUT.YMT"));
  EXPECT_FALSE(harness.Exists("o.png"));
}

// A start builds only the subcommand it names, mirak's help lists the rest by name, --version
// builds none: the same help and version as a command line that has every subcommand built in
// full (--help before the subcommand, or followed by another word).
TEST(MirakCommandLine, HelpAndVersionAsWithEverySubcommandBuilt) {
  Harness harness;
  const auto printed = [&](const std::vector<std::string>& arguments) {
    const ToolResult result = Mirak(harness, arguments);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError, "");
    return result.standardOutput;
  };
  for (const std::string sub :
       {"setup", "novar", "type", "speka", "zeiko", "command", "font", "picture", "play", "show"}) {
    SCOPED_TRACE(sub);
    EXPECT_EQ(printed({sub, "--help"}), printed({"--help", sub}));
  }
  EXPECT_EQ(printed({"--help"}), printed({"--help", "--verbose"}));
  EXPECT_EQ(printed({"--version"}), printed({"--version", "--verbose"}));
}

// --help of mirak and of every subcommand fits 80 columns.
TEST(MirakCommandLine, EveryHelpFitsEightyColumns) {
  Harness harness;
  for (const std::string sub : {"", "setup", "novar", "type", "speka", "zeiko", "command", "font",
                                "picture", "play", "show"}) {
    SCOPED_TRACE(sub);
    const ToolResult help = Mirak(harness, sub.empty() ? std::vector<std::string>{"--help"}
                                                       : std::vector<std::string>{sub, "--help"});
    EXPECT_EQ(help.exitStatus, 0);
    std::istringstream lines(help.standardOutput);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
      ++count;
      // Columns, not bytes: the help is UTF-8.
      std::size_t columns = 0;
      for (unsigned char c : line) columns += (c & 0xC0) != 0x80;
      EXPECT_LE(columns, 80u) << line;
    }
    EXPECT_GT(count, 3);
  }
}

// The PNG chunk of a type ("tEXt") in a file, or nothing.
std::optional<std::string> PngChunk(const fs::path& png, const std::string& type) {
  std::ifstream in(png, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  for (std::size_t at = 8; at + 8 <= bytes.size();) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const std::size_t length = std::size_t{byte(at)} << 24 | std::size_t{byte(at + 1)} << 16 |
                               std::size_t{byte(at + 2)} << 8 | byte(at + 3);
    if (bytes.compare(at + 4, 4, type) == 0) return bytes.substr(at + 8, length);
    at += 12 + length;
  }
  return std::nullopt;
}

// A file may be named by its DOS path on drive C:; every file written is named on standard
// output, with its DOS path where it lies on drive C:; the PNG files mirak writes say so.
TEST(MirakFiles, DosPathsOnDriveCAndWroteLines) {
  Harness harness;
  ASSERT_EQ(Mirak(harness, {"setup"}).exitStatus, 0);
  machine::IndexedImage image;
  image.width = 14;
  image.height = 15;
  for (int i = 0; i < 14 * 15; ++i) image.pixels.push_back(static_cast<std::uint8_t>(i % 16));
  machine::WriteIndexedPng(harness.DriveC() / "arrow.png", image);
  const fs::path driveC = harness.DriveC();
  const std::string version = Mirak(harness, {"--version"}).standardOutput;

  const ToolResult picture = Mirak(harness, {"picture", "arrow.png", "C:\\MIRAK\\arrow.kz7"});
  ASSERT_EQ(picture.exitStatus, 0) << picture.standardError;
  EXPECT_EQ(picture.standardOutput,
            "wrote C:\\MIRAK\\ARROW.KZ7 (" + (driveC / "MIRAK/ARROW.KZ7").string() + ")\n");
  const ToolResult zeiko = Mirak(harness, {"zeiko", "c:/mirak\\arrow.kz7"});
  ASSERT_EQ(zeiko.exitStatus, 0) << zeiko.standardError;
  EXPECT_EQ(zeiko.standardOutput, "wrote C:\\MIRAK\\DATEN\\USER\\U1\\CURSOR.CUR (" +
                                      (driveC / "MIRAK/DATEN/USER/U1/CURSOR.CUR").string() + ")\n");
  EXPECT_EQ(zeiko.standardError, "");

  const ToolResult shown =
      Mirak(harness, {"show", "C:\\MIRAK\\DATEN\\USER\\U1\\CURSOR.CUR", "--png", "cursor.png"});
  ASSERT_EQ(shown.exitStatus, 0) << shown.standardError;
  // Written in the current folder, drive C:'s root: the DOS path, then the name as given.
  EXPECT_EQ(shown.standardOutput, "wrote C:\\cursor.png (cursor.png; a cursor of 14 x 15)\n");
  EXPECT_EQ(machine::ReadIndexedPng(driveC / "cursor.png").pixels.size(), 14u * 15u);
  // The Software chunk names mirak and its version.
  ASSERT_EQ(version.back(), '\n') << version;
  EXPECT_EQ(PngChunk(driveC / "cursor.png", "tEXt"),
            "Software" + std::string(1, '\0') + version.substr(0, version.size() - 1));

  // A host file outside drive C: is named as the host has it.
  const fs::path outside = driveC.parent_path() / "out.png";
  const ToolResult host =
      Mirak(harness, {"show", "C:\\MIRAK\\ARROW.KZ7", "--png", outside.string()});
  EXPECT_EQ(host.standardOutput, "wrote " + outside.string() + " (a picture of 14 x 15)\n");
  // A host file of the DOS path's spelling is taken as it is.
  fs::copy_file(driveC / "cursor.png", driveC / "C:\\MIRAK\\ARROW.KZ7");
  EXPECT_EQ(Mirak(harness, {"show", "C:\\MIRAK\\ARROW.KZ7", "--png", "x.png"}).standardError,
            "mirak show: C:\\MIRAK\\ARROW.KZ7: neither a KZ7 picture (it does not start with "
            "\"KZ7\") nor a cursor file (at most 240 values of 0 to 16)\n");
}

// Without a display, speka's answer is its two lines on standard output (see the speka tests);
// type needs a mouse script, and with one it runs as ever.
TEST(MirakType, HeadlessRunsOnlyWithAMouseScript) {
  Harness harness;
  harness.WriteFile("notes.txt", std::string("hello\r\n"));
  const ToolResult refused = Mirak(harness, {"type", "notes.txt"});
  EXPECT_EQ(refused.exitStatus, 2);
  EXPECT_FALSE(refused.screenshot);
  const ToolResult runs = Mirak(harness, {"type", "notes.txt"}, "# nothing\n");
  EXPECT_EQ(runs.exitStatus, 3) << runs.standardError;  // the script ran out
  EXPECT_TRUE(runs.screenshot);
}

// MIRAK_VERBOSE=1 is --verbose: the restart after speka's size request is said; any other value
// keeps it quiet.
TEST(MirakSpeka, VerboseFromTheEnvironment) {
  Harness harness;
  const std::string note = "mirak speka: speka asked for a window of 260 x 60; starting it again\n";
  EXPECT_EQ(Mirak(harness, {"speka"}, std::nullopt, {{"MIRAK_VERBOSE", "0"}}).standardError, "");
  harness.WriteFile("MIRAK/MIRAKWIN.TXT", std::string());
  const ToolResult verbose = Mirak(harness, {"speka"}, std::nullopt, {{"MIRAK_VERBOSE", "1"}});
  EXPECT_EQ(verbose.exitStatus, 0);
  EXPECT_NE(verbose.standardError.find(note), std::string::npos) << verbose.standardError;
}

}  // namespace
}  // namespace mirak
