// The shell stand-in of the mirak command: dos.pos, drive letters for host files, size requests.
#include "mirak/launcher.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "machine/codepage.h"
#include "mirak/drive.h"
#include "mirak/shell_files.h"

extern char** environ;

namespace mirak::host {
namespace {

constexpr const char* kSizesFile = "C:\\MIRAK\\MIRAKWIN.TXT";

std::string Text(const std::optional<std::vector<std::uint8_t>>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

bool UsesWindow(const std::string& tool) { return tool == "type" || tool == "speka"; }

}  // namespace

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

std::string DosPosFor(const std::string& tool, WindowSize size) {
  // The window is centred in the units of the tool's logical window.
  const ToolLogicalWindow& window = tool == "type" ? kTypeLogicalWindow : kSpekaLogicalWindow;
  const int origin = static_cast<int>(window.x1);
  DosPosItems items;
  items.text7 = kShellText7;
  items.left = origin + (640 - size.width) / 2;
  items.bottom = origin + (480 - size.height) / 2;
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

int RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (environment.count(name) == 0) env.push_back(entry);
  }
  for (const auto& [name, value] : environment) env.push_back(name + "=" + value);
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
  if (error != 0)
    throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(error));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("lost the tool " + program.string());
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

int StartTool(const Launch& launch) {
  DriveC drive(launch.driveC);
  if (!DriveCIsSetUp(drive)) {
    for (const auto& line : SetUpDriveC(drive, launch.consoleFont))
      std::cerr << "mirak: " << line << "\n";
  }
  std::map<std::string, std::string> environment{{"MIRAK_DRIVE_C", launch.driveC.string()}};
  std::vector<std::string> arguments;
  if (launch.file) {
    MappedFile mapped = MapHostFile(*launch.file, launch.driveC, environment);
    environment.insert(mapped.environment.begin(), mapped.environment.end());
    // The tool joins its arguments by blanks into its command tail, in code page 850.
    arguments.push_back(machine::Cp850ToUtf8(mapped.dosPath));
  }
  const auto program = launch.toolFolder / launch.tool;
  if (!UsesWindow(launch.tool)) return RunProgram(program, arguments, environment);

  // dos.pos and the remembered sizes are this launch's until the tool has ended for good.
  DriveLock lock(drive);
  WindowSize size;
  if (auto remembered = ReadRememberedSizes(drive); remembered.count(launch.tool) != 0)
    size = remembered[launch.tool];
  int status = 0;
  for (int start = 0; start < 2; ++start) {
    drive.Replace(kDosPosPath, DosPosFor(launch.tool, size));
    status = RunProgram(program, arguments, environment);
    auto request = ReadSizeRequest(Text(drive.Read(kDosPosPath)));
    if (!request) break;
    RememberSize(drive, launch.tool, *request);
    if (start == 1) {
      std::cerr << "mirak: " << launch.tool << " asked for another window size twice; stopped\n";
      break;
    }
    size = *request;
    std::cerr << "mirak: " << launch.tool << " asked for a window of " << size.width << " x "
              << size.height << "; starting it again\n";
  }
  return status;
}

}  // namespace mirak::host
