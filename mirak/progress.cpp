// The progress bar: redrawn in place with a carriage return, only when the percentage moves.
#include "mirak/progress.h"

#include <unistd.h>

#include <cstdio>

namespace mirak::host {

Progress::Progress(std::string what, std::size_t total)
    : what_(std::move(what)), total_(total), shown_(isatty(STDERR_FILENO) == 1 && total > 1) {}

Progress::~Progress() {
  if (shown_ && lastPercent_ >= 0) std::fputc('\n', stderr);
}

void Progress::Step(std::size_t done) {
  if (!shown_) return;
  const int percent = static_cast<int>(done * 100 / total_);
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  constexpr int kWidth = 30;
  const int filled = percent * kWidth / 100;
  std::fprintf(stderr, "\r%s [%.*s%*s] %3d%% (%zu/%zu)", what_.c_str(), filled,
               "##############################", kWidth - filled, "", percent, done, total_);
  std::fflush(stderr);
}

}  // namespace mirak::host
