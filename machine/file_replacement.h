// Replacing a host file whole, and the temporaries it is written in: the new bytes go into a
// temporary ".~mirak-PID-N.tmp" beside the old file (locked while it is in use), which is then
// swapped with the old file in one step and the old data removed (or, for a name replaced again
// in the run, kept under the temporary's name for its next replacement:
// machine/parked_temporaries.h), so that at every instant the name holds the whole old or the whole
// new file. The new file keeps the old one's owner and group; where this run cannot give them to a
// new file, the old file is written in place, as a shell's ">" does. Temporaries that ended runs
// left are removed.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "machine/dos_path.h"
#include "machine/host_calls.h"
#include "machine/signal_removal.h"

namespace mirak::machine {

// Every open of a DOS file's host file: never waits (a FIFO opens at once and is then refused as
// no file), never takes a terminal.
inline constexpr int kOpenFlags = O_NONBLOCK | O_NOCTTY;

// The largest old file whose bytes a closing replacement compares with its own.
inline constexpr std::uint64_t kMostComparedBytes = 4096;

// The number of a temporary in use, given back when the temporary is gone. Numbers are used again
// from the lowest, so a temporary's name is mostly one whose absence the host has just seen (it
// removed it), which spares it a search of a large folder for the new name. While it is held, the
// temporary's name is removed should a signal end the run (machine/signal_removal.h).
class TemporaryNumber {
 public:
  TemporaryNumber() = default;
  TemporaryNumber(std::shared_ptr<std::vector<bool>> numbers, std::size_t number, int folder,
                  const std::string& name)
      : numbers_(std::move(numbers)), number_(number), removal_(folder, name) {
    (*numbers_)[number_] = true;
  }
  TemporaryNumber(TemporaryNumber&& other) noexcept
      : numbers_(std::move(other.numbers_)),
        number_(other.number_),
        removal_(std::move(other.removal_)) {}
  TemporaryNumber& operator=(TemporaryNumber&& other) noexcept {
    if (this != &other) {
      Release();
      numbers_ = std::move(other.numbers_);
      number_ = other.number_;
      removal_ = std::move(other.removal_);
    }
    return *this;
  }
  ~TemporaryNumber() { Release(); }

  // Whether a signal that ends the run removes the temporary.
  bool RemovesOnSignal() const { return removal_.Registered(); }

 private:
  void Release() {
    if (numbers_) (*numbers_)[number_] = false;
    numbers_.reset();
    removal_ = RemovedOnSignal();
  }
  std::shared_ptr<std::vector<bool>> numbers_;
  std::size_t number_ = 0;
  RemovedOnSignal removal_;
};

class ParkedTemporaries;

// A new temporary in the folder, created and locked, with the lowest number not in use (numbers:
// those of one file system, shared with its open files); -1 with errno when none can be made.
int MakeTemporary(const std::shared_ptr<std::vector<bool>>& numbers, int folder, std::string& name,
                  TemporaryNumber& number);

// Removes the temporaries in the folder that runs no longer going left there.
void RemoveStaleTemporaries(int folder);

// Gives a temporary that is to take an old file's place the old file's owner and group, so that
// the swap leaves who owns the file as it was. False where the host does not let this run set them
// (only root gives a file away; a group is given only by one of its members): the old file is then
// written in place instead, as a shell's ">" writes it. mode: the temporary's permission bits as
// it was made, where given (the old file's bits need no fchmod when they are these).
bool KeepsOwner(int temporary, uid_t owner, gid_t group, mode_t* mode = nullptr);
// The same for a temporary whose status is known (st, as fstat gave it).
bool KeepsOwner(int temporary, const struct stat& st, uid_t owner, gid_t group);

// Gives an old file that stays in place of the same bytes written again the times a write gives
// it: the modification time now, the access time left. 0, or -1 with errno.
int MarkWritten(int fd);

// Where a replacement may keep the old data for the name's next replacement
// (machine/parked_temporaries.h).
struct Parking {
  ParkedTemporaries& parked;
  const HostFolder& folder;
  const std::string& key;
  TemporaryNumber& number;  // the temporary's, kept with the old data
};

// Swaps the new file (temporary) in for the old one (name) in one step, then removes the old data
// under the temporary name, or keeps it there (parking, where given and taken); where the file
// system cannot swap (or the old file has gone), renames the new file over the name, which is one
// step too. A folder that took the name meanwhile is swapped back and the call fails with EISDIR,
// as a rename over it would. 0, or -1 with errno.
int SwapIn(HostCalls& calls, int folder, const std::string& temporary, const std::string& name,
           bool replacing, const Parking* parking = nullptr);

// The temporary that a replacement of the file that resolved names is written in: the old data
// kept from the name's last replacement (parked, under key) where there is some and the name
// exists, else a new one; given the old file's owner and group.
struct ReplacementTemporary {
  // Invalid where none could be made (error says why) or where it cannot have the old file's
  // owner and group (ownerKept false; nothing is left of it then).
  UniqueFd fd;
  int error = 0;
  bool ownerKept = true;
  std::string name;
  TemporaryNumber number;
  // Its permission bits as they are; other than wanted where they must be set (an owner given to
  // kept old data clears its set-user and set-group bits).
  mode_t mode = 0;
  std::uint64_t reusedLength = 0;  // what kept old data held, to be written over or cut off
};
ReplacementTemporary MakeReplacementTemporary(const std::shared_ptr<std::vector<bool>>& numbers,
                                              ParkedTemporaries& parked,
                                              const ResolvedDosPath& resolved, int folder,
                                              const std::string& key, mode_t wanted);

// Replaces the file that resolved names (existing, a plain file this run may write, or new) whole
// with the bytes: written into a temporary in its folder (the old data kept from the name's last
// replacement, where parked keeps one) and swapped in, taking the old file's permission bits
// (mode), or written in place where the new file could not have the old one's owner and group. A
// failure (DosFailure) leaves the old file as it was and no temporary.
void ReplaceWhole(HostCalls& calls, const std::shared_ptr<std::vector<bool>>& numbers,
                  ParkedTemporaries& parked, const ResolvedDosPath& resolved,
                  const HostFolder& folder, mode_t mode, std::span<const std::uint8_t> bytes);

// A replacement of a small plain file whose temporary is not made yet: it is made when the first
// bytes are written out. A file closed before that holding exactly the old file's bytes leaves the
// old file in place (its modification time set, as writing it would): the look at the old bytes
// costs a small part of what a replacement costs, and a file written anew with what it held (a
// command's message that is the same every time) is common.
struct PendingReplacement {
  std::shared_ptr<std::vector<bool>> numbers;  // the file system's temporary numbers
  std::shared_ptr<const ConfinedFolder> root;
  std::string relative;         // the name's path beneath the drive, for writing it in place
  std::uint64_t oldLength = 0;  // what the old file held at the open
  uid_t oldOwner = 0;           // who owns the old file, which the new one keeps
  gid_t oldGroup = 0;
};

// What closing an open file does to its name.
struct NameOnClose {
  HostFolder folder;
  std::string name;
  // A text-output file written under this temporary name, swapped in when it is closed.
  std::string temporary;
  TemporaryNumber number;
  bool replacing = false;              // an old file holds the name
  std::optional<mode_t> replacedMode;  // the permission bits the new file takes from it
  mode_t temporaryMode = 0;            // the bits the temporary was made with
  bool removeUnlessWritten = false;    // a byte-access file made by the open
  std::optional<PendingReplacement> pending;
  // Where the old data may be kept for the name's next replacement, and under which key.
  std::shared_ptr<ParkedTemporaries> parked;
  std::string parkingKey;
  // What the temporary held before, where it is old data kept from the last replacement: bytes
  // of it that the new file does not overwrite are cleared or cut off before it is swapped in.
  std::uint64_t reusedLength = 0;
};

}  // namespace mirak::machine
