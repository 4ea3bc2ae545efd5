// Running a tool in this process: the standard streams are pointed at files for the run (standard
// input at an empty one) and put back after it, and the screen is rendered as a screenshot is.
#include "tests/support/in_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "machine/machine.h"

namespace mirak::test {
namespace {

// Points a standard stream's descriptor at a file for the lifetime of the object.
class Redirect {
 public:
  Redirect(int fd, const std::filesystem::path& file, int flags) : fd_(fd), saved_(::dup(fd)) {
    const int target = ::open(file.c_str(), flags, 0600);
    if (saved_ < 0 || target < 0) throw std::runtime_error("cannot redirect a standard stream");
    ::dup2(target, fd_);
    ::close(target);
  }
  ~Redirect() {
    ::dup2(saved_, fd_);
    ::close(saved_);
  }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

 private:
  int fd_;
  int saved_;
};

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The working folder for the run, put back after it.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::filesystem::path& folder)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~WorkingFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }

 private:
  std::filesystem::path previous_;
};

}  // namespace

ToolResult RunInProcess(const Harness& harness, std::string_view toolName, const ToolMain& toolMain,
                        std::string commandTail) {
  const std::filesystem::path folder = harness.DriveC().parent_path();
  const std::filesystem::path out = folder / "in-process.stdout";
  const std::filesystem::path err = folder / "in-process.stderr";
  const std::filesystem::path in = folder / "in-process.stdin";
  std::ofstream(in, std::ios::binary).close();

  machine::HostSettings settings;
  settings.drives['C'] = std::filesystem::canonical(harness.DriveC());
  settings.display = machine::DisplayKind::kNone;
  settings.linger = false;
  settings.consoleFont = machine::DefaultConsoleFontPath();

  ToolResult result;
  {
    WorkingFolder working(settings.drives['C']);
    std::fflush(stdout);
    std::fflush(stderr);
    Redirect input(0, in, O_RDONLY);
    Redirect output(1, out, O_WRONLY | O_CREAT | O_TRUNC);
    Redirect error(2, err, O_WRONLY | O_CREAT | O_TRUNC);
    machine::Machine machine(settings, std::string(toolName));
    result.exitStatus = RunToolOn(machine, toolName, std::move(commandTail), toolMain);
    std::fflush(stdout);
    std::fflush(stderr);
    machine::IndexedImage image;
    machine.screen().Render(image.pixels, image.width, image.height);
    result.screenshot = std::move(image);
  }
  result.standardOutput = ReadAll(out);
  result.standardError = ReadAll(err);
  return result;
}

}  // namespace mirak::test
