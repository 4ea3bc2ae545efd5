// The mirak command: plays the shell's part for the tools on a Linux host. It prepares drive C:,
// starts a tool as the shell does, runs DOS command lines, makes shell fonts and KZ7 pictures, and
// plays ZRQ videos.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "machine/codepage.h"
#include "machine/command_interpreter.h"
#include "machine/console_font.h"
#include "machine/dos_files.h"
#include "machine/host_settings.h"
#include "machine/memory_model.h"
#include "machine/png.h"
#include "mirak/drive.h"
#include "mirak/images.h"
#include "mirak/kz7_writer.h"
#include "mirak/launcher.h"
#include "mirak/outputs.h"
#include "mirak/player.h"
#include "mirak/shell_files.h"

namespace fs = std::filesystem;
using namespace mirak;

namespace {

std::string ConsoleFontSetting(const machine::Environment& environment) {
  if (auto font = environment("MIRAK_CONSOLE_FONT"); font && !font->empty()) return *font;
  return machine::DefaultConsoleFontPath();
}

// The tools: in an installed tree beside mirak's bin/ (libexec/mirak/), in a build tree in bin/.
fs::path ToolFolder() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return host::FindToolFolder(error ? fs::current_path() : self.parent_path(),
                              MIRAK_TOOLDIR_FROM_BINDIR);
}

int Setup(const machine::Environment& environment) {
  return host::SetUp(host::DriveCFolder(environment), ConsoleFontSetting(environment));
}

int StartTool(const machine::Environment& environment, const std::string& tool,
              std::optional<fs::path> file, bool raw = false,
              std::optional<std::string> encoding = std::nullopt) {
  host::Launch launch;
  launch.raw = raw;
  launch.encoding = std::move(encoding);
  launch.tool = tool;
  launch.file = std::move(file);
  launch.toolFolder = ToolFolder();
  launch.driveC = host::DriveCFolder(environment);
  launch.consoleFont = ConsoleFontSetting(environment);
  return host::StartTool(launch);
}

int Command(const machine::Environment& environment, const std::vector<std::string>& words) {
  const fs::path driveC = host::DriveCFolder(environment);
  if (host::DriveC drive(driveC); !host::DriveCIsSetUp(drive))
    host::SetUpDriveC(drive, ConsoleFontSetting(environment));
  // The drives as a tool would see them; display settings play no part here.
  machine::Environment drivesOnly = [&](const std::string& name) -> std::optional<std::string> {
    if (name == "MIRAK_DRIVE_C") return driveC.string();
    if (name.rfind("MIRAK_DRIVE_", 0) == 0 || name == "HOME" || name == "XDG_DATA_HOME")
      return environment(name);
    if (name == "MIRAK_DISPLAY") return std::string("none");
    return std::nullopt;
  };
  const machine::HostSettings settings = machine::ReadHostSettings(drivesOnly);
  machine::DosFileSystem files(settings.drives, fs::current_path());
  machine::MemoryModel memory;
  machine::CommandInterpreter interpreter(files, memory);
  std::string line;
  for (const auto& word : words) line += (line.empty() ? "" : " ") + word;
  std::string output;
  const bool known = interpreter.Run(machine::Utf8ToCp850(line), output);
  std::string text;
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (output[i] == '\r' && i + 1 < output.size() && output[i + 1] == '\n') continue;
    text += output[i];
  }
  std::cout << machine::Cp850ToUtf8(text);
  if (!known) {
    std::cerr << "mirak command: the interpreter cannot run this line (its commands: echo, copy, "
                 "del, mem /c, with > and |)\n";
    return 1;
  }
  return 0;
}

int Picture(const std::vector<fs::path>& images, const std::string& series, bool dither) {
  if (series.empty() && images.size() != 2)
    throw CLI::ValidationError("picture", "give IMAGE OUT.KZ7, or IMAGE... --series NAME");
  return host::MakePictures(images, series, dither);
}

// What --help and the manual page say beyond the subcommands: the host settings, the drives, the
// mouse script, the interpreter's commands and the exit statuses.
std::string SettingsHelp() {
  return "\nEnvironment:\n"
         "  MIRAK_DRIVE_C       host folder of drive C: (default $XDG_DATA_HOME/mirak/drive_c,\n"
         "                      that is ~/.local/share/mirak/drive_c)\n"
         "  MIRAK_DRIVE_D ... MIRAK_DRIVE_Z\n"
         "                      host folders of further drive letters\n"
         "  MIRAK_DISPLAY       window (SDL2) or none (headless); window when DISPLAY or\n"
         "                      WAYLAND_DISPLAY is set\n"
         "  MIRAK_SCREENSHOT    PNG file that receives the tool's final screen\n"
         "  MIRAK_MOUSE         mouse script for the headless display (below)\n"
         "  MIRAK_SCALE         window scale factor, a whole number\n"
         "  MIRAK_LINGER        0: the window closes when the tool ends (default 1: it stays\n"
         "                      until a key or a click)\n"
         "  MIRAK_CONSOLE_FONT  PSF console font for text cells and the shell font (default\n"
         "                      " +
         machine::DefaultConsoleFontPath() +
         ")\n"
         "Drives: C: is MIRAK_DRIVE_C; a file mirak is given elsewhere on the host is reached\n"
         "  through the first free letter from D: on (its folder, or a private copy or alias);\n"
         "  an unmapped letter is \"Path not found\".\n"
         "Mouse script: one line for every read of the mouse: 'X Y' in screen pixels (y counted\n"
         "  down from the top) or '=' for where the pointer is, then optionally L, R or LR for\n"
         "  the buttons held; blank lines and lines starting with # are skipped; a read after\n"
         "  the last line ends the tool (exit status 3).\n"
         "Built-in command interpreter (mirak command, and the tools' own commands): echo, copy\n"
         "  (/y), del, mem /c, with > and >> for output to a file and | between commands.\n"
         "Exit status: 0 an orderly end; a tool's DOS failure number after its failure report\n"
         "  (53 \"File not found\", ...); 1 mirak could not do what was asked; 2 a usage error or\n"
         "  a setting that cannot be used; 3 headless input ran out; 4 the window was closed.\n";
}

// A usage error: what was wrong and where to look, exit status 2.
int UsageError(const std::string& what, const std::string& subcommand) {
  std::cerr << "mirak" << (subcommand.empty() ? "" : " " + subcommand) << ": " << what << "\n"
            << "Run 'mirak" << (subcommand.empty() ? "" : " " + subcommand)
            << " --help' for usage, or see 'man mirak'.\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const machine::Environment environment = machine::ProcessEnvironment();
  CLI::App app{
      "mirak plays the MIRAK shell's part for its tools on this host: it prepares drive C:,\n"
      "starts novar, type, speka and zeiko as the shell does, makes shell fonts and KZ7\n"
      "pictures, and plays ZRQ videos. Drive C: is the folder MIRAK_DRIVE_C\n"
      "(default ~/.local/share/mirak/drive_c)."};
  app.footer(
      "Examples:\n"
      "  mirak setup\n"
      "  mirak picture a.png b.png c.png --series A && printf 'clip\\nA*.KZ7\\n3\\n' | mirak "
      "novar\n"
      "  mirak play CLIP.ZRQ --gif clip.gif\n"
      "  mirak type notes.txt\n" +
      SettingsHelp() + "\nRun 'mirak help SUBCOMMAND' (or 'mirak SUBCOMMAND --help') for each.");
  app.require_subcommand(1, 1);
  app.set_version_flag("--version", std::string("mirak ") + MIRAK_VERSION, "Print the version");
  int status = 0;

  auto* setup = app.add_subcommand("setup",
                                   "Prepare drive C: (shell font, REGIS.SYS with user 1, "
                                   "the folder of user 1); what is there is left alone");
  setup->footer("Example: MIRAK_DRIVE_C=$PWD/drive mirak setup");
  setup->callback([&] { status = Setup(environment); });

  auto* novar = app.add_subcommand("novar", "Start the video maker in the current folder");
  novar->footer("Example: printf 'clip\\nA*.KZ7\\n3\\n' | mirak novar");
  novar->callback([&] { status = StartTool(environment, "novar", std::nullopt); });

  std::string typeFile;
  bool raw = false;
  auto* type = app.add_subcommand("type", "Show a text file in the viewer's window");
  type->add_option("FILE", typeFile, "the text file (anywhere on the host)")->required();
  std::string encoding;
  auto* rawFlag =
      type->add_flag("--raw", raw, "hand the viewer the bytes as they are, without converting");
  type->add_option("--encoding", encoding,
                   "read the file in this encoding (any name iconv knows: latin1, cp1252, "
                   "utf-16, ...)")
      ->type_name("NAME")
      ->excludes(rawFlag);
  type->footer(
      "A file that is not DOS text (CR LF line ends, code page 850) is shown as a copy made\n"
      "so: a byte-order mark dropped, LF line ends made CR LF, the last line ended, tabs\n"
      "expanded to columns of 8, and the text read as UTF-8 when it is valid UTF-8 (its bytes\n"
      "kept as code page 850 otherwise, or read in the --encoding given) and written in code\n"
      "page 850, characters it lacks transliterated as iconv's CP850//TRANSLIT does. A file\n"
      "holding control characters other than tab, LF, form feed, CR and Ctrl+Z is not a text\n"
      "file, and is refused. A file whose name DOS cannot spell is shown under a DOS-safe\n"
      "name. What was done is said on standard error.\n"
      "Example: mirak type README.TXT\n"
      "         mirak type --encoding latin1 ALT.TXT");
  type->callback([&] {
    status = StartTool(environment, "type", fs::path(typeFile), raw,
                       encoding.empty() ? std::nullopt : std::optional<std::string>(encoding));
  });

  auto* speka = app.add_subcommand("speka", "Show the free lower memory in the memory window");
  speka->footer("Example: mirak speka");
  speka->callback([&] { status = StartTool(environment, "speka", std::nullopt); });

  std::string zeikoPicture;
  auto* zeiko =
      app.add_subcommand("zeiko", "Make the logged-in user's mouse cursor from a KZ7 picture");
  zeiko->add_option("PICTURE", zeikoPicture, "the KZ7 picture (anywhere on the host)")->required();
  zeiko->footer("Example: mirak zeiko arrow.kz7");
  zeiko->callback([&] { status = StartTool(environment, "zeiko", fs::path(zeikoPicture)); });

  auto* command =
      app.add_subcommand("command", "Run one line through the built-in command interpreter");
  command->prefix_command();
  command->footer(
      "Example: mirak command mem /c\n         mirak command 'echo j|copy col2 col1 >out.txt'");
  command->callback([&] {
    const auto words = command->remaining();
    if (words.empty()) throw CLI::ValidationError("command", "give the command line to run");
    status = Command(environment, words);
  });

  std::string psf;
  std::string fontOut;
  auto* font = app.add_subcommand("font", "Make a shell font file from an 8 x 16 PSF console font");
  font->add_option("PSF", psf, "the console font (PSF 1 or 2, gzipped or not)")->required();
  font->add_option("OUT", fontOut, "the shell font file to write")->required();
  font->footer("Example: mirak font /usr/share/consolefonts/cp850-8x16.psf.gz SCHRIFT.YMT");
  font->callback([&] { status = host::MakeFont(psf, fontOut); });

  std::vector<fs::path> images;
  std::string series;
  auto* picture = app.add_subcommand(
      "picture",
      "Make a KZ7 picture from a PNG (each pixel to the nearest of the 16 colours, "
      "the top row first), or a numbered series with --series");
  picture->add_option("FILES", images, "IMAGE OUT.KZ7, or the images of a series")->required();
  picture->add_option("--series", series, "write NAME1.KZ7, NAME2.KZ7, ... for novar's NAME*.KZ7");
  bool dither = false;
  picture->add_flag(
      "--dither", dither,
      "map to the 16 colours with error diffusion (Floyd-Steinberg), for photographs");
  picture->footer(
      "Examples: mirak picture logo.png LOGO.KZ7\n"
      "          mirak picture f1.png f2.png f3.png --series A");
  picture->callback([&] { status = Picture(images, series, dither); });

  std::string video;
  std::string framesDir;
  std::string gif;
  int rate = 10;
  int scale = 0;
  bool noLinger = false;
  auto* play = app.add_subcommand(
      "play", "Play a ZRQ video in a window, or write its frames as PNGs or an animated GIF");
  play->add_option("VIDEO", video, "the ZRQ video")->required()->check(CLI::ExistingFile);
  play->add_option("--frames", framesDir, "write every frame as DIR/frame0001.png, ...");
  play->add_option("--gif", gif, "write the video as an animated GIF");
  play->add_option("--rate", rate, "frames per second")->check(CLI::Range(1, 100));
  play->add_option("--scale", scale,
                   "the window at N times the frame's size (default: the largest that fits the "
                   "screen)")
      ->check(CLI::Range(1, 8));
  play->add_flag("--no-linger", noLinger, "close the window after the last frame");
  bool force = false;
  play->add_flag("--force", force, "remove the frameNNNN.png files already in DIR first");
  play->footer(
      "Examples: mirak play CLIP.ZRQ --rate 5\n"
      "          mirak play CLIP.ZRQ --frames frames --gif clip.gif");
  play->callback([&] {
    status = host::Play({video, framesDir, gif, rate, scale, !noLinger, force});
  });

  std::string shown;
  std::string shownPng;
  auto* show = app.add_subcommand(
      "show", "Show a KZ7 picture or a cursor file in a window, or write it as a PNG");
  show->add_option("FILE", shown, "the KZ7 picture or CURSOR.CUR")->required();
  show->add_option("--png", shownPng, "the indexed PNG to write (no colour: transparent)");
  show->footer(
      "Examples: mirak show LOGO.KZ7\n"
      "          mirak show LOGO.KZ7 --png logo.png");
  show->callback([&] {
    status = shownPng.empty() ? host::ShowFileInWindow(shown) : host::ShowAsPng(shown, shownPng);
  });

  // "mirak help" is "mirak --help", "mirak help SUBCOMMAND" is "mirak SUBCOMMAND --help".
  std::vector<std::string> words(argv, argv + argc);
  if (words.size() >= 2 && words[1] == "help") {
    if (words.size() > 3) return UsageError("help takes at most one subcommand", "");
    if (words.size() == 3) {
      try {
        app.get_subcommand(words[2]);
      } catch (const CLI::OptionNotFound&) {
        return UsageError("there is no subcommand '" + words[2] + "'", "");
      }
      words = {words[0], words[2], "--help"};
    } else {
      words = {words[0], "--help"};
    }
  }
  std::vector<char*> arguments;
  for (auto& word : words) arguments.push_back(word.data());
  // The subcommand a usage error concerns, for the pointer to its help.
  std::string subcommand;
  if (words.size() >= 2) {
    for (const auto* sub : app.get_subcommands({}))
      if (sub->get_name() == words[1]) subcommand = words[1];
  }
  if (words.size() >= 2 && subcommand.empty() && words[1].rfind('-', 0) != 0)
    return UsageError("there is no subcommand '" + words[1] + "'", "");
  try {
    app.parse(static_cast<int>(arguments.size()), arguments.data());
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForVersion& version) {
    return app.exit(version);
  } catch (const CLI::ParseError& error) {
    return UsageError(error.what(), subcommand);
  } catch (const std::exception& error) {
    std::cerr << "mirak: " << error.what() << "\n";
    return 1;
  }
  return status;
}
