// A progress bar on standard error for long work, quiet when standard error is not a terminal.
// Its line is ended before anything else is written, so no message lands on the bar's line.
#pragma once

#include <cstdio>
#include <string>

namespace mirak::host {

class Progress {
 public:
  // On standard error, shown when that is a terminal.
  Progress(std::string what, std::size_t total);
  // On out, shown or not as told.
  Progress(std::string what, std::size_t total, std::FILE* out, bool shown);
  ~Progress();  // ends the bar's line
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Step(std::size_t done);
  // Ends the bar's line where one is drawn, so that what is written next starts a line of its
  // own; the next Step draws the bar anew.
  void EndLine();

 private:
  std::string what_;
  std::size_t total_;
  std::FILE* out_;
  bool shown_;
  bool lineOpen_ = false;
  int lastPercent_ = -1;
};

}  // namespace mirak::host
