// PageIndex: where the pages the viewer has passed begin in its file, so that a page is read from
// the start of the page before it instead of from the start of the file. The index holds for the
// file as it was when it was made: every use checks the open file's stamp against it, and a file
// written since is read from its start again, as if nothing were known.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/services.h"

namespace mirak::type {

class PageIndex {
 public:
  // For the file just opened for reading as text: continues its reading at the start of the
  // latest known page that begins at or before line `line` (0-based) and gives that page's first
  // line; gives 0, reading from the file's start, when nothing is known of the file as it is.
  std::int64_t Seek(ToolServices& services, int file, std::int64_t line);
  // Reading has just taken the file's first `linesRead` lines: notes where the next page starts.
  void Passed(ToolServices& services, int file, std::int64_t linesRead);

 private:
  std::optional<machine::FileStamp> stamp_;
  // starts_[k]: the offset of line 15 * k, the first line of page k + 1 (starts_[0] is 0).
  std::vector<std::int64_t> starts_;
};

}  // namespace mirak::type
