// The built-in command interpreter: runs a DOS command line in-process with German DOS messages.
// Commands: echo, copy (asks before it overwrites and reads the answer from its input; "j" or "J"
// copies), del, mem /c; output redirection ">" and one pipe "|". An unknown command gets the
// German "bad command" message on its output. It never hands anything to a host shell.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "machine/dos_files.h"
#include "machine/memory_model.h"

namespace mirak::machine {

class CommandInterpreter {
 public:
  CommandInterpreter(DosFileSystem& files, const MemoryModel& memory);

  // Runs one command line. What the command writes to the console (code page 850 bytes, CR LF
  // line ends) is appended to consoleOutput. DOS failures inside a command are reported as DOS
  // would, on the command's output; they never escape.
  void Run(std::string_view commandLine, std::string& consoleOutput);

 private:
  // One command of the table: its arguments, its standard input, its standard output.
  using Command = std::function<void(std::string_view arguments, std::string_view input,
                                     std::string& output)>;
  std::map<std::string, Command> commands_;
  DosFileSystem& files_;
  const MemoryModel& memory_;
};

}  // namespace mirak::machine
