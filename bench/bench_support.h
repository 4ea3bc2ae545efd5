// What the benchmark driver needs around the programs it measures: fresh folders, a program run
// with its standard input from a file or from a pseudo-terminal, its wall time and peak memory,
// and medians.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "machine/png.h"

namespace mirak::bench {

namespace fs = std::filesystem;

// A fresh folder under the host's temporary folder, removed with the object.
class TempFolder {
 public:
  explicit TempFolder(const std::string& stem);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

struct Run {
  std::vector<std::string> argv;      // argv[0] is the program's path
  fs::path folder;                    // working folder
  std::vector<std::string> extraEnv;  // NAME=value, added to the host's environment
  std::string input;                  // standard input
  bool inputFromTerminal = false;     // false: a file holding input; true: a pseudo-terminal
  bool outputToTerminal = false;      // with input from a file: output to a pseudo-terminal
  std::string terminalWaitFor;        // on the terminal: the output after which input is typed
};

struct Outcome {
  double ms = 0;        // wall time from the start to the end of the process
  long peakKiB = 0;     // the process's largest resident set
  int exitStatus = -1;  // -1 when it did not exit on its own
};

// Runs the program to its end. Standard output and error go to /dev/null, or to the terminal.
// The environment is the host's without its MIRAK_ variables, plus extraEnv.
Outcome RunProgram(const Run& run);

void WriteFile(const fs::path& path, const std::string& bytes);
std::string ReadFile(const fs::path& path);

double Median(std::vector<double> values);

// Picture number `index` of a series of side x side: bands of colour that move one pixel to the
// right per picture, so about a quarter of the positions change from one picture to the next.
machine::IndexedImage SeriesPicture(int side, int index);

}  // namespace mirak::bench
