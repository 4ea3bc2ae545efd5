// The progress bar: redrawn in place with a carriage return, only when the percentage moves.
#include "mirak/progress.h"

#include <unistd.h>

namespace mirak::host {

// Draws a one-line bar that each Step overwrites, until EndLine or the destructor closes it.
// EndLine also forgets the last percentage, so a repeated Step draws again.
Progress::Progress(std::string what, std::size_t total)
    : Progress(std::move(what), total, stderr, isatty(STDERR_FILENO) == 1) {}

// A total of 0 or 1 is never shown, which also keeps Step from dividing by zero.
Progress::Progress(std::string what, std::size_t total, std::FILE* out, bool shown)
    : what_(std::move(what)), total_(total), out_(out), shown_(shown && total > 1) {}

Progress::~Progress() { EndLine(); }

void Progress::EndLine() {
  if (!lineOpen_) return;
  std::fputc('\n', out_);
  std::fflush(out_);
  lineOpen_ = false;
  lastPercent_ = -1;
}

void Progress::Step(std::size_t done) {
  if (!shown_) return;
  const int percent = static_cast<int>(done * 100 / total_);
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  constexpr int kWidth = 30;
  // Rounds down: 50 percent fills 15 of 30 cells.
  const int filled = percent * kWidth / 100;
  std::fprintf(out_, "\r%s [%.*s%*s] %3d%% (%zu/%zu)", what_.c_str(), filled,
               "##############################", kWidth - filled, "", percent, done, total_);
  std::fflush(out_);
  lineOpen_ = true;
}

}  // namespace mirak::host
