// Starting a tool the way the shell does: drive C: set up, dos.pos written with a window for the
// tool (mirak/window_placement), a file elsewhere on the host reached through a drive letter of
// its own (mirak/host_files; a DOS-safe alias, or a converted copy, where needed), a size request
// answered by preparing the requested window and starting the tool once more, and a tool's DOS
// failure named on standard error.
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

// The folder of this mirak's tools (and of the window module beside them): FindToolFolder from
// the folder of the running executable (the working folder where that cannot be read) with the
// installed tree's way from bin/ to libexec/mirak/.
std::filesystem::path OwnToolFolder();

// The line mirak adds when a tool ended with a DOS failure (its exit status is the failure's
// number): mirak: zeiko ended with "File not found" (53). Nothing for any other status.
std::optional<std::string> FailureNote(const std::string& tool, int status);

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
