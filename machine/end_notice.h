// The word a tool sends to the program that started it (mirak) when it has ended: its files are
// closed and complete, its screenshot written, and only the window may still linger. mirak names
// the write end of a pipe in MIRAK_ENDED_FD; once the word (or the pipe's end) comes, mirak reads
// what the tool left in dos.pos and frees drive C: for other runs while the window waits.
#pragma once

#include "machine/host_settings.h"

namespace mirak::machine {

inline constexpr const char* kEndedFdVariable = "MIRAK_ENDED_FD";

// Writes the word to the pipe named in MIRAK_ENDED_FD and closes it; nothing where the variable
// is unset or names no pipe (a descriptor that is not a FIFO is left alone).
void TellStarterEnded(const Environment& environment);

}  // namespace mirak::machine
