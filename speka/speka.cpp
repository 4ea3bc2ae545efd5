// speka: shows the free lower memory, in bytes and in kilobytes, in the shell's window, drawn in
// the shell font, from the "Max." line of the DOS memory report.
#include <string>

#include "common/services.h"
#include "common/shell_font.h"
#include "common/window_protocol.h"
#include "speka/memory_report.h"

namespace {

constexpr int kWantedWidth = 260;
constexpr int kWantedHeight = 60;
constexpr int kWindowColour = 7;
constexpr int kInk = 0;
constexpr int kBackground = 7;
constexpr std::string_view kWorkFile = "z.zz";

void SpekaMain(mirak::ToolServices& services) {
  // Z.ZZ of the current directory is this run's alone.
  services.HoldWorkFolder();
  services.SetGraphicsMode();
  services.SetLogicalWindow(mirak::kSpekaLogicalWindow.x1, mirak::kSpekaLogicalWindow.y1,
                            mirak::kSpekaLogicalWindow.x2, mirak::kSpekaLogicalWindow.y2);

  const mirak::WindowPlacement window = mirak::ReadWindowPlacement(services, 6);
  if (window.height != kWantedHeight) {
    mirak::RequestWindowSize(services, kWantedWidth, kWantedHeight, mirak::kSpekaRequestHeader);
  }

  services.RunCommand("mem /c >z.zz");
  const mirak::speka::MemoryFigures figures = mirak::speka::ReadMemoryReport(services, kWorkFile);

  services.FillBox(window.left, window.bottom, window.left + window.width,
                   window.bottom + window.height, kWindowColour);
  mirak::ShellFont font(services);
  for (const mirak::speka::ReportLine& line : mirak::speka::ReportLines(figures)) {
    font.DrawFontText(line.text, window.left + static_cast<float>(line.dx),
                      window.bottom + static_cast<float>(line.dy), kInk, kBackground);
  }

  services.RunCommand("del z.zz");
  services.EndProgram();
}

}  // namespace

int main(int argc, char** argv) { return mirak::RunTool("SPEKA", argc, argv, SpekaMain); }
