// The page index of the viewer's file, checked against the file's stamp at every use.
#include "type/page_index.h"

#include <algorithm>

#include "type/viewer_state.h"

namespace mirak::type {

std::int64_t PageIndex::Seek(ToolServices& services, int file, std::int64_t line) {
  const std::optional<machine::FileStamp> stamp = services.FileStamp(file);
  if (!stamp || stamp != stamp_) {
    // A file not seen before, or written since: its pages are found anew from its start.
    stamp_ = stamp;
    starts_.assign(1, 0);
    return 0;
  }
  const std::size_t page = static_cast<std::size_t>(std::clamp<std::int64_t>(
      line / kPageLines, 0, static_cast<std::int64_t>(starts_.size()) - 1));
  if (page > 0) services.SetTextPosition(file, starts_[page]);
  return static_cast<std::int64_t>(page) * kPageLines;
}

void PageIndex::Passed(ToolServices& services, int file, std::int64_t linesRead) {
  if (!stamp_ || linesRead % kPageLines != 0) return;
  if (linesRead / kPageLines == static_cast<std::int64_t>(starts_.size())) {
    starts_.push_back(services.TextPosition(file));
  }
}

}  // namespace mirak::type
