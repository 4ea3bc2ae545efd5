// Starting a tool the way the shell does: drive C: set up, dos.pos written with a window for the
// tool (centred, the pointer in it, of the size remembered for that tool, 320 x 200 the first
// time), a file elsewhere on the host reached through a drive letter of its own, and a size
// request answered by preparing the requested window and starting the tool once more.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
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
};

// The remembered sizes, kept in a small file of mirak's own: C:\MIRAK\MIRAKWIN.TXT, a line
// "TOOL WIDTH HEIGHT" each.
std::map<std::string, WindowSize> ReadRememberedSizes(DriveC& driveC);
void RememberSize(DriveC& driveC, const std::string& tool, WindowSize size);

// The window items of dos.pos for a tool and a size: centred on the screen in the tool's logical
// units ((1,1)-(640,480) for type, (0,0)-(640,480) for speka), the pointer at its middle.
std::string DosPosFor(const std::string& tool, WindowSize size);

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

// Runs the tool (and once more after a size request); returns its exit status.
int StartTool(const Launch& launch);

// Runs a program with extra environment variables, inheriting standard input and output;
// returns its exit status (128 + signal when killed).
int RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment);

}  // namespace mirak::host
