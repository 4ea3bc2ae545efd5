// The built-in command interpreter: runs a DOS command line in-process with German DOS messages.
// Commands: echo, copy (asks before it overwrites and reads the answer from its input; "j" or "a"
// copies), del, mem (/c); output redirection ">" and ">>" and the pipe "|", which feeds one
// stage's output to the next stage's input. An unknown command gets "Befehl oder Dateiname nicht
// gefunden" on its output. It never hands anything to a host shell.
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
  // would, on the command's output; they never escape. False when the line could not be run as
  // a whole: a syntax error, or a command that the interpreter does not have.
  bool Run(std::string_view commandLine, std::string& consoleOutput);
  // True when the last Run reported a failure on its output: a DOS failure ("Datei nicht
  // gefunden"), a missing source or a copy onto itself, a wrong parameter, a syntax error or an
  // unknown command. A copy declined at its question is no failure.
  bool ReportedFailure() const { return failed_; }

 private:
  // One command of the table: its arguments (the text behind the command's name, starting with
  // the character that ended the name), its standard input, its standard output.
  using Command =
      std::function<void(std::string_view arguments, std::string_view input, std::string& output)>;

  // Runs one stage of a command line, without its redirection; false for an unknown command.
  bool RunStage(std::string_view stage, std::string_view input, std::string& output);
  void Echo(std::string_view arguments, std::string& output);
  void Copy(std::string_view arguments, std::string_view input, std::string& output);
  void Del(std::string_view arguments, std::string& output);
  void Mem(std::string_view arguments, std::string& output);

  std::map<std::string, Command> commands_;
  DosFileSystem& files_;
  const MemoryModel& memory_;
  bool failed_ = false;
};

// The German message with which the interpreter reports a DOS failure ("Datei nicht gefunden").
std::string GermanDosMessage(DosError error);

}  // namespace mirak::machine
