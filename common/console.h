// The console of a tool: the text screen at the cursor, the prompts and their entries, the keys,
// and the copy of all text written to standard output in UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "machine/machine.h"

namespace mirak {

class Console {
 public:
  // toolName: the tool's name in upper case, for the line that ends a headless run whose input
  // ended.
  Console(machine::Machine& machine, std::string toolName);
  // Flushes standard output; a write of it that failed is said on standard error
  // ("novar: standard output: No space left on device"), once, and the tool's status stays.
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Text at the cursor, copied to standard output; EndLine ends the row on both.
  void Write(std::string_view text);
  void EndLine();
  // To column 1 of a new row unless the cursor stands there (standard output ends its line).
  void StartRow();
  // Moves the cursor (row and column in range, checked by the caller); on standard output a move
  // ends the line written so far.
  void MoveCursor(int row, int column);

  // Writes the prompt and takes an entry: keys until Enter, echoed at the cursor; Backspace
  // erases the last character, other control keys and extended keys are passed over, and an entry
  // holds at most 255 characters. Standard output gets the entry as finally typed and the line
  // end. Headless, when standard input has ended, the tool ends (exit status 3).
  std::string Prompt(std::string_view prompt);

  // The next key waiting, if any (pumping standard input and the display). Defined here: tools
  // poll for a key as often as once a run byte they draw.
  std::optional<std::string> NextKey() {
    machine_.stdinKeys().Pump(machine_.keyboard());
    machine_.display().Pump();
    if (!machine_.keyboard().HasKey()) return std::nullopt;
    return machine_.keyboard().TakeKey();
  }
  // A polling loop found nothing new: standard output is flushed and the display may breathe.
  void Idle();

  // The failure report's lines on a row of their own (the cursor stays behind the last one), then
  // the pause that the display gives it and the wait for a key (headless with ended input: none).
  void ReportFailure(std::string_view line);

  void FlushStdout();

 private:
  std::string WaitKey(bool endWhenInputEnded);
  void CopyToStdout(std::string_view cp850);
  void EndStdoutLine();

  machine::Machine& machine_;
  std::string toolName_;
  std::string stdoutBuffer_;
  bool stdoutLineOpen_ = false;
  int stdoutError_ = 0;  // the errno of the first write of standard output that failed, or -1
};

}  // namespace mirak
