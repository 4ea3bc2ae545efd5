// RunTool: the main of every tool. Reads the host settings, builds the machine, runs the tool and
// turns every way it can end into its exit status, with the screenshot and the display's finish.
#include <cstdio>
#include <new>

#include "common/services.h"
#include "machine/codepage.h"
#include "machine/end_notice.h"
#include "machine/error_line.h"
#include "machine/host_stop.h"
#include "machine/machine.h"

namespace mirak {
namespace {

// Runs the tool to its end and gives the exit status.
int RunToEnd(ToolServices& services, const ToolMain& toolMain, const std::string& name) {
  try {
    try {
      toolMain(services);
      services.EndProgram();  // a tool that returns ends as EndProgram ends it
    } catch (const machine::DosFailure& failure) {
      services.Fail(failure.error());
    } catch (const std::bad_alloc&) {
      services.Fail(DosError::kOutOfMemory);
    }
  } catch (const ProgramEnd& end) {
    return end.exitCode;
  } catch (const machine::HostStop& stop) {
    if (!stop.message().empty()) machine::WriteErrorLine({stop.message()});
    return stop.exitStatus();
  } catch (const std::exception& error) {
    machine::WriteErrorLine({name, ": internal error: ", error.what()});
    return 1;
  }
  return 0;
}

}  // namespace

int RunToolOn(machine::Machine& machine, std::string_view toolName, std::string commandTail,
              const ToolMain& toolMain) {
  // The services flush standard output as they go, and at their end.
  ToolServices services(machine::AsciiUpper(toolName), machine, std::move(commandTail));
  const int status = RunToEnd(services, toolMain, machine::AsciiLower(toolName));
  services.CloseAllFiles();
  return status;
}

int RunTool(std::string_view toolName, int argc, char** argv, void (*toolMain)(ToolServices&)) {
  const std::string name = machine::AsciiLower(toolName);
  machine::HostSettings settings;
  std::unique_ptr<machine::Machine> machine;
  try {
    settings = machine::ReadHostSettings(machine::ProcessEnvironment());
    machine = std::make_unique<machine::Machine>(settings, machine::AsciiUpper(toolName));
  } catch (const machine::SettingError& error) {
    machine::WriteErrorLine({name, ": ", error.what()});
    return machine::kExitSettingUnusable;
  }

  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  int status = RunToolOn(*machine, toolName, machine::Utf8ToCp850(commandLine), toolMain);

  if (settings.screenshot) {
    try {
      machine::WriteScreenshot(machine->screen(), *settings.screenshot);
    } catch (const std::exception& error) {
      // A screenshot that cannot be written is a setting that cannot be used; an orderly end
      // must not hide it.
      machine::WriteErrorLine({name, ": MIRAK_SCREENSHOT: ", error.what()});
      if (status == 0) status = machine::kExitSettingUnusable;
    }
  }
  // Everything the tool leaves is written: its work files' folder is free, and the one who
  // started it may go on while the window lingers.
  machine->files().ReleaseCurrentFolder();
  machine::TellStarterEnded(machine::ProcessEnvironment());
  try {
    machine->display().Finish(settings.linger, status);
  } catch (const machine::HostStop&) {
    // Closing the window while it lingers is the way to leave it.
  }
  std::fflush(stdout);
  return status;
}

}  // namespace mirak
