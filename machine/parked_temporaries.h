// The old data of a file replaced whole, kept for that name's next replacement: after the swap the
// old data lies under the temporary's name, and removing it (a change of the folder, its inode
// and blocks freed) only for the next replacement of the same name to make a new temporary
// (another change of the folder, an inode made) costs most of what a replacement costs in a
// large folder. A name replaced again in the same run instead has its old data kept, open and
// locked under the temporary's name, and the next new bytes are written over it. Only a file that
// nothing else can see is written over: its one name is the temporary (no other link), that name
// still holds it, and no other open file anywhere has it (a write lease is granted only then),
// so a program that still reads the old file through a descriptor opened before the swap keeps
// reading the old bytes. The kept temporaries go when the file system is done with them (at the
// end of the run, when the work folder is released) and, as every temporary in use, when SIGINT,
// SIGTERM or SIGHUP ends the run (machine/signal_removal.h); those of a run killed otherwise are
// removed by a later run as every temporary of an ended run is.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "machine/dos_path.h"
#include "machine/file_replacement.h"
#include "machine/host_calls.h"

namespace mirak::machine {

class ParkedTemporaries {
 public:
  // At most this many are kept at once (the oldest goes first), and this many names replaced once
  // are remembered.
  static constexpr std::size_t kMostParked = 4;
  static constexpr std::size_t kMostRemembered = 8;
  // A larger old file is removed at once: the room it takes is the disk's again.
  static constexpr off_t kMostParkedBytes = 1 << 20;

  ParkedTemporaries() = default;
  ~ParkedTemporaries() { Clear(); }
  ParkedTemporaries(const ParkedTemporaries&) = delete;
  ParkedTemporaries& operator=(const ParkedTemporaries&) = delete;

  // A kept temporary taken to be written over: its descriptor (locked, at position 0), name and
  // number, and its status when taken (owner, group, permission bits, and the old length, whose
  // bytes the writer must overwrite, clear or cut off).
  struct Taken {
    UniqueFd fd;
    std::string name;
    TemporaryNumber number;
    struct stat status {};
  };

  // The temporary kept for `key` (the drive, folder and name replaced), where it lies in folder
  // and may be written over; none when nothing is kept for the key, or what is kept fails a check
  // (it is removed then, as the swap would have removed it).
  std::optional<Taken> Take(int folder, const std::string& key);

  // A replacement for `key` has swapped its new file in, and the old data lies under `temporary`
  // in folder: true when it is kept for the key's next replacement (number with it); false when
  // the caller removes it, as it does for a name replaced for the first time in the run, an old
  // file that is not one plain file, and where the host grants no leases.
  bool Park(const HostFolder& folder, const std::string& key, const std::string& temporary,
            TemporaryNumber& number);

  // Removes every kept temporary.
  void Clear();

 private:
  struct Entry {
    std::string key;
    HostFolder folder;
    std::string name;
    TemporaryNumber number;
    UniqueFd fd;
  };
  std::vector<Entry> parked_;          // the most recently kept last
  std::vector<std::string> replaced_;  // names replaced in the run, the most recent last
  // False once the host refused a lease outright, or kMostRefusals times in a row.
  static constexpr int kMostRefusals = 16;
  bool leases_ = true;
  int refusals_ = 0;
};

// The key of a resolved path for ParkedTemporaries: its drive, folder and name.
std::string ParkingKey(const ResolvedDosPath& resolved);

}  // namespace mirak::machine
