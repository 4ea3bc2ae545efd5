// The end-to-end harness: runs a built tool, as a user's script would, in a fresh temporary drive
// folder with the host settings set (MIRAK_DISPLAY=none and MIRAK_LINGER=0 unless a test asks for
// the window), feeds its standard input and mouse script, and hands back its exit status,
// standard output and error, and its screenshot, for the test to compare with the files it left.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "machine/png.h"

namespace mirak::test {

using Bytes = std::vector<std::uint8_t>;

struct ToolRun {
  std::string tool;  // "novar", "type", "speka", "zeiko", "mirak"
  std::vector<std::string> arguments;
  std::string standardInput;                       // fed whole, then closed
  std::optional<std::string> mouseScript;          // text of MIRAK_MOUSE; none: no mouse
  std::string workingFolder;                       // relative to drive C:'s folder; "" is its root
  std::map<std::string, std::string> environment;  // further or overriding variables
  std::string standardOutputFile;                  // set: stdout goes into it (/dev/full)
  bool screenshot = true;                          // ask for MIRAK_SCREENSHOT
  std::chrono::seconds timeout{30};                // killed after this, and the test fails
};

struct ToolResult {
  int exitStatus = -1;
  std::string standardOutput;
  std::string standardError;
  std::optional<machine::IndexedImage> screenshot;
};

class Harness {
 public:
  Harness();   // a fresh temporary folder holding drive C:
  ~Harness();  // removes it
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  const std::filesystem::path& DriveC() const { return driveC_; }
  // Files relative to drive C:'s folder ("MIRAK/DOS.POS"); folders are made as needed.
  void WriteFile(const std::string& relative, const Bytes& bytes);
  void WriteFile(const std::string& relative, const std::string& text);
  Bytes ReadFile(const std::string& relative) const;
  std::string ReadText(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  void MakeFolder(const std::string& relative);
  // The names in a folder, sorted.
  std::vector<std::string> List(const std::string& relative = "") const;

  ToolResult Run(const ToolRun& run);

  // The folder of the built executables, as CMake handed it to the harness.
  static std::filesystem::path BinaryFolder();

 private:
  std::filesystem::path root_;
  std::filesystem::path driveC_;
};

}  // namespace mirak::test
