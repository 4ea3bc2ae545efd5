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
constexpr const char* kDosPos = "C:\\MIRAK\\DOS.POS";

std::string ReadHostText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteHostText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

bool UsesWindow(const std::string& tool) { return tool == "type" || tool == "speka"; }

}  // namespace

std::map<std::string, WindowSize> ReadRememberedSizes(const std::filesystem::path& driveC) {
  std::map<std::string, WindowSize> sizes;
  std::istringstream lines(ReadHostText(OnDriveC(driveC, kSizesFile)));
  std::string tool;
  WindowSize size;
  while (lines >> tool >> size.width >> size.height) {
    if (size.width > 0 && size.height > 0 && size.width <= 640 && size.height <= 480)
      sizes[tool] = size;
  }
  return sizes;
}

void RememberSize(const std::filesystem::path& driveC, const std::string& tool, WindowSize size) {
  auto sizes = ReadRememberedSizes(driveC);
  sizes[tool] = size;
  std::string text;
  for (const auto& [name, s] : sizes)
    text += name + " " + std::to_string(s.width) + " " + std::to_string(s.height) + "\r\n";
  WriteHostText(OnDriveC(driveC, kSizesFile), text);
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

std::optional<WindowSize> ReadSizeRequest(const std::filesystem::path& dosPos) {
  const std::optional<RequestedSize> request = ReadSizeRequestText(ReadHostText(dosPos));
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
  if (!DriveCIsSetUp(launch.driveC)) {
    for (const auto& line : SetUpDriveC(launch.driveC, launch.consoleFont))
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

  const auto dosPos = OnDriveC(launch.driveC, kDosPos);
  WindowSize size;
  if (auto remembered = ReadRememberedSizes(launch.driveC); remembered.count(launch.tool) != 0)
    size = remembered[launch.tool];
  int status = 0;
  for (int start = 0; start < 2; ++start) {
    WriteHostText(dosPos, DosPosFor(launch.tool, size));
    status = RunProgram(program, arguments, environment);
    auto request = ReadSizeRequest(dosPos);
    if (!request) break;
    RememberSize(launch.driveC, launch.tool, *request);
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
