// The shell's window protocol: reading the window placement from "c:\mirak\dos.pos" behind the
// guard that refuses a run outside the shell, and writing the size request back to the shell.
#include "common/window_protocol.h"

#include <string>

namespace mirak {

namespace {

// "Dieses Programm kann nur unter MIRAK ausgeführt werden." in code page 850 (ü is 81 hex).
constexpr std::string_view kRefusal = "Dieses Programm kann nur unter MIRAK ausgef\x81hrt werden.";

}  // namespace

WindowPlacement ReadWindowPlacement(ToolServices& services, int count) {
  const int file = services.FreeFileNumber();
  services.OpenTextInput(kDosPosPath, file);

  WindowPlacement placement;
  placement.left = services.ReadItemSingle(file);
  if (placement.left == NoWindowMarker) {
    // No shell window is prepared: the tool refuses and leaves dos.pos as it was.
    services.SetTextMode();
    services.PrintText(kRefusal, true);
    services.CloseFile(file);
    services.EndProgram();
  }

  // Items 2 to count, in file order; nothing after the last needed item is read.
  float* const numbers[] = {&placement.bottom, &placement.width, &placement.height,
                            &placement.value5, &placement.value6};
  for (int item = 2; item <= count; ++item) {
    if (item <= 6) {
      *numbers[item - 2] = services.ReadItemSingle(file);
    } else if (item == 7) {
      placement.text7 = services.ReadItemText(file);
    } else if (item == 8) {
      placement.pointerX = services.ReadItemInt16(file);
    } else if (item == 9) {
      placement.pointerY = services.ReadItemInt16(file);
    }
  }
  services.CloseFile(file);
  return placement;
}

void RequestWindowSize(ToolServices& services, int width, int height, std::string_view headerLine) {
  // The request replaces the whole file: header line, then "width,height,-1" without blanks.
  const std::string sizeLine = SizeRequestLine(width, height);
  const int file = services.FreeFileNumber();
  services.OpenTextOutput(kDosPosPath, file);
  services.WriteLine(file, headerLine);
  services.WriteLine(file, sizeLine);
  services.CloseFile(file);
  services.EndProgram();
}

}  // namespace mirak
