// "mirak command": one line run through the machine's command interpreter on the drives a tool
// would see, in the working folder, with its output turned to UTF-8 and LF line ends.
#include "mirak/command_line.h"

#include <filesystem>
#include <iostream>
#include <optional>

#include "machine/codepage.h"
#include "machine/command_interpreter.h"
#include "machine/dos_files.h"
#include "machine/host_settings.h"
#include "machine/memory_model.h"
#include "mirak/drive.h"

namespace mirak::host {

int RunCommandLine(const machine::Environment& environment, const std::vector<std::string>& words,
                   const std::string& consoleFont) {
  const std::filesystem::path driveC = DriveCFolder(environment);
  if (DriveC drive(driveC); !DriveCIsSetUp(drive)) SetUpDriveC(drive, consoleFont);
  // The drives as a tool would see them; display settings play no part here.
  machine::Environment drivesOnly = [&](const std::string& name) -> std::optional<std::string> {
    if (name == "MIRAK_DRIVE_C") return driveC.string();
    if (name.rfind("MIRAK_DRIVE_", 0) == 0 || name == "HOME" || name == "XDG_DATA_HOME")
      return environment(name);
    if (name == "MIRAK_DISPLAY") return std::string("none");
    return std::nullopt;
  };
  const machine::HostSettings settings = machine::ReadHostSettings(drivesOnly);
  std::optional<machine::DosFileSystem> working;
  try {
    working.emplace(machine::DosFileSystem::InWorkingFolder(settings.drives));
  } catch (const machine::WorkingFolderError& error) {
    std::cerr << "mirak command: " << error.what() << "\n";
    return 1;
  }
  machine::DosFileSystem& files = *working;
  machine::MemoryModel memory;
  machine::CommandInterpreter interpreter(files, memory);
  std::string line;
  for (const auto& word : words) line += (line.empty() ? "" : " ") + word;
  std::string output;
  const bool known = interpreter.Run(machine::Utf8ToCp850(line), output);
  std::string text;
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (output[i] == '\r' && i + 1 < output.size() && output[i + 1] == '\n') continue;
    text += output[i];
  }
  std::cout << machine::Cp850ToUtf8(text);
  if (!known) {
    std::cerr << "mirak command: the interpreter cannot run this line (its commands: echo, copy, "
                 "del, mem /c, with > and |)\n";
    return 1;
  }
  // The interpreter's own message ("Datei nicht gefunden") is on standard output, as DOS shows it.
  return interpreter.ReportedFailure() ? 1 : 0;
}

}  // namespace mirak::host
