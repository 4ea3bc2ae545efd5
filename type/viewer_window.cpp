// Drawing the viewer's window and pages in logical units (y up, one pixel per unit). L, B, W are
// the window's left, bottom and width, T its top edge; the text area is below T - 30, the button
// bar above it.
#include "type/viewer_window.h"

#include <algorithm>
#include <string>

#include "type/mouse_access.h"

namespace mirak::type {

namespace {

constexpr int kBlack = 0;
constexpr int kLightGrey = 7;
constexpr int kDarkGrey = 8;
constexpr int kWhite = 15;

}  // namespace

void DrawViewerWindow(ToolServices& services, ShellFont& font, const ViewerState& state) {
  const float l = state.left;
  const float b = state.bottom;
  const float w = state.width;
  const float t = state.bottom + state.height;

  HideMouse(services);
  services.FillBox(l, b, l + w, t - 30, kWhite);            // text area
  services.FillBox(l, t - 30, l + w, t, kLightGrey);        // button bar
  services.DrawBox(l, t - 29, l + w, t, kDarkGrey);         // its frame
  services.DrawBox(l + 20, t - 25, l + 70, t - 5, kWhite);  // "Zurück", raised
  services.DrawLine(l + 20, t - 25, l + 70, t - 25, kBlack);
  services.DrawLine(l + 70, t - 25, l + 70, t - 5, kBlack);
  font.DrawFontText(
      "Zur\x81"
      "ck",
      l + 13, t - 25, kBlack, kLightGrey);
  services.DrawBox(l + 100, t - 25, l + 150, t - 5, kWhite);  // "Weiter", raised
  services.DrawLine(l + 100, t - 25, l + 150, t - 25, kBlack);
  services.DrawLine(l + 150, t - 25, l + 150, t - 5, kBlack);
  font.DrawFontText("Weiter", l + 93, t - 25, kBlack, kLightGrey);
  font.DrawFontText("Datei:", l + 170, t - 25, kBlack, kLightGrey);
  font.DrawFontText(state.fileName, l + 220, t - 25, kWhite, kLightGrey);
  ShowMouse(services);
}

void DrawPage(ToolServices& services, ShellFont& font, ViewerState& state) {
  const float l = state.left;
  const float b = state.bottom;
  const float w = state.width;
  const float t = state.bottom + state.height;

  const int file = services.FreeFileNumber();
  services.OpenTextInput(state.fileName, file);
  // The lines before the page are skipped from the start of the latest page passed before (the
  // file's start when the file changed); the pointer stays visible meanwhile. Nothing of a
  // skipped line is held, and no more of a drawn one than is drawn.
  for (std::int64_t skipped = state.pages.Seek(services, file, state.nextLine);
       skipped < state.nextLine; ++skipped) {
    services.ReadLine(file, 0);
    state.pages.Passed(services, file, skipped + 1);
  }
  HideMouse(services);
  services.FillBox(l + 2, b, l + w - 2, t - 30, kWhite);
  const std::int64_t lines = std::min(kPageLines, state.lineCount - state.nextLine);
  for (std::int64_t j = 1; j <= lines; ++j) {
    const std::string line = services.ReadLine(file, kDrawnLineLength);
    state.pages.Passed(services, file, state.nextLine + j);
    font.DrawFontText(line, l + 2, t - 30 - 16 * static_cast<float>(j), kBlack, kWhite);
  }
  services.CloseFile(file);
  state.nextLine += kPageLines;
  ShowMouse(services);
}

}  // namespace mirak::type
