// Starting a tool the way the shell does: drive C: set up, dos.pos written with a window for the
// tool (as near the centre as no ink of the tool's text is lost, the pointer in it, of the size
// remembered for that tool, 320 x 200 the first time), a file elsewhere on the host reached
// through a drive letter of its own (a DOS-safe alias, or a converted copy, where needed), a size
// request answered by preparing the requested window and starting the tool once more, and a
// tool's DOS failure named on standard error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mirak/drive.h"

namespace mirak::host {

struct WindowSize {
  int width = 320;
  int height = 200;
};

struct Launch {
  std::string tool;                           // "novar", "type", "speka", "zeiko"
  std::optional<std::filesystem::path> file;  // type's text file or zeiko's picture
  std::filesystem::path toolFolder;           // where the built tools are
  std::filesystem::path driveC;
  std::string consoleFont;
  bool raw = false;  // type: hand the file over as it is, without converting a copy
  std::optional<std::string> encoding;  // type: the file's encoding, a name iconv knows
};

// The folder of the tools for a mirak in selfFolder: the installed tree's relativeToolFolder
// (from bin/ to libexec/mirak/) where it holds the tools, else selfFolder itself (a build tree's
// bin/).
std::filesystem::path FindToolFolder(const std::filesystem::path& selfFolder,
                                     const std::filesystem::path& relativeToolFolder);

// The line mirak adds when a tool ended with a DOS failure (its exit status is the failure's
// number): mirak: zeiko ended with "File not found" (53). Nothing for any other status.
std::optional<std::string> FailureNote(const std::string& tool, int status);

// The remembered sizes, kept in a small file of mirak's own: C:\MIRAK\MIRAKWIN.TXT, a line
// "TOOL WIDTH HEIGHT" each.
std::map<std::string, WindowSize> ReadRememberedSizes(DriveC& driveC);
void RememberSize(DriveC& driveC, const std::string& tool, WindowSize size);

// Where a tool's window goes, in the tool's logical units ((1,1)-(640,480) for type,
// (0,0)-(640,480) for speka): the position nearest the centre (left and bottom each on their own,
// the lower one first of two equally near) at which the window lies on the screen and no ink
// pixel that DrawFontText draws for the tool's text with this shell font falls on a screen row
// or column onto which the logical window maps two logical rows or columns (speka: column 319,
// row 240; type loses none). speka's text holds the figures of the machine's memory report. The
// centre itself when no position qualifies.
struct WindowOrigin {
  int left = 0;
  int bottom = 0;
};
WindowOrigin PlaceWindow(const std::string& tool, WindowSize size,
                         std::span<const std::uint8_t> shellFont);

// The window items of dos.pos for a tool, a size and the shell font: the window where
// PlaceWindow puts it, the pointer at its middle.
std::string DosPosFor(const std::string& tool, WindowSize size,
                      std::span<const std::uint8_t> shellFont = {});

// A size request in the text a tool left in dos.pos ("[Fgröße]" / "[FGröße]" and "W,H,-1"), if
// any.
std::optional<WindowSize> ReadSizeRequest(const std::string& dosPosText);

// The DOS path under which a tool reaches a host file, and the drive mappings that needs
// (MIRAK_DRIVE_X variables). A file inside drive C:'s folder stays on C:.
struct MappedFile {
  std::string dosPath;
  std::map<std::string, std::string> environment;
};
MappedFile MapHostFile(const std::filesystem::path& file, const std::filesystem::path& driveC,
                       const std::map<std::string, std::string>& taken);

// True when the DOS path reaches the host file through the drives of the mapping (every name on
// the way spelt in code page 850, without a character DOS forbids or a blank).
bool DosPathReaches(const MappedFile& mapped, const std::filesystem::path& driveC,
                    const std::filesystem::path& file);

// A name DOS can spell for a host file name: characters outside printable ASCII, blanks and the
// characters DOS forbids become '_'.
std::string DosSafeName(const std::string& hostName);

// Runs the tool (and once more after a size request); returns its exit status. For type, a file
// that is missing, not a regular file, unreadable or not a text file is named on standard error
// and nothing starts (1); the copy the viewer needs (mirak/text_copy.h) is made first. For novar,
// a video that holds fewer pictures than asked is named on standard error (1). SIGINT, SIGTERM or
// SIGHUP to mirak is passed on to the tool; once the tool has ended and what mirak made for it is
// removed, the run returns 128 + that signal.
int StartTool(const Launch& launch);

// Runs a program with extra environment variables, inheriting standard input and output (or,
// with standardOutput, that descriptor as its standard output); returns its exit status (128 +
// signal when killed). The program ends with mirak: it is sent SIGTERM if mirak ends first,
// however mirak ends. With `ended`, the program is handed a pipe (MIRAK_ENDED_FD) on which a tool
// says that it has ended: `ended` runs then, or once the program is gone without a word, while a
// tool's window may still linger; then the program is waited for.
int RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment, int standardOutput = -1,
               const std::function<void()>& ended = {});

}  // namespace mirak::host
