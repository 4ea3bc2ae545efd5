// The temporaries that a run makes beside a file it is writing carry the run's process id after
// ".~mirak-" (".~mirak-PID-N.tmp" of the DOS files, ".NAME.~mirak-PID-N.part" of the host outputs)
// and stay locked while the run uses them. A run that ended without finishing its write (killed,
// say) leaves its temporary behind; these tell a later run which of them nobody uses any more.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <string_view>

namespace mirak::machine {

inline constexpr std::string_view kTemporaryMarker = ".~mirak-";

// The process id at the start of "PID-...", the part of a temporary's name after the marker; 0
// when the text does not start that way.
pid_t TemporaryPid(std::string_view afterMarker);

// True when the temporary `name` in the folder (a descriptor) is one that no run uses any more:
// a regular file that nobody holds locked whose run (owner) has ended, or that has lain untouched
// for a minute (its pid taken by another process since).
bool IsStaleTemporary(int folder, const char* name, pid_t owner);

// Removes every stale temporary of one kind from the folder `listing` reads (left open): ownerOf
// gives the run of a name of that kind, 0 for any other name.
void RemoveStaleTemporaries(DIR* listing, pid_t (*ownerOf)(std::string_view name));

}  // namespace mirak::machine
