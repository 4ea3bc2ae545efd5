// ViewerState: the one record of the viewer's run — the file shown, its line count, where the
// next page begins, the tool window and the last mouse reading.
#pragma once

#include <cstdint>
#include <string>

#include "type/page_index.h"

namespace mirak::type {

// Lines on a page, and how far "Zurück" steps back from the line after the page shown.
inline constexpr std::int64_t kPageLines = 15;
inline constexpr std::int64_t kBackLines = 30;
// The longest part of a line that is drawn.
inline constexpr std::size_t kDrawnLineLength = 74;

struct ViewerState {
  // The command tail: leading blanks removed, a-z in upper case, trailing blanks kept.
  std::string fileName;
  // Carriage returns (13) in the file, counted once at start. Whole numbers of 64 bits, so that
  // the count and the paging are exact for a file of any length and any number of lines.
  std::int64_t lineCount = 0;
  // 1-based position of the byte last read while counting.
  std::int64_t bytePosition = 0;
  // 0-based index of the line at which the next drawn page begins.
  std::int64_t nextLine = 0;
  // The tool window in logical units (y up): lower-left corner, width and height.
  float left = 0;
  float bottom = 0;
  float width = 0;
  float height = 0;
  // The last mouse reading: button flags (-1 pressed, 0 not), x, and y turned upwards.
  std::int16_t leftButton = 0;
  std::int16_t rightButton = 0;
  std::int16_t mouseX = 0;
  std::int16_t mouseY = 0;
  // Where the pages passed so far begin in the file, while it stays as it was.
  PageIndex pages;
};

}  // namespace mirak::type
