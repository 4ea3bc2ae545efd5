// A progress bar on standard error for long work, quiet when standard error is not a terminal.
#pragma once

#include <string>

namespace mirak::host {

class Progress {
 public:
  Progress(std::string what, std::size_t total);
  ~Progress();  // ends the bar's line
  void Step(std::size_t done);

 private:
  std::string what_;
  std::size_t total_;
  bool shown_;
  int lastPercent_ = -1;
};

}  // namespace mirak::host
