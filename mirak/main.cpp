// The mirak command: plays the shell's part for the tools on a Linux host. It prepares drive C:,
// starts a tool as the shell does, runs DOS command lines, makes shell fonts and KZ7 pictures, and
// plays ZRQ videos.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>

#include "common/kz7_writer.h"
#include "machine/console_font.h"
#include "machine/host_settings.h"
#include "machine/png.h"
#include "mirak/command_line.h"
#include "mirak/drive.h"
#include "mirak/images.h"
#include "mirak/launcher.h"
#include "mirak/messages.h"
#include "mirak/outputs.h"
#include "mirak/picture_series.h"
#include "mirak/player.h"

namespace fs = std::filesystem;
using namespace mirak;

namespace {

std::string ConsoleFontSetting(const machine::Environment& environment) {
  if (auto font = environment("MIRAK_CONSOLE_FONT"); font && !font->empty()) return *font;
  return machine::DefaultConsoleFontPath();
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
  launch.toolFolder = host::OwnToolFolder();
  launch.driveC = host::DriveCFolder(environment);
  launch.consoleFont = ConsoleFontSetting(environment);
  return host::StartTool(launch);
}

int Picture(const std::vector<fs::path>& images, const std::string& series,
            const host::PictureOptions& options, unsigned jobs) {
  if (series.empty() && images.size() != 2)
    throw host::Failure("", "give IMAGE OUT.KZ7, or IMAGE... --series NAME", 2);
  return host::MakePictures(images, series, options, jobs);
}

// What --help and the manual page say beyond the subcommands: the host settings, the drives, the
// mouse script, the interpreter's commands and the exit statuses.
std::string SettingsHelp() {
  return "\nEnvironment:\n"
         "  MIRAK_DRIVE_C       host folder of drive C: (default\n"
         "                      $XDG_DATA_HOME/mirak/drive_c, that is\n"
         "                      ~/.local/share/mirak/drive_c)\n"
         "  MIRAK_DRIVE_D ... MIRAK_DRIVE_Z\n"
         "                      host folders of further drive letters\n"
         "  MIRAK_DISPLAY       window (SDL2) or none (headless); window when DISPLAY\n"
         "                      or WAYLAND_DISPLAY is set\n"
         "  MIRAK_SCREENSHOT    PNG file that receives the tool's final screen\n"
         "  MIRAK_MOUSE         mouse script for the headless display (below)\n"
         "  MIRAK_SCALE         window scale factor, a whole number\n"
         "  MIRAK_LINGER        0: the window closes when the tool ends (default 1: it\n"
         "                      stays until a key or a click)\n"
         "  MIRAK_CONSOLE_FONT  PSF console font for text cells and the shell font\n"
         "                      (default " +
         machine::DefaultConsoleFontPath() +
         ")\n"
         "  MIRAK_VERBOSE       1: the notes only a developer needs, as --verbose\n"
         "Drives: C: is MIRAK_DRIVE_C; a file mirak is given elsewhere on the host is\n"
         "  reached through the first free letter from D: on (its folder, or a private\n"
         "  copy or alias); an unmapped letter is \"Path not found\". A file may be\n"
         "  named by its DOS path on drive C: too (C:\\MIRAK\\DATEN\\USER\\U1\\CURSOR.CUR).\n"
         "Mouse script: one line for every read of the mouse: 'X Y' in screen pixels\n"
         "  (y counted down from the top) or '=' for where the pointer is, then\n"
         "  optionally L, R or LR for the buttons held; blank lines and lines starting\n"
         "  with # are skipped; a read after the last line ends the tool (status 3).\n"
         "Built-in command interpreter (mirak command, and the tools' own commands):\n"
         "  echo, copy (/y), del, mem /c, with > and >> for output to a file and |\n"
         "  between commands.\n"
         "Exit status: 0 an orderly end; 1 a file that cannot be read or written, or a\n"
         "  tool's failure; 2 a usage error or a setting that cannot be used; a tool's\n"
         "  own status passed on: its DOS failure number after its failure report\n"
         "  (53 \"File not found\", ...), 3 headless input ran out, 4 the window was\n"
         "  closed; 128 + N after signal N.\n";
}

// A usage error: what was wrong and where to look, on one line; exit status 2.
int UsageError(const std::string& what, const std::string& subcommand) {
  host::Say(subcommand, "",
            what + "; see 'mirak" + (subcommand.empty() ? "" : " " + subcommand) + " --help'");
  return 2;
}

// Standard output is written out in full at the end; a write that failed (a full disk, a device
// that takes nothing) is said on standard error and fails the run that would have ended well.
int FinishStandardOutput(int status, const std::string& subcommand) {
  errno = 0;
  std::cout.flush();
  const bool flushed = std::fflush(stdout) == 0;
  const int error = errno;
  if (flushed && std::ferror(stdout) == 0 && !std::cout.bad()) return status;
  std::cerr << "mirak" << (subcommand.empty() ? "" : " " + subcommand)
            << ": standard output: " << (error != 0 ? std::strerror(error) : "write error") << "\n";
  return status == 0 ? 1 : status;
}

// The number of single-character edits (insertions, deletions, changes and swaps of two
// neighbours) from one word to another.
std::size_t EditDistance(const std::string& from, const std::string& to) {
  std::vector<std::vector<std::size_t>> d(from.size() + 1, std::vector<std::size_t>(to.size() + 1));
  for (std::size_t i = 0; i <= from.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= to.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= from.size(); ++i) {
    for (std::size_t j = 1; j <= to.size(); ++j) {
      const std::size_t change = from[i - 1] == to[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && from[i - 1] == to[j - 2] && from[i - 2] == to[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[from.size()][to.size()];
}

// Text broken into lines of at most width columns at blanks, for the help's second column.
std::string Wrap(std::string_view text, std::size_t width) {
  std::string wrapped;
  std::size_t lineLength = 0;
  constexpr std::string_view kBlanks = " \t\n\v\f\r";
  for (std::size_t start = text.find_first_not_of(kBlanks); start != std::string_view::npos;) {
    const std::size_t end = std::min(text.find_first_of(kBlanks, start), text.size());
    const std::string_view word = text.substr(start, end - start);
    start = text.find_first_not_of(kBlanks, end);
    if (lineLength > 0 && lineLength + 1 + word.size() > width) {
      wrapped += "\n";
      lineLength = 0;
    } else if (lineLength > 0) {
      wrapped += " ";
      ++lineLength;
    }
    wrapped += word;
    lineLength += word.size();
  }
  return wrapped;
}

// The help's first column: names up to this wide; the descriptions fill the rest of 80 columns.
constexpr std::size_t kHelpColumn = 24;
std::string Described(std::string_view text) { return Wrap(text, 79 - kHelpColumn); }

// The help's layout: the options' and subcommands' descriptions are given as running text and
// broken into the second column's lines as a help is printed, so that a start that prints none
// does not break them. mirak's own description is printed as written.
class HelpFormatter : public CLI::Formatter {
 public:
  HelpFormatter() { column_width(kHelpColumn); }

  std::string make_option_desc(const CLI::Option* option) const override {
    return Described(option->get_description());
  }

  std::string make_subcommand(const CLI::App* sub) const override {
    std::stringstream out;
    CLI::detail::format_help(out, sub->get_display_name(true), Described(sub->get_description()),
                             column_width_);
    return out.str();
  }

  std::string make_description(const CLI::App* app) const override {
    std::string text = CLI::Formatter::make_description(app);
    if (app->get_parent() == nullptr) return text;
    // The text starts with the subcommand's description; what follows it is kept.
    const std::string& description = app->get_description();
    return Described(description) + text.substr(description.size());
  }
};

class MirakParser;

// A subcommand: its name, its line in mirak's help, and what adds its options and its action.
struct Subcommand {
  const char* name;
  const char* description;
  void (MirakParser::*build)(CLI::App& sub);
};

// mirak's command line: the parser and the values it fills in for the subcommand's action. A
// start builds only what its command line can use (see RunMirak).
class MirakParser {
 public:
  explicit MirakParser(const machine::Environment& environment);

  // Adds the subcommand, with its options, footer and action when complete (its name and line in
  // mirak's help alone otherwise).
  void Add(const Subcommand& subcommand, bool complete);
  // mirak's own footer: the examples and the settings. Given after the subcommands, which would
  // each take a copy of it as they are made.
  void AddFooter();

  CLI::App app;
  int status = 0;

  void BuildSetup(CLI::App& sub);
  void BuildNovar(CLI::App& sub);
  void BuildType(CLI::App& sub);
  void BuildSpeka(CLI::App& sub);
  void BuildZeiko(CLI::App& sub);
  void BuildCommand(CLI::App& sub);
  void BuildFont(CLI::App& sub);
  void BuildPicture(CLI::App& sub);
  void BuildPlay(CLI::App& sub);
  void BuildShow(CLI::App& sub);

 private:
  // A file argument may name a host file or a file on drive C: by its DOS path.
  fs::path File(const std::string& given) const { return host::FileArgument(given, environment_); }

  const machine::Environment& environment_;
  std::string typeFile_;
  bool raw_ = false;
  std::string encoding_;
  std::string zeikoPicture_;
  std::string psf_;
  std::string fontOut_;
  std::vector<std::string> pictureFiles_;
  std::string series_;
  host::PictureOptions pictureOptions_;
  int background_ = -1;
  std::string jobs_;
  std::string video_;
  std::string framesDir_;
  std::string gif_;
  int rate_ = 10;
  int scale_ = 0;
  bool noLinger_ = false;
  bool force_ = false;
  std::string shown_;
  std::string shownPng_;
};

// The subcommands in the order mirak's help lists them.
constexpr Subcommand kSubcommands[] = {
    {"setup",
     "Prepare drive C: (shell font, REGIS.SYS with user 1, the folder of user 1); what is there is "
     "left alone",
     &MirakParser::BuildSetup},
    {"novar", "Start the video maker in the current folder", &MirakParser::BuildNovar},
    {"type", "Show a text file in the viewer's window", &MirakParser::BuildType},
    {"speka", "Show the free lower memory in the memory window", &MirakParser::BuildSpeka},
    {"zeiko", "Make the logged-in user's mouse cursor from a KZ7 picture",
     &MirakParser::BuildZeiko},
    {"command", "Run one line through the built-in command interpreter",
     &MirakParser::BuildCommand},
    {"font", "Make a shell font file from an 8 x 16 PSF console font", &MirakParser::BuildFont},
    {"picture",
     "Make a KZ7 picture from a PNG or JPEG (each pixel to the nearest of the 16 colours, the top "
     "row first), or a numbered series with --series",
     &MirakParser::BuildPicture},
    {"play", "Play a ZRQ video in a window, or write its frames as PNGs or an animated GIF",
     &MirakParser::BuildPlay},
    {"show", "Show a KZ7 picture or a cursor file in a window, or write it as a PNG",
     &MirakParser::BuildShow},
};

const Subcommand* FindSubcommand(std::string_view name) {
  for (const auto& subcommand : kSubcommands)
    if (name == subcommand.name) return &subcommand;
  return nullptr;
}

// A word that names no subcommand: the nearest subcommand within two edits is suggested.
int NoSuchSubcommand(const std::string& word) {
  std::string nearest;
  std::size_t best = 3;
  for (const auto& sub : kSubcommands) {
    const std::size_t distance = EditDistance(word, sub.name);
    if (distance < best) best = distance, nearest = sub.name;
  }
  if (nearest.empty()) return UsageError("there is no subcommand '" + word + "'", "");
  host::Say("", "", "there is no subcommand '" + word + "'; did you mean '" + nearest + "'?");
  return 2;
}

MirakParser::MirakParser(const machine::Environment& environment)
    : app("mirak plays the MIRAK shell's part for its tools on this host: it prepares\n"
          "drive C:, starts novar, type, speka and zeiko as the shell does, makes shell\n"
          "fonts and KZ7 pictures, and plays ZRQ videos. Drive C: is the folder\n"
          "MIRAK_DRIVE_C (default ~/.local/share/mirak/drive_c)."),
      environment_(environment) {
  app.formatter(std::make_shared<HelpFormatter>());
  app.require_subcommand(1, 1);
  // --verbose is taken before or after the subcommand.
  app.fallthrough();
  app.add_flag_callback(
      "--verbose", [] { host::SetVerbose(true); },
      "also say what only a developer needs (or MIRAK_VERBOSE=1)");
  app.set_version_flag("--version", std::string("mirak ") + MIRAK_VERSION, "Print the version");
}

void MirakParser::AddFooter() {
  app.footer(
      "Examples:\n"
      "  mirak setup\n"
      "  mirak picture a.png b.png c.png --series A\n"
      "  printf 'clip\\nA*.KZ7\\n3\\n' | mirak novar\n"
      "  mirak play CLIP.ZRQ --gif clip.gif\n"
      "  mirak type notes.txt\n" +
      SettingsHelp() + "\nRun 'mirak help SUBCOMMAND' (or 'mirak SUBCOMMAND --help') for each.");
}

void MirakParser::Add(const Subcommand& subcommand, bool complete) {
  CLI::App* sub = app.add_subcommand(subcommand.name, subcommand.description);
  if (complete) (this->*subcommand.build)(*sub);
}

void MirakParser::BuildSetup(CLI::App& sub) {
  sub.footer("Example: MIRAK_DRIVE_C=$PWD/drive mirak setup");
  sub.callback([this] { status = Setup(environment_); });
}

void MirakParser::BuildNovar(CLI::App& sub) {
  sub.footer("Example: printf 'clip\\nA*.KZ7\\n3\\n' | mirak novar");
  sub.callback([this] { status = StartTool(environment_, "novar", std::nullopt); });
}

void MirakParser::BuildType(CLI::App& sub) {
  sub.add_option("FILE", typeFile_, "the text file (anywhere on the host)")->required();
  auto* rawFlag =
      sub.add_flag("--raw", raw_, "hand the viewer the bytes as they are, without converting");
  sub.add_option("--encoding", encoding_,
                 "read the file in this encoding (any name iconv knows: latin1, cp1252, utf-16, "
                 "...)")
      ->type_name("NAME")
      ->excludes(rawFlag);
  sub.footer(
      "A file that is not DOS text (CR LF line ends, code page 850) is shown as a\n"
      "copy made so: a byte-order mark dropped, LF line ends made CR LF, the last\n"
      "line ended, tabs expanded to columns of 8, and the text read as UTF-8 when it\n"
      "is valid UTF-8 (its bytes kept as code page 850 otherwise, or read in the\n"
      "--encoding given) and written in code page 850, characters it lacks\n"
      "transliterated as iconv's CP850//TRANSLIT does. A file holding control\n"
      "characters other than tab, LF, form feed, CR and Ctrl+Z is not a text file,\n"
      "and is refused. A file whose name DOS cannot spell is shown under a DOS-safe\n"
      "name. What was done is said on standard error. Headless, type needs a mouse\n"
      "script (MIRAK_MOUSE).\n"
      "Example: mirak type README.TXT\n"
      "         mirak type --encoding latin1 ALT.TXT");
  sub.callback([this] {
    status = StartTool(environment_, "type", File(typeFile_), raw_,
                       encoding_.empty() ? std::nullopt : std::optional<std::string>(encoding_));
  });
}

void MirakParser::BuildSpeka(CLI::App& sub) {
  sub.footer(
      "Headless, the window's two lines are printed on standard output.\n"
      "Example: mirak speka");
  sub.callback([this] { status = StartTool(environment_, "speka", std::nullopt); });
}

void MirakParser::BuildZeiko(CLI::App& sub) {
  sub.add_option("PICTURE", zeikoPicture_, "the KZ7 picture (anywhere on the host)")->required();
  sub.footer("Example: mirak zeiko arrow.kz7");
  sub.callback([this] { status = StartTool(environment_, "zeiko", File(zeikoPicture_)); });
}

void MirakParser::BuildCommand(CLI::App& sub) {
  sub.prefix_command();
  // The whole line is the interpreter's, --verbose too.
  sub.fallthrough(false);
  sub.footer(
      "Example: mirak command mem /c\n         mirak command 'echo j|copy col2 col1 >out.txt'");
  sub.callback([this, &sub] {
    const auto words = sub.remaining();
    if (words.empty()) throw host::Failure("", "give the command line to run", 2);
    status = host::RunCommandLine(environment_, words, ConsoleFontSetting(environment_));
  });
}

void MirakParser::BuildFont(CLI::App& sub) {
  sub.add_option("PSF", psf_, "the console font (PSF 1 or 2, gzipped or not)")->required();
  sub.add_option("OUT", fontOut_, "the shell font file to write")->required();
  sub.footer("Example: mirak font /usr/share/consolefonts/cp850-8x16.psf.gz SCHRIFT.YMT");
  sub.callback([this] { status = host::MakeFont(File(psf_).string(), File(fontOut_)); });
}

void MirakParser::BuildPicture(CLI::App& sub) {
  sub.add_option("FILES", pictureFiles_, "IMAGE OUT.KZ7, or the images of a series")->required();
  sub.add_option("--series", series_, "write NAME1.KZ7, NAME2.KZ7, ... for novar's NAME*.KZ7");
  sub.add_flag("--dither", pictureOptions_.dither,
               "map to the 16 colours with error diffusion (Floyd-Steinberg), for photographs");
  sub.add_option("--background", background_,
                 "lay a picture with transparent pixels over this colour (0-15)")
      ->check(CLI::Range(0, 15));
  sub.add_option("--jobs", jobs_,
                 "convert N pictures of a series at once (default: as many as there are "
                 "processors)")
      ->type_name("N")
      ->check(CLI::Validator(host::PictureJobsRefusal, ""));
  sub.footer(
      "Formats: PNG of any kind and JPEG (baseline or progressive), told apart by\n"
      "  their content.\n"
      "Colours: the picture is read as sRGB (a PNG's gAMA or sRGB chunk is followed,\n"
      "  a PNG without one is sRGB at every bit depth; a JPEG is sRGB); each pixel\n"
      "  takes the nearest of the 16 colours (the least sum of squared differences of\n"
      "  its red, green and blue in sRGB), or with --dither the nearest after the\n"
      "  errors of the pixels before are spread over it (Floyd-Steinberg).\n"
      "Transparency: a KZ7 picture has none; a pixel that is not opaque is refused\n"
      "  unless --background gives a colour, over which the picture is laid by its\n"
      "  alpha before the colours are chosen.\n"
      "Series: converted --jobs pictures at once, each written whole and named in\n"
      "  the order given; a picture that fails ends the series with its message,\n"
      "  the pictures before it written, none after it.\n"
      "Examples: mirak picture logo.png LOGO.KZ7\n"
      "          mirak picture photo.jpg PHOTO.KZ7 --dither\n"
      "          mirak picture icon.png ICON.KZ7 --background 0\n"
      "          mirak picture f1.png f2.png f3.png --series A\n"
      "          mirak picture frames/*.png --series F --jobs 4");
  sub.callback([this] {
    if (background_ >= 0) pictureOptions_.background = static_cast<std::uint8_t>(background_);
    std::vector<fs::path> images;
    for (const auto& given : pictureFiles_) images.push_back(File(given));
    status = Picture(images, series_, pictureOptions_, host::PictureJobs(jobs_));
  });
}

void MirakParser::BuildPlay(CLI::App& sub) {
  sub.add_option("VIDEO", video_, "the ZRQ video")->required();
  sub.add_option("--frames", framesDir_, "write every frame as DIR/frame0001.png, ...");
  sub.add_option("--gif", gif_, "write the video as an animated GIF (-: standard output)");
  sub.add_option("--rate", rate_, "frames per second (a GIF: at most 50)")
      ->check(CLI::Range(1, 100));
  sub.add_option("--scale", scale_,
                 "the window, the frames and the GIF at N times the frame's size (default: the "
                 "window the largest that fits the screen, the files the frame's size)")
      ->check(CLI::Range(1, 8));
  sub.add_flag("--no-linger", noLinger_, "close the window after the last frame");
  sub.add_flag("--force", force_, "remove the frameNNNN.png files already in DIR first");
  sub.footer(
      "A frame is the picture area novar recorded, upright: position (dx, dy) of the\n"
      "video at column dx, row dy, as large as the highest dx and dy the video names,\n"
      "black where nothing was set. novar draws each run of a row to its last point\n"
      "inclusive, so the last run of a row also colours the column after the row,\n"
      "which it records: a frame is one column wider than the pictures. It records\n"
      "only positions whose colour changed, so what stayed black in every picture\n"
      "(the extra row after the last, which novar reads but never draws; black\n"
      "columns at the right, black rows at the end) is cut off.\n"
      "A GIF's delays are whole hundredths of a second, at least 2 (--rate 50); they\n"
      "alternate so that their mean is the rate asked (--rate 30: 3, 3, 4, ...).\n"
      "Examples: mirak play CLIP.ZRQ --rate 5\n"
      "          mirak play CLIP.ZRQ --frames frames --gif clip.gif");
  sub.callback([this] {
    status =
        host::Play({File(video_), framesDir_.empty() ? "" : File(framesDir_).string(),
                    gif_.empty() ? "" : File(gif_).string(), rate_, scale_, !noLinger_, force_});
  });
}

void MirakParser::BuildShow(CLI::App& sub) {
  sub.add_option("FILE", shown_, "the KZ7 picture or CURSOR.CUR")->required();
  sub.add_option("--png", shownPng_,
                 "the indexed PNG to write (no colour: transparent; -: standard output)");
  sub.footer(
      "Examples: mirak show LOGO.KZ7\n"
      "          mirak show LOGO.KZ7 --png logo.png");
  sub.callback([this] {
    status = shownPng_.empty() ? host::ShowFileInWindow(File(shown_))
                               : host::ShowAsPng(File(shown_), File(shownPng_));
  });
}

int RunMirak(int argc, char** argv) {
  const machine::Environment environment = machine::ProcessEnvironment();
  if (auto verbose = environment("MIRAK_VERBOSE"); verbose && *verbose == "1")
    host::SetVerbose(true);
  // "mirak help" is "mirak --help", "mirak help SUBCOMMAND" is "mirak SUBCOMMAND --help".
  std::vector<std::string> words(argv, argv + argc);
  if (words.size() >= 2 && words[1] == "help") {
    if (words.size() > 3) return UsageError("help takes at most one subcommand", "");
    if (words.size() == 3) {
      if (FindSubcommand(words[2]) == nullptr) return NoSuchSubcommand(words[2]);
      words = {words[0], words[2], "--help"};
    } else {
      words = {words[0], "--help"};
    }
  }
  std::vector<char*> arguments;
  for (auto& word : words) arguments.push_back(word.data());
  // The subcommand the messages concern: the first word that is not mirak's own option. An
  // option mirak does not know before it is named as such.
  const Subcommand* named = nullptr;
  std::size_t first = 1;
  while (first < words.size() && words[first] == "--verbose") ++first;
  if (first < words.size()) {
    const std::string& word = words[first];
    if (word.rfind('-', 0) == 0) {
      if (word != "--help" && word != "-h" && word != "--version")
        return UsageError("unknown option '" + word + "'", "");
    } else {
      named = FindSubcommand(word);
      if (named == nullptr) return NoSuchSubcommand(word);
    }
  }
  const std::string subcommand = named != nullptr ? named->name : "";
  const bool last = first + 1 == words.size();
  // --version that ends the line (after --verbose alone) prints the version, as the parser would.
  if (named == nullptr && last && words[first] == "--version") {
    std::cout << "mirak " MIRAK_VERSION << std::endl;
    return 0;
  }
  // What the parse can use. Once a subcommand is named no other can be taken, and its help or
  // errors concern it alone: it is the only one built. --help that ends the line prints mirak's
  // own help, which lists the subcommands by name and line. Any other line builds them all.
  MirakParser parser(environment);
  CLI::App& app = parser.app;
  if (named != nullptr) {
    parser.Add(*named, true);
  } else if (last) {
    for (const auto& sub : kSubcommands) parser.Add(sub, false);
    parser.AddFooter();
  } else {
    for (const auto& sub : kSubcommands) parser.Add(sub, true);
    parser.AddFooter();
  }
  int& status = parser.status;
  try {
    app.parse(static_cast<int>(arguments.size()), arguments.data());
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForVersion& version) {
    return app.exit(version);
  } catch (const CLI::ExtrasError& error) {
    // The first word that no option or argument of the subcommand took.
    std::vector<std::string> extras = app.remaining(true);
    if (extras.empty()) return UsageError(error.what(), subcommand);
    const std::string& word = extras.front();
    return UsageError(
        (word.size() > 1 && word[0] == '-' ? "unknown option '" : "one argument too many: '") +
            word + "'",
        subcommand);
  } catch (const CLI::RequiredError& error) {
    if (subcommand.empty()) return UsageError("a subcommand is required", "");
    return UsageError(error.what(), subcommand);
  } catch (const CLI::ParseError& error) {
    return UsageError(error.what(), subcommand);
  } catch (const host::Failure& failure) {
    host::Say(subcommand, failure.name(), failure.reason());
    return failure.status();
  } catch (const fs::filesystem_error& error) {
    // The host's own reason, for the path it concerns.
    host::Say(subcommand, error.path1().string(), error.code().message());
    return 1;
  } catch (const machine::SettingError& error) {
    host::Say(subcommand, "", error.what());
    return 2;
  } catch (const std::exception& error) {
    host::Say(subcommand, "", error.what());
    return 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const int status = RunMirak(argc, argv);
  // The subcommand, for the message about standard output ("mirak help" and options: none).
  const std::string first = argc > 1 ? argv[1] : "";
  const bool named = !first.empty() && first.front() != '-' && first != "help";
  return FinishStandardOutput(status, named ? first : std::string());
}
