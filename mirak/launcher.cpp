// The shell stand-in of the mirak command: dos.pos and the window's place, drive letters for host
// files (aliases and converted copies where the viewer needs them), size requests, failure notes.
#include "mirak/launcher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "common/services.h"
#include "machine/codepage.h"
#include "machine/dos_error.h"
#include "machine/dos_files.h"
#include "machine/end_notice.h"
#include "machine/memory_model.h"
#include "mirak/drive.h"
#include "mirak/shell_files.h"
#include "speka/memory_report.h"

extern char** environ;

namespace mirak::host {
namespace {

constexpr const char* kSizesFile = "C:\\MIRAK\\MIRAKWIN.TXT";
constexpr const char* kShellFont = "C:\\MIRAK\\DATEN\\SYSTEM\\SCHRIFT.YMT";

std::string Text(const std::optional<std::vector<std::uint8_t>>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The viewer's file and its private copy lie on the host, outside drive C:.
std::string ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in && !in.eof()) throw std::runtime_error("cannot read " + path.string());
  return text.str();
}

void WriteHostFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

bool UsesWindow(const std::string& tool) { return tool == "type" || tool == "speka"; }

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;

// A text a tool draws with DrawFontText, relative to its window's lower-left corner.
struct WindowText {
  int dx = 0;
  int dy = 0;
  std::string text;
};

// The logical window of a tool and the texts it draws in its window.
struct ToolDrawing {
  double x1, y1, x2, y2;
  std::vector<WindowText> texts;
};

ToolDrawing DrawingOf(const std::string& tool) {
  if (tool == "speka") {
    // The two report lines, with the figures of the machine's memory report, which every run
    // sees alike.
    const ToolLogicalWindow& w = kSpekaLogicalWindow;
    ToolDrawing drawing{w.x1, w.y1, w.x2, w.y2, {}};
    const auto figures = speka::FiguresOfReport(machine::MemoryModel().ReportMemC());
    for (const speka::ReportLine& line : speka::ReportLines(figures))
      drawing.texts.push_back({line.dx, line.dy, line.text});
    return drawing;
  }
  // type: one pixel per unit, so nothing of its text can be lost wherever the window goes.
  const ToolLogicalWindow& w = kTypeLogicalWindow;
  return {w.x1, w.y1, w.x2, w.y2, {}};
}

// The 16 row bytes of a character's glyph record (byte 1 the bottom row), zero beyond the file.
std::array<std::uint8_t, 16> Glyph(std::span<const std::uint8_t> font, unsigned char code) {
  std::array<std::uint8_t, 16> rows{};
  const long start = 16L * code - 97;  // the record of code c at 0-based offset 16 c - 97
  for (int r = 0; r < 16; ++r) {
    const long at = start + r;
    if (at >= 0 && at < static_cast<long>(font.size())) rows[r] = font[static_cast<size_t>(at)];
  }
  return rows;
}

// The ink pixels of a text relative to the window's corner: x offsets with ink in some row of
// some character, and y offsets with ink in some column. (A pixel is lost when its column or its
// row is, so the two sets decide apart.)
void InkOffsets(const WindowText& text, std::span<const std::uint8_t> font, std::set<int>& xs,
                std::set<int>& ys) {
  for (std::size_t i = 0; i < text.text.size(); ++i) {
    const auto rows = Glyph(font, static_cast<unsigned char>(text.text[i]));
    for (int r = 0; r < 16; ++r) {
      for (int b = 0; b < 8; ++b) {
        if ((rows[r] & (1 << b)) == 0) continue;
        xs.insert(text.dx + 8 * static_cast<int>(i + 1) + b);
        ys.insert(text.dy + r + 1);
      }
    }
  }
}

// The nearest whole position to centre (the lower first of two equally near) in [lowest,
// highest] for which fits holds; the centre when none does.
template <typename Fits>
int Nearest(int centre, int lowest, int highest, Fits fits) {
  for (int d = 0; centre - d >= lowest || centre + d <= highest; ++d) {
    if (centre - d >= lowest && centre - d <= highest && fits(centre - d)) return centre - d;
    if (d > 0 && centre + d >= lowest && centre + d <= highest && fits(centre + d))
      return centre + d;
  }
  return centre;
}

}  // namespace

std::filesystem::path FindToolFolder(const std::filesystem::path& selfFolder,
                                     const std::filesystem::path& relativeToolFolder) {
  const auto installed = (selfFolder / relativeToolFolder).lexically_normal();
  std::error_code error;
  if (std::filesystem::is_regular_file(installed / "speka", error)) return installed;
  return selfFolder;
}

std::optional<std::string> FailureNote(const std::string& tool, int status) {
  const auto error = machine::DosErrorFromNumber(status);
  if (!error) return std::nullopt;
  return "mirak: " + tool + " ended with \"" + std::string(machine::DosErrorMessage(*error)) +
         "\" (" + std::to_string(status) + ")";
}

WindowOrigin PlaceWindow(const std::string& tool, WindowSize size,
                         std::span<const std::uint8_t> shellFont) {
  const ToolDrawing drawing = DrawingOf(tool);
  const LogicalWindow window(drawing.x1, drawing.y1, drawing.x2, drawing.y2);
  // The screen columns and rows that two whole logical coordinates share.
  std::set<std::int64_t> lostColumns, lostRows;
  {
    std::set<std::int64_t> seen;
    for (int x = static_cast<int>(drawing.x1); x <= static_cast<int>(drawing.x2); ++x)
      if (!seen.insert(window.Column(static_cast<float>(x))).second)
        lostColumns.insert(window.Column(static_cast<float>(x)));
    seen.clear();
    for (int y = static_cast<int>(drawing.y1); y <= static_cast<int>(drawing.y2); ++y)
      if (!seen.insert(window.Row(static_cast<float>(y))).second)
        lostRows.insert(window.Row(static_cast<float>(y)));
  }
  std::set<int> inkX, inkY;
  for (const WindowText& text : drawing.texts) InkOffsets(text, shellFont, inkX, inkY);

  const int origin = static_cast<int>(drawing.x1);
  const int originY = static_cast<int>(drawing.y1);
  const int centreX = origin + (kScreenWidth - size.width) / 2;
  const int centreY = originY + (kScreenHeight - size.height) / 2;
  WindowOrigin placed;
  placed.left = Nearest(centreX, origin, static_cast<int>(drawing.x2) - size.width, [&](int left) {
    for (int dx : inkX) {
      const auto column = window.Column(static_cast<float>(left + dx));
      if (column < 0 || column >= kScreenWidth || lostColumns.count(column) != 0) return false;
    }
    return true;
  });
  placed.bottom =
      Nearest(centreY, originY, static_cast<int>(drawing.y2) - size.height, [&](int bottom) {
        for (int dy : inkY) {
          const auto row = window.Row(static_cast<float>(bottom + dy));
          if (row < 0 || row >= kScreenHeight || lostRows.count(row) != 0) return false;
        }
        return true;
      });
  return placed;
}

std::map<std::string, WindowSize> ReadRememberedSizes(DriveC& driveC) {
  std::map<std::string, WindowSize> sizes;
  std::istringstream lines(Text(driveC.Read(kSizesFile)));
  std::string tool;
  WindowSize size;
  while (lines >> tool >> size.width >> size.height) {
    if (size.width > 0 && size.height > 0 && size.width <= 640 && size.height <= 480)
      sizes[tool] = size;
  }
  return sizes;
}

void RememberSize(DriveC& driveC, const std::string& tool, WindowSize size) {
  auto sizes = ReadRememberedSizes(driveC);
  sizes[tool] = size;
  std::string text;
  for (const auto& [name, s] : sizes)
    text += name + " " + std::to_string(s.width) + " " + std::to_string(s.height) + "\r\n";
  driveC.Replace(kSizesFile, text);
}

std::string DosPosFor(const std::string& tool, WindowSize size,
                      std::span<const std::uint8_t> shellFont) {
  const WindowOrigin placed = PlaceWindow(tool, size, shellFont);
  DosPosItems items;
  items.text7 = kShellText7;
  items.left = placed.left;
  items.bottom = placed.bottom;
  items.width = size.width;
  items.height = size.height;
  items.pointerX = static_cast<int>(items.left) + size.width / 2;
  items.pointerY = static_cast<int>(items.bottom) + size.height / 2;
  return DosPosText(items);
}

std::optional<WindowSize> ReadSizeRequest(const std::string& text) {
  const std::optional<RequestedSize> request = ReadSizeRequestText(text);
  if (!request) return std::nullopt;
  return WindowSize{request->width, request->height};
}

MappedFile MapHostFile(const std::filesystem::path& file, const std::filesystem::path& driveC,
                       const std::map<std::string, std::string>& taken) {
  const auto absolute = std::filesystem::absolute(file).lexically_normal();
  const auto drive = std::filesystem::weakly_canonical(driveC);
  const auto canonical = std::filesystem::weakly_canonical(absolute);
  const auto relative = canonical.lexically_relative(drive);
  MappedFile mapped;
  if (!relative.empty() && *relative.begin() != "..") {
    std::string dos = "C:";
    for (const auto& part : relative) dos += "\\" + machine::Utf8ToCp850(part.string());
    mapped.dosPath = dos;
    return mapped;
  }
  for (char letter = 'D'; letter <= 'Z'; ++letter) {
    const std::string variable = std::string("MIRAK_DRIVE_") + letter;
    if (taken.count(variable) != 0 || std::getenv(variable.c_str()) != nullptr) continue;
    mapped.environment[variable] = canonical.parent_path().string();
    mapped.dosPath =
        std::string(1, letter) + ":\\" + machine::Utf8ToCp850(canonical.filename().string());
    return mapped;
  }
  throw std::runtime_error("no free drive letter for " + file.string());
}

bool DosPathReaches(const MappedFile& mapped, const std::filesystem::path& driveC,
                    const std::filesystem::path& file) {
  if (mapped.dosPath.find(' ') != std::string::npos) return false;
  // Every name must come back from code page 850 as it was written.
  if (machine::Utf8ToCp850(machine::Cp850ToUtf8(mapped.dosPath)) != mapped.dosPath) return false;
  std::map<char, std::filesystem::path> drives{{'C', driveC}};
  for (const auto& [name, folder] : mapped.environment) drives[name.back()] = folder;
  try {
    const machine::DosFileSystem files(drives, driveC);
    std::error_code error;
    return std::filesystem::equivalent(files.HostPath(mapped.dosPath), file, error);
  } catch (const machine::DosFailure&) {
    return false;
  }
}

std::string DosSafeName(const std::string& hostName) {
  std::string name;
  for (unsigned char c : hostName)
    name += c > 32 && c < 127 && std::strchr("\"*+,/:;<=>?[\\]|", c) == nullptr ? char(c) : '_';
  // A run of '_' for one UTF-8 character is one '_'.
  std::string squeezed;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const bool continuation = static_cast<unsigned char>(hostName[i]) >= 0x80 &&
                              (static_cast<unsigned char>(hostName[i]) & 0xC0) == 0x80;
    if (!continuation) squeezed += name[i];
  }
  return squeezed.empty() || squeezed.find_first_not_of('.') == std::string::npos ? "FILE"
                                                                                  : squeezed;
}

namespace {

// True when bytes is UTF-8 throughout and holds at least one character beyond ASCII.
bool IsUtf8BeyondAscii(std::string_view bytes) {
  bool beyond = false;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    int more = 0;
    char32_t value = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      more = 1, value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2, value = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3, value = c & 0x07;
    } else {
      return false;
    }
    if (i + more >= bytes.size()) return false;
    for (int k = 1; k <= more; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      value = (value << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
    if ((more == 2 && value < 0x800) || (more == 3 && (value < 0x10000 || value > 0x10FFFF)) ||
        (value >= 0xD800 && value <= 0xDFFF))
      return false;
    beyond = true;
    i += more + 1;
  }
  return beyond;
}

}  // namespace

ViewerText ConvertForViewer(std::string bytes) {
  ViewerText text;
  bool bareLf = false;
  for (std::size_t i = 0; i < bytes.size() && !bareLf; ++i)
    bareLf = bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r');
  const bool utf8 = IsUtf8BeyondAscii(bytes);
  if (utf8) bytes = machine::Utf8ToCp850(bytes);
  if (bareLf) {
    std::string crlf;
    crlf.reserve(bytes.size() + bytes.size() / 16);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) crlf += '\r';
      crlf += bytes[i];
    }
    bytes = std::move(crlf);
  }
  text.converted = bareLf || utf8;
  text.note = bareLf && utf8 ? "is in UTF-8 and has LF line ends"
              : bareLf       ? "has LF line ends"
              : utf8         ? "is in UTF-8"
                             : "";
  text.bytes = std::move(bytes);
  return text;
}

int RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment,
               const std::function<void()>& ended) {
  std::map<std::string, std::string> extra = environment;
  int notice[2] = {-1, -1};
  if (ended) {
    if (::pipe2(notice, O_CLOEXEC) != 0)
      throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(errno));
    // The write end crosses into the tool; the read end stays here.
    ::fcntl(notice[1], F_SETFD, 0);
    extra[machine::kEndedFdVariable] = std::to_string(notice[1]);
  }
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (extra.count(name) == 0) env.push_back(entry);
  }
  for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args{program.string()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int error = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data());
  if (notice[1] >= 0) ::close(notice[1]);
  if (error != 0) {
    if (notice[0] >= 0) ::close(notice[0]);
    throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(error));
  }
  std::exception_ptr failure;
  if (notice[0] >= 0) {
    // The word, or the end of the pipe when the tool is gone without one.
    char word = 0;
    while (::read(notice[0], &word, 1) < 0 && errno == EINTR) {
    }
    ::close(notice[0]);
    try {
      ended();
    } catch (...) {
      failure = std::current_exception();  // after the tool has been waited for
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("lost the tool " + program.string());
  }
  if (failure) std::rethrow_exception(failure);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

namespace {

// A private temporary folder (mode 700), removed with what it holds when the run is over.
class PrivateFolder {
 public:
  PrivateFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mirak-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("cannot make a temporary folder: " +
                               std::string(std::strerror(errno)));
    path_ = pattern;
  }
  ~PrivateFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The viewer's file must be a readable file; otherwise says why (naming it as the user gave it).
bool ViewerFileIsReadable(const std::filesystem::path& file) {
  std::error_code error;
  const auto status = std::filesystem::status(file, error);
  if (error && error != std::errc::no_such_file_or_directory &&
      error != std::errc::not_a_directory) {
    std::cerr << "mirak type: cannot read " << file.string() << ": " << error.message() << "\n";
    return false;
  }
  if (!std::filesystem::exists(status)) {
    std::cerr << "mirak type: " << file.string() << " does not exist\n";
    return false;
  }
  if (std::filesystem::is_directory(status)) {
    std::cerr << "mirak type: " << file.string() << " is a folder, not a file\n";
    return false;
  }
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    std::cerr << "mirak type: cannot read " << file.string() << ": " << std::strerror(errno)
              << "\n";
    return false;
  }
  ::close(fd);
  return true;
}

}  // namespace

int StartTool(const Launch& launch) {
  if (launch.file) {
    if (launch.tool == "type" && !ViewerFileIsReadable(*launch.file)) return 1;
    const auto folder = std::filesystem::absolute(*launch.file).parent_path();
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
      std::cerr << "mirak " << launch.tool << ": the folder of " << launch.file->string()
                << " does not exist\n";
      return 1;
    }
  }
  DriveC drive(launch.driveC);
  if (!DriveCIsSetUp(drive)) {
    for (const auto& line : SetUpDriveC(drive, launch.consoleFont))
      std::cerr << "mirak: " << line << "\n";
  }
  std::map<std::string, std::string> environment{{"MIRAK_DRIVE_C", launch.driveC.string()}};
  std::vector<std::string> arguments;
  std::optional<PrivateFolder> privateFolder;
  if (launch.file) {
    const std::filesystem::path& file = *launch.file;
    MappedFile mapped = MapHostFile(file, launch.driveC, environment);
    // A missing file goes to the tool as it is named: the tool reports it as DOS would.
    std::error_code missing;
    const bool reaches =
        !std::filesystem::exists(file, missing) || DosPathReaches(mapped, launch.driveC, file);
    ViewerText text;
    if (launch.tool == "type" && !launch.raw) text = ConvertForViewer(ReadHostFile(file));
    if (!reaches || text.converted) {
      // The tool gets a copy, or the file under a name DOS can spell, in a folder of its own.
      privateFolder.emplace();
      const std::string name =
          reaches ? file.filename().string() : DosSafeName(file.filename().string());
      const auto target = privateFolder->path() / name;
      if (text.converted) {
        WriteHostFile(target, text.bytes);
      } else {
        std::error_code error;
        std::filesystem::create_hard_link(file, target, error);
        if (error) std::filesystem::copy_file(file, target);
      }
      mapped = MapHostFile(target, launch.driveC, environment);
      if (text.converted)
        std::cerr << "mirak: " << file.string() << " " << text.note
                  << "; type shows a copy with CR LF line ends in code page 850 (--raw shows the "
                     "bytes as they are)\n";
      if (!reaches)
        std::cerr << "mirak: DOS cannot spell the name of " << file.string() << "; " << launch.tool
                  << " reaches it as " << machine::Cp850ToUtf8(mapped.dosPath) << "\n";
    }
    environment.insert(mapped.environment.begin(), mapped.environment.end());
    // The tool joins its arguments by blanks into its command tail, in code page 850.
    arguments.push_back(machine::Cp850ToUtf8(mapped.dosPath));
  }
  const auto program = launch.toolFolder / launch.tool;
  int status = 0;
  if (!UsesWindow(launch.tool)) {
    status = RunProgram(program, arguments, environment);
  } else {
    // dos.pos and the remembered sizes are this launch's until the tool has ended for good.
    DriveLock lock(drive);
    const std::vector<std::uint8_t> font =
        drive.Read(kShellFont).value_or(std::vector<std::uint8_t>{});
    WindowSize size;
    if (auto remembered = ReadRememberedSizes(drive); remembered.count(launch.tool) != 0)
      size = remembered[launch.tool];
    for (int start = 0; start < 2; ++start) {
      drive.Replace(kDosPosPath, DosPosFor(launch.tool, size, font));
      std::optional<WindowSize> request;
      // What the tool left is read as soon as it has ended; unless it starts again, the drive is
      // free from then on, while its window may still wait for a key.
      status = RunProgram(program, arguments, environment, [&] {
        request = ReadSizeRequest(Text(drive.Read(kDosPosPath)));
        if (request) RememberSize(drive, launch.tool, *request);
        if (!request || start == 1) lock.Release();
      });
      if (!request) break;
      if (start == 1) {
        std::cerr << "mirak: " << launch.tool << " asked for another window size twice; stopped\n";
        break;
      }
      size = *request;
      std::cerr << "mirak: " << launch.tool << " asked for a window of " << size.width << " x "
                << size.height << "; starting it again\n";
    }
  }
  if (auto note = FailureNote(launch.tool, status)) std::cerr << *note << "\n";
  return status;
}

}  // namespace mirak::host
