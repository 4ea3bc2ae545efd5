// "mirak command": one line run through the machine's command interpreter, on drive C: (set up
// first when it is not) and the working folder as a tool would see them.
#pragma once

#include <string>
#include <vector>

#include "machine/host_settings.h"

namespace mirak::host {

// Runs the words, joined by blanks, as one command line; its output goes to standard output in
// UTF-8 with LF line ends. 0, or 1 for a line the interpreter cannot run, a failure it reported,
// or a working folder outside the drives (said on standard error).
int RunCommandLine(const machine::Environment& environment, const std::vector<std::string>& words,
                   const std::string& consoleFont);

}  // namespace mirak::host
