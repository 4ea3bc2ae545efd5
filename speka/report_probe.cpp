// A small program for the tests of the memory report reader: reads the report file named by its
// argument as speka reads z.zz, and prints the free bytes and kilobytes separated by "|".
#include "common/services.h"
#include "speka/memory_report.h"

namespace {

void ProbeMain(mirak::ToolServices& services) {
  const mirak::speka::MemoryFigures figures =
      mirak::speka::ReadMemoryReport(services, services.GetCommandTail());
  services.PrintText(
      mirak::NumberToText(figures.freeBytes) + "|" + mirak::NumberToText(figures.freeKilobytes),
      true);
  services.EndProgram();
}

}  // namespace

int main(int argc, char** argv) { return mirak::RunTool("SPEKA", argc, argv, ProbeMain); }
