// Text in the shell's own bitmap font, "C:\MIRAK\DATEN\SYSTEM\SCHRIFT.YMT" (its records in
// common/shell_font_format.h). The file is opened anew for every string.
#pragma once

#include <functional>
#include <string_view>

#include "common/mirak_paths.h"
#include "common/services.h"

namespace mirak {

// The bracket steps a tool supplies once at start-up: run before the font file is opened and after
// it is closed (type hides and shows the mouse pointer; speka supplies none).
struct FontBrackets {
  std::function<void()> before;
  std::function<void()> after;
};

class ShellFont {
 public:
  explicit ShellFont(ToolServices& services, FontBrackets brackets = {});
  // Draws text with the first cell at logical x + 8 .. x + 15, rows y + 1 .. y + 16; ink for set
  // bits, background for clear bits (both rounded to whole numbers).
  void DrawFontText(std::string_view text, float x, float y, float ink, float background);

 private:
  ToolServices& services_;
  FontBrackets brackets_;
};

}  // namespace mirak
